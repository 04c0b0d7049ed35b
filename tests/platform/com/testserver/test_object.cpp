// A small server library for the COM layer's tests and the script host's tests: one class
// safe for scripting with methods, properties, out parameters, arrays, events and a dual
// method, and one class that does not say it is safe.
#include <new>
#include <stdexcept>

#include "com/com.h"

namespace {

using namespace vcom;

// The registry tests hold this CLSID as a constant of their own, so both must change together.
constexpr CLSID kClsidTestObject = Guid("{5D8E1F3A-2B4C-4D6E-8F90-A1B2C3D4E5F6}");
// Only the last digit differs from the CLSID above.
constexpr CLSID kClsidUnsafeObject = Guid("{5D8E1F3A-2B4C-4D6E-8F90-A1B2C3D4E5F7}");
constexpr IID kIidDTestObject = Guid("{5D8E1F3A-2B4C-4D6E-8F90-A1B2C3D4E600}");
constexpr IID kIidDTestEvents = Guid("{5D8E1F3A-2B4C-4D6E-8F90-A1B2C3D4E601}");
constexpr GUID kLibid = Guid("{5D8E1F3A-2B4C-4D6E-8F90-A1B2C3D4E602}");

// This must stay above g_registered: objects in one source file are initialized in the order they
// are defined, and g_registered calls into the module.
ServerModule g_module(&g_module);

// The methods use plain C++ types and know nothing of Variants. DispTable ties each one to a
// DISPID and a name, and the dispatch layer converts arguments and results by the method's
// signature. A pointer parameter serves as an out or in/out argument.
class TestObject final : public Object<TestObject, DispatchImpl<TestObject>, EventSourceImpl<TestObject>> {
 public:
  explicit TestObject(Module* m) : Object(m) {}

  static const DispatchTable& DispTable();
  static const DispatchTable& EventTable();
  // Adds IObjectSafety to the interfaces of the object. The pointer handed out leads to a member
  // of this object, and the reference is counted before the caller receives it, as COM requires.
  HRESULT QueryExtra(const IID& iid, void** out) {
    if (iid == IObjectSafety::kIID) {
      safety_.AddRef();
      *out = static_cast<IObjectSafety*>(&safety_);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  int32_t Add(int32_t a, int32_t b) { return a + b; }
  BSTR GetName() { return name_; }
  void SetName(const BSTR& v) { name_ = v; }
  // Splits "a,b" into its first part (out) and answers how many parts there are.
  int32_t Split(const BSTR& text, BSTR* first) {
    // Without a comma, find gives npos and substr takes the whole text, so "abc" yields "abc" and
    // 1 part. Empty text also counts as one part.
    size_t comma = text.find(u',');
    *first = text.substr(0, comma);
    int32_t n = 1;
    for (char16_t c : text) n += c == u',';
    return n;
  }
  void Swap(int32_t* a, int32_t* b) { std::swap(*a, *b); }
  // The numbers given to FireEvent are the DISPIDs in EventTable, and the arguments must fit the
  // signature of that row.
  void Ping() { FireEvent(1, {}); }
  void Tell(int32_t v) { FireEvent(2, {Variant(v)}); }
  // A count of zero or less gives an empty array. Values wrap after 255, so element 256 is 0
  // again.
  std::vector<uint8_t> Bytes(int32_t n) {
    std::vector<uint8_t> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i));
    return out;
  }
  std::vector<Variant> Items() { return {Variant(int32_t{1}), Variant(u"two"), Variant(3.5)}; }
  int32_t SumBytes(const std::vector<uint8_t>& bytes) {
    int32_t s = 0;
    for (uint8_t b : bytes) s += b;
    return s;
  }
  // Calls list.push(i) for i = 0..n-1 on any dispatch object (a script's array).
  int32_t Fill(IDispatch* list, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      DispParams p{Variant(i)};
      // The first failing push ends the loop, and items pushed before it stay in the list. A
      // failing HRESULT is negative, so it cannot be mistaken for the count returned at the end.
      if (HRESULT hr = InvokeByName(list, u"push", p, nullptr); FAILED(hr)) return hr;
    }
    return n;
  }
  // Any key other than "one" or "fail" gives -1 with S_FALSE, which is still a success. On "fail"
  // the value is left untouched.
  HRESULT Find(const BSTR& key, int32_t* value) {
    if (key == u"fail") return E_INVALIDARG;
    if (key == u"one") {
      *value = 1;
      return S_OK;
    }
    *value = -1;
    return S_FALSE;
  }
  // Never returns: kind 0 takes the out-of-memory path, any other kind the general one.
  int32_t Throw(int32_t kind) {
    if (kind == 0) throw std::bad_alloc();
    throw std::runtime_error("thrown on purpose");
  }
  Variant Echo(const Variant& v) { return v; }
  double Half(double v) { return v / 2; }
  int32_t Negative() { return -7; }

