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
  global.host.embed = function (progId) { return check(bridge.embed(String(progId))); };
  global.host.place = function (obj, x, y, w, h) { return check(bridge.place(obj.__vemoId, x, y, w, h)); };
  // A test click with the left button at (x, y) of a control's window.
  global.host.click = function (obj, x, y) { return check(bridge.click(obj.__vemoId, x, y)); };
})(__vemo, this);
