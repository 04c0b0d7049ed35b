// The handwriting capture dialog through QTest: drawing on the pad, finishing, clearing, the
// settings and their limits, and the BMP picture it hands back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "HWSetDlg.h"
#include "HandWriteBitmap.h"
#include "HandWriteDlg.h"
#include "HandWriterStatic.h"
#include "win32/win32.h"

namespace {

// Private folders (Qt and fontconfig write caches under HOME) and the offscreen platform.
class QtEnvironment : public ::testing::Environment {
 public:
  // The environment variables must all be set before QApplication is built, because Qt picks its
  // platform plugin and its standard folders from them. If mkdtemp fails, the ASSERT leaves early
  // with app_ null and home_ empty, and TearDown copes with both.
  void SetUp() override {
    char dir[] = "/tmp/vemo-handwrite-XXXXXX";
    // mkdtemp writes the final name over the X's, so dir has to be a writable array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    setenv("HOME", dir, 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const std::string sub = home_ + "/" + v;
      std::filesystem::create_directories(sub);
      // Qt expects the runtime directory to be open to its owner alone (0700) and warns about
      // wider permissions.
      std::filesystem::permissions(sub, std::filesystem::perms::owner_all);
      setenv(v, sub.c_str(), 1);
    }
    setenv("VEMO_REGISTRY", (home_ + "/registry").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // outlast this call.
    static int argc = 1;
    static char name[] = "handwrite_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    // The application goes first, while its HOME still exists for whatever it writes on the way
    // out. The error_code overload keeps a failed removal from throwing.
    delete app_;
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  QApplication* app_ = nullptr;
  std::string home_;
};
// gtest takes ownership of the environment and deletes it, so nothing here may. The variable
// exists so that the registration runs during static initialisation, ahead of RUN_ALL_TESTS.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Little-endian read: 6C 01 00 00 gives 0x16C = 364. The top byte is widened to unsigned first,
// since shifting an int by 24 could run into its sign bit. There is no bounds check, so callers
// assert the size beforehand.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Reads the bytes back with Qt's own BMP reader, as a second opinion on the header checks. Bytes
// it cannot read give a null image.
QImage Decode(const std::vector<uint8_t>& bmp) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bmp.data()), static_cast<int>(bmp.size()), "BMP");
}

// Runs fn on the modal dialog that the next exec() shows.
void OnModal(std::function<void(QWidget*)> fn) {
  // exec() blocks its caller, so this has to be called before it: the zero timer fires once the
  // dialog's own event loop runs. fn is copied into the timer's lambda because OnModal has
  // returned by then. fn must also close the dialog, or exec() never comes back.
  QTimer::singleShot(0, [fn] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    fn(w);
  });
}

// Message boxes go to the win32 sink: record them.
struct Boxes {
  // The handler captures this, so the object must stay in place until the destructor puts the old
  // handler back. Answering IDOK at once means that no box waits for a user.
  Boxes() {
    old = vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      seen.push_back(r.text + "|" + r.caption);
      return vw::IDOK;
    });
  }
  ~Boxes() { vw::SetMessageBoxHandler(old); }
  std::vector<std::string> seen;
  vw::MessageBoxHandler old;
};

// Points are in the pad's own coordinates and at least one is needed, as the first is dereferenced
// unchecked. The last point serves twice, for the final move and for the release.
void Stroke(QWidget* pad, std::initializer_list<QPoint> pts) {
  auto it = pts.begin();
  QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, *it);
  for (++it; it != pts.end(); ++it) QTest::mouseMove(pad, *it);
  QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, *(pts.end() - 1));
}

// A threshold and not an exact colour, so that softened line edges don't matter. Pure red counts
// as dark too: qGray gives 255 * 11 / 32 = 87.
bool Dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }

