// The document layer: opening through the chooser into a working copy, failed openings that
// keep the shown document, saving through a temporary file, zoom, pages and fitting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <filesystem>

#include "dialogs/OnPage.h"
#include "orbisk/orbisk.h"
#include "window_fixtures.h"

namespace fs = std::filesystem;

TEST(Document, EveryOperationThatNeedsADocumentAnswersMinus1001WithoutOne) {
  wfx::Shown s;
  const std::vector<std::pair<const char*, int (CTessarinCtrl::*)()>> ops = {
      {"pdf_save_as", &CTessarinCtrl::pdf_save_as},     {"pdf_zoom_in", &CTessarinCtrl::pdf_zoom_in},
      {"pdf_zoom_out", &CTessarinCtrl::pdf_zoom_out},   {"pdf_page_up", &CTessarinCtrl::pdf_page_up},
      {"pdf_page_down", &CTessarinCtrl::pdf_page_down}, {"pdf_onpage", &CTessarinCtrl::pdf_onpage},
      {"pdf_onsize", &CTessarinCtrl::pdf_onsize},       {"pdf_rotate_add", &CTessarinCtrl::pdf_rotate_add},
      {"pdf_rotate_minus", &CTessarinCtrl::pdf_rotate_minus}, {"pdf_sign", &CTessarinCtrl::pdf_sign},
  };
  for (const auto& [name, op] : ops) EXPECT_EQ(((*s.ctrl).*op)(), -1001) << name;
  EXPECT_EQ(s.ctrl->pdf_save(), -1021) << "nothing changed";
  EXPECT_TRUE(s.answers->choosers.empty()) << "no dialog without a document";
  EXPECT_EQ(s.ctrl->set_pdf_display_rect(nullptr), -2001);
}

TEST(Document, OpeningWorksOnAPrivateCopyAndTheNextOpeningRemovesIt) {
  wfx::Shown s;
  const std::string a = wfx::WritePages(s.dir, "a.pdf", 3), b = wfx::WritePages(s.dir, "b.pdf", 5);
  const auto before = fs::last_write_time(a);
  const auto perms = fs::status(a).permissions();
  s.answers->chooserAnswers.push_back(std::nullopt);
  EXPECT_EQ(s.ctrl->pdf_open(), 0) << "a cancelled dialog";
  EXPECT_EQ(s.ctrl->m_bOpen, 0);
  ASSERT_EQ(s.answers->choosers.size(), 1u);
  EXPECT_EQ(s.answers->choosers[0].filter, "文件 (*.pdf)|*.pdf||");

  ASSERT_EQ(s.Open(a), 0);
  const std::string copyA = s.ctrl->m_tmpPath;
  EXPECT_NE(copyA, a);
  EXPECT_TRUE(fs::exists(copyA));
  EXPECT_EQ(s.ctrl->m_filePath, a);
  EXPECT_EQ(s.ctrl->m_fileName, "a.pdf");
  EXPECT_EQ(WIN_GetPageCount(s.ctrl->m_app), 3);
  EXPECT_EQ(fs::status(copyA).permissions() & fs::perms::group_all, fs::perms::none) << "private copy";

  ASSERT_EQ(s.Open(b), 0);
  EXPECT_FALSE(fs::exists(copyA)) << "the first working copy goes with its document";
  EXPECT_EQ(WIN_GetPageCount(s.ctrl->m_app), 5);
  EXPECT_EQ(fs::last_write_time(a), before);
  EXPECT_EQ(fs::status(a).permissions(), perms) << "the user's file keeps its attributes";
}

