// Every method and property of each control a page may script, called with arbitrary
// arguments through the dispatch layer as a page's script reaches them: the viewer control,
// the scripting API object, the replay control and the signature pad, created by ProgID from
// their registered libraries and embedded in a page whose site is a local file.
//
// An input is a list of calls: for each, a byte picks the object, two pick the member, and the
// arguments are read from the rest (the declared count, sometimes one more or one less; each a
// value of any kind: numbers at their edges, texts naming files of the private folder or of
// nowhere, Base64 of those, addresses on this machine, JSON, arrays, objects, references).
//
// The methods read and write the files they are told to and fetch addresses. So that no input
// can reach anything outside, the process first isolates itself when it runs as root: a network
// namespace of its own (no interface is up, not even loopback) and then the identity of
// "nobody", which can write only its private folder and the system's temporary folders.
#include <QApplication>
#include <QWidget>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "com/com.h"
#include "fuzz_files.h"
#include "qthost/qthost.h"
#include "win32/win32.h"

using namespace vcom;

namespace {

// Reads values from the input; past its end every read answers zero.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ >= end_; }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
    return v;
  }
  std::string bytes(size_t n) {
    n = std::min(n, static_cast<size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

class LocalPage final : public ControlSite {
 public:
  void OnExtentChanged(IUnknown*, int, int) override {}
  std::string PageUrl() const override { return "file://" + vfuzz::folder() + "/page.html"; }
};

// A script's array or object: push appends, anything else is answered empty.
class JsObject final : public Object<JsObject, IDispatch> {
 public:
  explicit JsObject(bool refuse) : refuse_(refuse) {}
  HRESULT GetIDsOfNames(std::u16string_view name, DISPID* id) override {
    if (!id) return E_POINTER;
    *id = NameEquals(name, "push") ? 1 : 2;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, uint16_t, DispParams& p, Variant* result, ExcepInfo*) override {
    if (refuse_) return DISP_E_EXCEPTION;
    if (id == 1 && items_.size() < 1000000) items_.insert(items_.end(), p.args.begin(), p.args.end());
    if (result) *result = Variant();
    return S_OK;
  }
  const TypeInfo* GetTypeInfo() override { return nullptr; }

 private:
  bool refuse_;
  std::vector<Variant> items_;
};

struct Target {
  const char* progId;
  ComPtr<IDispatch> object;
  ComPtr<IOleObject> ole;
  const TypeInfo* info = nullptr;
};

std::vector<Target>& Targets() {
  static auto* targets = new std::vector<Target>();  // the objects live as long as the process
  return *targets;
}
std::vector<std::string>& Texts() {
  static std::vector<std::string> texts;
  return texts;
}

BSTR Wide(const std::string& utf8) { return vw::Utf8ToUtf16(utf8); }

std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  if (i + 1 == in.size()) {
    const uint32_t v = uint8_t(in[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

// The texts an argument starts from: files of the private folder, addresses on this machine,
// records, and the Base64 of each (the viewer control takes most paths that way).
void MakeTexts() {
  const std::string d = vfuzz::folder();
  const std::string pdf =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
  vfuzz::write_file(d + "/doc.pdf", pdf);
  vfuzz::write_file(d + "/notes.txt", "合同 text\n");
  ::mkdir((d + "/in").c_str(), 0700);
  vfuzz::write_file(d + "/in/a.pdf", pdf);
  const std::vector<std::string> plain = {
      "",
      d + "/doc.pdf",
      d + "/notes.txt",
      d + "/out.pdf",
      d + "/in",
      d + "/out",
      d + "/missing/none.pdf",
      d,
      "http://127.0.0.1:9/doc.pdf?token=1",
      "https://127.0.0.1:9/",
      "tcp://127.0.0.1:9",
      "file:///etc/hostname",
      "{}",
      "[]",
      "[{\"type\":0,\"pageNumEx\":1,\"centerX\":10,\"centerY\":10}]",
      "{\"Script\":\"\",\"keys\":[1,2]}",
      std::string(64, '[') + std::string(64, ']'),
      "合同",
      "1,2,3,4;5,6,7,8",
      "SIGNHERE",
  };
  for (const std::string& t : plain) {
    Texts().push_back(t);
    Texts().push_back(Base64(t));
  }
}

Variant Value(Reader& in, int depth = 0) {
  static const int32_t ints[] = {0, 1, -1, 2, 3, 7, 100, 1000, 4096, -1000, -2014, 65535,
                                 std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  static const double reals[] = {0.0, -0.0, 0.5, 1.5, 300.5, 1e-7, 1e6, 1e30, -1e30,
                                 std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  switch (in.u8() % 14) {
    case 0: return Variant();
    case 1: return Variant::Null();
    case 2: return Variant((in.u8() & 1) != 0);
    case 3: return Variant(ints[in.u8() % std::size(ints)]);
    case 4: return Variant(static_cast<int32_t>(in.u32()));
    case 5: return Variant(reals[in.u8() % std::size(reals)]);
    case 6: return Variant(static_cast<float>(reals[in.u8() % std::size(reals)]));
    case 7: return Variant(Wide(Texts()[in.u8() % Texts().size()]));
    case 8: {  // a text of any UTF-16 units
      const std::string raw = in.bytes(in.u8() % 64 * 2);
      BSTR s;
      for (size_t i = 0; i + 1 < raw.size(); i += 2) s.push_back(static_cast<char16_t>((uint8_t(raw[i]) << 8) | uint8_t(raw[i + 1])));
      return Variant(std::move(s));
    }
    case 9: {  // a known text with arbitrary bytes appended
      const std::string tail = in.bytes(in.u8() % 16);
      return Variant(Wide(Texts()[in.u8() % Texts().size()] + tail));
    }
    case 10: {
      const std::string raw = in.bytes(in.u8() % 128);
      return Variant(std::vector<uint8_t>(raw.begin(), raw.end()));
    }
    case 11: {
      std::vector<Variant> items;
      const int n = depth < 2 ? in.u8() % 4 : 0;
      for (int i = 0; i < n; ++i) items.push_back(Value(in, depth + 1));
      return Variant(std::move(items));
    }
    case 12: return Variant(ComPtr<IDispatch>::Adopt(new JsObject((in.u8() & 3) == 0)));
    default: return Variant(static_cast<uint32_t>(in.u32()));
  }
}

// Calls made through the dispatch layer, reported when the process ends.
uint64_t g_calls = 0;

void CallOne(Reader& in) {
  Target& t = Targets()[in.u8() % Targets().size()];
  if (!t.info || t.info->members.empty()) return;
  const uint32_t pick = (uint32_t(in.u8()) << 8) | in.u8();
  const MemberDesc& m = t.info->members[pick % t.info->members.size()];
  DISPID id = 0;
  if (FAILED(t.object->GetIDsOfNames(Wide(m.name), &id))) return;
  uint16_t flags = m.kind == MemberKind::Method        ? DISPATCH_METHOD
                   : m.kind == MemberKind::PropertyGet ? DISPATCH_PROPERTYGET
                                                       : DISPATCH_PROPERTYPUT;
  if (m.kind == MemberKind::Method && (in.u8() & 1)) flags |= DISPATCH_PROPERTYGET;  // as a script calls
  size_t count = m.kind == MemberKind::PropertyPut ? 1 : m.params.size();
  const uint8_t shape = in.u8();
  if (shape == 1 && count > 0) --count;
  if (shape == 2) ++count;
  // References live until the call returns; the layer writes answers through them.
  std::vector<Variant> storage(count);
  std::vector<Variant> args;
  for (size_t i = 0; i < count; ++i) {
    const bool out = i < m.params.size() && (m.params[i].type & VT_BYREF);
    storage[i] = Value(in);
    args.push_back(out || (in.u8() % 8 == 0) ? Variant::ByRef(&storage[i]) : storage[i]);
  }
  DispParams params(std::move(args));
  Variant result;
  ExcepInfo ex;
  ++g_calls;
  (void)t.object->Invoke(id, flags, params, &result, &ex);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Where the libraries are: beside this program.
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 1;
  std::string bin(exe, static_cast<size_t>(n));
  bin.resize(bin.rfind('/') + 1);

  const std::string& d = vfuzz::folder();
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNET) != 0) {
      perror("dispatch_fuzz: no network namespace of its own");
      return 1;
    }
    if (chown(d.c_str(), 65534, 65534) != 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
        setuid(65534) != 0) {
      perror("dispatch_fuzz: cannot become nobody");
      return 1;
    }
  }
  if (chdir(d.c_str()) != 0) return 1;
  setenv("HOME", d.c_str(), 1);
  setenv("TMPDIR", d.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (d + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (d + "/cache").c_str(), 1);
  setenv("VEMO_REGISTRY", (d + "/registry").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Nothing the methods start (a viewer for an answer file, a shell) is found.
  const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  static std::string savedPath = path;
  setenv("PATH", (d + "/nobin").c_str(), 1);
  atexit([] { setenv("PATH", savedPath.c_str(), 1); });  // the private folder's removal needs rm
  for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY"}) setenv(v, "http://127.0.0.1:9", 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  unsetenv("VEMO_DEVICE");

  static int argc = 1;
  static char name[] = "dispatch_fuzz";
  static char* argv[] = {name, nullptr};
  // Kept for the whole process and never destroyed: Qt's own state is gone by the time
  // static objects would be.
  new QApplication(argc, argv);
  // Unattended, as a page without a person: boxes take their default, choosers and PIN
  // prompts are cancelled, modal dialogs are accepted.
  new vqt::ScriptedAnswerer();
  new vqt::ModalAnswerer(20);
  static QWidget* page = new QWidget();
  static LocalPage site;
  MakeTexts();
  atexit([] { std::fprintf(stderr, "dispatch_fuzz: %llu calls\n", static_cast<unsigned long long>(g_calls)); });

  struct Library {
    const char* file;
    const char* progId;
  } const libraries[] = {{"libTessarin.so", "TESSARIN.TessarinCtrl.1"},
                         {"libCorvane.so", "Corvane.SealApi.1"},
                         {"libQuillet.so", "QUILLET.QuilletCtrl.1"},
                         {"libvemo_sigpad.so", "PERVOSIGNDLG.PervoSignDlgCtrl.1"}};
  for (const Library& lib : libraries) {
    void* module = vw::LoadLibraryAbsolute(bin + lib.file);
    auto reg = module ? reinterpret_cast<DllRegisterServerFn>(vw::GetProcAddress(module, "DllRegisterServer")) : nullptr;
    Target t;
    t.progId = lib.progId;
    if (!reg || FAILED(reg()) || FAILED(CreateObject(lib.progId, &t.object)) || !t.object) {
      std::fprintf(stderr, "dispatch_fuzz: cannot create %s from %s\n", lib.progId, (bin + lib.file).c_str());
      return 1;
    }
    // As the script host does: the page's site first, then the safety question, then the window.
    if ((t.ole = t.object.As<IOleObject>())) t.ole->SetClientSite(&site);
    if (auto sited = t.object.As<IObjectWithSite>()) sited->SetSite(&site);
    if (!IsSafeForScripting(t.object.get())) {
      std::fprintf(stderr, "dispatch_fuzz: %s is not safe for scripting\n", lib.progId);
      return 1;
    }
    if (t.ole) t.ole->CreateControlWindow(page);
    t.info = t.object->GetTypeInfo();
    Targets().push_back(std::move(t));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Reader in(data, size);
  for (int calls = 0; calls < 8 && !in.done(); ++calls) {
    CallOne(in);
    QCoreApplication::processEvents();
  }
  return 0;
}

// Fontconfig (under Qt's text drawing) keeps its caches to the end of the process; that is
// the system library's way, not a leak of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