 private:
  BSTR name_ = u"initial";
  // Bases are constructed before members, so Unknown() can already be called here.
  ObjectSafetyPart safety_{Unknown()};
};

const DispatchTable& TestObject::DispTable() {
  // The parameter names stand in the order of the C++ parameters. Find lists only "key", since its
  // value pointer becomes the result. Rows that share a DISPID or a name, other than a get with
  // its put, make the table's constructor throw.
  static constexpr DispRow rows[] = {
      Method<&TestObject::Negative>(-5, "Negative", "", "a member with a negative DISPID"),
      Method<&TestObject::Add>(1, "Add", "a,b", "a + b"),
      PropGet<&TestObject::GetName>(2, "Name", "a text property"),
      PropPut<&TestObject::SetName>(2, "Name", "a text property"),
      Method<&TestObject::Split>(3, "Split", "text,first", "parts of a comma list; the first through an out parameter"),
      Method<&TestObject::Swap>(4, "Swap", "a,b", "swaps two in/out integers"),
      Method<&TestObject::Ping>(5, "Ping", "", "fires Pinged"),
      Method<&TestObject::Tell>(6, "Tell", "value", "fires Told(value)"),
      Method<&TestObject::Bytes>(7, "Bytes", "count", "a byte array 0..count-1"),
      Method<&TestObject::Items>(8, "Items", "", "a VARIANT array"),
      Method<&TestObject::SumBytes>(9, "SumBytes", "bytes", "sum of a byte array"),
      Method<&TestObject::Fill>(10, "Fill", "list,count", "calls list.push(i)"),
      DualMethod<&TestObject::Find>(11, "Find", "key", "HRESULT with a value; S_FALSE keeps it"),
      Method<&TestObject::Throw>(12, "Throw", "kind", "0 bad_alloc, else an exception"),
      Method<&TestObject::Echo>(13, "Echo", "value", "the value"),
      Method<&TestObject::Half>(14, "Half", "value", "value / 2"),
  };
  // The table is built once, on the first call. Both it and the rows are static, so the reference
  // returned stays valid.
  static const DispatchTable table(kIidDTestObject, "_DTestObject", rows);
  return table;
}

const DispatchTable& TestObject::EventTable() {
  // These DISPIDs are what a sink receives in Invoke, so they must agree with Ping and Tell.
  static constexpr DispRow rows[] = {
      Event<void()>(1, "Pinged", "", "no argument"),
      Event<void(int32_t)>(2, "Told", "value", "one argument"),
  };
  static const DispatchTable table(kIidDTestEvents, "_DTestObjectEvents", rows);
  return table;
}

// Has no QueryExtra, so unlike TestObject this class does not offer IObjectSafety itself.
class UnsafeObject final : public Object<UnsafeObject, DispatchImpl<UnsafeObject>> {
 public:
  explicit UnsafeObject(Module* m) : Object(m) {}
  static const DispatchTable& DispTable() {
    // Answer is declared further down, which is allowed because a member function's body sees the
    // whole class.
    static constexpr DispRow rows[] = {Method<&UnsafeObject::Answer>(1, "Answer", "", "42")};
    static const DispatchTable table(Guid("{5D8E1F3A-2B4C-4D6E-8F90-A1B2C3D4E603}"), "_DUnsafe", rows);
    return table;
  }
  int32_t Answer() { return 42; }
};

// The bool exists only so that the lambda runs while the library is being loaded. The classes are
// therefore in the module before a host can call an export.
const bool g_registered = [] {
  g_module.SetTypeLib({kLibid, "VemoTestLib", "1.0", "", {{kIidDTestObject, "_DTestObject"}, {kIidDTestEvents, "_DTestObjectEvents"}}});
  ClassRegistration safe;
  safe.clsid = kClsidTestObject;
  safe.typeName = "Vemo Test Object";
  // This is the versioned ProgID; the name without ".1" leads to it through CurVer.
  safe.progId = "VemoTest.TestObject.1";
  safe.typeLib = kLibid;
  g_module.AddClass({safe, &CreateOf<TestObject>});
  ClassRegistration unsafe;
  unsafe.clsid = kClsidUnsafeObject;
  unsafe.typeName = "Vemo Unsafe Object";
  unsafe.progId = "VemoTest.Unsafe.1";
  g_module.AddClass({unsafe, &CreateOf<UnsafeObject>});
  return true;
}();

}  // namespace

// Hosts and tests look up the exports by name, such as DllInstall and DllCanUnloadNow, and these
// work on g_module.
VCOM_SERVER_EXPORTS(g_module)
