// Set-up of the file methods' tests: a private home, the soft certificate device logged in,
// a chooser that picks (or cancels) the certificate as a user would, small PDFs, and the
// outside checkers (qpdf, pdfsig, python) that judge what the methods wrote.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cryptane.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "orbisk/orbisk.h"
#include "Util/vemo_util.h"
#include "control_env.h"
#include "pdf_objects.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "device_fixture.h"
#include "methods/MethodFrame.h"
#include "win32/win32.h"

namespace fm {

namespace fs = std::filesystem;

inline std::string B64(const std::string& text) { return vemo_base64_encode(text); }

inline std::string Text(const std::string& path) {
  const ctl::Bytes b = ctl::ReadFile(path);
  return std::string(b.begin(), b.end());
}

// A PDF of `pages` pages (595 x 842) with "SIGNHERE <n>" near the top of page n, and an
// optional uncompressed filler stream of `filler` bytes to make it large.
inline void MakePdf(const std::string& path, int pages, std::size_t filler = 0) {
  std::vector<std::string> objects;
  const int first = 4;  // 1 catalog, 2 pages, 3 font
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(first + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(first + 2 * i + 1) + " 0 R >>");
    const std::string content = "BT /F1 24 Tf 100 760 Td (SIGNHERE " + std::to_string(i + 1) + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  if (filler > 0) {
    std::string junk(filler, '\0');
    for (std::size_t k = 0; k < filler; ++k) junk[k] = static_cast<char>('a' + (k * 7919) % 26);
    objects.push_back("<< /Length " + std::to_string(filler) + " >>\nstream\n" + junk + "\nendstream");
  }
  const std::string out = vtest::PdfFromObjects(objects);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

// The vmo*.tmp files in the control's working folder.
inline std::vector<std::string> WorkingFiles() {
  std::vector<std::string> names;
  const std::string folder = UserTempFolder();
  if (folder.empty() || !fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

inline unsigned Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// What the outside tools say of a sealed file.
struct Checked {
  bool qpdfOk = false;
  int valid = 0;  // signatures pdfsig reports as valid
  std::string pdfsig;
};
inline Checked Check(const std::string& pdf) {
  Checked c;
  c.qpdfOk = ctl::Run("qpdf --check '" + pdf + "' >/dev/null 2>&1; echo $?") == "0\n";
  c.pdfsig = ctl::Run("pdfsig '" + pdf + "' 2>&1");
  for (std::size_t p = c.pdfsig.find("Signature is Valid."); p != std::string::npos;
       p = c.pdfsig.find("Signature is Valid.", p + 1))
    ++c.valid;
  return c;
}

// The /Rect of the signature field named `name`, through qpdf's JSON and python: "x0 y0 x1 y1".
inline std::string FieldRect(const std::string& pdf, const std::string& name) {
  const std::string script = testdev::temp_dir("py") + "/rect.py";
  std::ofstream(script) << R"PY(
import json, subprocess, sys
doc = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", sys.argv[1]],
                                capture_output=True, check=True).stdout)
objs = {k: v.get("value") for k, v in doc["qpdf"][1].items() if isinstance(v, dict)}
for v in objs.values():
    if isinstance(v, dict) and v.get("/FT") == "/Sig" and v.get("/T") in ("u:" + sys.argv[2], "b:" + sys.argv[2].encode().hex()):
        w = v
        if "/Rect" not in w and w.get("/Kids"):
            w = objs[w["/Kids"][0].replace(" R", "").join(["obj:", " R"])]
        print(" ".join("%.3f" % float(x) for x in w["/Rect"]))
        break
)PY";
  std::string out = ctl::Run("python3 '" + script + "' '" + pdf + "' '" + name + "' 2>&1");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The device's certificate choice as a user makes it: `pick` answers the certificate list,
// or cancels; every call is counted.
struct Chooser {
  int calls = 0;
  bool cancel = false;
  std::string pick = "rsa-signer";
  static int Answer(void* context, int kind, const char* const* items, int count) {
    auto* self = static_cast<Chooser*>(context);
    ++self->calls;
    if (self->cancel) return kind == 2 ? -20 : -17;
    for (int i = 0; i < count; ++i)
      if (kind != 0 || self->pick == items[i]) return i;
    return 0;
  }
};

// The control with a logged-in device whose certificate a chooser picks.
struct FileMethods : ::testing::Test {
  ctl::PrivateHome home;
  std::string dir;
  Chooser chooser;
  std::vector<std::string> boxes;

  void SetUp() override {
    ctl::App();
    setenv("VEMO_TEST", "1", 1);
    unsetenv("VEMO_CRYPTANE_FAULTS");
    testdev::use_device(testdev::make_device("--no-tsa"));
    dir = home.root + "/work";
    fs::create_directories(dir);
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      boxes.push_back(r.text);
      return vw::IDOK;
    });
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(UkeyLoginIn("user", testdev::kPin), 0);
    CryptaneSetChooser(&Chooser::Answer, &chooser);
    PDF_Client_ClearCertID_ForJS();
  }
  void TearDown() override {
    unsetenv("VEMO_CRYPTANE_FAULTS");
    CryptaneSetChooser(nullptr, nullptr);
    WIN_Logout();
    PDF_Client_UnInit();
    vw::SetMessageBoxHandler(nullptr);
  }
  std::string Pdf(const std::string& name, int pages = 3) {
    const std::string p = dir + "/" + name;
    fs::create_directories(fs::path(p).parent_path());
    MakePdf(p, pages);
    return p;
  }
};

}  // namespace fm
