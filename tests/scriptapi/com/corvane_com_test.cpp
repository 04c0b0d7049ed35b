// libCorvane.so as a host uses it: registered per user with regsvr, created by ProgID through
// the class registry (which loads the library by absolute path), called through the dispatch
// table by DISPID and through the ISealApi vtable, against the real kernel and soft device.
#include "ISealApi.h"
#include "corvane_env.h"
#include "output_nodes.h"

#include "Base64.h"

#include <com/com.h>
#include <win32/win32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace vcom;
using corvane::ISealApi;

const std::string kLib = VEMO_BINARY_DIR "/bin/libCorvane.so";

DllCanUnloadNowFn CanUnloadNow() {
  return reinterpret_cast<DllCanUnloadNowFn>(vw::GetProcAddress(LoadedServer(kLib), "DllCanUnloadNow"));
}

// A script's array: "push" appends, as a JavaScript array does.
class ScriptArray final : public Object<ScriptArray, IDispatch> {
 public:
  explicit ScriptArray(bool hasPush = true) : hasPush_(hasPush) {}
  HRESULT GetIDsOfNames(std::u16string_view name, DISPID* id) override {
    if (!hasPush_ || !NameEquals(name, "push")) return DISP_E_UNKNOWNNAME;
    *id = 7;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, uint16_t flags, DispParams& p, Variant*, ExcepInfo*) override {
    if (id != 7 || flags != DISPATCH_METHOD || p.args.size() != 1 || p.args[0].vt() != VT_I4) return E_INVALIDARG;
    items.push_back(static_cast<uint8_t>(p.args[0].i4()));
    return S_OK;
  }
  const TypeInfo* GetTypeInfo() override { return nullptr; }
  std::vector<uint8_t> items;

 private:
  bool hasPush_;
};

// A page's site as the script host hands it over.
class PageSite final : public ObjectSite {
 public:
  explicit PageSite(std::string url) : url_(std::move(url)) {}
  std::string PageUrl() const override { return url_; }

 private:
  std::string url_;
};

// An aggregating object: counts its own references and records what it is asked for.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    asked.push_back(iid);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  uint32_t refs = 1;
  std::vector<IID> asked;
};

class CorvaneCom : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = cenv::make_temp_dir();
    cenv::use_private_environment(dir);
    cenv::make_pdfs(dir);
    // The library runs the user's "open" program from PATH: this one records what it was given.
    ASSERT_EQ(cenv::run("mkdir -p '" + dir + "/bin' && printf '#!/bin/sh\\necho \"$PWD|$1\" >> \"%s\"\\n' '" +
                        path("opened.log") + "' > '" + dir + "/bin/xdg-open' && chmod +x '" + dir + "/bin/xdg-open'"),
              0);
    oldPath = std::getenv("PATH");
    setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
    std::string out;
    ASSERT_EQ(cenv::run("'" VEMO_BINARY_DIR "/bin/regsvr' -i user '" + kLib + "'", &out), 0) << out;
    ASSERT_EQ(CreateObject("Corvane.SealApi.1", &obj), S_OK);
    ASSERT_TRUE(obj);
    int32_t rc = -1;
    ASSERT_EQ(Call(38, {Variant(u"user"), Variant(std::u16string(u"123456"))}, &rc), S_OK);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    obj.reset();
    setenv("PATH", oldPath.c_str(), 1);
    cenv::remove_tree(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  static std::u16string u(const std::string& s) { return vw::Utf8ToUtf16(s); }

  // A method call by DISPID; *lRet gets the call's value when it is a number.
  HRESULT Call(DISPID id, std::vector<Variant> args, int32_t* lRet = nullptr, Variant* value = nullptr) {
    DispParams p(std::move(args));
    Variant r;
    const HRESULT hr = obj->Invoke(id, DISPATCH_METHOD, p, &r, nullptr);
    if (lRet && r.vt() == VT_I4) *lRet = r.i4();
    if (value) *value = r;
    return hr;
  }
  std::string Seal(const std::string& input, const std::string& name) {
    const std::string out = path(name);
    int32_t rc = -1;
    EXPECT_EQ(Call(2, {Variant(u(path(input))), Variant(u(out)), Variant(int32_t{1}), Variant(300.0),
                       Variant(400.0), Variant(int32_t{0})},
                   &rc),
              S_OK);
    EXPECT_EQ(rc, 0);
    return out;
  }

  std::string dir, oldPath;
  ComPtr<IDispatch> obj;
};