// A failed opening leaves the shown document, its working copy (with any seals in it) and the
// path a later save writes to as they were.
TEST(Document, FailedOpeningsKeepThePreviousDocument) {
  wfx::Shown s;
  const std::string a = wfx::WritePages(s.dir, "a.pdf", 3);
  const std::string junk = s.dir + "/junk.pdf";
  ctl::WriteFile(junk, ctl::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f', '\n'});
  ASSERT_EQ(s.Open(a), 0);
  const std::string copy = s.ctrl->m_tmpPath;
  struct Case {
    std::string path;
    bool kernelCode;  // the kernel refused (else the copy could not be made: -1011)
  };
  for (const Case& c : {Case{junk, true}, Case{s.dir + "/missing.pdf", false}}) {
    const int rc = s.Open(c.path);
    if (c.kernelCode) {
      EXPECT_NE(rc, 0) << c.path;
      EXPECT_NE(rc, -1011) << c.path;
    } else {
      EXPECT_EQ(rc, -1011) << c.path;
    }
    EXPECT_EQ(s.ctrl->m_bOpen, 1) << c.path;
    EXPECT_EQ(s.ctrl->m_filePath, a) << c.path;
    EXPECT_EQ(s.ctrl->m_tmpPath, copy) << c.path;
    EXPECT_TRUE(fs::exists(copy)) << c.path;
    EXPECT_EQ(WIN_GetPageCount(s.ctrl->m_app), 3) << "the kernel shows the document again: " << c.path;
    EXPECT_EQ(s.ctrl->pdf_page_down(), 0) << c.path;
  }
  // Only the working copies of the control stay in its folder: the refused ones are gone.
  int copies = 0;
  for (const auto& e : fs::directory_iterator(fs::path(copy).parent_path()))
    if (e.path().filename().string().rfind("vmo", 0) == 0) ++copies;
  EXPECT_EQ(copies, 1);
}

TEST(Document, SavingWritesTheWholeWorkingCopyOrLeavesTheFileAsItWas) {
  wfx::Shown s;
  const std::string a = wfx::WritePages(s.dir, "a.pdf", 2);
  ASSERT_EQ(s.Open(a), 0);
  EXPECT_EQ(s.ctrl->pdf_save(), -1021);
  // A change in the working copy (as a seal appends one), then save.
  {
    std::FILE* f = std::fopen(s.ctrl->m_tmpPath.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("% appended\n", f);
    std::fclose(f);
  }
  s.ctrl->m_bModified = 1;
  fs::permissions(a, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
  EXPECT_EQ(s.ctrl->pdf_save(), 0);
  EXPECT_EQ(wfx::Run("cmp '" + a + "' '" + s.ctrl->m_tmpPath + "'"), 0);
  EXPECT_EQ(fs::status(a).permissions(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(s.ctrl->m_bModified, 0);
  EXPECT_EQ(s.ctrl->pdf_save(), -1021) << "the second save copies nothing";

  // The working copy is gone (another program removed it): -1010 after the box, the user's
  // file byte for byte as it was, the change still pending.
  const ctl::Bytes saved = wfx::Read(a);
  s.ctrl->m_bModified = 1;
  const std::string copy = s.ctrl->m_tmpPath;
  ASSERT_EQ(::rename(copy.c_str(), (copy + ".away").c_str()), 0);
  EXPECT_EQ(s.ctrl->pdf_save(), -1010);
  EXPECT_EQ(wfx::Read(a), saved);
  EXPECT_EQ(s.ctrl->m_bModified, 1);
  ASSERT_FALSE(s.BoxTexts().empty());
  EXPECT_EQ(s.BoxTexts().back(), "文档可能被另一程序占用，保存失败！");
  EXPECT_EQ(s.answers->boxes.back().caption, "错误");
  EXPECT_EQ(s.answers->boxes.back().owner, s.ctrl->m_hWnd);
  for (const auto& e : fs::directory_iterator(s.dir))
    EXPECT_EQ(e.path().extension(), ".pdf") << "no temporary file left beside the document: " << e.path();
  ASSERT_EQ(::rename((copy + ".away").c_str(), copy.c_str()), 0);

  // Save as: the chosen file gets the copy and becomes the document; a later save writes to
  // it and leaves the opened file as it was.
  const std::string other = s.dir + "/other.pdf";
  s.answers->chooserAnswers.push_back(other);
  EXPECT_EQ(s.ctrl->pdf_save_as(), 0);
  EXPECT_EQ(wfx::Read(other), wfx::Read(copy));
  EXPECT_EQ(s.ctrl->m_filePath, other);
  const ctl::Bytes opened = wfx::Read(a);
  std::ofstream(copy, std::ios::app) << "\n% a later change\n";
  s.ctrl->m_bModified = 1;
  EXPECT_EQ(s.ctrl->pdf_save(), 0);
  EXPECT_EQ(wfx::Read(other), wfx::Read(copy));
  EXPECT_EQ(wfx::Read(a), opened);
  s.answers->chooserAnswers.push_back(s.dir + "/no/such/folder/x.pdf");
  s.ctrl->m_bModified = 1;
  EXPECT_EQ(s.ctrl->pdf_save_as(), -1010);
  EXPECT_EQ(s.ctrl->m_bModified, 1);
}

// Save keeps the opened file's mode; save-as and saving to a path give a new file the opened
// file's mode less the umask (as cp would), and a replaced one keeps its own; the working copy
// stays private whatever the umask.
TEST(Document, SavedFilesTakeTheModesACopyWould) {
  struct Case {
    mode_t umask, opened;
    int existing;  // mode of an earlier file at the chosen path, -1: none
    mode_t want_new;
  } cases[] = {{022, 0644, -1, 0644}, {077, 0644, -1, 0600}, {022, 0600, -1, 0600},
               {022, 0664, -1, 0644}, {022, 0644, 0640, 0640}, {077, 0644, 0664, 0664}};
  auto mode = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const mode_t saved = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.opened) + " " + std::to_string(c.existing));
    wfx::Shown s;
    const std::string a = wfx::WritePages(s.dir, "a.pdf", 1);
    ASSERT_EQ(::chmod(a.c_str(), c.opened), 0);
    const std::string chosen = s.dir + "/chosen.pdf", path = s.dir + "/path.pdf";
    if (c.existing >= 0) {
      for (const std::string& p : {chosen, path}) {
        wfx::Run("echo earlier > '" + p + "'");
        ASSERT_EQ(::chmod(p.c_str(), static_cast<mode_t>(c.existing)), 0);
      }
    }
    ::umask(c.umask);
    ASSERT_EQ(s.Open(a), 0);
    EXPECT_EQ(mode(s.ctrl->m_tmpPath), 0600u);
    s.ctrl->m_bModified = 1;
    EXPECT_EQ(s.ctrl->pdf_save(), 0);
    s.answers->chooserAnswers.push_back(chosen);
    EXPECT_EQ(s.ctrl->pdf_save_as(), 0);
    EXPECT_EQ(s.ctrl->pdf_save_path(path), 0);
    ::umask(022);
    EXPECT_EQ(mode(a), c.opened);
    EXPECT_EQ(mode(chosen), c.want_new);
    EXPECT_EQ(mode(path), c.want_new);
    EXPECT_EQ(wfx::Read(chosen), wfx::Read(s.ctrl->m_tmpPath));
  }
  ::umask(saved);
}

TEST(Document, ZoomKeepsTheScrollPositionsInProportionAndPagesMoveTheBar) {
  wfx::Shown s(900, 700);
  const std::string a = wfx::WritePages(s.dir, "five.pdf", 5, 600, 800);
  ASSERT_EQ(s.Open(a), 0);
  QScrollBar* v = s.ctrl->m_vScroll;
  ASSERT_TRUE(v->isVisible());
  EXPECT_EQ(s.ctrl->pdf_page_down(), 0);
  EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 2);
  // The bar stacks the pages at the first page's height: page 2 starts one page down.
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(s.ctrl->m_app, &w, &h, &offset, 0);
  offset = h;
  EXPECT_EQ(v->value(), offset);
  // Two line steps of the bar inside the page: 20 pixels each.
  v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ASSERT_EQ(WIN_GetScrollState(s.ctrl->m_app), 3);
  EXPECT_EQ(v->value(), offset + 40);
  const int widthBefore = s.ctrl->m_pageRect[2] - s.ctrl->m_pageRect[0];
  const int posBefore = v->value();
  EXPECT_EQ(s.ctrl->pdf_zoom_in(), 0);
  const int widthAfter = s.ctrl->m_pageRect[2] - s.ctrl->m_pageRect[0];
  ASSERT_GT(widthAfter, widthBefore);
  EXPECT_EQ(v->value(), static_cast<int>(posBefore * (static_cast<float>(widthAfter) / widthBefore)));
  EXPECT_EQ(s.ctrl->pdf_zoom_out(), 0);
  EXPECT_EQ(s.ctrl->m_pageRect[2] - s.ctrl->m_pageRect[0], widthBefore);
  EXPECT_EQ(s.ctrl->pdf_onsize(), 0);
  // The fit keeps the page: the thumb stays at its start (the fit shows the page's top).
  int panX = 0, panY = 0;
  WIN_GetPan(s.ctrl->m_app, &panX, &panY);
  EXPECT_EQ(v->value(), offset - panY);
  EXPECT_EQ(s.ctrl->pdf_page_up(), 0);
  EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 1);
}

