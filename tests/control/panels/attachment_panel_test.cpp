// The attachment panel over a document with embedded files: names in the tree, a click saves
// into the private folder and hands the file to the opener, programs and scripts are never
// handed over, hostile names never leave the folder, and the files go with the panel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "panel_fixture.h"
#include "panels/FileAttachment.h"
#include "panels/FileLauncher.h"

namespace {

namespace fs = std::filesystem;

// The data is a std::string with its own length, because some files hold zero bytes.
struct Embedded {
  std::string name, data;
};

// Tests refer to entries 1 and 5 by index, and the tree is expected in this order, so new entries
// belong at the end. The explicit lengths keep zero bytes that a plain C string would end at. The
// literal is split after \x7f because the E would otherwise be read as another hex digit.
const std::vector<Embedded> kFiles = {
    {"../x", "planted beside the folder?"},
    {"note.txt", std::string("zeros \0\0 and high \xff\xfe bytes", 27)},
    {"run.sh", "#!/bin/sh\ntouch /tmp/should-not-run\n"},
    {"launcher.desktop", "[Desktop Entry]\nType=Application\nExec=true\n"},
    {"report", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0')},
    {"合同.txt", "中文内容"},
};

std::string AttachmentDocument() {
  std::vector<std::string> o;
  std::string names;
  // Objects 1 to 3 are the catalog, the page list and the page. File i then takes two numbers, 4 +
  // 2i for its Filespec and the next for its stream, so note.txt (i = 1) gets 6 and 7. Adding an
  // object ahead of the files means changing this number.
  const int first = 4;
  for (size_t i = 0; i < kFiles.size(); ++i) names += ptest::PdfText(kFiles[i].name) + " " + std::to_string(first + 2 * i) + " 0 R ";
  o.push_back("<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + names + "] >> >> >>");
  o.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");
  for (size_t i = 0; i < kFiles.size(); ++i) {
    o.push_back("<< /Type /Filespec /F " + ptest::PdfText(kFiles[i].name) + " /EF << /F " +
                std::to_string(first + 2 * i + 1) + " 0 R >> >>");
    // Length counts the data alone; the line break before endstream is not part of it.
    o.push_back("<< /Type /EmbeddedFile /Length " + std::to_string(kFiles[i].data.size()) + " >>\nstream\n" +
                kFiles[i].data + "\nendstream");
  }
  return vtest::PdfFromObjects(o);
}

struct AttachmentPanel : ::testing::Test {
  ctl::PrivateHome home;
  std::string dir = ctl::TempDir("attach");
  std::unique_ptr<ptest::KernelOwner> owner;
  std::unique_ptr<CFileAttachment> page;
  // The bytes are copied while the opener runs, since the saved file is deleted along with the
  // panel.
  std::vector<std::pair<std::string, std::string>> opened;  // path, bytes at the time

  void SetUp() override {
    ctl::App();
    // Set before the panel exists, so no click in these tests reaches a real opener. The lambda
    // captures the fixture and must be removed before the fixture goes away.
    SetFileOpener([this](const std::string& path) {
      auto b = ctl::ReadFile(path);
      opened.emplace_back(path, std::string(b.begin(), b.end()));
      return true;
    });
    const std::string path = dir + "/attach.pdf";
    const std::string bytes = AttachmentDocument();
    ctl::WriteFile(path, ctl::Bytes(bytes.begin(), bytes.end()));
    owner = std::make_unique<ptest::KernelOwner>();
    ASSERT_TRUE(owner->Open(path));
    owner->Window()->show();
    page = std::make_unique<CFileAttachment>(owner.get(), owner->Window());
    page->PlaceInColumn();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner->Window()));
  }
  // The panel was built on the owner's pointer and window, so it is destroyed first. Resetting it
  // again is harmless for a test that has already done so.
  void TearDown() override {
    SetFileOpener(nullptr);
    page.reset();
    owner.reset();
    fs::remove_all(dir);
  }
  // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
  // the tree. A failed ASSERT leaves only this helper; the calling test runs on.
  void Click(const QString& text) {
    auto found = page->Tree()->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    const QRect r = page->Tree()->visualItemRect(found.front());
    QTest::mouseClick(page->Tree()->viewport(), Qt::LeftButton, {}, r.center());
  }
};

// Only the first entry differs from its embedded name: "../x" is listed as "x".
TEST_F(AttachmentPanel, ListsTheNamesAtOnceWithoutFolderParts) {
  // The first fill does not wait for a timer.
  EXPECT_EQ(ptest::TreeLines(page->Tree()),
            (QStringList{"x", "note.txt", "run.sh", "launcher.desktop", "report", "合同.txt"}));
  EXPECT_EQ(page->findChild<QLabel*>("246")->text(), "附件");
}

