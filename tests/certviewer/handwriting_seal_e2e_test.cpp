// End to end: a handwriting seal made through the kernel (libOrbisk.so, loaded by absolute
// path) with an evidence record, read back at its place on the page, and shown by the viewer
// (libLumaro.so). The Nuv library is not registered: the viewer finds it beside the
// certificate library the kernel loaded.
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "imagecore.h"
#include "lumaro/lumaro.h"
#include "orbisk/orbisk.h"
#include "viewer_env.h"

using namespace viewertest;

namespace {

template <class F>
F Sym(void* lib, const char* name) {
  void* p = lib ? dlsym(lib, name) : nullptr;
  EXPECT_NE(p, nullptr) << name;
  return reinterpret_cast<F>(p);
}

// An export of a library loaded at run time, typed by that library's public header.
#define EXPORT_OF(lib, name) Sym<decltype(&name)>(lib, #name)

// A one-page PDF (A4) written by hand, with a correct cross-reference table.
std::string OnePagePdf() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << >> >>",
      "<< /Length 34 >>\nstream\nBT /F1 12 Tf 72 720 Td () Tj ET\nendstream",
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string SealGif() {
  vemo::image::Rgba img;
  img.width = 120;
  img.height = 60;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) img.pixels.insert(img.pixels.end(), {200, 0, 0, uint8_t((x + y) % 7 ? 255 : 0)});
  vemo::image::Bytes gif;
  EXPECT_TRUE(vemo::image::encode_gif(img, gif));
  return std::string(gif.begin(), gif.end());
}

// A handwritten name as a pc pad records it on its 600x300 area: three strokes of loops and
// waves, pen up (pressure 0) between them, pressures across the pad's range.
std::vector<evidence::Point> Signature() {
  std::vector<evidence::Point> pts;
  int time = 0;
  auto add = [&](double x, double y, int pressure) {
    pts.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(pressure), time});
    time += 10;
  };
  for (int i = 0; i <= 120; ++i) {  // a looped capital
    const double t = i / 120.0 * 2 * M_PI;
    add(90 + 50 * std::sin(t) + 20 * t, 150 - 90 * std::cos(t / 2) + 20 * std::sin(2 * t), 300 + (i * 7) % 400);
  }
  add(0, 0, 0);
  for (int i = 0; i <= 200; ++i) {  // running letters
    const double t = i / 200.0;
    add(190 + 280 * t + 18 * std::cos(t * 9 * M_PI), 170 + 40 * std::sin(t * 9 * M_PI) - 30 * t, 250 + (i * 11) % 500);
  }
  add(0, 0, 0);
  for (int i = 0; i <= 60; ++i)  // the underline
    add(80 + 440 * i / 60.0, 245 - 12 * std::sin(i / 60.0 * M_PI), 200 + i * 4);
  return pts;
}

