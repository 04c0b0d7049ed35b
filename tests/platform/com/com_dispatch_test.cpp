// Dispatch, conversions, out parameters, dual results, events and lifetime, through the test
// server library created by ProgID.
#include <thread>

#include "com_env.h"

using namespace vcom;

namespace {

// Each test gets its own registry store with the test server registered per user, and one object
// created through its ProgID. The tests then reach the object through IDispatch, as a script host
// would.
class Dispatch : public ComEnv {
 protected:
  void SetUp() override {
    // The base goes first because it points VEMO_REGISTRY at a fresh folder. InstallForUser writes
    // its registration there.
    ComEnv::SetUp();
    InstallForUser();
    ASSERT_EQ(CreateObject("VemoTest.TestObject.1", &obj_), S_OK);
    ASSERT_TRUE(obj_);
  }
  void TearDown() override {
    // The object is let go before the folder is removed. One left alive would keep DllCanUnloadNow
    // at S_FALSE, which LiveObjectsKeepTheLibraryBusy checks.
    obj_.reset();
    ComEnv::TearDown();
  }
  // Arguments stand in the order they are written, so index 0 is the leftmost one and argError
  // counts the same way. The DispParams lives only for the call; a ByRef argument still points at
  // the caller's own Variant, which is how results get back out.
  HRESULT Call(std::u16string_view name, std::vector<Variant> args, Variant* result, ExcepInfo* ex = nullptr) {
    DispParams p(std::move(args));
    return InvokeByName(obj_.get(), name, p, result, ex);
  }
  ComPtr<IDispatch> obj_;
};

// A sink that records events and may act while being called.
class Sink final : public Object<Sink, IDispatch> {
 public:
  // No name resolves here, so an event reaches the sink only if it is fired by DISPID.
  HRESULT GetIDsOfNames(std::u16string_view, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, uint16_t, DispParams& p, Variant*, ExcepInfo*) override {
    // The call is recorded before onCall runs, so a callback that disconnects the sink does not
    // lose the call that triggered it.
    calls.push_back({id, p.args});
    if (onCall) onCall();
    return S_OK;
  }
  const TypeInfo* GetTypeInfo() override { return nullptr; }
  std::vector<std::pair<DISPID, std::vector<Variant>>> calls;
  std::function<void()> onCall;
};

TEST_F(Dispatch, CallsByDispidAndByNameWithoutCase) {
  // DISPID 1 is Add in the server's table, so this call goes past name lookup: 2 + 3 = 5.
  DispParams p{Variant(int32_t{2}), Variant(int32_t{3})};
  Variant r;
  ASSERT_EQ(obj_->Invoke(1, DISPATCH_METHOD, p, &r, nullptr), S_OK);
  EXPECT_EQ(r.i4(), 5);
  for (std::u16string name : {u"Add", u"add", u"ADD"}) {
    // The second argument is a double, but 2.0 has no fraction and becomes the integer 2.
    ASSERT_EQ(Call(name, {Variant(int32_t{40}), Variant(2.0)}, &r), S_OK);
    EXPECT_EQ(r.i4(), 42);
  }
  DISPID id = 0;
  EXPECT_EQ(obj_->GetIDsOfNames(u"nosuch", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(obj_->GetIDsOfNames(u"negative", &id), S_OK);
  // A negative DISPID is a valid answer, so only the HRESULT tells whether the name was found.
  EXPECT_EQ(id, -5);
  ASSERT_EQ(Call(u"Negative", {}, &r), S_OK);
  EXPECT_EQ(r.i4(), -7);
  DispParams none;
  EXPECT_EQ(obj_->Invoke(999, DISPATCH_METHOD, none, &r, nullptr), DISP_E_MEMBERNOTFOUND);
}

// Add takes two int32 values, so each row breaks one rule of count, type or range. A wrong count
// blames no single argument and leaves argError at -1; the other rows give the index of the
// argument refused.
TEST_F(Dispatch, ChecksArgumentCountAndRefusesLossyConversions) {
  struct Case {
    const char* what;
    std::vector<Variant> args;
    HRESULT hr;
    int argError;
  };
  // Type and range are told apart: 1.5 has no integer form and is a mismatch, while 4294967296.0
  // (2^32) and 3000000000 are whole numbers above 2147483647 and overflow.
  const Case cases[] = {
      {"too few", {Variant(int32_t{1})}, DISP_E_BADPARAMCOUNT, -1},
      {"too many", {Variant(int32_t{1}), Variant(int32_t{2}), Variant(int32_t{3})}, DISP_E_BADPARAMCOUNT, -1},
      {"fraction", {Variant(1.5), Variant(int32_t{2})}, DISP_E_TYPEMISMATCH, 0},
      {"beyond int", {Variant(int32_t{1}), Variant(4294967296.0)}, DISP_E_OVERFLOW, 1},
      {"uint beyond int", {Variant(uint32_t{3000000000u}), Variant(int32_t{1})}, DISP_E_OVERFLOW, 0},
      {"NaN", {Variant(std::nan("")), Variant(int32_t{1})}, DISP_E_TYPEMISMATCH, 0},
      {"text not a number", {Variant(u"12x"), Variant(int32_t{1})}, DISP_E_TYPEMISMATCH, 0},
      {"null", {Variant::Null(), Variant(int32_t{1})}, DISP_E_TYPEMISMATCH, 0},
      {"missing", {Variant(int32_t{1}), Variant::Missing()}, DISP_E_PARAMNOTOPTIONAL, 1},
      {"array", {Variant(std::vector<uint8_t>{1}), Variant(int32_t{1})}, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    Variant r;
    ExcepInfo ex;
    EXPECT_EQ(Call(u"Add", c.args, &r, &ex), c.hr) << c.what;
    EXPECT_EQ(ex.argError, c.argError) << c.what;
  }
  // What does convert: integral doubles, decimal texts, booleans (true is -1), unsigned in range.
  Variant r;
  // The spaces around 40 are accepted and true counts as -1, so the sum is 40 - 1 = 39.
  ASSERT_EQ(Call(u"Add", {Variant(u" 40 "), Variant(true)}, &r), S_OK);
  EXPECT_EQ(r.i4(), 39);
  // The double is exactly the lowest int32, so it still fits: 7 - 2147483648 = -2147483641.
  ASSERT_EQ(Call(u"Add", {Variant(uint32_t{7}), Variant(-2147483648.0)}, &r), S_OK);
  EXPECT_EQ(r.i4(), -2147483641);
  ASSERT_EQ(Call(u"Half", {Variant(u"5")}, &r), S_OK);
  EXPECT_EQ(r.r8(), 2.5);
}

// A call without arguments on a property name reads it, and PutByName writes it. Both find the
// name whatever its case.
TEST_F(Dispatch, PropertiesGetAndPut) {
  Variant r;
  ASSERT_EQ(Call(u"name", {}, &r), S_OK);
  EXPECT_EQ(r.bstr(), u"initial");
  ASSERT_EQ(PutByName(obj_.get(), u"NAME", Variant(u"changed")), S_OK);
  ASSERT_EQ(Call(u"Name", {}, &r), S_OK);
  EXPECT_EQ(r.bstr(), u"changed");
  // A number put into a text property is its decimal text.
  ASSERT_EQ(PutByName(obj_.get(), u"Name", Variant(int32_t{12})), S_OK);
  ASSERT_EQ(Call(u"Name", {}, &r), S_OK);
  EXPECT_EQ(r.bstr(), u"12");
  // A method is no property to put.
  EXPECT_EQ(PutByName(obj_.get(), u"Add", Variant(int32_t{1})), DISP_E_MEMBERNOTFOUND);
}

TEST_F(Dispatch, OutAndInOutParametersAreWrittenBack) {
  Variant first, r;
  // The text has two commas, so the result is 3 parts, while the first part comes back through the
  // reference.
  ASSERT_EQ(Call(u"Split", {Variant(u"a,b,c"), Variant::ByRef(&first)}, &r), S_OK);
  EXPECT_EQ(r.i4(), 3);
  EXPECT_EQ(first.bstr(), u"a");
  Variant a(int32_t{1}), b(int32_t{2});
  ASSERT_EQ(Call(u"Swap", {Variant::ByRef(&a), Variant::ByRef(&b)}, &r), S_OK);
  EXPECT_EQ(a.i4(), 2);
  EXPECT_EQ(b.i4(), 1);
  // A value where a reference is expected is accepted; nothing can be written back.
  ASSERT_EQ(Call(u"Swap", {Variant(int32_t{5}), Variant(int32_t{6})}, &r), S_OK);
  // An in/out value that does not convert is refused before the call.
  Variant bad(u"x");
  // The first argument fails to convert, so Swap never runs and bad keeps its text.
  EXPECT_EQ(Call(u"Swap", {Variant::ByRef(&bad), Variant::ByRef(&b)}, &r), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bad.bstr(), u"x");
}

// Find returns an HRESULT and also fills a value. The caller must get both, so a success code
// other than S_OK has to come through unchanged together with its value.
TEST_F(Dispatch, DualMethodsKeepTheirHresultAndValue) {
  struct Case {
    std::u16string key;
    HRESULT hr;
    int32_t value;
  };
  for (const Case& c : {Case{u"one", S_OK, 1}, Case{u"other", S_FALSE, -1}}) {
    Variant r;
    EXPECT_EQ(Call(u"Find", {Variant(c.key)}, &r), c.hr);
    EXPECT_EQ(r.i4(), c.value);
  }
  // A fresh Variant is used here, since one left from an earlier call would hide whether the
  // failure wrote a result.
  Variant r;
  EXPECT_EQ(Call(u"Find", {Variant(u"fail")}, &r), E_INVALIDARG);
  EXPECT_TRUE(r.IsEmpty());
  const MemberDesc* m = obj_->GetTypeInfo()->FindByName("find");
  ASSERT_NE(m, nullptr);
  // Find has two C++ parameters, but its int32 pointer is described as the result, which leaves
  // only the key as a parameter.
  EXPECT_EQ(m->params.size(), 1u);
  EXPECT_EQ(m->result, VT_I4);
}

// C++ exceptions must not leave the server through Invoke. bad_alloc has a code of its own; a
// runtime_error becomes DISP_E_EXCEPTION and its text goes into the ExcepInfo. The first call
// passes no ExcepInfo, which is allowed.
TEST_F(Dispatch, ExceptionsBecomeHresults) {
  Variant r;
  EXPECT_EQ(Call(u"Throw", {Variant(int32_t{0})}, &r), E_OUTOFMEMORY);
  ExcepInfo ex;
  EXPECT_EQ(Call(u"Throw", {Variant(int32_t{1})}, &r, &ex), DISP_E_EXCEPTION);
  EXPECT_EQ(ex.description, u"thrown on purpose");
}

// The object answers only on the thread that created it. hr starts as S_OK, so the test fails
// unless Invoke really returns the refusal.
TEST_F(Dispatch, AnotherThreadIsRefused) {
  HRESULT hr = S_OK;
  std::thread t([&] {
    DispParams p{Variant(int32_t{1}), Variant(int32_t{2})};
    Variant r;
    hr = obj_->Invoke(1, DISPATCH_METHOD, p, &r, nullptr);
  });
  // Joining first makes the write to hr visible here and ends the use of the captured locals.
  t.join();
  EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
}

TEST_F(Dispatch, ArraysInBothDirections) {
  Variant r;
  ASSERT_EQ(Call(u"Bytes", {Variant(int32_t{4})}, &r), S_OK);
  EXPECT_EQ(r.vt(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(r.bytes(), (std::vector<uint8_t>{0, 1, 2, 3}));
  // r is both argument and result. It is copied into the argument list before the call, so writing
  // the result cannot disturb the input: 0 + 1 + 2 + 3 = 6.
  ASSERT_EQ(Call(u"SumBytes", {r}, &r), S_OK);
  EXPECT_EQ(r.i4(), 6);
  // A VARIANT array of small integers is a byte array; 256 is not a byte.
  ASSERT_EQ(Call(u"SumBytes", {Variant(std::vector<Variant>{Variant(int32_t{200}), Variant(55.0)})}, &r), S_OK);
  EXPECT_EQ(r.i4(), 255);
  // The limit holds for each element, not for the sum, which SumBytes adds up as an int32.
  EXPECT_EQ(Call(u"SumBytes", {Variant(std::vector<Variant>{Variant(int32_t{256})})}, &r), DISP_E_OVERFLOW);
  ASSERT_EQ(Call(u"Items", {}, &r), S_OK);
  ASSERT_EQ(r.items().size(), 3u);
  EXPECT_EQ(r.items()[1].bstr(), u"two");
}

TEST_F(Dispatch, EventsReachEverySinkAndUnadviseWhileFiringIsSafe) {
  // Events are offered through a second interface of the same object, so it has to be queried for.
  auto source = obj_.As<IEventSource>();
  ASSERT_TRUE(source);
  const TypeInfo* events = source->GetEventTypeInfo();
  ASSERT_NE(events, nullptr);
  ASSERT_NE(events->FindByName("told"), nullptr);
  EXPECT_EQ(events->FindByName("told")->id, 2);

  auto s1 = MakeObject<Sink>(), s2 = MakeObject<Sink>();
  uint32_t c1 = 0, c2 = 0;
  ASSERT_EQ(source->Advise(s1.get(), &c1), S_OK);
  ASSERT_EQ(source->Advise(s2.get(), &c2), S_OK);
  // Each connection has its own cookie, and Unadvise needs it to know which sink to drop.
  EXPECT_NE(c1, c2);
  Variant r;
  ASSERT_EQ(Call(u"Ping", {}, &r), S_OK);
  ASSERT_EQ(Call(u"Tell", {Variant(int32_t{9})}, &r), S_OK);
  // Ping and then Tell were fired, so each sink holds event 1 without arguments followed by event
  // 2 with the 9.
  for (Sink* s : {s1.get(), s2.get()}) {
    ASSERT_EQ(s->calls.size(), 2u);
    EXPECT_EQ(s->calls[0].first, 1);
    EXPECT_TRUE(s->calls[0].second.empty());
    EXPECT_EQ(s->calls[1].first, 2);
    ASSERT_EQ(s->calls[1].second.size(), 1u);
    EXPECT_EQ(s->calls[1].second[0].i4(), 9);
  }
  // The first sink disconnects both while it is being called: the second gets nothing more,
  // and nothing dies under the call.
  s1->onCall = [&] {
    source->Unadvise(c1);
    source->Unadvise(c2);
  };
  ASSERT_EQ(Call(u"Ping", {}, &r), S_OK);
  // s1 counts the Ping during which it disconnected, while s2 stays at two. This relies on sinks
  // being called in the order they were advised, and on a connection dropped during firing being
  // skipped.
  EXPECT_EQ(s1->calls.size(), 3u);
  EXPECT_EQ(s2->calls.size(), 2u);
  EXPECT_EQ(source->Unadvise(c1), CONNECT_E_NOCONNECTION);
}

TEST_F(Dispatch, TypeInformationComesFromTheTable) {
  const TypeInfo* info = obj_->GetTypeInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->name, "_DTestObject");
  // Find needs the member kind as well as the DISPID, because the get and the put of Name share
  // DISPID 2.
  const MemberDesc* split = info->Find(3, MemberKind::Method);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(split->params.size(), 2u);
  EXPECT_EQ(split->params[0].name, "text");
  EXPECT_EQ(split->params[0].type, VT_BSTR);
  EXPECT_EQ(split->params[1].name, "first");
  // The type follows from the C++ signature: a BSTR pointer is described as a by-reference text.
  EXPECT_EQ(split->params[1].type, VT_BYREF | VT_BSTR);
  EXPECT_EQ(split->result, VT_I4);
  EXPECT_NE(info->Find(2, MemberKind::PropertyGet), nullptr);
  EXPECT_NE(info->Find(2, MemberKind::PropertyPut), nullptr);
  // The dispinterface's own id answers as IDispatch.
  ComPtr<IDispatch> same;
  ASSERT_EQ(obj_->QueryInterface(info->iid, same.put_void()), S_OK);
  EXPECT_EQ(same.get(), obj_.get());
}

// DllCanUnloadNow answers S_OK only once no object of the library is alive. Two objects are
// released one after the other to show that the last one decides.
TEST_F(Dispatch, LiveObjectsKeepTheLibraryBusy) {
  auto can_unload = Export<DllCanUnloadNowFn>("DllCanUnloadNow");
  ASSERT_NE(can_unload, nullptr);
  EXPECT_EQ(can_unload(), S_FALSE);
  ComPtr<IDispatch> second;
  ASSERT_EQ(CreateObject("VemoTest.TestObject", &second), S_OK);  // through CurVer
  obj_.reset();
  EXPECT_EQ(can_unload(), S_FALSE);
  second.reset();
  EXPECT_EQ(can_unload(), S_OK);
}

}  // namespace

// The dispatch table refuses rows that would make lookups ambiguous.
TEST(DispatchTable, RefusesSharedDispidsAndDuplicateNames) {
  // The methods are never called; X only supplies signatures to build rows from.
  struct X {
    int32_t A() { return 0; }
    void B(int32_t) {}
  };
  // Two methods on DISPID 1 would leave Invoke without a single target.
  static constexpr DispRow clash[] = {Method<&X::A>(1, "A", "", ""), Method<&X::B>(1, "B", "v", "")};
  EXPECT_THROW(DispatchTable(GUID_NULL, "clash", clash), std::logic_error);
  // The DISPIDs differ, but names are looked up without case, so "Same" and "SAME" are one name.
  static constexpr DispRow dup[] = {Method<&X::A>(1, "Same", "", ""), Method<&X::B>(2, "SAME", "v", "")};
  EXPECT_THROW(DispatchTable(GUID_NULL, "dup", dup), std::logic_error);
  // A get and a put may share both DISPID and name, since the kind of access tells them apart.
  static constexpr DispRow prop[] = {PropGet<&X::A>(1, "P", ""), PropPut<&X::B>(1, "P", "")};
  EXPECT_NO_THROW(DispatchTable(GUID_NULL, "prop", prop));
}
