// A stored signature replayed in the replay control, animated, then a screenshot.
// Arguments come through the environment: OUT (the screenshot path).
var q = new ActiveXObject("QUILLET.QuilletCtrl.1");
host.place(q, 20, 20, 300, 150);
function must(what, v, expected) {
  if (v !== expected) throw new Error(what + ": " + v + " instead of " + expected);
}
must("device", q.setDeviceName("PAD_ESP370"), 0);
must("size", q.setDeviceSize(800, 600), 0);
must("press", q.setPressMax(1024), 0);
must("bk", q.setBKColor(0xFFFFFF), 0);
must("rate", q.setSampleRate(500), 0);
must("pen", q.setPenWidth(2), 0);
must("colour", q.setPenColor("0"), 0);
// A stroke in point text (pc family: x,y,pressure).
var lines = [];
for (var i = 0; i < 60; i++) {
  var x = 20 + i * 8, y = 100 + Math.round(60 * Math.sin(i / 6));
  lines.push(x + "," + y + "," + (i % 15 === 14 ? 0 : 6));
}
var fitted = q.get_format_points_content(lines.join("\r\n"));
if (!fitted) throw new Error("fitting failed");
must("script", q.setScriptInfo(1001, fitted), 0);
must("show", q.showScript(), 0);
host.sleep(900);
must("image", q.showScriptImage(), 0);
host.screenshot(host_out);
host.log("replayed " + fitted.split("\r\n").length + " points");
