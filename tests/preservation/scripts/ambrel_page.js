// A page's script asking for the preservation control: it reports what creation answered.
try {
  var a = new ActiveXObject("AMBREL.AmbrelCtrl.1");
  host.log("created " + typeof a.AboutBox);
} catch (e) {
  host.log("refused " + (e.number >>> 0).toString(16) + " " + e.message);
}
