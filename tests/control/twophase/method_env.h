// The environment of the method tests: a private home, a copy of the soft device logged in,
// scripted answers for choosers and boxes, the control's log, and calls by method name
// through the control's method table as a page's script makes them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/vemo_log.h"
#include "control_env.h"
#include "core/TessarinCtrl.h"
#include "device_fixture.h"
#include "methods/DispatchTable.h"
#include "methods/MethodCall.h"
#include "qthost/qthost.h"
#include "com/unknown.h"

namespace mt {

using tessarin::Arg;
using tessarin::Value;

// Three bytes become four characters, and one or two left over are padded with "=". "A" is 0x41,
// so v is 0x410000: v >> 18 is 16 and (v >> 12) & 63 is 16, giving "QQ==". An empty text stays
// empty.
inline std::string B64(const std::string& text) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round to a huge number for a text
  // shorter than two bytes.
  for (; i + 2 < text.size(); i += 3) {
    // Without the casts, the bytes of a Chinese text could be negative where char is signed, and
    // the index into `k` would go wrong.
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  if (i + 1 == text.size()) {
    const unsigned v = static_cast<unsigned char>(text[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}
inline std::string B64(const std::vector<unsigned char>& bytes) { return B64(std::string(bytes.begin(), bytes.end())); }

// A PDF of A4 pages in Helvetica; each page carries its words, one a line from the top.
inline void MakePdf(const std::string& path, const std::vector<std::vector<std::string>>& pages) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  // An object's number is its place in `offsets`, so the order of the calls fixes the numbering: 1
  // catalog, 2 page tree, 3 font, then page i at 4 + 2i and its content at 5 + 2i. An object added
  // in between would break the references written as text.
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const int n = static_cast<int>(pages.size());
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Two pages give "4 0 R 6 0 R ".
  for (int i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < n; ++i) {
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           std::to_string(5 + 2 * i) + " 0 R >>");
    std::string text = "BT /F1 24 Tf\n";
    // Baselines run 760, 640, 520 and so on. The seventh word sits at 40 and an eighth would fall
    // below the page. Words go into the PDF string unescaped, so they mustn't contain backslashes
    // or unpaired parentheses.
    int y = 760;
    for (const std::string& w : pages[static_cast<std::size_t>(i)]) {
      text += "1 0 0 1 100 " + std::to_string(y) + " Tm (" + w + ") Tj\n";
      y -= 120;
    }
    text += "ET\n";
    object("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "endstream");
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    // A cross-reference entry must be exactly 20 bytes, the space before the newline included.
    // With the closing zero that is 21, which fits.
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  testdev::write_text(path, out);
}

// The last /ByteRange of a PDF file's bytes.
inline std::vector<long long> LastByteRange(const std::string& bytes) {
  // Searching from the end finds the newest signature when later ones were appended to the file. A
  // file without one gives an empty vector.
  const std::size_t at = bytes.rfind("/ByteRange");
  if (at == std::string::npos) return {};
  std::vector<long long> v;
  const char* p = bytes.c_str() + bytes.find('[', at) + 1;
  for (int k = 0; k < 4; ++k) {
    char* end = nullptr;
    v.push_back(std::strtoll(p, &end, 10));
    p = end;
  }
  return v;
}

// Records the control's events as a page's handler would receive them.
class EventLog final : public vcom::Object<EventLog, vcom::IDispatch> {
 public:
  vcom::HRESULT GetIDsOfNames(std::u16string_view, vcom::DISPID*) override { return vcom::DISP_E_UNKNOWNNAME; }
  vcom::HRESULT Invoke(vcom::DISPID id, uint16_t, vcom::DispParams& p, vcom::Variant*, vcom::ExcepInfo*) override {
    events.push_back({id, p.args.size()});
    return vcom::S_OK;
  }
  const vcom::TypeInfo* GetTypeInfo() override { return nullptr; }
  int Count(vcom::DISPID id) const {
    int n = 0;
    for (const auto& e : events) n += e.first == id;
    return n;
  }
  std::vector<std::pair<vcom::DISPID, std::size_t>> events;  // DISPID and argument count
};

// `home` is built before SetUp runs, so the device, log and work folder all land in the private
// home. The device must be chosen before LoginIn, which works on the device in use.
struct MethodTest : ::testing::Test {
  ctl::PrivateHome home;
  std::string device;
  std::string log;
  std::string dir;  // a working folder of the test's own

  void SetUp() override {
    ctl::App();
    device = testdev::make_device();
    testdev::use_device(device);
    ASSERT_EQ(LoginIn("", testdev::kPin), 0);
    vemo_log_init("Kalvo.log");
    log = vemo_log_get_path();
    dir = home.root + "/work";
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // The certificate choice, the login and the fault variable outlive the fixture, so they are
    // undone here or the next test would inherit them.
    ClearSelectKeyID();
    Logout();
    unsetenv("VEMO_CRYPTANE_FAULTS");
  }

  std::string Log() const {
    const ctl::Bytes b = ctl::ReadFile(log);
    return std::string(b.begin(), b.end());
  }

  // gtest's ASSERT macros can't be used in a function that returns a value, hence the EXPECT
  // followed by a plain return. An unknown name yields an empty Value.
  static Value Call(CTessarinCtrl& ctrl, const char* name, std::vector<Arg> args = {}) {
    const tessarin::MethodDesc* m = tessarin::FindMethod(name);
    EXPECT_NE(m, nullptr) << name;
    if (!m) return {};
    const tessarin::CallResult r = tessarin::CallMethod(ctrl, m->dispid, args);
    EXPECT_EQ(r.hr, tessarin::kS_OK) << name;
    return r.value;
  }
  static std::int32_t Long(const Value& v) { return std::holds_alternative<std::int32_t>(v) ? std::get<std::int32_t>(v) : -99999; }
  static std::string Text(const Value& v) { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<none>"; }
  static std::int32_t FileGetLastErrOf(CTessarinCtrl& ctrl) { return Long(Call(ctrl, "FileGetLastErr")); }
};

}  // namespace mt
