// Where the viewer stands when a host's window opens it: Ky_ShowLumaro called with the host's
// widget, on a desktop of two offscreen screens (800x600 and 1920x1080) made before the
// application exists.
#include <dlfcn.h>

#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include "../two_screens.h"
#include "lumaro/lumaro.h"
#include "viewer_env.h"

using namespace viewertest;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "viewer_placement_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    vtest::use_two_screens(home.dir);
    return new QApplication(argc, argv);  // never destroyed: Qt's own statics go first at exit
  }();
  return *app;
}

decltype(&Ky_ShowLumaro) Viewer() {
  static void* lib = dlopen(VEMO_BINARY_DIR "/bin/libLumaro.so", RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(lib, nullptr) << dlerror();
  return lib ? reinterpret_cast<decltype(&Ky_ShowLumaro)>(dlsym(lib, "Ky_ShowLumaro")) : nullptr;
}

// The viewer over its host's window stays on the host's screen and is centred on the window: on
// the 800x600 desktop, where it is taller than the room, it is cut to the room and its page
// scrolls, with nothing but the page's empty margin under the scroll bar; on 1920x1080 it lies
// inside the window, maximised or of the user's own size.
TEST(ViewerPlacement, CentredOnTheHostWindowAndKeptOnItsScreen) {
  App();
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  RegisterNuv(nuvtest::LibraryPath());
  const std::string cert = DeviceCertDer("rsa-signer");
  ASSERT_FALSE(cert.empty());
  for (const vtest::ScreenLayout& c : vtest::screen_layouts()) {
    SCOPED_TRACE(c.name);
    QScreen* screen = vtest::screen_named(c.screen);
    ASSERT_TRUE(screen);
    QWidget host;
    host.setWindowTitle(QStringLiteral("host"));
    host.setScreen(screen);
    host.setGeometry(c.window.isEmpty() ? screen->availableGeometry().adjusted(50, 50, -50, -50) : c.window);
    if (c.window.isEmpty()) host.showMaximized();
    else host.show();
    for (int i = 0; i < 100 && !(host.windowHandle() && host.windowHandle()->isExposed()); ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
    ASSERT_EQ(host.screen(), screen);
    QRect dialog;
    bool scrolls = false;
    QImage seen;
    // 确定 and the tab's right edge in the page's viewport (not under its vertical bar), the page
    // scrolled to its end.
    QRect ok, tab;
    int view = 0;
    Answerer::Instance().extra = [&](QWidget* d) {
      dialog = d->frameGeometry();
      auto* scroll = d->findChild<QScrollArea*>();
      scrolls = scroll && scroll->verticalScrollBar()->isVisible();
      seen = host.grab().toImage();
      QPainter(&seen).drawImage(d->geometry().topLeft() - host.geometry().topLeft(), d->grab().toImage());
      if (!scroll) return;
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      QWidget* port = scroll->viewport();
      auto inPort = [d, port](const char* name) {
        QWidget* w = d->findChild<QWidget*>(QString::fromLatin1(name));
        return QRect(w->mapTo(port, QPoint()), w->size());
      };
      ok = inPort("1");
      tab = inPort("1004");
      view = port->width();
    };
    Answerer::Instance().Arm();
    EXPECT_EQ(Viewer()(&host, reinterpret_cast<const unsigned char*>(cert.data()), static_cast<int>(cert.size()),
                       nullptr, 0),
              0);
    Answerer::Instance().extra = nullptr;
    ASSERT_TRUE(Answerer::Instance().shown.seen);
    seen.save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/tests/certviewer/viewer-on-" + c.name + ".png"));
    const QRect room = screen->availableGeometry(), window = host.frameGeometry();
    EXPECT_TRUE(room.contains(dialog)) << dialog.x() << "," << dialog.y() << " " << dialog.width() << "x" << dialog.height();
    EXPECT_LE(std::abs(dialog.center().x() - window.center().x()), 1);
    EXPECT_TRUE(ok.left() >= 0 && ok.right() < view) << ok.left() << ".." << ok.right() << " of " << view;
    EXPECT_TRUE(tab.left() >= 0 && tab.right() < view) << tab.left() << ".." << tab.right() << " of " << view;
    if (window.height() >= dialog.height() + 20) {
      EXPECT_TRUE(window.contains(dialog));
      EXPECT_LE(std::abs(dialog.center().y() - window.center().y()), 1);
      EXPECT_FALSE(scrolls);
    } else {
      EXPECT_EQ(dialog.height(), room.height());
      EXPECT_TRUE(scrolls);
    }
  }
}

}  // namespace
