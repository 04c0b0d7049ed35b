// The test object through the script host: calls, properties, out parameters, events, arrays,
// JS objects as IDispatch and errors. Prints one line per check; exits 7 when all hold.
var failures = 0;
function check(what, ok) {
  host.log((ok ? "ok " : "FAIL ") + what);
  if (!ok) failures++;
}

var o = new ActiveXObject("VemoTest.TestObject.1");
check("add", o.Add(2, 3) === 5);
check("names without case", o.aDD(40, 2) === 42 && o.negative() === -7);
check("property get", o.Name === "initial");
o.name = "changed";
check("property put", o.NAME === "changed");

var first = ByRef("");
check("out parameter count", o.Split("a,b,c", first) === 3);
check("out parameter value", first.value === "a");
var a = ByRef(1), b = ByRef(2);
o.Swap(a, b);
check("in/out", a.value === 2 && b.value === 1);
check("dual S_OK", o.Find("one") === 1);
check("dual S_FALSE keeps the value", o.Find("other") === -1);

var pings = 0, told = [], second = 0;
check("attach 0 args", o.attachEvent("Pinged", function () { pings++; }) === true);
o.attachEvent("told", function (v) { told.push(v); });
o.attachEvent("Told", function (v) { second += v; });
check("attach unknown", o.attachEvent("NoSuchEvent", function () {}) === false);
o.Ping();
o.Tell(9);
o.Tell(4);
check("event without arguments", pings === 1);
check("event with one argument", told.join(",") === "9,4");
check("two handlers", second === 13);

var bytes = o.Bytes(4);
check("byte array as VBArray", bytes.toArray().join(",") === "0,1,2,3" && bytes.ubound() === 3);
var items = new VBArray(o.Items()).toArray();
check("VARIANT array", items.length === 3 && items[0] === 1 && items[1] === "two" && items[2] === 3.5);

var list = [];
check("JS array as IDispatch", o.Fill(list, 3) === 3 && list.join(",") === "0,1,2");
var echoed = o.Echo({ k: "v" });
check("JS object comes back as itself", echoed.k === "v");

function hr(e) { return (e.number >>> 0).toString(16); }
try { o.Throw(0); check("bad_alloc throws", false); } catch (e) { check("E_OUTOFMEMORY", hr(e) === "8007000e"); }
try { o.Throw(1); check("exception throws", false); } catch (e) {
  check("DISP_E_EXCEPTION with its text", hr(e) === "80020009" && e.message === "thrown on purpose");
}
try { o.Add(1.5, 2); check("fraction refused", false); } catch (e) { check("DISP_E_TYPEMISMATCH", hr(e) === "80020005"); }
try { o.SumBytes([1, 2]); check("JS array is no byte array", false); } catch (e) {
  check("JS array for bytes: DISP_E_TYPEMISMATCH", hr(e) === "80020005");
}
try { o.NoSuchMember(); check("unknown name", false); } catch (e) { check("DISP_E_UNKNOWNNAME", hr(e) === "80020006"); }
try { new ActiveXObject("VemoTest.Unsafe.1"); check("unsafe refused", false); } catch (e) {
  check("unsafe object: 800a01ad", hr(e) === "800a01ad");
}
try { new ActiveXObject("No.Such.Object"); check("unregistered refused", false); } catch (e) {
  check("unregistered: 800a01ad", hr(e) === "800a01ad");
}
host.exit(failures === 0 ? 7 : 1);
host.log("not reached");
