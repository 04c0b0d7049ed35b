// The page's script environment: ActiveXObject, objects as proxies over their dispatch
// tables, references for out parameters and VBArray-like arrays.
(function (bridge, global) {
  function check(r) {
    if (!r.ok) {
      var e = new Error(r.message);
      e.number = r.number;
      e.description = r.message;
      throw e;
    }
    return r.value;
  }
  function wrap(id) {
    var target = function () {};
    return new Proxy(target, {
      get: function (t, name) {
        if (name === "__vemoId") return id;
        if (typeof name !== "string") return undefined;
        var lower = name.toLowerCase();
        if (lower === "attachevent")
          return function (ev, fn) { return check(bridge.attach(id, String(ev), fn)); };
        if (lower === "tostring" || lower === "valueof") return function () { return "[object ActiveXObject]"; };
        if (bridge.kind(id, name) === "property") return check(bridge.get(id, name));
        return function () { return check(bridge.call(id, name, Array.prototype.slice.call(arguments))); };
      },
      set: function (t, name, value) { check(bridge.put(id, String(name), value)); return true; },
      has: function (t, name) { return name === "__vemoId" || bridge.kind(id, String(name)) !== ""; }
    });
  }
  function vbarray(items) {
    return {
      toArray: function () { return items.slice(); },
      lbound: function () { return 0; },
      ubound: function () { return items.length - 1; },
      getItem: function (i) { return items[i]; },
      dimensions: function () { return 1; },
      get length() { return items.length; }
    };
  }
  bridge.setFactories(wrap, vbarray);
  global.ActiveXObject = function (progId) { return check(bridge.create(String(progId))); };
  global.VBArray = function (a) { return a && a.toArray ? a : vbarray(a || []); };
  // An out or in/out argument: pass ByRef(initial) and read .value after the call.
  global.ByRef = function (v) { return { __vemoRef: true, value: v }; };
  // An object tag on the page: shows a registered control even when it is not safe for scripting.
  // btoa/atob as browsers give them to pages: a string of Latin-1 characters (one byte each)
  // to Base64 and back. What a browser refuses throws an error named InvalidCharacterError.
  var alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  function invalidCharacter(message) {
    var e = new Error(message);
    e.name = "InvalidCharacterError";
    e.code = 5;
    return e;
  }
  global.btoa = function (data) {
    if (arguments.length === 0) throw new TypeError("btoa: 1 argument required");
    var s = String(data), out = "";
    for (var i = 0; i < s.length; i++)
      if (s.charCodeAt(i) > 0xff) throw invalidCharacter("btoa: the string has characters outside Latin-1");
    for (var j = 0; j < s.length; j += 3) {
      var a = s.charCodeAt(j), b = j + 1 < s.length ? s.charCodeAt(j + 1) : -1, c = j + 2 < s.length ? s.charCodeAt(j + 2) : -1;
      out += alphabet.charAt(a >> 2) + alphabet.charAt(((a & 3) << 4) | (b < 0 ? 0 : b >> 4));
      out += b < 0 ? "=" : alphabet.charAt(((b & 15) << 2) | (c < 0 ? 0 : c >> 6));
      out += c < 0 ? "=" : alphabet.charAt(c & 63);
    }
    return out;
  };
  global.atob = function (data) {
    if (arguments.length === 0) throw new TypeError("atob: 1 argument required");
    var s = String(data).replace(/[\t\n\f\r ]/g, "");
    if (s.length % 4 === 0) s = s.replace(/==?$/, "");
    if (s.length % 4 === 1 || /[^A-Za-z0-9+\/]/.test(s)) throw invalidCharacter("atob: the string is not valid Base64");
    var out = "", bits = 0, count = 0;
    for (var i = 0; i < s.length; i++) {
      bits = (bits << 6) | alphabet.indexOf(s.charAt(i));
      count += 6;
      if (count >= 8) {
        count -= 8;
        out += String.fromCharCode((bits >> count) & 0xff);
      }
    }
    return out;
  };
  global.host.embed = function (progId) { return check(bridge.embed(String(progId))); };
  global.host.place = function (obj, x, y, w, h) { return check(bridge.place(obj.__vemoId, x, y, w, h)); };
  // A test click with the left button at (x, y) of a control's window.
  global.host.click = function (obj, x, y) { return check(bridge.click(obj.__vemoId, x, y)); };
})(__vemo, this);
