// Opening and closing documents: the result codes, the caller's input left alone, the
// rewrite of unsigned working copies, memory opens and the signature count.
#include <sys/inotify.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cryptane.h"
#include "output_nodes.h"
#include "platform/cryptane/device_fixture.h"
#include "seal_exports.h"
#include "view_env.h"
#include "win32/win32.h"

using vtest::App;
using vtest::u16;

TEST(Lifecycle, OpenCodeTable) {
  struct Case {
    const char* name;
    int code;
  };
  const Case cases[] = {
      {"missing.pdf", VEMO_ERR_NO_FILE}, {"notpdf.pdf", VEMO_ERR_OPEN},   {"userpw.pdf", VEMO_ERR_PASSWORD},
      {"ownerpw.pdf", 0},                {"repaired.pdf", 0},             {"latin.pdf", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    EXPECT_EQ(app.open(c.name), c.code);
    App win;
    const std::string copy = vtest::fresh_name("win") + ".pdf";
    if (c.code != VEMO_ERR_NO_FILE) vtest::copy_file(vtest::fx(c.name), copy);
    EXPECT_EQ(WIN_OpenFile(win.h(), u16(copy).c_str()), c.code);
    EXPECT_EQ(WIN_IsClose(win.h()), c.code == 0 ? 0 : (win->doc ? 0 : 1));
  }
  App app;
  // A path whose UTF-8 form needs more than 511 bytes.
  std::string longpath = vtest::dir() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                         std::string(200, 'c') + ".pdf";
  EXPECT_EQ(PDF_Client_OpenFile(app.h(), u16(vtest::fx("latin.pdf")).c_str(), u16(longpath).c_str()),
            VEMO_ERR_PATH);
  EXPECT_EQ(WIN_OpenFile(app.h(), u16(longpath).c_str()), VEMO_ERR_PATH);
  // An unpaired surrogate cannot become UTF-8.
  const char16_t broken[] = {u'/', 0xD800, u'x', 0};
  EXPECT_EQ(WIN_OpenFile(app.h(), broken), VEMO_ERR_PATH);
  EXPECT_EQ(PDF_Client_OpenFile(nullptr, u"a", u"b"), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(PDF_Client_OpenFile(app.h(), u"", u"b"), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(WIN_OpenFile(nullptr, u"a"), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(WIN_OpenStream(nullptr, "x", 1), VEMO_ERR_ARGUMENT);
}

// An unsigned input is copied first and only the copy is rewritten; the input keeps its
// bytes and its read-only mode, and the copy passes qpdf's check (the damaged cross
// reference is gone). The copy is the kernel's private one: the output path stays untouched
// until PDF_Client_OutFile.
TEST(Lifecycle, OpenFileRewritesOnlyTheCopy) {
  const std::string input = vtest::fresh_name("input") + ".pdf";
  vtest::copy_file(vtest::fx("repaired.pdf"), input);
  chmod(input.c_str(), 0444);
  const std::string original = vtest::read_file(input);
  const std::string output = vtest::fresh_name("output") + ".pdf";
  App app;
  ASSERT_EQ(PDF_Client_OpenFile(app.h(), u16(input).c_str(), u16(output).c_str()), 0);
  EXPECT_EQ(vtest::read_file(input), original);
  struct stat st;
  ASSERT_EQ(stat(input.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  struct stat none;
  EXPECT_NE(stat(output.c_str(), &none), 0) << "the output holds an unsealed copy";
  const std::string copy = app->docpath;
  EXPECT_NE(copy.find("/vmouserpath/vmo"), std::string::npos) << copy;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(vtest::read_file(copy), original);
  EXPECT_EQ(vtest::run("qpdf --check " + copy + " >/dev/null 2>&1"), 0);
  EXPECT_NE(vtest::run("qpdf --check " + input + " >/dev/null 2>&1"), 0);
  // No rewrite file is left beside the output.
  std::string listing;
  vtest::run("ls " + vtest::dir() + " | grep -c vmorewrite", &listing);
  EXPECT_EQ(listing, "0\n");
}

// Two spellings of one file: nothing is copied onto itself and the file is not rewritten.
TEST(Lifecycle, SameFileInTwoSpellingsIsLeftAlone) {
  const std::string input = vtest::fresh_name("same") + ".pdf";
  vtest::copy_file(vtest::fx("repaired.pdf"), input);
  const std::string original = vtest::read_file(input);
  const std::string other = vtest::dir() + "/./" + input.substr(input.find_last_of('/') + 1);
  App app;
  ASSERT_EQ(PDF_Client_OpenFile(app.h(), u16(input).c_str(), u16(other).c_str()), 0);
  EXPECT_EQ(vtest::read_file(input), original);
}

// The viewer's open cleans an unsigned working copy in place and leaves a signed one
// byte for byte as it was.
TEST(Lifecycle, WinOpenFileRewritesUnsignedCopiesOnly) {
  const std::string unsigned_copy = vtest::fresh_name("u") + ".pdf";
  vtest::copy_file(vtest::fx("repaired.pdf"), unsigned_copy);
  const std::string signed_copy = vtest::fresh_name("s") + ".pdf";
  vtest::copy_file(vtest::fx("form.pdf"), signed_copy);
  const std::string before_u = vtest::read_file(unsigned_copy), before_s = vtest::read_file(signed_copy);
  App a, b;
  ASSERT_EQ(WIN_OpenFile(a.h(), u16(unsigned_copy).c_str()), 0);
  ASSERT_EQ(WIN_OpenFile(b.h(), u16(signed_copy).c_str()), 0);
  EXPECT_NE(vtest::read_file(unsigned_copy), before_u);
  EXPECT_EQ(vtest::run("qpdf --check " + unsigned_copy + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(vtest::read_file(signed_copy), before_s);
}

// The message boxes of the viewer's open come with the caption and texts the user knows.
TEST(Lifecycle, WinOpenFileMessages) {
  std::vector<vw::MessageBoxRecord> seen;
  vw::SetMessageBoxHandler([&](const vw::MessageBoxRecord& r) {
    seen.push_back(r);
    return vw::IDOK;
  });
  App app;
  const std::string pw = vtest::fresh_name("pw") + ".pdf";
  vtest::copy_file(vtest::fx("userpw.pdf"), pw);
  EXPECT_EQ(WIN_OpenFile(app.h(), u16(vtest::dir() + "/nothing.pdf").c_str()), VEMO_ERR_NO_FILE);
  EXPECT_EQ(WIN_OpenFile(app.h(), u16(pw).c_str()), VEMO_ERR_PASSWORD);
  vw::SetMessageBoxHandler(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "指定文件不存在！");
  EXPECT_EQ(seen[0].caption, "错误");
  EXPECT_EQ(seen[1].text, "打开文件需要密码！");
  // Errors with their icon and one 确定: there is nothing to cancel.
  for (const vw::MessageBoxRecord& r : seen) {
    EXPECT_EQ(r.type & 0xF, static_cast<unsigned>(vw::MB_OK)) << r.text;
    EXPECT_EQ(r.type & 0xF0, static_cast<unsigned>(vw::MB_ICONERROR)) << r.text;
  }
}

// A memory open reads its own copy, answers its own code and replaces an open document.
TEST(Lifecycle, OpenStreamCopiesTheBuffer) {
  std::string bytes = vtest::read_file(vtest::fx("latin.pdf"));
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);
  EXPECT_EQ(WIN_GetPageCount(app.h()), 5);
  ASSERT_EQ(WIN_OpenStream(app.h(), bytes.data(), static_cast<int>(bytes.size())), 0);
  EXPECT_EQ(WIN_GetPageCount(app.h()), 2);
  std::fill(bytes.begin(), bytes.end(), '\0');  // the caller reuses its buffer
  pdfapp_gotopage(app.rec(), 2);
  char out[256] = {};
  int size = sizeof out;
  EXPECT_EQ(WIN_SearchText(app.h(), "capitals", out, &size), 0);
  EXPECT_EQ(std::string(out).substr(0, 2), "2@");
  const std::string junk = "%PDF-1.7 not really";
  EXPECT_EQ(WIN_OpenStream(app.h(), junk.data(), static_cast<int>(junk.size())), VEMO_ERR_OPEN);
  EXPECT_EQ(WIN_IsClose(app.h()), 1);
}

TEST(Lifecycle, IsCloseAndCloseFile) {
  EXPECT_EQ(WIN_IsClose(nullptr), 1);
  App app;
  EXPECT_EQ(WIN_IsClose(app.h()), 1);
  EXPECT_EQ(app->resolution, 92);  // a 96-DPI screen
  ASSERT_EQ(app.open("latin.pdf"), 0);
  EXPECT_EQ(WIN_IsClose(app.h()), 0);
  EXPECT_EQ(app->resolution, 96);
  EXPECT_EQ(WIN_CloseFile(app.h()), 0);
  EXPECT_EQ(WIN_IsClose(app.h()), 1);
  EXPECT_EQ(app->page_list, nullptr);
  EXPECT_EQ(app->image, nullptr);
  EXPECT_EQ(WIN_CloseFile(app.h()), 0);  // a second close changes nothing
  EXPECT_EQ(PDF_Client_CloseFile(nullptr), 0);
}

// Closing never saves: changes made in memory do not reach the file.
TEST(Lifecycle, CloseNeverSaves) {
  const std::string work = vtest::fresh_name("nosave") + ".pdf";
  vtest::copy_file(vtest::fx("form.pdf"), work);
  void* h = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&h), 0);
  ASSERT_EQ(WIN_OpenFile(h, u16(work).c_str()), 0);
  const std::string before = vtest::read_file(work);
  auto* app = static_cast<pdfapp_t*>(h);
  pdf_document* doc = pdfapp_pdf(app);
  pdf_dict_put_text_string(app->ctx, pdf_dict_get(app->ctx, pdf_trailer(app->ctx, doc), PDF_NAME(Root)),
                           PDF_NAME(Lang), "de");
  ASSERT_TRUE(pdf_has_unsaved_changes(app->ctx, doc));
  EXPECT_EQ(PDF_Client_CloseFile(h), 0);
  EXPECT_EQ(vtest::read_file(work), before);
}

// Signed widgets of kinds 6, 7 and 8 count; empty fields do not. Page heights are kept per
// record.
TEST(Lifecycle, SealCountAndPageHeights) {
  EXPECT_EQ(WIN_GetSealCount(u16(vtest::fx("form.pdf")).c_str()), 2);
  EXPECT_EQ(WIN_GetSealCount(u16(vtest::fx("latin.pdf")).c_str()), 0);
  EXPECT_EQ(WIN_GetSealCount(u16(vtest::fx("notpdf.pdf")).c_str()), VEMO_ERR_OPEN);
  App a, b;
  ASSERT_EQ(a.open("form.pdf"), 0);
  ASSERT_EQ(b.open("rotations.pdf"), 0);
  EXPECT_EQ(PDF_Client_Seal_GetCount(a.h()), 2);
  EXPECT_EQ(PDF_Client_Seal_GetCount(b.h()), 0);
  EXPECT_EQ(PDF_Client_Seal_GetCount(nullptr), VEMO_ERR_ARGUMENT);
  ASSERT_EQ(a->page_heights.size(), 1u);
  EXPECT_FLOAT_EQ(a->page_heights[0], 792);
  ASSERT_EQ(b->page_heights.size(), 6u);
  EXPECT_FLOAT_EQ(b->page_heights[0], 450);
  EXPECT_FLOAT_EQ(b->page_heights[4], 300);
  WIN_CloseFile(a.h());
  EXPECT_TRUE(a->page_heights.empty());
  EXPECT_EQ(b->page_heights.size(), 6u);
}

// A rewrite names its temporary file with the process's rewrite number and O_EXCL, and a
// file that cannot be read leaves the input untouched.
TEST(Lifecycle, RewriteFailureLeavesTheInput) {
  const std::string bad = vtest::fresh_name("bad") + ".pdf";
  vtest::copy_file(vtest::fx("notpdf.pdf"), bad);
  EXPECT_EQ(PDF_Client_RewritePDF(u16(bad).c_str()), VEMO_ERR_REWRITE);
  EXPECT_EQ(vtest::read_file(bad), vtest::read_file(vtest::fx("notpdf.pdf")));
  const std::string good = vtest::fresh_name("good") + ".pdf";
  vtest::copy_file(vtest::fx("repaired.pdf"), good);
  EXPECT_EQ(PDF_Client_RewritePDF(u16(good).c_str()), 0);
  EXPECT_EQ(vtest::run("qpdf --check " + good + " >/dev/null 2>&1"), 0);
}

// The in-place rewrite (PDF_Client_RewritePDF, and WIN_OpenFile's cleaning of the control's
// working copy) writes through a link into the file it leads to, and the link stays; a device,
// a FIFO, a socket, a folder, links to them and loops of links are refused untouched.
TEST(Lifecycle, RewriteWritesThroughALinkAndNeverOverANode) {
  const std::string source = vtest::fx("repaired.pdf");
  using Rewrite = std::function<int(const std::string&)>;
  const std::pair<const char*, Rewrite> roads[] = {
      {"PDF_Client_RewritePDF", [](const std::string& p) { return PDF_Client_RewritePDF(u16(p).c_str()); }},
      {"WIN_OpenFile",
       [](const std::string& p) {
         App app;
         return WIN_OpenFile(app.h(), u16(p).c_str());
       }},
  };
  for (const auto& [road, rewrite] : roads) {
    SCOPED_TRACE(road);
    const std::string real = vtest::fresh_name("real") + ".pdf";
    vtest::copy_file(source, real);
    const std::string link = vtest::fresh_name("link") + ".pdf";
    const std::string target = real.substr(real.rfind('/') + 1);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(rewrite(link), 0);
    EXPECT_EQ(vtest::node_state(link), "link to " + target);
    // Rewritten: the input's startxref leads nowhere, the rewrite's to its table.
    EXPECT_EQ(vtest::read_file(real).find("startxref\n999999"), std::string::npos);
    EXPECT_EQ(vtest::run("qpdf --check " + real + " >/dev/null 2>&1"), 0);
  }

  const std::string folder = vtest::fresh_name("nodes");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::string why;
  ASSERT_TRUE(vtest::make_output_nodes(folder, &why)) << why;
  for (const vtest::OutputNode& node : vtest::output_nodes()) {
    if (node.needs_root && ::geteuid() != 0) continue;
    SCOPED_TRACE(node.name);
    const std::string path = folder + "/" + node.name;
    const std::string before = vtest::node_state(path);
    EXPECT_EQ(PDF_Client_RewritePDF(u16(path).c_str()), VEMO_ERR_REWRITE);
    EXPECT_EQ(vtest::node_state(path), before);
  }
  // Nothing was left beside the nodes, nor made where the chain of links ends.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind("vmo", 0) == 0) left.push_back(e.path());
  EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << (left.empty() ? "" : left[0]);
  EXPECT_EQ(vtest::node_state(folder + "/nothing.pdf"), "absent");
}

// The save key writes pending changes into the document itself (beside it first, then
// renamed) and reopens it; the result passes qpdf's check.
TEST(Lifecycle, SaveKeyWritesTheDocument) {
  App app;
  ASSERT_EQ(app.open("five.pdf"), 0);
  const std::string path = app->docpath;
  pdfapp_t* a = app.rec();
  pdf_document* doc = pdfapp_pdf(a);
  pdf_dict_put_text_string(a->ctx, pdf_dict_get(a->ctx, pdf_trailer(a->ctx, doc), PDF_NAME(Root)), PDF_NAME(Lang),
                           "zh-CN");
  WIN_OnKey(app.h(), '3', 0);
  WIN_OnKey(app.h(), 'g', 0);
  WIN_OnKey(app.h(), 'S', 0);
  EXPECT_STREQ(app->docpath, path.c_str());
  EXPECT_EQ(WIN_GetPageNum(app.h()), 3);
  EXPECT_NE(vtest::read_file(path).find("zh-CN"), std::string::npos);
  EXPECT_EQ(vtest::run("qpdf --check " + path + " >/dev/null 2>&1"), 0);
  EXPECT_FALSE(pdf_has_unsaved_changes(app->ctx, pdfapp_pdf(app.rec())));
  // A document from memory has nowhere to go: nothing is written, the save answers 0.
  const std::string bytes = vtest::read_file(vtest::fx("latin.pdf"));
  ASSERT_EQ(WIN_OpenStream(app.h(), bytes.data(), static_cast<int>(bytes.size())), 0);
  doc = pdfapp_pdf(app.rec());
  pdf_dict_put_text_string(a->ctx, pdf_dict_get(a->ctx, pdf_trailer(a->ctx, doc), PDF_NAME(Root)), PDF_NAME(Lang),
                           "de");
  EXPECT_EQ(pdfapp_save(app.rec()), 0);
}

// A document opened through a link is saved into the file the link leads to, and the link
// stays; a device node put in the document's place meanwhile is not replaced.
TEST(Lifecycle, SaveWritesThroughALinkAndNeverOverANode) {
  App app;
  const std::string real = vtest::fresh_name("real") + ".pdf";
  vtest::copy_file(vtest::fx("latin.pdf"), real);
  const std::string link = vtest::fresh_name("link") + ".pdf";
  const std::string target = real.substr(real.rfind('/') + 1);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto change = [&](const char* lang) {
    pdf_document* doc = pdfapp_pdf(app.rec());
    pdf_dict_put_text_string(app->ctx, pdf_dict_get(app->ctx, pdf_trailer(app->ctx, doc), PDF_NAME(Root)),
                             PDF_NAME(Lang), lang);
  };
  // Opened as the viewer opens a document once it is prepared (a signed one is left as it is).
  ASSERT_EQ(pdfapp_open_progressive(app.rec(), link.c_str(), 0, 0), 0);
  ASSERT_STREQ(app->docpath, link.c_str());
  change("zh-CN");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  EXPECT_EQ(pdfapp_save(app.rec()), 1);
  EXPECT_EQ(vtest::node_state(link), "link to " + target);
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the saved document keeps its mode";
  EXPECT_NE(vtest::read_file(real).find("zh-CN"), std::string::npos);
  EXPECT_EQ(vtest::run("qpdf --check " + real + " >/dev/null 2>&1"), 0);

  if (::geteuid() != 0) GTEST_SKIP() << "a device node needs root";
  change("de");
  // The file is swapped for a private node of the null device's numbers.
  ASSERT_EQ(::unlink(real.c_str()), 0);
  ASSERT_EQ(::mknod(real.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  EXPECT_EQ(pdfapp_save(app.rec()), 0);
  EXPECT_EQ(vtest::node_state(real), "char device 1,3");
  EXPECT_EQ(vtest::node_state(link), "link to " + target);
  ::unlink(real.c_str());
}

// The viewer's pair starts the log and the certificate library and ends both with the
// record; the log file records the calls.
TEST(Lifecycle, WinOpenAndWinCloseWithTheCertificateLibrary) {
  vtest::dir();
  void* h = nullptr;
  ASSERT_EQ(WIN_Open(&h), 0);
  ASSERT_NE(h, nullptr);
  const std::string copy = vtest::fresh_name("winopen") + ".pdf";
  vtest::copy_file(vtest::fx("five.pdf"), copy);
  EXPECT_EQ(WIN_OpenFile(h, u16(copy).c_str()), 0);
  WIN_Close(h);
  WIN_Close(nullptr);
  const std::string log = vemo_log_get_path();
  EXPECT_EQ(log.rfind(std::string(getenv("HOME")), 0), 0u) << log;
  const std::string text = vtest::read_file(log);
  EXPECT_NE(text.find("[PDF_Client_Init]: ok"), std::string::npos);
  EXPECT_NE(text.find("[WIN_open]: ok"), std::string::npos);
  EXPECT_NE(text.find("[WIN_close]: ok"), std::string::npos);
  EXPECT_NE(text.find("input app is null"), std::string::npos);
  EXPECT_NE(text.find("pdfapp_open_progressive begin"), std::string::npos);  // the simple log
  vemo_log_set_path(vtest::dir() + "/Kalvo.log");
}

namespace {

// Opens of files in a folder (and of the folder itself) seen from now on.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Names opened or read since the last call.
  std::vector<std::string> seen() {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[8192];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0)
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        names.push_back(e->len ? e->name : ".");
        p += sizeof(inotify_event) + e->len;
      }
    return names;
  }

 private:
  int fd_;
};

}  // namespace

// Showing a document starts the certificate library without reading the device: no device
// file is opened by WIN_Open, a memory open, drawing and closing. The first certificate call
// reads it and answers as ever, and so does the next one after the viewer's pair again.
TEST(Lifecycle, ViewingAloneNeverReadsTheCertificateDevice) {
  vtest::dir();
  const std::string device = testdev::make_device();
  setenv("VEMO_DEVICE", device.c_str(), 1);
  OpenWatch watch(device);
  ASSERT_TRUE(watch.ok());
  const std::string bytes = vtest::read_file(vtest::fx("five.pdf"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    void* h = nullptr;
    ASSERT_EQ(WIN_Open(&h), 0);
    ASSERT_EQ(WIN_OpenStream(h, bytes.data(), static_cast<int>(bytes.size())), 0);
    WIN_GoPosition(h, 3, 0, 1.0f, 0);
    WIN_ShowPage(h);
    int w = 0, hh = 0;
    WIN_GetImageWH(h, &w, &hh);
    vg::HDC dc = vg::CreateSurfaceDC(w, hh);
    WIN_Blit(h, dc, 0, nullptr, nullptr, nullptr);
    vg::DeleteDC(dc);
    EXPECT_TRUE(watch.seen().empty());

    char type[10] = {};
    EXPECT_EQ(GetCertType(type), 0);
    EXPECT_STREQ(type, "RSA");
    EXPECT_FALSE(watch.seen().empty());
    WIN_Close(h);
    watch.seen();
  }
  unsetenv("VEMO_DEVICE");
}

// A signed input is copied unchanged: its signatures must stay intact (in the working copy,
// and at the output once it is written).
TEST(Lifecycle, SignedInputIsCopiedUnchanged) {
  const std::string output = vtest::fresh_name("signedcopy") + ".pdf";
  App app;
  ASSERT_EQ(PDF_Client_OpenFile(app.h(), u16(vtest::fx("form.pdf")).c_str(), u16(output).c_str()), 0);
  EXPECT_EQ(vtest::read_file(app->docpath), vtest::read_file(vtest::fx("form.pdf")));
  ASSERT_EQ(PDF_Client_OutFile(app.h(), u16(output).c_str()), 0);
  EXPECT_EQ(vtest::read_file(output), vtest::read_file(vtest::fx("form.pdf")));
}