TEST(BitmapToBmpBytes, HeaderAndPaddedBottomUpRows) {
  struct Case {
    int width, height;
    uint32_t rowBytes;
  };
  // rowBytes is width * 3 rounded up to a multiple of 4: 121 gives 363, so 364; 1 gives 3, so 4; 3
  // gives 9, so 12. Widths 120 and 500 need no padding.
  const Case cases[] = {{121, 60, 364}, {120, 60, 360}, {1, 3, 4}, {3, 2, 12}, {500, 500, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    QImage img(c.width, c.height, QImage::Format_RGB32);
    img.fill(Qt::white);
    // Two different colours in opposite corners expose a flip in either direction as well as
    // swapped red and blue.
    img.setPixel(0, 0, qRgb(255, 0, 0));                          // top-left red
    img.setPixel(c.width - 1, c.height - 1, qRgb(0, 0, 255));     // bottom-right blue
    std::vector<uint8_t> bmp;
    BitmapToBmpBytes(img, &bmp);
    // 54 is the 14-byte file header plus the 40-byte info header. For 121 x 60 the whole is 54 +
    // 364 * 60 = 21894 bytes. This must hold before the reads below, which index without checking.
    ASSERT_EQ(bmp.size(), 54 + c.rowBytes * c.height);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(U32(bmp, 2), bmp.size());
    EXPECT_EQ(U32(bmp, 6), 0u);
    EXPECT_EQ(U32(bmp, 10), 54u);
    EXPECT_EQ(U32(bmp, 14), 40u);
    EXPECT_EQ(U32(bmp, 18), uint32_t(c.width));
    // In a BMP a positive height means that the rows are stored bottom-up; a top-down file would
    // carry a negative one.
    EXPECT_EQ(U32(bmp, 22), uint32_t(c.height));
    EXPECT_EQ(U16(bmp, 26), 1);
    EXPECT_EQ(U16(bmp, 28), 24);
    // The rest of the info header is zero: no compression, no stated image size (allowed for
    // uncompressed data), no resolution and no palette.
    for (size_t i = 30; i < 54; ++i) EXPECT_EQ(bmp[i], 0) << i;
    // The last row in the file is the top one; pixels are blue, green, red.
    const size_t top = 54 + size_t{c.rowBytes} * (c.height - 1);
    EXPECT_EQ(bmp[top + 2], 255);
    EXPECT_EQ(bmp[top], c.width == 1 && c.height == 1 ? 255 : 0);
    // Padding bytes stay zero.
    for (size_t p = 3 * c.width; p < c.rowBytes; ++p) EXPECT_EQ(bmp[54 + p], 0);
    const QImage back = Decode(bmp);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(back.pixel(c.width - 1, c.height - 1), qRgb(0, 0, 255));
  }
  // Starts out filled, to show that a null image empties the vector and leaves no stale bytes
  // behind.
  std::vector<uint8_t> none{1, 2, 3};
  BitmapToBmpBytes(QImage(), &none);
  EXPECT_TRUE(none.empty());
}

TEST(ScaleBitmapToBox, FitsAndCentresBetweenWhiteBands) {
  struct Case {
    QSize source, box;
    QRect ink;  // where the black source lands
  };
  // The smaller of the two ratios sets the scale, and the remainder is split evenly. 400 x 100
  // scales by 0.3 to 120 x 30, with (60 - 30) / 2 = 15 rows above. Halves are truncated: (121 -
  // 60) / 2 puts the fourth case at x 30.
  const Case cases[] = {
      {{400, 100}, {120, 60}, {0, 15, 120, 30}},   // wider than the box: full width, bands above and below
      {{100, 200}, {120, 60}, {45, 0, 30, 60}},    // narrower: full height, bands left and right
      {{240, 120}, {120, 60}, {0, 0, 120, 60}},    // same ratio: fills the box
      {{10, 10}, {121, 60}, {30, 0, 60, 60}},      // smaller: grows
      {{300, 101}, {20, 500}, {0, 247, 20, 6}},    // 20/300 scale: 6.73 rows truncated to 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.width());
    QImage src(c.source, QImage::Format_RGB32);
    src.fill(Qt::black);
    QImage out(5, 5, QImage::Format_RGB32);  // replaced
    ASSERT_EQ(ScaleBitmapToBox(&src, c.box.width(), c.box.height(), &out), 1);
    ASSERT_EQ(out.size(), c.box);
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) {
        const bool inside = c.ink.contains(x, y);
        // The comparison is exact, so not even a grey edge pixel may appear between ink and band.
        // ASSERT stops at the first wrong pixel instead of reporting thousands.
        ASSERT_EQ(out.pixel(x, y), inside ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x << "," << y;
      }
  }
  QImage src(10, 10, QImage::Format_RGB32), out;
  // Each unusable input returns 0, and out is still null after the last of them, so a refused call
  // leaves the target alone.
  EXPECT_EQ(ScaleBitmapToBox(nullptr, 120, 60, &out), 0);
  EXPECT_EQ(ScaleBitmapToBox(&src, 120, 60, nullptr), 0);
  const QImage null;
  EXPECT_EQ(ScaleBitmapToBox(&null, 120, 60, &out), 0);
  EXPECT_EQ(ScaleBitmapToBox(&src, 0, 60, &out), 0);
  EXPECT_TRUE(out.isNull());
}

TEST(ParseRgbText, ThreeNumbersEachAByte) {
  struct Case {
    const char* text;
    vg::COLORREF colour;
  };
  // Each number keeps only its low byte, so 256 becomes 0 and -1 becomes 255. Missing or
  // non-numeric parts count as 0, "20y" reads as 20, and a fourth number is ignored.
  const Case cases[] = {
      {"0,0,0,", vg::RGB(0, 0, 0)},         {"255,128,1,", vg::RGB(255, 128, 1)},
      {" 3, 4 ,5,", vg::RGB(3, 4, 5)},      {"256,-1,7", vg::RGB(0, 255, 7)},
      {"12", vg::RGB(12, 0, 0)},            {"1,2", vg::RGB(1, 2, 0)},
      {"x,20y,30,40", vg::RGB(0, 20, 30)},  {"", vg::RGB(0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRgbText(c.text), c.colour) << c.text;
}

TEST(HandWriteDlg, LayoutTextsAndDefaults) {
  CHandWriteDlg dlg;
  EXPECT_EQ(dlg.objectName(), "309");
  EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("手写签名"));
  // Widgets are found by object name, which holds the numeric control id as text; the other tests
  // press the same ids.
  for (auto [id, text] : {std::pair{"1", "完成"}, {"250", "清空"}, {"254", "设置"}}) {
    auto* b = dlg.findChild<QPushButton*>(id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(b->text(), QString::fromUtf8(text));
    EXPECT_GE(b->y(), dlg.height() - 60);  // in the free band under the pad
  }
  CHandWriterStatic* pad = dlg.Pad();
  EXPECT_EQ(pad->objectName(), "65535");
  EXPECT_EQ(pad->geometry(), QRect(0, 0, dlg.width(), dlg.height() - 60));
  EXPECT_TRUE(pad->Accepting());
  EXPECT_FALSE(pad->HasInk());
  EXPECT_EQ(pad->CursorName(), "Caligraphy_Pen.cur");
  EXPECT_EQ(pad->LineWidth(), 10);
  EXPECT_EQ(pad->LineColor(), vg::RGB(0, 0, 0));
  EXPECT_EQ(pad->PictureWidth(), 120);
  EXPECT_EQ(pad->PictureHeight(), 60);
  // Styles 0 to 6 are kept, and values on either side of that range fall back to 1.
  for (auto [in, kept] : {std::pair{0, 0}, {1, 1}, {2, 2}, {6, 6}, {7, 1}, {-1, 1}}) {
    pad->SetPenStyle(in);
    EXPECT_EQ(pad->PenStyle(), kept) << in;
  }
}

TEST(HandWriteDlg, DrawnSignatureComesBackAsTheBoxedBmp) {
  CHandWriteDlg dlg;
  dlg.show();
  CHandWriterStatic* pad = dlg.Pad();
  // A pad of 400 x 200 (2:1, as the 120 x 60 box): a horizontal bar across its middle.
  Stroke(pad, {{40, 100}, {200, 100}, {360, 100}});
  EXPECT_FALSE(pad->Drawing());
  // A repaint keeps the ink (it lives in the pad's own picture).
  pad->repaint();
  EXPECT_TRUE(Dark(pad->grab().toImage(), 200, 100));
  dlg.grab().save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/handwrite-dialog.png"));
  // click() runs the button's handler before it returns, so the results can be read on the next
  // lines without an event loop.
  dlg.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // Result() with a capital is the BMP bytes; the lowercase result() above is QDialog's own accept
  // or reject code.
  const std::vector<uint8_t>& bmp = dlg.Result();
  ASSERT_EQ(bmp.size(), 54u + 360u * 60u);
  const QImage img = Decode(bmp);
  ASSERT_EQ(img.size(), QSize(120, 60));
  // The pad shrinks by 0.3, so its middle (200, 100) lands on (60, 30). Row 10 comes from about y
  // 33, well above the bar.
  EXPECT_TRUE(Dark(img, 60, 30));
  EXPECT_FALSE(Dark(img, 60, 10));
  EXPECT_FALSE(Dark(img, 5, 30));  // the bar starts at x 40 of 400
  EXPECT_FALSE(pad->Accepting());
  EXPECT_TRUE(pad->CursorName().empty());
  EXPECT_EQ(pad->cursor().shape(), Qt::ArrowCursor);
}

TEST(HandWriteDlg, RightClickFinishesAndLaterInkIsIgnored) {
  CHandWriteDlg dlg;
  dlg.show();
  CHandWriterStatic* pad = dlg.Pad();
  Stroke(pad, {{40, 50}, {360, 50}});  // upper bar
  QTest::mouseClick(pad, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_FALSE(pad->Accepting());
  Stroke(pad, {{40, 150}, {360, 150}});  // lower bar: not taken
  dlg.findChild<QPushButton*>("1")->click();
  const QImage img = Decode(dlg.Result());
  ASSERT_EQ(img.size(), QSize(120, 60));
  // Scaled by 0.3, the upper bar at y 50 lands on row 15, and the refused one at y 150 would have
  // been on row 45.
  EXPECT_TRUE(Dark(img, 60, 15));
  EXPECT_FALSE(Dark(img, 60, 45));
}

TEST(HandWriteDlg, ReleaseOutsideThePadEndsTheStroke) {
  CHandWriteDlg dlg;
  dlg.show();
  CHandWriterStatic* pad = dlg.Pad();
  QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QTest::mouseMove(pad, QPoint(200, 100));
  // Out over the buttons, released there.
  QTest::mouseMove(pad, QPoint(200, 230));
  // The release goes to the dialog and then to the pad, at y 230 below the pad's 200 rows.
  // Drawing() is checked only after both, so the test does not tell which of them ended the
  // stroke.
  QTest::mouseRelease(&dlg, Qt::LeftButton, Qt::NoModifier, pad->mapTo(&dlg, QPoint(200, 230)));
  QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, QPoint(200, 230));
  EXPECT_FALSE(pad->Drawing());
  // Moving back in without a button draws nothing.
  QTest::mouseMove(pad, QPoint(300, 40));
  QTest::mouseMove(pad, QPoint(380, 40));
  // (340, 40) lies midway between the two moves, where a stroke still open would have left its
  // line.
  EXPECT_FALSE(Dark(pad->grab().toImage(), 340, 40));
  EXPECT_TRUE(Dark(pad->grab().toImage(), 150, 100));
}

TEST(HandWriteDlg, EmptyPadClearAndEscape) {
  {
    CHandWriteDlg dlg;  // nothing drawn: accepted with an empty result
    dlg.show();
    dlg.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.Result().empty());
  }
  {
    CHandWriteDlg dlg;  // "清空" after a right click: accepting again, and nothing to export
    dlg.show();
    CHandWriterStatic* pad = dlg.Pad();
    Stroke(pad, {{40, 50}, {360, 50}});
    QTest::mouseClick(pad, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    dlg.findChild<QPushButton*>("250")->click();
    EXPECT_TRUE(pad->Accepting());
    EXPECT_FALSE(pad->HasInk());
    EXPECT_EQ(pad->CursorName(), "Caligraphy_Pen.cur");
    EXPECT_FALSE(Dark(pad->grab().toImage(), 200, 50));
    dlg.findChild<QPushButton*>("1")->click();
    EXPECT_TRUE(dlg.Result().empty());
  }
  {
    CHandWriteDlg dlg;  // Escape on the pad cancels the dialog
    // The key goes to the pad and not to the dialog, so this also covers the pad letting Escape
    // through. Ink is drawn first to show that a cancelled dialog hands back nothing even then.
    OnModal([](QWidget* w) {
      auto* d = static_cast<CHandWriteDlg*>(w);
      Stroke(d->Pad(), {{40, 50}, {360, 50}});
      QTest::keyClick(d->Pad(), Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_TRUE(dlg.Result().empty());
  }
}

TEST(HWSetDlg, LimitsOfLineWidthAndPictureSize) {
  const char* widthMsg = "输入错误，线宽范围：【3-20】|手写签名";
  const char* sizeMsg = "输入错误，图片宽高范围：【20-500】|手写签名";
  struct Case {
    const char *width, *pw, *ph;
    const char* message;  // null: accepted
  };
  // Both ends of each range are accepted: 3 and 20 for the width, 20 and 500 for the picture. In
  // the last case both are wrong and only the width message appears, so the width is checked
  // first.
  const Case cases[] = {
      {"2", "120", "60", widthMsg},  {"21", "120", "60", widthMsg}, {"abc", "120", "60", widthMsg},
      {"10", "19", "60", sizeMsg},   {"10", "120", "501", sizeMsg}, {"3", "20", "500", nullptr},
      {"20", "500", "20", nullptr},  {"2", "19", "60", widthMsg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " " + c.pw + " " + c.ph);
    Boxes boxes;
    CHWSetDlg dlg(nullptr, 10, 120, 60, vg::RGB(0, 0, 0));
    dlg.show();
    dlg.findChild<QLineEdit*>("255")->setText(c.width);
    dlg.findChild<QLineEdit*>("256")->setText(c.pw);
    dlg.findChild<QLineEdit*>("257")->setText(c.ph);
    dlg.findChild<QPushButton*>("1")->click();
    if (c.message) {
      EXPECT_EQ(boxes.seen, std::vector<std::string>{c.message});
      EXPECT_TRUE(dlg.isVisible());  // stays open
    } else {
      EXPECT_TRUE(boxes.seen.empty());
      EXPECT_EQ(dlg.result(), QDialog::Accepted);
      EXPECT_EQ(dlg.LineWidth(), atoi(c.width));
      EXPECT_EQ(dlg.PictureWidth(), atoi(c.pw));
      EXPECT_EQ(dlg.PictureHeight(), atoi(c.ph));
    }
  }
}

TEST(HWSetDlg, SettingsReachThePadAndStartFromTheDefaultsEachTime) {
  std::vector<vg::COLORREF> initials;
  // Stands in for the colour dialog: it answers red at once and notes the colour it was offered.
  // It holds initials by reference, so the old chooser has to be put back before this test
  // returns.
  auto old = CHWSetDlg::SetColorChooser([&initials](vg::COLORREF initial) {
    initials.push_back(initial);
    return std::optional<vg::COLORREF>(vg::RGB(255, 0, 0));
  });
  CHandWriteDlg dlg;
  dlg.show();
  OnModal([](QWidget* w) {
    EXPECT_EQ(w->objectName(), "312");
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("手写签名"));
    EXPECT_EQ(w->findChild<QPushButton*>("251")->text(), QString::fromUtf8("颜色设置"));
    EXPECT_EQ(w->findChild<QPushButton*>("2")->text(), QString::fromUtf8("取消"));
    w->findChild<QPushButton*>("251")->click();
    w->findChild<QLineEdit*>("255")->setText("3");
    w->findChild<QLineEdit*>("256")->setText("121");
    w->findChild<QPushButton*>("1")->click();
  });
  // The click returns only after the modal settings dialog has closed, so the pad already has its
  // new values below. The height was not edited and stays 60.
  dlg.findChild<QPushButton*>("254")->click();
  CHandWriterStatic* pad = dlg.Pad();
  EXPECT_EQ(pad->LineWidth(), 3);
  EXPECT_EQ(pad->LineColor(), vg::RGB(255, 0, 0));
  EXPECT_EQ(pad->PictureWidth(), 121);
  EXPECT_EQ(initials, std::vector<vg::COLORREF>{vg::RGB(0, 0, 0)});
  // Opened again: 10, 120, 60 and black, whatever was set; cancelled, the pad keeps its pen.
  OnModal([](QWidget* w) {
    EXPECT_EQ(w->findChild<QLineEdit*>("255")->text(), "10");
    EXPECT_EQ(w->findChild<QLineEdit*>("256")->text(), "120");
    EXPECT_EQ(w->findChild<QLineEdit*>("257")->text(), "60");
    w->findChild<QPushButton*>("2")->click();
  });
  dlg.findChild<QPushButton*>("254")->click();
  EXPECT_EQ(pad->LineWidth(), 3);
  // The red signature in a 121-pixel-wide picture: rows of 364 bytes.
  Stroke(pad, {{40, 100}, {360, 100}});
  dlg.findChild<QPushButton*>("1")->click();
  const std::vector<uint8_t>& bmp = dlg.Result();
  // 121 pixels take 363 bytes, padded to 364, so the width set in the dialog shows in the size of
  // the file.
  ASSERT_EQ(bmp.size(), 54u + 364u * 60u);
  EXPECT_EQ(U32(bmp, 2), 54u + 364u * 60u);
  const QImage img = Decode(bmp);
  ASSERT_EQ(img.size(), QSize(121, 60));
  // The bar sits on the row of y 100 of 200: row 30 of 60.
  const QRgb c = img.pixel(60, 30);
  // Loose limits, because a 3-pixel line scaled by 0.3 is about 0.9 of a row high and may blend
  // with the white around it.
  EXPECT_TRUE(qRed(c) > 200 && qGreen(c) < 100 && qBlue(c) < 100) << std::hex << c;
  CHWSetDlg::SetColorChooser(old);
}

}  // namespace
