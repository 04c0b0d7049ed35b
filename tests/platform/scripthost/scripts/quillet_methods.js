// Every method of the replay control by name from a page's script, unattended (the About box
// is answered by the host). Exits 0 when every answer is as expected.
var q = new ActiveXObject("QUILLET.QuilletCtrl.1");
var failures = [];
function expect(what, got, want) {
  if (got !== want) failures.push(what + ": " + JSON.stringify(got) + " instead of " + JSON.stringify(want));
}
q.AboutBox();
expect("setDeviceName", q.setDeviceName("PAD_ESP370"), 0);
expect("setDeviceSize", q.setDeviceSize(800, 600), 0);
expect("setPressMax", q.setPressMax(1024), 0);
expect("setBKColor", q.setBKColor(0xFFFFFFFF), 0);
expect("setSampleRate", q.setSampleRate(1000), 0);
expect("setPenWidth", q.setPenWidth(2), 0);
expect("setPenColor", q.setPenColor("255"), 0);
expect("set_reference_size", q.set_reference_size(300, 150), 0);
var text = q.uncompressData("eJxzDHR0dnT0ddTXt3AEAicAItcEAw==", 0);
expect("uncompressData", text, "AQACAAMA//8AAAAB");
expect("get_points_content", q.get_points_content(text, 12), "1,2,3\r\n-1,0,256");
expect("get_sign_pionts_size", q.get_sign_pionts_size(), 2);
expect("get_script_parameter", q.get_script_parameter('{"Color":"333333"}', "Color"), "333333");
expect("showScriptImage before any show", q.showScriptImage(), 1);
var fitted = q.get_format_points_content("10,10,5\r\n80,60,6\r\n150,20,5\r\n220,70,6\r\n260,30,5\r\n280,40,5");
expect("get_format_points_content", fitted.split("\r\n").length, 6);
expect("setShowRate", q.setShowRate(0), -13);
expect("setScriptInfo", q.setScriptInfo(1001, fitted), 0);
expect("showScript", q.showScript(), 0);
host.sleep(50);
expect("stopShowScript", q.stopShowScript(), 0);
expect("showScriptImage", q.showScriptImage(), 0);
expect("hideScriptImage", q.hideScriptImage(), 0);
expect("setScriptInfo at once", q.SETSCRIPTINFO(1000, fitted), 0);
expect("showScript at once", q.showscript(), 0);
expect("setShowRate", q.setShowRate(1.5), 0);
for (var i = 0; i < failures.length; i++) host.log(failures[i]);
host.exit(failures.length);
