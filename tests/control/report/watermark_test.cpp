// The watermark picture: its text, its size, its keyed background as the kernel's watermark
// blit lays it over a white page, and its bitmaps freed on rebuild and with the control.
#include <gtest/gtest.h>

#include "core/TessarinCtrl.h"
#include "gdi/gdi.h"
#include "orbisk/orbisk.h"
#include "report/WaterMarkPicture.h"
#include "report_fixture.h"

namespace {

QSize SurfaceSize(void* dc) {
  int w = 0, h = 0;
  if (!vg::SurfaceInfo(static_cast<vg::HDC>(dc), &w, &h, nullptr, nullptr, nullptr)) return QSize();
  return QSize(w, h);
}

}  // namespace

TEST(WaterMarkText, UnitPaddingAndRepeats) {
  // "机密文档" is 8 bytes in the legacy code page: unit 12 bytes, pad 7, 1200 x 1600 at 20
  // pixels gives 400 repeats.
  const std::string unit = "机密文档    ";
  const std::string pad(7, ' ');
  std::string once = unit;
  for (int i = 0; i < 400; ++i) once += unit + pad;
  EXPECT_EQ(report::WaterMarkText("机密文档", "", 1200, 1600, 20), once + once);
  // With a date line the unit holds it between the separators.
  EXPECT_EQ(report::WaterMarkText("A", "日期：2024.01.02 03:04:05", 1, 1, 20),
            std::string("A  日期：2024.01.02 03:04:05  ") + "A  日期：2024.01.02 03:04:05  ");
  // A text longer than the picture holds: no repeats, the unit twice.
  const std::string longText(5000, 'x');
  EXPECT_EQ(report::WaterMarkText(longText, "", 100, 100, 20), longText + "    " + longText + "    ");
}

TEST(WaterMark, KeyedPictureOverAWhitePage) {
  rpt::SealingEnv env;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  const int baseline = vg::LiveBitmapCount();
  ctrl->m_waterMark.IsShowWaterMark = true;
  ctrl->m_waterMark.MarkRotate = 0;
  ctrl->m_waterMark.ShowData = "WATERMARK";
  ctrl->DrawWaterMarkWithCertInfo();
  ASSERT_NE(ctrl->m_hWaterMarkDC, nullptr);
  EXPECT_EQ(SurfaceSize(ctrl->m_hWaterMarkDC), QSize(1200, 1600)) << "a control not laid out yet";
  vg::SavePng(static_cast<vg::HDC>(ctrl->m_hWaterMarkDC), env.dir + "/wm0.png");

  // Turned by 15 degrees the text turns inside a picture of the same size.
  ctrl->m_waterMark.MarkRotate = 15;
  ctrl->DrawWaterMarkWithCertInfo();
  EXPECT_EQ(SurfaceSize(ctrl->m_hWaterMarkDC), QSize(1200, 1600));
  // The context's own 1 x 1 bitmap and the current picture; the earlier picture is gone.
  EXPECT_EQ(vg::LiveBitmapCount(), baseline + 2);
  vg::SavePng(static_cast<vg::HDC>(ctrl->m_hWaterMarkDC), env.dir + "/wm15.png");
  const QImage picture(QString::fromStdString(env.dir + "/wm15.png"));
  EXPECT_EQ(picture.pixelColor(0, 0), QColor(0, 0, 0)) << "the background is keyed black";

  // Laid over a white page by the kernel's watermark blit: the page stays white where the
  // picture is background, and light grey text shows; nothing turns dark.
  const std::string page = env.dir + "/white.txt", pdf = env.dir + "/white.pdf";
  std::ofstream(page) << "%%MediaBox 0 0 300 300\n";
  ASSERT_EQ(std::system(("mutool create -o '" + pdf + "' '" + page + "' >/dev/null 2>&1").c_str()), 0);
  void* app = nullptr;
  ASSERT_EQ(WIN_Open(&app), 0);
  ASSERT_EQ(WIN_OpenFile(app, rpt::U16(pdf).c_str()), 0);
  WIN_SetWinSize(app, 400, 400);
  WIN_ShowPage(app);
  vg::HDC target = vg::CreateSurfaceDC(400, 400);
  ViewBitmapInfo bmi;
  vg::HBRUSH bg = vg::CreateSolidBrush(vg::RGB(216, 216, 216)), shadow = vg::CreateSolidBrush(vg::RGB(64, 64, 64));
  WIN_blitEx_WaterMark(app, target, static_cast<vg::HDC>(ctrl->m_hWaterMarkDC), 400, 400, 0,
                       reinterpret_cast<vg::BITMAPINFO*>(&bmi), bg, shadow);
  int px = 0, py = 0;
  WIN_GetPan(app, &px, &py);
  int grey = 0, white = 0, dark = 0;
  for (int y = py + 5; y < py + bmi.biHeight * (bmi.biHeight < 0 ? -1 : 1) - 5 && y < 400; ++y)
    for (int x = px + 5; x < px + bmi.biWidth - 5 && x < 400; ++x) {
      const vg::COLORREF c = vg::GetPixel(target, x, y);
      const int r = vg::GetRValue(c), g = vg::GetGValue(c), b = vg::GetBValue(c);
      if (r == 255 && g == 255 && b == 255) ++white;
      else if (r >= 200 && g >= 200 && b >= 200 && r == g && g == b) ++grey;
      else ++dark;
    }
  vg::SavePng(target, env.dir + "/blit.png");
  EXPECT_GT(white, 0);
  EXPECT_GT(grey, 100) << "the text shows";
  EXPECT_EQ(dark, 0);
  vg::DeleteDC(target);
  vg::DeleteObject(bg);
  vg::DeleteObject(shadow);
  WIN_Close(app);

  // Size 0 would divide by zero: it draws as size 20.
  ctrl->m_waterMark.MarkRotate = 0;
  ctrl->m_waterMark.FontSize = 0;
  ctrl->DrawWaterMarkWithCertInfo();
  vg::SavePng(static_cast<vg::HDC>(ctrl->m_hWaterMarkDC), env.dir + "/wm0size.png");
  EXPECT_EQ(QImage(QString::fromStdString(env.dir + "/wm0size.png")),
            QImage(QString::fromStdString(env.dir + "/wm0.png")));

  ctrl = nullptr;
  EXPECT_EQ(vg::LiveBitmapCount(), baseline) << "the control frees its picture and context";
}

