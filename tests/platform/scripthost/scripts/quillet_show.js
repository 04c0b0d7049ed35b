// A stored signature replayed in the replay control, animated, then a screenshot.
// The test puts host_out (the screenshot path), sample and sample_bytes before this text.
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
// The stored sample (Base64 of a zlib stream of packed points), turned into drawable text in
// the order a host uses: uncompressData, get_points_content, get_format_points_content.
var packed = q.uncompressData(sample, sample.length);
if (!packed) throw new Error("uncompressData failed");
var points = q.get_points_content(packed, sample_bytes);
must("point count", q.get_sign_pionts_size(), sample_bytes / 6);
var fitted = q.get_format_points_content(points);
if (!fitted) throw new Error("fitting failed");
must("script", q.setScriptInfo(1001, fitted), 0);
must("show", q.showScript(), 0);
host.sleep(900);
must("image", q.showScriptImage(), 0);
host.screenshot(host_out);
host.log("replayed " + fitted.split("\r\n").length + " points");