// The handwriting in the viewer's box is drawn with the replay control's pen: at pen level 100 a
// pc pad's pressure p asks for (p / 100 + 1) / r + 0.5 pixels, r the reference width (600) over
// the fitted points' width, and never more than the widest pen of a drawing shrunk to fit (9
// recorded pixels at its scale, less one). The strokes' ink over their length gives their mean
// width, which is the mean of those widths along them. Their edges are smoothed: a good share of
// the ink pixels are grey levels between the pen and the background.
void ExpectThePensWidthAndSmoothEdges(const QImage& box, const std::vector<evidence::Point>& points) {
  ASSERT_FALSE(box.isNull());
  // The control's fitting: the pen-down points' extent into the box less a margin of 5 pixels
  // and half the widest pen of an unshrunk drawing (8) on each side.
  int left = INT16_MAX, top = INT16_MAX, right = INT16_MIN, bottom = INT16_MIN;
  for (const evidence::Point& p : points) {
    if (p.pressure <= 0) continue;
    left = std::min<int>(left, p.x), right = std::max<int>(right, p.x);
    top = std::min<int>(top, p.y), bottom = std::max<int>(bottom, p.y);
  }
  const double roomW = box.width() - 18.0, roomH = box.height() - 18.0;
  const float scale = static_cast<float>(std::min(roomW / (right - left), roomH / (bottom - top)));
  ASSERT_LT(scale, 0.6);
  const double widest = std::max(1.0, 9 * scale - 1.0);
  const double ratio = 600.0 / (static_cast<int>(right * scale) - static_cast<int>(left * scale));
  double length = 0, widthAlong = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    const evidence::Point &a = points[i - 1], &b = points[i];
    if (a.pressure <= 0 || b.pressure <= 0) continue;
    const double l = std::hypot(b.x - a.x, b.y - a.y) * scale;
    auto pen = [&](int p) { return std::min((p / 100.0 + 1) / ratio + 0.5, widest); };
    length += l;
    widthAlong += l * (pen(a.pressure) + pen(b.pressure)) / 2;
  }
  double ink = 0;
  long inked = 0, grey = 0;
  for (int y = 0; y < box.height(); ++y)
    for (int x = 0; x < box.width(); ++x) {
      const double d = 1.0 - qGray(box.pixel(x, y)) / 255.0;
      ink += d;
      inked += d > 0.15;
      grey += d > 0.15 && d < 0.85;
    }
  // Crossings and round ends change the sum a little; a pen half a pixel wider or narrower does
  // not pass.
  EXPECT_NEAR(ink / length, widthAlong / length, 0.4) << "scale " << scale << ", widest pen " << widest;
  EXPECT_GT(grey * 4, inked) << grey << " grey of " << inked << " inked pixels: the strokes are not antialiased";
}