// Every member a page script can reach, by name and DISPID, in DISPID order, with 7 and 9 unused.
TEST_F(CorvaneCom, DispatchTableIsThePublishedInterface) {
  const char* names[] = {"FileSealByKeywords", "FileSealByCoordinate", "FileVerify", "CreateLocalFile", "FileName",
                         "FileSealNullSigField", nullptr, "FileBuffer", nullptr, "FileSealPDFJS", "CreateFileCopy",
                         "DeleteFileCopy", "OpenLocalFile", "FileClearFormLimit", "SubmitForm", "GetLocalFileArray",
                         "DownloadPDFByURL", "FileExtractCert", "CertInfo", "FileExtractCert_js",
                         "FileGetSigProperty", "GetFileLen", "GetFileArray", "GetCurrentDir", "DeleteAllTempFile",
                         "FileShowCert_JS", "SelectKeyType_JS", "GetDragSealPic_JS", "FileSeal_JS", "SetUrl_JS",
                         "ClearCertID_JS", "FileGetSealCount", "DragSealPic", "FileSealOfPicByCoordinate",
                         "FileBatchSealByCoordinate", "FilePagingSeal", "MutiFileSeal", "PdfUserLogin",
                         "PdfFileAccess", "FileVerifyEx"};
  const TypeInfo* info = obj->GetTypeInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->iid, ISealApi::kIID);
  DISPID last = 0;
  for (const MemberDesc& m : info->members) {
    EXPECT_GE(m.id, last) << m.name;
    last = m.id;
    EXPECT_FALSE(m.help.empty()) << m.name;
  }
  for (DISPID id = 1; id <= 40; ++id) {
    const char* name = names[id - 1];
    if (!name) {
      EXPECT_EQ(info->Find(id, MemberKind::Method), nullptr) << id;
      continue;
    }
    DISPID found = -1;
    EXPECT_EQ(obj->GetIDsOfNames(u(name), &found), S_OK) << name;
    EXPECT_EQ(found, id) << name;
  }
  EXPECT_EQ(info->Find(1, MemberKind::Method)->help, "查找关键字并且签章（不支持多签章）");
  EXPECT_EQ(info->Find(40, MemberKind::Method)->help, "验证接口（base64）");
  // Out parameters that are not the call's value stay optional for scripts; the value of
  // FileGetSealCount is lRet.
  EXPECT_EQ(info->Find(32, MemberKind::Method)->result, VT_I4);
  EXPECT_EQ(info->Find(24, MemberKind::Method)->result, VT_BSTR);
  EXPECT_EQ(info->Find(23, MemberKind::Method)->result, VT_VARIANT);
  EXPECT_EQ(info->Find(30, MemberKind::Method)->result, VT_VOID);
}