// Before the window has an area the view operations answer 1001 and touch nothing; the zoom
// of a view never shown (old width 0) keeps the scroll positions.
TEST(Document, AWindowWithoutAreaAnswers1001) {
  wfx::Shown s;
  const std::string a = wfx::WritePages(s.dir, "a.pdf", 2);
  ASSERT_EQ(s.Open(a), 0);
  s.Window()->resize(0, 0);
  for (auto op : {&CTessarinCtrl::pdf_zoom_in, &CTessarinCtrl::pdf_page_down, &CTessarinCtrl::pdf_onsize})
    EXPECT_EQ(((*s.ctrl).*op)(), 1001);
  EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 1);
  s.Window()->resize(1000, 800);
  std::fill(std::begin(s.ctrl->m_pageRect), std::end(s.ctrl->m_pageRect), 0);
  EXPECT_EQ(s.ctrl->pdf_zoom_in(), 0);
  EXPECT_EQ(s.ctrl->m_vScroll->value(), 0);
}

TEST(Document, TheGoToPageBoxJumpsAndItsCancelChangesNothing) {
  wfx::Shown s(900, 700);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "five.pdf", 5, 600, 800)), 0);
  {
    vqt::ModalAnswerer cancel(50, true);
    EXPECT_EQ(s.ctrl->pdf_onpage(), 0);
  }
  EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 1);
  EXPECT_EQ(s.ctrl->m_gotoPage, 0);
  {
    vqt::ModalAnswerer accept(50, false, [](QWidget* d) {
      ASSERT_EQ(d->objectName(), "32791");
      auto* box = dynamic_cast<OnPage*>(d);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->m_edit->text(), "1") << "preset to the first page";
      box->m_edit->setText("4");
      // "确定" reads the typed page; the answerer's accept alone would not.
      box->findChild<QPushButton*>()->click();
    });
    EXPECT_EQ(s.ctrl->pdf_onpage(), 0);
  }
  EXPECT_EQ(s.ctrl->m_gotoPage, 4);
  EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 4);
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(s.ctrl->m_app, &w, &h, &offset, 0);
  EXPECT_EQ(s.ctrl->m_vScroll->value(), 3 * h) << "the thumb at the fourth page's start";
}

// The 打开 button opens the chosen document at its first page, with the thumb at the top,
// whatever page the document before it showed (page 12 of 36 before a 17- and a 3-page one).
TEST(Document, TheOpenButtonStartsTheNewDocumentAtItsFirstPage) {
  wfx::Shown s(900, 700);
  const std::string big = wfx::WritePages(s.dir, "big.pdf", 36, 600, 800);
  for (int count : {17, 3}) {
    SCOPED_TRACE(count);
    ASSERT_EQ(s.Open(big), 0);
    s.ctrl->Pdf_PageOn(12);
    ASSERT_EQ(WIN_GetPageNum(s.ctrl->m_app), 12);
    ASSERT_GT(s.ctrl->m_vScroll->value(), 0);
    s.answers->chooserAnswers.push_back(wfx::WritePages(s.dir, "next.pdf", count, 600, 800));
    ASSERT_TRUE(s.ctrl->RouteCommand(32778));
    QCoreApplication::processEvents();
    ASSERT_EQ(WIN_GetPageCount(s.ctrl->m_app), count);
    EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 1);
    EXPECT_EQ(s.ctrl->m_vScroll->value(), 0);
    EXPECT_EQ(s.ctrl->m_pageEdit->text().toStdString(), "1");
  }
}