TEST(HandwritingSealEndToEnd, SealReadBackAndShown) {
  setenv("VEMO_DEVICE", nuvtest::SharedDevice().c_str(), 1);
  UnregisterNuv();
  std::string registered = evidence::Shell(VEMO_BINARY_DIR "/bin/regsvr " VEMO_BINARY_DIR "/bin/libQuillet.so");
  ASSERT_NE(registered.find("rc=0"), std::string::npos) << registered;
  void* kernel = dlopen(VEMO_BINARY_DIR "/bin/libOrbisk.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(kernel, nullptr) << dlerror();
  void* viewer = dlopen(VEMO_BINARY_DIR "/bin/libLumaro.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(viewer, nullptr) << dlerror();

  const std::string pdfPath = home.dir + "/hand.pdf";
  evidence::WriteFile(pdfPath, OnePagePdf());
  std::string digest = evidence::Shell("openssl dgst -sha256 -binary '" + pdfPath + "' | od -An -v -tx1");
  digest = digest.substr(0, digest.rfind("\nrc="));
  std::string hashBytes;
  for (std::istringstream in(digest); in >> digest;) hashBytes += static_cast<char>(std::stoi(digest, nullptr, 16));
  ASSERT_EQ(hashBytes.size(), 32u);

  evidence::Record record;
  record.rawHash = hashBytes;
  record.data = evidence::PackedData(Signature());
  record.device = "PAD_ESP560";
  record.fingerFormat = "png";
  record.fingerData = base64_encode(evidence::Png(100, 50, [](int x, int) { return x < 50 ? 0x3060C0u : 0xF0C000u; }));
  record.photos.append(evidence::Item("jpg", "cGhvdG8=", 1000));
  const std::string evidenceB64 = base64_encode(evidence::Json(record));

  ASSERT_EQ(EXPORT_OF(kernel, PDF_Client_Init)(), 0);
  ASSERT_EQ(EXPORT_OF(kernel, UkeyLoginIn)("user", nuvtest::kPin), 0);
  ASSERT_EQ(EXPORT_OF(kernel, PDF_Client_SetCertId)("rsa-signer"), 0);
  void* app = nullptr;
  ASSERT_EQ(EXPORT_OF(kernel, WIN_Open)(&app), 0);
  ASSERT_EQ(EXPORT_OF(kernel, WIN_OpenFile)(app, vw::Utf8ToUtf16(pdfPath).c_str()), 0);
  const std::string gif = SealGif();
  ASSERT_EQ(EXPORT_OF(kernel, WIN_SealByCoordinateInka)(
                app, reinterpret_cast<const unsigned char*>(gif.data()), static_cast<int>(gif.size()), 1, 300, 400, 1,
                120, 60, reinterpret_cast<const unsigned char*>(evidenceB64.data()),
                static_cast<int>(evidenceB64.size())),
            0);

  std::vector<unsigned char> cert(16384), evidence(evidenceB64.size() + 1024);
  int certLen = static_cast<int>(cert.size()), evidenceLen = static_cast<int>(evidence.size());
  ASSERT_EQ(EXPORT_OF(kernel, WIN_SignPath_Show)(app, 300, 400, cert.data(), &certLen, evidence.data(), &evidenceLen),
            0);
  ASSERT_EQ(std::string(evidence.begin(), evidence.begin() + evidenceLen), evidenceB64);

  ArmInEveryApplication();
  // The dialog is read once the replay has drawn the whole signature: the box's ink stops
  // changing.
  Answerer::Instance().extra = [](QWidget* dialog) {
    QWidget* box = dialog->findChild<QWidget*>(QStringLiteral("1007"));
    if (!box) return;
    long last = -1;
    int stable = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stable < 10 && std::chrono::steady_clock::now() < deadline) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      const QImage shot = box->grab().toImage();
      long ink = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ink += qGray(shot.pixel(x, y)) < 128;
      stable = ink == last && ink > 0 ? stable + 1 : 0;
      last = ink;
    }
    Answerer::Instance().shown.replayInk = last;
    Answerer::Instance().shown.replay = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Answerer::Instance().shown.frame = dialog->grab().toImage();
  };
  const int shown = EXPORT_OF(viewer, Ky_ShowLumaro)(nullptr, cert.data(), certLen,
                                                     reinterpret_cast<const char*>(evidence.data()), evidenceLen);
  EXPORT_OF(kernel, WIN_Close)(app);
  EXPORT_OF(kernel, WIN_Logout)();
  EXPORT_OF(kernel, PDF_Client_UnInit)();

  EXPECT_EQ(shown, 0);
  const Shown& s = Answerer::Instance().shown;
  ASSERT_TRUE(s.seen);
  ASSERT_EQ(s.rows.size(), 10u);
  EXPECT_EQ(s.rows[0], std::make_pair(std::string("标识"), std::string("文件哈希算法：SHA256")));
  EXPECT_EQ(s.rows[3].second, "sha256RSA");
  EXPECT_EQ(s.rows[9], std::make_pair(std::string("图片信息"), std::string("1")));
  // The summary's hash is openssl's digest of the file as it was before sealing.
  std::string hex;
  for (size_t i = 0; i < hashBytes.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(hashBytes[i]));
    hex += b;
    if (i == 15) hex += "\n";
  }
  EXPECT_EQ(s.detail, "文件哈希算法：SHA256\n文件哈希：" + hex + "\n图片格式：png");
  EXPECT_EQ(s.label1009, "其他信息：");
  EXPECT_EQ(s.label1008, "手写笔迹信息：");  // the replay was set up in the real control
  EXPECT_GT(s.replayInk, 1000) << "the replay box shows no signature";
  ExpectThePensWidthAndSmoothEdges(s.replay, Signature());
  Answerer::Instance().extra = nullptr;
  if (const char* shots = std::getenv("VEMO_SCREENSHOT_DIR")) {
    EXPECT_TRUE(s.frame.save(QString::fromStdString(std::string(shots) + "/certviewer-dialog.png")));
  }
}

}  // namespace