TEST_F(CorvaneCom, IdentitiesAndObjectSafety) {
  ComPtr<ISealApi> api = obj.As<ISealApi>();
  ComPtr<IObjectSafety> safety = obj.As<IObjectSafety>();
  ASSERT_TRUE(api && safety);
  EXPECT_EQ(obj.As<IUnknown>().get(), safety.As<IUnknown>().get());
  EXPECT_FALSE(obj.As<IClassFactory>());
  ComPtr<IDispatch> byVersionless;
  EXPECT_EQ(CreateObject("Corvane.SealApi", &byVersionless), S_OK);

  const IID unknownIid = Guid("{12345678-1234-1234-1234-123456789ABC}");
  uint32_t supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IDispatch::kIID, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(unknownIid, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(unknownIid, 1, 1), E_NOINTERFACE);

  // No page has handed the object its site: nothing may be enabled.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(ISealApi::kIID, 1, 1), E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(ISealApi::kIID, 0, 0), S_OK);
  ComPtr<IObjectWithSite> sited = obj.As<IObjectWithSite>();
  ASSERT_TRUE(sited);
  PageSite local("file:///home/user/sign.html");
  ASSERT_EQ(sited->SetSite(&local), S_OK);

  struct Step {
    uint32_t mask, set;
    HRESULT hr;
    uint32_t enabledAfter;
  } steps[] = {
      {4, 4, E_FAIL, 0}, {1 | 8, 1, E_FAIL, 0}, {1, 1, S_OK, 1}, {2, 2, S_OK, 3}, {1, 0, S_OK, 2}, {3, 1, S_OK, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mask);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(ISealApi::kIID, s.mask, s.set), s.hr);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IDispatch::kIID, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, s.enabledAfter);
  }
  // The same object moved to a page of a site on no list answers nothing enabled.
  PageSite foreign("https://evil.example/page.html");
  ASSERT_EQ(sited->SetSite(&foreign), S_OK);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IDispatch::kIID, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(ISealApi::kIID, 1, 1), E_FAIL);
  ASSERT_EQ(sited->SetSite(nullptr), S_OK);

  ComPtr<IDispatch> fresh;
  ASSERT_EQ(CreateObject("Corvane.SealApi.1", &fresh), S_OK);
  EXPECT_FALSE(IsSafeForScripting(fresh.get()));
  ASSERT_EQ(fresh.As<IObjectWithSite>()->SetSite(&local), S_OK);
  EXPECT_TRUE(IsSafeForScripting(fresh.get()));
  fresh.As<IObjectWithSite>()->SetSite(nullptr);
}

