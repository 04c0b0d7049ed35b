// btoa/atob as a browser gives them to a page: Latin-1 strings in and out, the characters a
// browser refuses refused with the same error name. Prints one line per case; exits 5 when all hold.
var failures = 0;
function check(what, ok) {
  host.log((ok ? "ok " : "FAIL ") + what);
  if (!ok) failures++;
}
function codes(s) {
  var out = [];
  for (var i = 0; i < s.length; i++) out.push(s.charCodeAt(i));
  return out.join(",");
}
function thrown(f) {
  try { f(); } catch (e) { return e.name + "/" + e.code; }
  return "nothing";
}

// btoa: text in, Base64 out (RFC 4648 vectors, a byte of each high value, converted arguments).
var encode = [
  ["", ""], ["f", "Zg=="], ["fo", "Zm8="], ["foo", "Zm9v"], ["foob", "Zm9vYg=="],
  ["fooba", "Zm9vYmE="], ["foobar", "Zm9vYmFy"],
  ["\u0000\u00ff\u00fe\u0080", "AP/+gA=="], ["\u00e9t\u00e9", "6XTp"], ["\u00fb\u00ef\u00be", "++++"],
  ["\u00ff\u00ff\u00ff", "////"],
];
for (var i = 0; i < encode.length; i++)
  check("btoa [" + codes(encode[i][0]) + "] = " + btoa(encode[i][0]), btoa(encode[i][0]) === encode[i][1]);
check("btoa converts its argument", btoa(12) === "MTI=" && btoa(undefined) === "dW5kZWZpbmVk" && btoa(null) === "bnVsbA==");

// Every byte value survives the round trip.
var all = "";
for (var b = 0; b < 256; b++) all += String.fromCharCode(b);
check("every byte round-trips", atob(btoa(all)) === all);

// atob: Base64 in, a Latin-1 string out; white space ignored, padding optional.
var decode = [
  ["", ""], ["Zg==", "f"], ["Zg", "f"], ["Zm8=", "fo"], ["Zm8", "fo"], ["Zm9vYmFy", "foobar"],
  [" Zm9v\tYm\nFy\r\f", "foobar"], ["AP/+gA==", "\u0000\u00ff\u00fe\u0080"], ["Zh==", "f"],
];
for (var j = 0; j < decode.length; j++)
  check("atob '" + decode[j][0] + "' = [" + codes(atob(decode[j][0])) + "]", atob(decode[j][0]) === decode[j][1]);

// What a browser refuses: characters above U+00FF for btoa, anything not Base64 for atob.
var refused = [
  function () { return btoa("\u0100"); }, function () { return btoa("ok\u20ac"); },
  function () { return btoa("\ud83d\ude00"); },
  function () { return atob("Z"); }, function () { return atob("Zm9vY"); }, function () { return atob("Zg="); },
  function () { return atob("Zg==="); }, function () { return atob("Z=g="); }, function () { return atob("Zm9v!"); },
  function () { return atob("Zm9v-_"); }, function () { return atob("Zm\u00e99v"); }, function () { return atob("Zm9v\u000b"); },
];
for (var k = 0; k < refused.length; k++)
  check("refused " + k + ": " + thrown(refused[k]), thrown(refused[k]) === "InvalidCharacterError/5");
check("btoa with no argument is a type error", thrown(function () { btoa(); }).indexOf("TypeError") === 0);

host.exit(failures === 0 ? 5 : 1);
