// Opening by path, by address and by Base64: the working copy, the caller's file left alone,
// and failed openings that keep the document shown before.
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>

#include "Base64.h"
#include "core/ControlUtil.h"
#include "test_servers.h"
#include "viewmethods_env.h"

using vm::Shown;

namespace {

std::vector<std::string> WorkingCopies() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(UserTempFolder()))
    if (e.path().filename().string().rfind("vmo", 0) == 0) names.push_back(e.path().string());
  return names;
}

// Serves one body with a status to every request.
struct FileServer {
  int status;
  std::string body;
  testsrv::Server server{[this](int fd) {
    std::string head, request;
    if (testsrv::ReadHttp(fd, &head, &request)) testsrv::WriteAll(fd, testsrv::HttpAnswer(status, body, "application/pdf"));
  }};
  FileServer(int s, std::string b) : status(s), body(std::move(b)) {}
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }
};

}  // namespace

TEST_F(Shown, ALocalFileOpensAsAWorkingCopyAndTheCallersFileStaysAsItIs) {
  const std::string five = Fixture("five.pdf");
  const std::string before = vm::ReadText(five);
  ASSERT_EQ(::chmod(five.c_str(), 0444), 0);

  EXPECT_EQ(Long("Pdf_Open_path", {S(five)}), 0);
  EXPECT_EQ(Long("pdf_isopen"), 1);
  EXPECT_EQ(Long("Pdf_GetPageCount"), 5);
  EXPECT_EQ(Long("Pdf_GetPageNum"), 1);
  EXPECT_EQ(Text("Pdf_GetFilePath"), five);
  EXPECT_EQ(Text("Pdf_GetFileName"), "") << "only the open dialog names the file";
  EXPECT_EQ(Long("GetFileChange"), 0);
  const std::string first = ctrl->m_tmpPath;
  EXPECT_EQ(first.rfind(UserTempFolder() + "/vmo", 0), 0u) << first;
  EXPECT_TRUE(vm::Exists(first));

  struct stat st {};
  ASSERT_EQ(::stat(five.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "the caller's file keeps its permissions";
  EXPECT_EQ(vm::ReadText(five), before);

  // A second opening of the same file makes a new working copy and drops the first.
  EXPECT_EQ(Long("PDF_OPEN_PATH", {S(five)}), 0);
  EXPECT_NE(ctrl->m_tmpPath, first);
  EXPECT_TRUE(vm::Exists(ctrl->m_tmpPath));
  EXPECT_FALSE(vm::Exists(first));
  EXPECT_EQ(WorkingCopies(), std::vector<std::string>{ctrl->m_tmpPath});
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Shown, AFailedOpeningKeepsTheDocumentWorkingCopyAndPathShownBefore) {
  const std::string five = Fixture("five.pdf");
  const std::string notPdf = Fixture("notpdf.pdf");
  FileServer missing(404, "not here");
  struct Case {
    const char* what;
    std::string argument;
    int expected;
    std::string message;  // the box shown, if any ("*": the kernel's own, not checked)
  };
  const std::vector<Case> cases = {
      {"not a PDF", notPdf, -1011, "*"},
      {"missing file", dir + "none.pdf", -1012, "文件：" + dir + "none.pdf 不存在！"},
      {"scheme in capitals is a path", "HTTP://127.0.0.1/x.pdf", -1012, "文件：HTTP://127.0.0.1/x.pdf 不存在！"},
      {"address answering 404", missing.Url("/x.pdf"), -1013, ""},
      {"address nobody serves", "http://127.0.0.1:1/x.pdf", -1013, ""},
  };
  ASSERT_EQ(Long("Pdf_Open_path", {S(five)}), 0);
  const std::string work = ctrl->m_tmpPath;
  for (const Case& c : cases) {
    boxes.shown.clear();
    EXPECT_EQ(Long("Pdf_Open_path", {S(c.argument)}), c.expected) << c.what;
    EXPECT_EQ(Long("Pdf_IsOpen"), 1) << c.what;
    EXPECT_EQ(Long("Pdf_GetPageCount"), 5) << c.what;
    EXPECT_EQ(Text("Pdf_GetFilePath"), five) << c.what;
    EXPECT_EQ(ctrl->m_tmpPath, work) << c.what;
    EXPECT_TRUE(vm::Exists(work)) << c.what;
    EXPECT_EQ(WorkingCopies(), std::vector<std::string>{work}) << c.what << ": the new files are gone";
    if (c.message == "*") {
      continue;
    } else if (c.message.empty()) {
      EXPECT_TRUE(boxes.shown.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
      EXPECT_EQ(boxes.shown[0].text, c.message);
      EXPECT_EQ(boxes.shown[0].caption, "错误");
    }
  }
  // The same for Base64 input that is no document: the kernel's own code comes back.
  const int rc = Long("Pdf_OpenBase64", {S(base64_encode(std::string("plain text, no PDF")))});
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, -1011) << "Pdf_OpenBase64 passes the kernel's code on";
  EXPECT_EQ(Long("Pdf_GetPageCount"), 5);
  EXPECT_EQ(ctrl->m_tmpPath, work);
  EXPECT_EQ(WorkingCopies(), std::vector<std::string>{work});
}

TEST_F(Shown, AnAddressIsDownloadedIntoAFileOfTheControlsOwn) {
  const std::string served = vm::ReadText(Fixture("latin.pdf"));
  FileServer server(200, served);
  ASSERT_EQ(Long("Pdf_Open_path", {S(server.Url("/doc.pdf"))}), 0);
  EXPECT_EQ(Long("Pdf_GetPageCount"), 2);
  const std::string opened = Text("Pdf_GetFilePath");
  EXPECT_EQ(opened.rfind(UserTempFolder() + "/vmo", 0), 0u) << opened;
  EXPECT_EQ(vm::ReadText(opened), served);
  if (ctrl->m_progress) {
    EXPECT_FALSE(ctrl->m_progress->isVisible()) << "the bar shows only while downloading";
  }
  const std::string copy = ctrl->m_tmpPath;
  disp.reset();  // the page goes, and the control with it
  ctrl = nullptr;
  EXPECT_FALSE(vm::Exists(opened)) << "the download goes with the control";
  EXPECT_FALSE(vm::Exists(copy));
}

TEST_F(Shown, Base64InputOpensAndTheWorkingCopyComesBackByteForByte) {
  const std::string five = Fixture("five.pdf");
  ASSERT_EQ(Long("Pdf_OpenBase64", {S(base64_encode(vm::ReadText(five)))}), 0);
  EXPECT_EQ(Long("Pdf_GetPageCount"), 5);
  const std::string opened = Text("Pdf_GetFilePath");
  EXPECT_EQ(vm::ReadText(opened), vm::ReadText(five));
  EXPECT_NE(opened, ctrl->m_tmpPath);

  const std::string text = Text("Pdf_GetFileBase64");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  // coreutils decodes it to the working copy, byte for byte.
  vm::WriteText(dir + "back.b64", text);
  EXPECT_EQ(ctl::Run("base64 -d '" + dir + "back.b64' > '" + dir + "back.pdf' && cmp '" + dir + "back.pdf' '" +
                     ctrl->m_tmpPath + "' && echo same"),
            "same\n");
  EXPECT_EQ(ctl::Run("qpdf --check '" + dir + "back.pdf' >/dev/null 2>&1 && echo ok"), "ok\n");

  // A second document handed in the same way: both decoded files go with the control.
  ASSERT_EQ(Long("Pdf_OpenBase64", {S(base64_encode(vm::ReadText(Fixture("latin.pdf"))))}), 0);
  const std::string second = Text("Pdf_GetFilePath");
  disp.reset();
  ctrl = nullptr;
  EXPECT_FALSE(vm::Exists(opened));
  EXPECT_FALSE(vm::Exists(second));
  EXPECT_TRUE(WorkingCopies().empty());
}

TEST_F(Shown, WithoutADocumentTheBase64OfTheWorkingCopyIsEmptyAndTheCodeIsKept) {
  EXPECT_EQ(Text("Pdf_GetFileBase64"), "");
  EXPECT_EQ(ctrl->m_lastErr.code, -1001);
  EXPECT_EQ(Text("Pdf_GetFilePath"), "");
  EXPECT_EQ(Long("Pdf_IsOpen"), 0);
}

TEST_F(Shown, AWorkingCopyAbove100MiBIsNotEncoded) {
  ASSERT_EQ(Long("Pdf_Open_path", {S(Fixture("five.pdf"))}), 0);
  // The kernel keeps the document it read; the file on disk grows past the limit.
  ASSERT_EQ(::truncate(ctrl->m_tmpPath.c_str(), 104857601), 0);
  boxes.shown.clear();
  EXPECT_EQ(Text("Pdf_GetFileBase64"), "");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "仅支持百M以下文档！");
  EXPECT_EQ(boxes.shown[0].caption, "错误");
}

// A document opened after another starts at its first page, whatever page the one before
// showed and however the page asks for it: by path, by Base64, after a close. The page box and
// the status bar's pane say so as soon as the open returns.
TEST_F(Shown, EveryOpenedDocumentStartsAtItsFirstPage) {
  const auto pages = [&](const std::string& name, int count) {
    std::vector<vfix::Page> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      list[static_cast<size_t>(i)].texts.push_back({60, 700, 28, "Page " + std::to_string(i + 1)});
    return Pages(name, list);
  };
  const std::string big = pages("thirtysix.pdf", 36), mid = pages("seventeen.pdf", 17), small = pages("three.pdf", 3);
  struct Case {
    const char* road;
    std::string second;
    int count;
  };
  for (const Case& c : {Case{"path", mid, 17}, Case{"path", small, 3}, Case{"base64", mid, 17},
                        Case{"base64", small, 3}, Case{"path after a close", small, 3}}) {
    SCOPED_TRACE(testing::Message() << c.road << ", " << c.count << " pages");
    ASSERT_EQ(Long("Pdf_Open_path", {S(big)}), 0);
    ASSERT_EQ(Long("Pdf_PageOn", {L(12)}), 0);
    ASSERT_EQ(Long("Pdf_GetPageNum"), 12);
    const std::string road = c.road;
    if (road == "path after a close") {
      ASSERT_EQ(Long("Pdf_Close"), 0);
    }
    if (road == "base64") {
      ASSERT_EQ(Long("Pdf_OpenBase64", {S(base64_encode(vm::ReadText(c.second)))}), 0);
    } else {
      ASSERT_EQ(Long("Pdf_Open_path", {S(c.second)}), 0);
    }
    EXPECT_EQ(Long("Pdf_GetPageCount"), c.count);
    EXPECT_EQ(Long("Pdf_GetPageNum"), 1);
    EXPECT_EQ(ctrl->m_pageEdit->text().toStdString(), "1");
    EXPECT_EQ(ctrl->m_pageLabel->text().toStdString(), "/ " + std::to_string(c.count));
    EXPECT_EQ(ctrl->m_statusBar->findChild<QLabel*>("pane0")->text().toStdString(), "1/" + std::to_string(c.count));
  }
}