TEST_F(CorvaneCom, AggregationOnlyThroughTheInnerUnknownAndUnloadWhileAlive) {
  const CLSID clsid = corvane::CLSID_SealApi;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(clsid, IClassFactory::kIID, factory.put_void()), S_OK);
  DllCanUnloadNowFn canUnload = CanUnloadNow();
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);  // the fixture's object
  obj.reset();
  EXPECT_EQ(canUnload(), S_OK);  // the cached factory does not hold the library
  EXPECT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_EQ(factory->LockServer(false), S_OK);
  EXPECT_EQ(canUnload(), S_OK);

  Outer outer;
  void* p = nullptr;
  EXPECT_EQ(factory->CreateInstance(&outer, ISealApi::kIID, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
  ASSERT_EQ(factory->CreateInstance(&outer, IUnknown::kIID, &p), S_OK);
  IUnknown* inner = static_cast<IUnknown*>(p);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_EQ(outer.refs, 1u) << "the inner object must not hold its outer one";

  void* q = nullptr;
  ASSERT_EQ(inner->QueryInterface(ISealApi::kIID, &q), S_OK);
  auto* api = static_cast<ISealApi*>(q);
  EXPECT_EQ(outer.refs, 2u) << "references to the aggregated interface count on the outer object";
  void* r = nullptr;
  EXPECT_EQ(api->QueryInterface(IObjectSafety::kIID, &r), E_NOINTERFACE);
  ASSERT_EQ(outer.asked.size(), 1u) << "the interface's QueryInterface goes to the outer object";
  EXPECT_EQ(outer.asked[0], IObjectSafety::kIID);
  int32_t length = -1;
  EXPECT_EQ(api->GetFileLen(u(path("one.pdf")), &length), S_OK);
  EXPECT_GT(length, 0);
  api->Release();
  EXPECT_EQ(outer.refs, 1u);
  inner->Release();
  EXPECT_EQ(canUnload(), S_OK);

  // A plain creation through the factory, and a failing query that destroys the object again.
  EXPECT_EQ(factory->CreateInstance(nullptr, Guid("{12345678-1234-1234-1234-123456789ABC}"), &p), E_NOINTERFACE);
  EXPECT_EQ(canUnload(), S_OK);
  auto getClassObject =
      reinterpret_cast<DllGetClassObjectFn>(vw::GetProcAddress(LoadedServer(kLib), "DllGetClassObject"));
  const CLSID otherClass = Guid("{12345678-1234-1234-1234-123456789ABC}");
  EXPECT_EQ(getClassObject(&otherClass, &IClassFactory::kIID, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(getClassObject(&clsid, &IClassFactory::kIID, nullptr), E_POINTER);
}

// Sealing and verifying by DISPID: the outside checkers accept what a seal wrote, and a
// failing call is S_FALSE with the code as the call's value.
TEST_F(CorvaneCom, SealsAndVerifiesByDispid) {
  const std::string sealed = Seal("plain.pdf", "sealed.pdf");
  const cenv::Checks k = cenv::check_sealed(sealed);
  EXPECT_TRUE(k.pdfsig_valid && k.qpdf_ok && k.seal_file_ok) << k.detail;

  int32_t rc = -1;
  EXPECT_EQ(Call(3, {Variant(u(sealed)), Variant(true), Variant(int32_t{0})}, &rc), S_OK);
  EXPECT_EQ(rc, 0);
  // A script sees only lRet; a program may pass a reference for the count.
  EXPECT_EQ(Call(32, {Variant(u(sealed))}, &rc), S_OK);
  EXPECT_EQ(rc, 0);
  Variant count;
  EXPECT_EQ(Call(32, {Variant(u(sealed)), Variant::ByRef(&count)}, &rc), S_OK);
  EXPECT_EQ(count.i4(), 1);
  EXPECT_EQ(Call(40, {Variant(u(base64_encode(sealed))), Variant(int32_t{0}), Variant(int32_t{0})}, &rc), S_OK);
  EXPECT_EQ(rc, 0);

  // The unsealed demo file fails verification; a seal on a page it lacks writes nothing.
  EXPECT_EQ(Call(3, {Variant(u(path("plain.pdf"))), Variant(true), Variant(int32_t{0})}, &rc), S_FALSE);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(Call(2, {Variant(u(path("plain.pdf"))), Variant(u(path("nope.pdf"))), Variant(int32_t{9}),
                     Variant(300.0), Variant(400.0), Variant(int32_t{0})},
                 &rc),
            S_FALSE);
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(cenv::exists(path("nope.pdf")));

  // The provenance check: the same valid seal, now attributed elsewhere, is refused.
  ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Kernel", "SignContactInfo", "https://other"));
  EXPECT_EQ(Call(40, {Variant(u(base64_encode(sealed))), Variant(int32_t{0}), Variant(int32_t{0})}, &rc), S_FALSE);
  EXPECT_EQ(rc, -2018);

  // Arguments are checked by the table: a wrong count or a lossy number never reaches the kernel.
  EXPECT_EQ(Call(3, {Variant(u(sealed))}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(3, {Variant(u(sealed)), Variant(true), Variant(1.5)}), DISP_E_TYPEMISMATCH);
  int32_t result = 0;
  std::thread([&] { result = Call(22, {Variant(u(sealed))}); }).join();
  EXPECT_EQ(result, RPC_E_WRONG_THREAD);
}

// The certificate and the signature properties reach a program in memory of the right size:
// through dispatch as a text and a 3200-byte array, through the vtable within a capacity.
TEST_F(CorvaneCom, CertificateAndPropertiesWithoutOverrun) {
  const std::string sealed = Seal("plain.pdf", "sealed.pdf");
  const std::vector<uint8_t> der = cenv::device_cert_der("rsa-signer");
  ASSERT_FALSE(der.empty());
  const std::string derText(der.begin(), der.end());

  int32_t rc = -1;
  Variant text;
  EXPECT_EQ(Call(18, {Variant(u(sealed)), Variant(int32_t{1}), Variant(int32_t{0}), Variant::ByRef(&text)}, &rc),
            S_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(text.bstr(), u(base64_encode(derText)));
  EXPECT_EQ(Call(18, {Variant(u(sealed)), Variant(int32_t{1}), Variant(int32_t{0})}, &rc), S_OK);
  // Out parameters: what a script's reference starts with (nothing, ByRef(0), ByRef([]), a
  // text) is replaced by the answer.
  const Variant starts[] = {Variant(), Variant(int32_t{0}),
                            Variant(ComPtr<IDispatch>::Adopt(new ScriptArray())), Variant(u"x")};
  for (const Variant& start : starts) {
    SCOPED_TRACE(start.vt());
    Variant block = start;
    rc = -1;
    EXPECT_EQ(Call(21, {Variant(u(sealed)), Variant(int32_t{1}), Variant::ByRef(&block)}, &rc), S_OK);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(block.vt(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(block.bytes().size(), 3200u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.bytes().data()) + 2688), "https://www.vemo-seal.cn");
    Variant count = start;
    EXPECT_EQ(Call(32, {Variant(u(sealed)), Variant::ByRef(&count)}, &rc), S_OK);
    EXPECT_EQ(count.vt(), VT_I4);
    EXPECT_EQ(count.i4(), 1);
  }

  ComPtr<ISealApi> api = obj.As<ISealApi>();
  std::vector<uint8_t> buffer(der.size() + 16, 0xEE);
  uint32_t written = 0;
  EXPECT_EQ(api->FileExtractCert(u(sealed), 1, 0, buffer.data(), der.size() - 1, &written, &rc), S_FALSE);
  EXPECT_EQ(rc, -2014);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(api->FileExtractCert(u(sealed), 1, 0, buffer.data(), buffer.size(), &written, &rc), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + written), der);
  std::vector<uint8_t> small(3199, 0xEE);
  EXPECT_EQ(api->FileGetSigProperty(u(sealed), 1, small.data(), small.size(), &rc), S_FALSE);
  EXPECT_EQ(rc, -2014);
  EXPECT_EQ(api->FileVerify(u(sealed), true, 0, nullptr), E_POINTER);

  // The certificate shown to the user: a .cer of the DER in the answer folder, opened by the
  // user's program, its Base64 in CertInfo.
  EXPECT_EQ(Call(26, {Variant(u(sealed)), Variant(int32_t{1})}, &rc), S_OK);
  EXPECT_EQ(rc, 0);
  std::string opened;
  for (int i = 0; i < 100 && opened.empty(); ++i) {
    std::vector<uint8_t> log = cenv::read_file(path("opened.log"));
    opened.assign(log.begin(), log.end());
    if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const size_t bar = opened.find('|');
  ASSERT_NE(bar, std::string::npos) << opened;
  const std::string cer = opened.substr(bar + 1, opened.find('\n') - bar - 1);
  EXPECT_NE(cer.find("/PDFTemp/vemo"), std::string::npos) << cer;
  std::string out;
  EXPECT_EQ(cenv::run("openssl x509 -inform DER -in '" + cer + "' -noout -subject", &out), 0) << out;
  EXPECT_EQ(cenv::read_file(cer), der);
  BSTR certInfo;
  EXPECT_EQ(api->get_CertInfo(&certInfo), S_OK);
  EXPECT_EQ(certInfo, u(base64_encode(derText)));
}

// Both array methods on an empty file, one of exactly one block, and one over two blocks.
TEST_F(CorvaneCom, ArrayMethodsThroughScriptArrays) {
  for (size_t size : {size_t{0}, size_t{4096}, size_t{5000}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    const std::string file = path("data-" + std::to_string(size));
    cenv::write_file(file, bytes);

    ComPtr<ScriptArray> array = MakeObject<ScriptArray>();
    int32_t rc = -1;
    EXPECT_EQ(Call(16, {Variant(u(file)), Variant(int32_t{0}), Variant(ComPtr<IDispatch>(array.get()))}, &rc), S_OK);
    EXPECT_EQ(rc, static_cast<int32_t>(size));
    EXPECT_EQ(std::string(array->items.begin(), array->items.end()), bytes);

    Variant got;
    EXPECT_EQ(Call(23, {Variant(u(file))}, nullptr, &got), S_OK);
    ASSERT_EQ(got.vt(), VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(got.items().size(), size);
    for (size_t i = 0; i < size; ++i) {
      ASSERT_EQ(got.items()[i].vt(), VT_I4) << i;
      ASSERT_EQ(got.items()[i].i4(), static_cast<uint8_t>(bytes[i])) << i;
    }
  }
  // No array, or an object without "push": nothing was delivered, so nothing is reported.
  const std::string file = path("one.pdf");
  int32_t rc = -1;
  EXPECT_EQ(Call(16, {Variant(u(file)), Variant(int32_t{0}), Variant()}, &rc), S_FALSE);
  EXPECT_EQ(rc, 0);
  ComPtr<ScriptArray> noPush = MakeObject<ScriptArray>(false);
  EXPECT_EQ(Call(16, {Variant(u(file)), Variant(int32_t{0}), Variant(ComPtr<IDispatch>(noPush.get()))}, &rc), S_FALSE);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Call(23, {Variant(u(path("missing")))}), S_FALSE);
  Variant untouched(int32_t{5});
  EXPECT_EQ(obj.As<ISealApi>()->GetFileArray(u(path("missing")), &untouched), S_FALSE);
  EXPECT_EQ(untouched.i4(), 5);
}

TEST_F(CorvaneCom, PropertiesAreCopiesInBothDirections) {
  for (const char16_t* name : {u"FileName", u"FileBuffer", u"CertInfo", u"DragSealPic"}) {
    SCOPED_TRACE(vw::Utf16ToUtf8(name));
    const std::u16string value = u"文档 " + std::u16string(name);
    EXPECT_EQ(PutByName(obj.get(), name, Variant(value)), S_OK);
    Variant first, second;
    DispParams none;
    ASSERT_EQ(InvokeByName(obj.get(), name, none, &first), S_OK);
    ASSERT_EQ(InvokeByName(obj.get(), name, none, &second), S_OK);
    EXPECT_EQ(first.bstr(), value);
    EXPECT_EQ(second.bstr(), value);
  }
}

// The kernel's process-wide state belongs to every live object: releasing one of two keeps
// the device logged in for the other.
TEST_F(CorvaneCom, ReleasingOneOfTwoObjectsKeepsTheKernelForTheOther) {
  ComPtr<IDispatch> second;
  ASSERT_EQ(CreateObject("Corvane.SealApi.1", &second), S_OK);
  obj.reset();
  obj = second;
  second.reset();
  const std::string sealed = Seal("one.pdf", "after.pdf");
  const cenv::Checks k = cenv::check_sealed(sealed);
  EXPECT_TRUE(k.pdfsig_valid && k.seal_file_ok) << k.detail;
}

// The open and save dialogs are the platform's chooser hook, shared with the host process.
TEST_F(CorvaneCom, FileDialogsThroughThePlatformChooser) {
  std::vector<vw::FileChooserRequest> asked;
  std::optional<std::string> answer;
  vw::SetFileChooserHook([&](const vw::FileChooserRequest& r) {
    asked.push_back(r);
    return answer;
  });
  int32_t rc = 0;
  EXPECT_EQ(Call(13, {}, &rc), S_FALSE);
  EXPECT_EQ(rc, -1);
  answer = path("文档.pdf");
  EXPECT_EQ(Call(13, {}, &rc), S_OK);
  Variant name;
  DispParams none;
  ASSERT_EQ(InvokeByName(obj.get(), u"FileName", none, &name), S_OK);
  EXPECT_EQ(name.bstr(), u(path("文档.pdf")));
  answer = path("report.PDF");
  EXPECT_EQ(Call(4, {Variant(u"2550"), Variant(int32_t{2})}, &rc), S_OK);
  EXPECT_EQ(cenv::read_file(path("report.PDF.pdf")), (std::vector<uint8_t>{'%', 'P'}));
  vw::SetFileChooserHook(nullptr);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].kind, vw::FileChooserRequest::Open);
  EXPECT_EQ(asked[0].title, "打开文档");
  EXPECT_EQ(asked[2].kind, vw::FileChooserRequest::Save);
  EXPECT_EQ(asked[2].title, "保存");
  EXPECT_NE(asked[2].filter.find("*.pdf"), std::string::npos);
}

// The form post and the download as a page makes them, against a local server: the posted
// document is the FileName property, the answer is opened by the user's program from the
// answer folder.
TEST_F(CorvaneCom, SubmitFormAndDownloadAgainstALocalServer) {
  cenv::HttpServer server(dir);
  ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Kernel", "SubmitServers", server.origin()));
  cenv::write_file(path("form.xml"), "<form>章</form>");
  ASSERT_EQ(PutByName(obj.get(), u"FileName", Variant(u(path("form.xml")))), S_OK);
  int32_t rc = -1;
  EXPECT_EQ(Call(15, {Variant(u("submit(\"" + server.origin() + "/submit\")"))}, &rc), S_OK);
  EXPECT_EQ(rc, 0);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"requestcontent\": \"XML\""), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\"body\": \"" + base64_encode(std::string("<form>章</form>")) + "\""),
            std::string::npos)
      << requests[0];
  std::string opened;
  for (int i = 0; i < 100 && opened.empty(); ++i) {
    const std::vector<uint8_t> log = cenv::read_file(path("opened.log"));
    opened.assign(log.begin(), log.end());
    if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const size_t bar = opened.find('|');
  ASSERT_NE(bar, std::string::npos) << opened;
  const std::string folder = opened.substr(0, bar), answer = opened.substr(bar + 1, opened.find('\n') - bar - 1);
  EXPECT_EQ(folder + "/", answer.substr(0, answer.rfind('/') + 1));
  const std::vector<uint8_t> bytes = cenv::read_file(answer);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "%PDF-1.4\n% answer of the business server\n%%EOF\n");

  EXPECT_EQ(Call(17, {Variant(u(server.origin() + "/doc.pdf")), Variant(u(path("got.pdf")))}, &rc), S_OK);
  EXPECT_EQ(rc, 0);
  const std::vector<uint8_t> got = cenv::read_file(path("got.pdf"));
  EXPECT_EQ(got.size(), 9u + 256 * 40 + 7);
  EXPECT_EQ(Call(17, {Variant(u("file://" + path("one.pdf"))), Variant(u(path("local.pdf")))}, &rc), S_FALSE);
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(cenv::exists(path("local.pdf")));
}

// The methods that write a file a page names: a device, a FIFO, a socket, a folder or a loop of
// links at that name stays as it was; a link to a regular file is written through and stays.
TEST_F(CorvaneCom, FileMethodsReplaceNothingButARegularFile) {
  cenv::HttpServer server(dir);
  ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Kernel", "SubmitServers", server.origin()));
  const std::string nodes = path("nodes");
  ASSERT_EQ(::mkdir(nodes.c_str(), 0700), 0);
  std::string why;
  ASSERT_TRUE(vtest::make_output_nodes(nodes, &why)) << why;
  auto states = [&] { return vtest::folder_states(nodes); };
  const std::string before = states();
  ASSERT_NE(before.find("fifo: fifo\n"), std::string::npos) << before;
  struct Road {
    const char* what;
    DISPID id;
    std::function<std::vector<Variant>(const std::string& out)> args;
    int32_t written;  // the value that says it wrote the file
  };
  const Road roads[] = {
      {"PdfFileAccess", 39,
       [&](const std::string& out) {
         return std::vector<Variant>{Variant(u(path("one.pdf"))), Variant(u(out))};
       },
       1},
      {"CreateFileCopy", 11,
       [&](const std::string& out) {
         return std::vector<Variant>{Variant(u(out)), Variant(std::u16string(u"41424344")), Variant(int32_t{4})};
       },
       0},
      {"DownloadPDFByURL", 17,
       [&](const std::string& out) {
         return std::vector<Variant>{Variant(u(server.origin() + "/doc.pdf")), Variant(u(out))};
       },
       0},
  };
  for (const Road& road : roads) {
    for (const vtest::OutputNode& node : vtest::output_nodes()) {
      if (node.needs_root && ::geteuid() != 0) continue;
      SCOPED_TRACE(std::string(road.what) + " to " + node.name);
      int32_t rc = road.written;
      Call(road.id, road.args(nodes + "/" + node.name), &rc);
      EXPECT_NE(rc, road.written);
    }
    EXPECT_EQ(states(), before) << road.what;
  }
  // Nothing was fetched for a refused place.
  EXPECT_TRUE(server.requests().empty());

  // Through a link the file it leads to gets what a plain name gets. Not named *.pdf: the copy
  // method first clears the target folder's PDF files.
  const std::string file = path("kept.out"), link = path("link.out"), plain = path("plain.out");
  ASSERT_EQ(::symlink("kept.out", link.c_str()), 0);
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    int32_t rc = -99;
    Call(road.id, road.args(plain), &rc);
    ASSERT_EQ(rc, road.written);
    cenv::write_file(file, "old");
    rc = -99;
    Call(road.id, road.args(link), &rc);
    EXPECT_EQ(rc, road.written);
    EXPECT_EQ(vtest::node_state(link), "link to kept.out");
    EXPECT_EQ(cenv::read_file(file), cenv::read_file(plain));
  }
}