TEST_F(AttachmentPanel, AClickSavesTheExactBytesPrivatelyAndOpensThem) {
  Click("note.txt");
  Click("合同.txt");
  ASSERT_EQ(opened.size(), 2u);
  const std::string folder = CFileAttachment::AttachmentFolder();
  EXPECT_EQ(opened[0].first, folder + "/note.txt");
  EXPECT_EQ(opened[0].second, kFiles[1].data);
  EXPECT_EQ(opened[1].first, folder + "/合同.txt");
  EXPECT_EQ(opened[1].second, kFiles[5].data);
  struct stat st {};
  ASSERT_EQ(stat(opened[0].first.c_str(), &st), 0);
  // The mask removes the file type bits. The file must be readable and writable by its owner
  // alone, and the folder open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AttachmentPanel, ANameThatClimbsOutStaysInsideThePrivateFolder) {
  const std::string folder = CFileAttachment::AttachmentFolder();
  Click("x");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, folder + "/x");
  // Joined to the folder unchanged, "../x" would land in the parent directory, so that place is
  // checked too.
  EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "x"));
}

// The first two are recognisable by their suffix; "report" has none, so only its leading ELF bytes
// give it away.
TEST_F(AttachmentPanel, ProgramsScriptsAndDesktopEntriesAreSavedButNeverOpened) {
  for (const char* name : {"run.sh", "launcher.desktop", "report"}) Click(name);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(fs::exists("/tmp/should-not-run"));
}

TEST_F(AttachmentPanel, TwoClicksWriteOneFileTwiceAndThePanelDeletesItOnce) {
  Click("note.txt");
  Click("note.txt");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].first, opened[1].first);
  // Each click adds an entry, even for the same path, so deletion meets a second entry whose file
  // is already gone.
  EXPECT_EQ(page->TempFiles().size(), 2u);
  const std::string saved = opened[0].first;
  ASSERT_TRUE(fs::exists(saved));
  page.reset();
  EXPECT_FALSE(fs::exists(saved));
}

TEST_F(AttachmentPanel, TheEmptyAreaAndAClosedDocumentDoNothing) {
  // The point lies three pixels above the viewport's lower edge, below the six rows.
  QTest::mouseClick(page->Tree()->viewport(), Qt::LeftButton, {}, QPoint(5, page->Tree()->viewport()->height() - 3));
  EXPECT_TRUE(opened.empty());
  owner->CloseDocument();
  // Click asserts that the item exists, so the names are still listed after closing; the click
  // must simply have no effect.
  Click("note.txt");
  EXPECT_TRUE(opened.empty());
}

// The name is judged as it stands, not shortened to its last part. Leading dots are fine, as in
// "..x"; just the exact names "." and ".." are refused, along with the empty name and those
// holding either kind of slash.
TEST(AttachmentNames, OnlyPlainNamesAreFiles) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"a.txt", true}, {"合同.pdf", true}, {"..x", true}, {"", false},       {".", false},
               {"..", false},    {"../x", false},   {"a/b", false}, {"a\\b", false}, {"/etc/passwd", false}};
  for (const Case& c : cases) EXPECT_EQ(CFileAttachment::IsPlainFileName(c.name), c.plain) << c.name;
}

// Either sign is enough. "d.SH" and "e.desktop" have harmless content and are caught by suffix,
// the first regardless of case; "f.txt" and "g.doc" have document suffixes and are caught by their
// first bytes. Real files are written because the check takes a path.
TEST(AttachmentLauncher, KnowsProgramsByNameAndByContent) {
  ctl::PrivateHome home;
  const std::string dir = ctl::TempDir("launch");
  struct Case {
    const char* name;
    std::string data;
    bool program;
  } cases[] = {
      {"a.txt", "plain text", false},
      {"b.pdf", "%PDF-1.7\n", false},
      {"c.png", "\x89PNG\r\n\x1a\n", false},
      {"d.SH", "echo", true},
      {"e.desktop", "x", true},
      {"f.txt", "#!/usr/bin/env python3\n", true},
      {"g.doc", "\x7f" "ELF\x02", true},
      {"h", "[Desktop Entry]\nExec=x\n", true},
      {"i.exe", "MZ\x90", true},
      {"j.py", "print(1)", true},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    ctl::WriteFile(path, ctl::Bytes(c.data.begin(), c.data.end()));
    EXPECT_EQ(IsLaunchableProgram(path), c.program) << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
