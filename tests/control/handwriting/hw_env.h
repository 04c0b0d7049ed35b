// Shared set-up of the handwriting tests: private folders, registry store and display state
// for the whole program, a Qt application on the offscreen platform (two screens where a
// test asks for them), the signature-pad stand-in registered with regsvr, the soft device,
// small PDFs, and a control holding an open document as the document layer leaves it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/json.h>

#include <QApplication>
#include <array>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com/com.h"
#include "pdf_objects.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "qthost/qthost.h"
#include "win32/win32.h"

namespace hw {

namespace fs = std::filesystem;
inline const char* kPin = "pin-4711";

inline std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = pclose(p);
    out += "\nrc=" + std::to_string(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1);
  }
  return out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

inline const std::string& Home() {
  static const std::string home = [] {
    std::string pattern = (fs::temp_directory_path() / "vemo-hw-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    std::string h = made ? made : "/tmp";
    setenv("HOME", h.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
      fs::create_directories(h + "/" + v);
      setenv(v, (h + "/" + v).c_str(), 1);
    }
    fs::create_directories(h + "/run");
    fs::permissions(h + "/run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (h + "/run").c_str(), 1);
    setenv("VEMO_REGISTRY", (h + "/registry").c_str(), 1);
    setenv("VEMO_DISPLAY_STATE", (h + "/display").c_str(), 1);
    unsetenv("VEMO_DEVICE");
    return h;
  }();
  return home;
}

// The display state file: the topology and, where given, the pad's screen.
inline void WriteDisplayState(const std::string& text) {
  const std::string path = Home() + "/display";
  fs::remove(path);
  if (!text.empty()) std::ofstream(path) << text;
}

// The offscreen platform with the screens given as {x, y, w, h} rectangles.
inline void StartQt(const std::vector<std::array<int, 4>>& screens) {
  Home();
  std::string json = "{\"screens\":[";
  for (size_t i = 0; i < screens.size(); ++i) {
    const auto& s = screens[i];
    json += (i ? "," : "") + std::string("{\"name\":\"screen") + std::to_string(i) + "\",\"x\":" +
            std::to_string(s[0]) + ",\"y\":" + std::to_string(s[1]) + ",\"width\":" + std::to_string(s[2]) +
            ",\"height\":" + std::to_string(s[3]) + ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}";
  }
  json += "]}";
  const std::string config = Home() + "/offscreen.json";
  WriteFile(config, json);
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  static int argc = 1;
  static char name[] = "handwriting_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  // The device's prompts and the choosers are answered for the whole program (no PIN dialog
  // can open); tests that look at boxes install their own handler over it.
  static vqt::ScriptedAnswerer* answers = new vqt::ScriptedAnswerer;
  (void)answers;
}

inline int Regsvr(const std::string& args) {
  return std::system(("VEMO_REGISTRY=" + Home() + "/registry " + Bin() + "regsvr " + args + " >/dev/null 2>&1").c_str());
}

// One device for all test processes of the build (the certificate viewer's tests share it).
inline std::string SharedDevice() {
  const std::string dir = std::string(VEMO_BINARY_DIR) + "/test-data/nuv-device";
  if (fs::exists(dir + "/device.conf")) return dir;
  fs::create_directories(std::string(VEMO_BINARY_DIR) + "/test-data");
  const std::string work = dir + ".tmp-" + std::to_string(getpid());
  const std::string out = Shell("bash " VEMO_SOURCE_DIR "/scripts/make-device.sh '" + work + "' " + kPin);
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
  if (rename(work.c_str(), dir.c_str()) != 0) fs::remove_all(work);
  return dir;
}

// A PDF of n pages of 595 x 842 points, each with its number written on it.
inline std::string PagesPdf(int n) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < n; ++i) {
    const int page = 3 + 2 * i, content = page + 1;
    kids += std::to_string(page) + " 0 R ";
    const std::string text = "BT /F1 48 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(content) +
                      " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
    objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  return vtest::PdfFromObjects(objects);
}

// A control in a host window (its window creation runs: kernel record, settings, the pad in
// drag mode) with a document opened through the document layer.
struct OpenControl {
  QWidget host;
  CTessarinCtrl ctrl;
  explicit OpenControl(int pages = 1, QSize size = QSize(900, 700)) {
    host.resize(size);
    ctrl.SetExtent(size.width(), size.height());
    ctrl.CreateControlWindow(&host);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(ctrl.m_createResult, 0);
    const std::string pdf = Home() + "/doc-" + std::to_string(pages) + ".pdf";
    WriteFile(pdf, PagesPdf(pages));
    EXPECT_EQ(ctrl.OpenDocumentFile(pdf), 0);
    ctrl.m_pageCount = pages;
    ctrl.m_curPage = 1;
  }
  ~OpenControl() { ctrl.OnCopyShowClose(); }
};

// The digest of a file by OpenSSL, as raw bytes; bytes as Base64 by coreutils.
inline std::string Hex2Bin(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string Digest(const char* algorithm, const std::string& path) {
  std::string out = Shell(std::string("openssl dgst -") + algorithm + " -r '" + path + "'");
  return Hex2Bin(out.substr(0, out.find(' ')));
}

inline std::string Base64(const std::string& bytes) {
  const std::string path = Home() + "/b64.bin";
  WriteFile(path, bytes);
  std::string out = Shell("base64 -w0 '" + path + "'");
  return out.substr(0, out.find('\n'));
}

// The evidence text of the document's only signature, as mutool reads it from the file (an
// SM2 seal's widget is an annotation outside the form, so every object is searched).
inline std::string EvidenceOf(const std::string& pdf) {
  std::string shown = Shell("mutool show '" + pdf + "' grep | grep -a -o '/InkaEvidenceInfo([^)]*)'");
  shown = shown.substr(0, shown.rfind("\nrc="));
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  const size_t open = shown.find('('), close = shown.rfind(')');
  if (open == std::string::npos || close == std::string::npos || shown.find('\n') != std::string::npos)
    return "unexpected: " + shown.substr(0, 200);
  return shown.substr(open + 1, close - open - 1);
}

inline Json::Value Decode(const std::string& base64) {
  const std::string path = Home() + "/evidence.b64";
  WriteFile(path, base64);
  const std::string text = Shell("base64 -d '" + path + "'");
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  r->parse(text.data(), text.data() + text.rfind("\nrc="), &v, &errors);
  return v;
}

}  // namespace hw
