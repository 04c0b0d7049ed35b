// Shared set-up of the control's tests: private folders in place of the user's own, a Qt
// application for pictures and cursors, small picture fixtures and outside tools.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QBuffer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ctl {

namespace fs = std::filesystem;

inline std::string TempDir(const std::string& tag) {
  std::string t = (fs::temp_directory_path() / ("vemo-ctl-" + tag + "-XXXXXX")).string();
  char* d = mkdtemp(t.data());
  return d ? std::string(d) : std::string();
}

// HOME, the XDG folders and the registry store inside one temporary folder.
struct PrivateHome {
  std::string root = TempDir("home");
  PrivateHome() {
    setenv("HOME", root.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      std::string d = root + "/" + v;
      fs::create_directories(d);
      setenv(v, d.c_str(), 1);
    }
    std::string run = root + "/run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("VEMO_REGISTRY", (root + "/registry").c_str(), 1);
    unsetenv("VEMO_DEVICE");
  }
  ~PrivateHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

inline QApplication* App() {
  static int argc = 1;
  static char name[] = "control_test";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A picture in a format Qt writes ("PNG", "JPG", "BMP"); dpi 0 stores no resolution.
inline Bytes Encode(const QImage& image, const char* format, int dpi = 0) {
  QImage copy = image;
  if (dpi > 0) {
    copy.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
    copy.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  } else {
    copy.setDotsPerMeterX(0);
    copy.setDotsPerMeterY(0);
  }
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  copy.save(&buffer, format);
  return Bytes(data.begin(), data.end());
}

// A red ring seal on a given background, the ring touching no edge.
inline QImage RingSeal(int w, int h, QRgb background, QRgb ink = qRgb(255, 0, 0)) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(background);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
      double r = dx * dx + dy * dy;
      if (r < 0.7 && r > 0.4) img.setPixel(x, y, ink);
    }
  return img;
}

inline std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace ctl