// A page script run by scripthost: it logs in, seals the demo PDF, verifies it three ways and
// reads a file through both array methods; the outside checkers then judge the sealed file.
TEST_F(CorvaneCom, PageScriptSealsAndVerifies) {
  const std::string sealed = path("js-sealed.pdf");
  const std::string script = R"JS(
var failures = [];
function expect(what, got, want) {
  if (got !== want) failures.push(what + ": got " + got + ", want " + want);
}
var api = new ActiveXObject("Corvane.SealApi.1");
expect("login", api.PdfUserLogin("user", "123456"), 0);
expect("seal", api.FileSealByCoordinate(IN, OUT, 1, 300.5, 400, 0), 0);
expect("verify", api.FileVerify(OUT, true, 0), 0);
expect("verify unsealed", api.FileVerify(IN, true, 0) !== 0, true);
expect("seal count", api.FileGetSealCount(OUT), 0);
expect("verify by Base64", api.FileVerifyEx(OUT64, 0, 0), 0);
expect("certificate", api.FileExtractCert_js(OUT, 1, 0), 0);
expect("certificate text", api.CertInfo.length > 500, true);
var props = [ByRef(0), ByRef([])];
for (var p = 0; p < props.length; ++p) {
  expect("properties " + p, api.FileGetSigProperty(OUT, 1, props[p]), 0);
  expect("property block " + p, new VBArray(props[p].value).toArray().length, 3200);
}
var pushed = [];
expect("local array", api.GetLocalFileArray(IN, 0, pushed), api.GetFileLen(IN));
var bytes = new VBArray(api.GetFileArray(IN)).toArray();
expect("array lengths", bytes.length, pushed.length);
expect("same bytes", bytes.join(","), pushed.join(","));
expect("starts as a PDF", String.fromCharCode(bytes[0], bytes[1], bytes[2], bytes[3]), "%PDF");
api.DragSealPic = "iVBORw0KGgo=";
expect("property", api.DragSealPic, "iVBORw0KGgo=");
expect("current folder", api.GetCurrentDir().length > 0, true);
for (var i = 0; i < failures.length; ++i) host.log(failures[i]);
host.exit(failures.length === 0 ? 0 : 3);
)JS";
  // An unattended script cannot answer the device's certificate choice: the device holds one.
  ASSERT_EQ(cenv::run("rm -rf \"$VEMO_DEVICE/certs/sm2-signer\" \"$VEMO_DEVICE/seals/sm2-seal\""), 0);
  const std::string js = path("page.js");
  cenv::write_file(js, "var IN = \"" + path("plain.pdf") + "\", OUT = \"" + sealed + "\", OUT64 = \"" +
                           base64_encode(sealed) + "\";\n" + script);
  std::string out;
  EXPECT_EQ(cenv::run("QT_QPA_PLATFORM=offscreen '" VEMO_BINARY_DIR "/bin/scripthost' '" + js + "'", &out), 0) << out;
  const cenv::Checks k = cenv::check_sealed(sealed);
  EXPECT_TRUE(k.pdfsig_valid && k.qpdf_ok && k.seal_file_ok) << k.detail;
  EXPECT_EQ(cenv::pdfsig_count(sealed), 1);
}

}  // namespace
