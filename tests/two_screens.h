// A desktop of two offscreen screens for window placement tests: "desk800" (800x600, the
// primary) and "desk1920" (1920x1080) to its right, and the window layouts the tests try on
// them. The configuration must be set before the QApplication is made.
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vtest {

// Writes the two screens' configuration into `dir` and points the offscreen platform at it.
inline bool use_two_screens(const std::string& dir) {
  const std::string path = dir + "/screens.json";
  std::ofstream(path) << R"({"screens": [
    {"name": "desk800", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "desk1920", "x": 800, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]})";
  if (!std::ifstream(path)) return false;
  return setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1) == 0;
}

// A window on one of the screens: maximised (an empty rectangle) or of the user's own size.
struct ScreenLayout {
  const char* name;
  const char* screen;
  QRect window;
};

inline const std::vector<ScreenLayout>& screen_layouts() {
  static const std::vector<ScreenLayout> layouts = {
      {"800x600-maximised", "desk800", QRect()},
      {"1920x1080-maximised", "desk1920", QRect()},
      {"1920x1080-normal", "desk1920", QRect(1000, 150, 1200, 800)},
  };
  return layouts;
}

inline QScreen* screen_named(const char* name) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->name() == QLatin1String(name)) return s;
  return nullptr;
}

}  // namespace vtest