// The rows of the text stand apart: in the part of the picture the kernel shows, every band of
// rows with ink is at most a character cell high and a clear band of at least half a cell lies
// between two of them, for Chinese (whose glyphs fill the cell) and Latin text and two sizes.
TEST(WaterMark, TextRowsStandApart) {
  rpt::SealingEnv env;
  for (const char* text : {"机密文档", "CONFIDENTIAL"})
    for (int fontSize : {20, 32}) {
      SCOPED_TRACE(testing::Message() << text << " " << fontSize);
      const int W = 1200, H = 800;
      const std::string drawn = report::WaterMarkText(text, "", W, H, fontSize);
      const QImage picture = report::DrawWaterMarkImage(drawn, W, H, fontSize, 0);
      std::vector<bool> ink;
      for (int y = H / 2; y < H; ++y) {
        bool any = false;
        for (int x = W / 2; x < W && !any; ++x) any = picture.pixel(x, y) != qRgb(255, 255, 255);
        ink.push_back(any);
      }
      // Bands and gaps inside the part (the first and last band may be cut by its edges).
      int band = 0, gap = 0, bands = 0, widestBand = 0, narrowestGap = H;
      for (std::size_t i = 0; i < ink.size(); ++i) {
        if (ink[i]) {
          if (band == 0 && bands > 0) narrowestGap = std::min(narrowestGap, gap);
          ++band;
          gap = 0;
        } else {
          if (band > 0) {
            if (bands > 0) widestBand = std::max(widestBand, band);
            ++bands;
          }
          band = 0;
          ++gap;
        }
      }
      EXPECT_LE(widestBand, fontSize + 2) << "a row is no higher than a cell";
      EXPECT_GE(narrowestGap, fontSize / 2) << "rows stand apart";
      EXPECT_GE(bands, 4) << "rows of text";
    }
}
