// A page with the preservation control: its script may not create it, but an object tag shows
// it; calls from the script into the shown control are refused.
try {
  var a = new ActiveXObject("AMBREL.AmbrelCtrl.1");
  host.log("created " + typeof a.AboutBox);
} catch (e) {
  host.log("refused " + (e.number >>> 0).toString(16) + " " + e.message);
}
var tag = host.embed("AMBREL.AmbrelCtrl.1");
host.place(tag, 0, 0, 700, 480);
host.sleep(100);
try {
  tag.AboutBox();
  host.log("scripted");
} catch (e) {
  host.log("call refused " + (e.number >>> 0).toString(16));
}
host.log("shot " + host.screenshot("ambrel-page.png"));
