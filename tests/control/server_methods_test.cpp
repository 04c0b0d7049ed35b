// The business-server methods in the control's process: downloads and local copies, Base64
// of files, saving page data, the seal information and the server's seal parameters applied
// to a file, and uploads only to the servers the settings allow.
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <regex>
#include <thread>

#include "Util/httpUntil.h"
#include "Util/vemo_log.h"
#include "file_methods_env.h"
#include "Util/server_list.h"
#include "test_servers.h"

using fm::B64;
namespace fs = std::filesystem;

namespace {

struct Server : fm::FileMethods {
  testsrv::Seen seen;
  std::string document;
  std::unique_ptr<testsrv::Server> http;
  std::string base;

  void SetUp() override {
    fm::FileMethods::SetUp();
    const std::string pdf = Pdf("served.pdf");
    document = fm::Text(pdf);
    http = std::make_unique<testsrv::Server>([this](int fd) {
      std::string head, body;
      if (!testsrv::ReadHttp(fd, &head, &body)) return;
      seen.Add(body, head);
      if (head.rfind("GET /doc.pdf ", 0) == 0)
        testsrv::WriteAll(fd, testsrv::HttpAnswer(200, document, "application/pdf"));
      else if (head.rfind("POST /upload ", 0) == 0)
        testsrv::WriteAll(fd, testsrv::HttpAnswer(200, "true", "text/plain"));
      else
        testsrv::WriteAll(fd, testsrv::HttpAnswer(404, "no", "text/plain"));
    });
    base = "http://127.0.0.1:" + std::to_string(http->port());
    ASSERT_TRUE(vw::reg::SetString(vemo::verify::kSubmitKey, vemo::verify::kSubmitValue, base));
  }
  void TearDown() override {
    http.reset();
    fm::FileMethods::TearDown();
  }

  // The seal information of the device's choice, as FileGetSealInfo hands it to the page.
  Json::Value SealInfo(CTessarinCtrl& ctrl) {
    Json::Value info;
    Json::Reader().parse(ctrl.FileGetSealInfo(), info);
    return info;
  }
  static std::string Params(const std::vector<Json::Value>& elements) {
    Json::Value array(Json::arrayValue);
    for (const auto& e : elements) array.append(e);
    return Json::FastWriter().write(array);
  }
  static Json::Value Element(const Json::Value& info, int type) {
    Json::Value e = info;
    e["type"] = type;
    return e;
  }
};

}  // namespace

TEST_F(Server, FileDownloadFetchesCopiesAndNeverLosesTheLocalFile) {
  CTessarinCtrl ctrl;
  const std::string local = dir + "/local.pdf";
  EXPECT_EQ(ctrl.FileDownload(B64(base + "/doc.pdf"), B64(local)), local);
  EXPECT_EQ(fm::Text(local), document);

  // A failed download keeps the file that was there.
  ctl::WriteFile(local, {'o', 'l', 'd'});
  EXPECT_EQ(ctrl.FileDownload(B64(base + "/missing.pdf"), B64(local)), "");
  EXPECT_EQ(ctrl.m_lastErr.code, -1013);
  EXPECT_EQ(fm::Text(local), "old");

  // A local source: copied, and the source keeps its read-only mode.
  const std::string source = Pdf("source.pdf");
  fs::permissions(source, fs::perms::owner_read);
  EXPECT_EQ(ctrl.FileDownload(B64(source), B64(local)), local);
  EXPECT_EQ(fm::Text(local), fm::Text(source));
  EXPECT_EQ(fm::Mode(source), 0400u);
  // The source named as the local file: answered untouched, not deleted first.
  const std::string kept = fm::Text(source);
  EXPECT_EQ(ctrl.FileDownload(B64(source), B64(source)), source);
  EXPECT_EQ(fm::Text(source), kept);

  // No local name: a new working file holds it.
  const std::string named = ctrl.FileDownload(B64(base + "/doc.pdf"), "");
  EXPECT_TRUE(std::regex_search(named, std::regex("/vmo[^/]*\\.tmp$"))) << named;
  EXPECT_EQ(fm::Text(named), document);

  // An upper-case scheme is a local path that does not exist.
  ctrl.m_lastErr.code = 0;
  EXPECT_EQ(ctrl.FileDownload(B64("HTTP://127.0.0.1/doc.pdf"), B64(local)), "");
  EXPECT_EQ(ctrl.m_lastErr.code, -1010);
  EXPECT_EQ(ctrl.FileDownload("", B64(local)), "");
  EXPECT_EQ(ctrl.m_lastErr.code, -1023);
}

// A server that accepts and never answers: FileDownload gives up after the settings' stall
// time with the download error and keeps the local file; the trace names the server only.
TEST_F(Server, FileDownloadGivesUpOnAServerThatNeverAnswers) {
  ASSERT_TRUE(vw::reg::SetDword(vemo::verify::kSubmitKey, kDownloadStallValue, 1));
  testsrv::Server silent([](int fd) {
    std::string head, body;
    testsrv::ReadHttp(fd, &head, &body);
    // Held until the client hangs up, 20 s at most.
    char c;
    for (int i = 0; i < 200; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && ::recv(fd, &c, 1, 0) <= 0) return;
    }
  });
  CTessarinCtrl ctrl;
  const std::string local = dir + "/local.pdf";
  ctl::WriteFile(local, {'o', 'l', 'd'});
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/doc.pdf?token=S3CR3T";
  EXPECT_EQ(ctrl.FileDownload(B64(url), B64(local)), "");
  EXPECT_EQ(ctrl.m_lastErr.code, -1013);
  EXPECT_EQ(fm::Text(local), "old");
  EXPECT_EQ(silent.connections(), 1);
  const std::string trace = fm::Text(vemo_log_get_path());
  EXPECT_NE(trace.find("127.0.0.1:" + std::to_string(silent.port())), std::string::npos) << trace;
  EXPECT_EQ(trace.find("S3CR3T"), std::string::npos);
  EXPECT_EQ(trace.find(B64(url)), std::string::npos);
}

// A server that sends two bytes a second never stalls; the download runs until the control
// that started it goes: destroying the control ends it (the trickle would last a minute), the
// local file keeps what it held and the control waits for the method to return.
TEST_F(Server, DestroyingTheControlEndsItsDownload) {
  std::atomic<int> sent{0};
  testsrv::Server trickle([&](int fd) {
    std::string head, body;
    if (!testsrv::ReadHttp(fd, &head, &body)) return;
    testsrv::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Type: application/pdf\r\n\r\n");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return;
      ++sent;
      pollfd p{fd, POLLIN, 0};
      char c;
      if (::poll(&p, 1, 500) > 0 && ::recv(fd, &c, 1, 0) <= 0) return;
    }
  });
  const std::string local = dir + "/local.pdf";
  ctl::WriteFile(local, {'o', 'l', 'd'});
  const std::string url = "http://127.0.0.1:" + std::to_string(trickle.port()) + "/doc.pdf";
  auto ctrl = std::make_unique<CTessarinCtrl>();
  std::string answer = "not returned";
  std::thread page([&] { answer = ctrl->FileDownload(B64(url), B64(local)); });
  for (int i = 0; i < 1000 && sent < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = std::chrono::steady_clock::now();
  ctrl.reset();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  page.join();
  EXPECT_EQ(answer, "");
  EXPECT_LT(took, 30.0);
  EXPECT_LT(sent, 60);
  EXPECT_EQ(fm::Text(local), "old");
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos);
}

// Files FileDownload makes for itself (no local name given) serve the page while the control
// lives and go with it; a transfer that fails leaves none behind.
TEST_F(Server, FilesFileDownloadMakesGoWithTheControl) {
  std::string named;
  {
    CTessarinCtrl ctrl;
    EXPECT_EQ(ctrl.FileDownload(B64(base + "/missing.pdf"), ""), "");
    EXPECT_EQ(ctrl.FileDownload(B64(dir + "/missing.pdf"), ""), "");
    EXPECT_TRUE(fm::WorkingFiles().empty());
    named = ctrl.FileDownload(B64(base + "/doc.pdf"), "");
    EXPECT_EQ(fm::Text(named), document);
  }
  EXPECT_FALSE(fs::exists(named));
  EXPECT_TRUE(fm::WorkingFiles().empty());
}

TEST_F(Server, FileBase64EncodeReadsRegularFilesOnly) {
  CTessarinCtrl ctrl;
  const std::string bytes("\x00\x01\xff%PDF\x80", 8);
  std::ofstream(dir + "/data.bin", std::ios::binary) << bytes;
  EXPECT_EQ(ctrl.FileBase64Encode(B64(dir + "/data.bin")), B64(bytes));
  std::ofstream(dir + "/empty.bin");
  EXPECT_EQ(ctrl.FileBase64Encode(B64(dir + "/empty.bin")), "");
  ctrl.m_lastErr.code = 5;
  EXPECT_EQ(ctrl.FileBase64Encode(B64(dir + "/missing.bin")), "");
  EXPECT_EQ(ctrl.m_lastErr.code, 5);
  // A pipe would block the control's thread for good.
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  EXPECT_EQ(ctrl.FileBase64Encode(B64(dir + "/pipe")), "");
  EXPECT_EQ(ctrl.FileBase64Encode(""), "");
  EXPECT_EQ(ctrl.m_lastErr.code, -1023);
}

TEST_F(Server, FileSaveBase64WritesTheBytesOrKeepsTheOldFile) {
  CTessarinCtrl ctrl;
  const std::string path = dir + "/saved.pdf";
  const std::string bytes("\xe5\x90\x88\x00\x7f\x80\xff", 7);
  EXPECT_EQ(ctrl.FileSaveBase64(B64(path), B64(bytes)), 0);
  EXPECT_EQ(fm::Text(path), bytes);
  EXPECT_EQ(ctrl.FileSaveBase64(B64(dir + "/none/saved.pdf"), B64(bytes)), -1011);
  EXPECT_EQ(ctrl.FileSaveBase64("", B64(bytes)), -1011);

  // A write that fails half-way (the file-size limit of the process) reports it and keeps
  // the old file whole.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int rc = ctrl.FileSaveBase64(B64(path), B64(std::string(100000, 'x')));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(rc, -1010);
  EXPECT_EQ(fm::Text(path), bytes);
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".part"), std::string::npos);
}

TEST_F(Server, FileUpLoadSendsOnlyToAllowedServers) {
  CTessarinCtrl ctrl;
  const std::string pdf = Pdf("up.pdf");
  EXPECT_EQ(ctrl.FileUpLoad(B64(pdf), "id=7", B64(base + "/upload")), 0);
  const std::string head = seen.LastHead();
  EXPECT_EQ(head.rfind("POST /upload ", 0), 0u) << head;
  EXPECT_NE(seen.Last().find(fm::Text(pdf)), std::string::npos);

  const std::size_t before = seen.requests.size();
  EXPECT_EQ(ctrl.FileUpLoad(B64(pdf), "id=7", B64("http://127.0.0.2:" + std::to_string(http->port()) + "/upload")),
            -1004);
  EXPECT_EQ(ctrl.FileUpLoad(B64(pdf), "id=7", B64("file:///etc/passwd")), -1000);
  EXPECT_EQ(seen.requests.size(), before) << "nothing reached a server";

  std::ofstream(dir + "/empty.pdf");
  EXPECT_EQ(ctrl.FileUpLoad(B64(dir + "/empty.pdf"), "", B64(base + "/upload")), -1000);
  EXPECT_EQ(ctrl.FileUpLoad(B64(dir + "/missing.pdf"), "", B64(base + "/upload")), -1011);
  EXPECT_EQ(ctrl.FileUpLoad("", "", B64(base + "/upload")), -1000);
  EXPECT_EQ(ctrl.FileUpLoad(B64(pdf), "", ""), -1000);
}

TEST_F(Server, SealInfoRoundTripsThroughTheServersParameters) {
  CTessarinCtrl ctrl;
  const Json::Value info = SealInfo(ctrl);
  ASSERT_TRUE(info.isObject());
  EXPECT_EQ(info["certId"].asString(), "rsa-signer");
  EXPECT_FALSE(info["sealFile"].asString().empty());
  EXPECT_FALSE(DecodeBase64Data(info["signPic"].asString()).empty());
  EXPECT_EQ(info["signPicDpi"].asInt(), ctrl.m_picDPI);
  EXPECT_TRUE(ctrl.m_sealPic.empty());
  EXPECT_EQ(chooser.calls, 1);

  const std::string in = Pdf("in.pdf"), out = dir + "/out.pdf";
  const ctl::Bytes original = ctl::ReadFile(in);
  Json::Value first = Element(info, 0), second = Element(info, 1), third = Element(info, 2), fourth = Element(info, 3);
  first["pageNumEx"] = 1;
  first["centerX"] = 120.7;
  first["centerY"] = 300;
  second["bstartPage"] = 1;
  second["bendPage"] = 3;
  second["signPage"] = 2;
  second["centerX"] = 400;
  second["centerY"] = 100;
  third["pstartPage"] = 1;
  third["pendPage"] = 3;
  third["startShare"] = 50;
  third["vertPos"] = 50;
  third["offset"] = 0;
  fourth["pageNumEx"] = 3;
  fourth["centerX"] = 300;
  fourth["centerY"] = 600;
  EXPECT_EQ(ctrl.FileConfirmSign(B64(in), B64(out), Params({first, second, third, fourth})), 0);
  EXPECT_EQ(chooser.calls, 1) << "the elements carry the choice";
  EXPECT_EQ(ctl::ReadFile(in), original);
  const fm::Checked c = fm::Check(out);
  EXPECT_TRUE(c.qpdfOk);
  EXPECT_EQ(c.valid, 4) << c.pdfsig;
  EXPECT_EQ(ctrl.FileVerify(B64(out), 1, 0), 0);
  EXPECT_EQ(ctrl.m_bKeepCert, 0);
  EXPECT_TRUE(fm::WorkingFiles().empty()) << "the workers leave no working files";

  // The centre's fraction is dropped, as the reader reads integers.
  const std::regex name(R"(Signature Field Name: (\S+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(c.pdfsig, m, name));
  std::istringstream rect(fm::FieldRect(out, m[1]));
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(rect >> x0 >> y0 >> x1 >> y1);
  EXPECT_NEAR((x0 + x1) / 2, 120.0, 0.5);

  // Identical path texts seal the file in place.
  const ctl::Bytes sealed = ctl::ReadFile(out);
  EXPECT_EQ(ctrl.FileConfirmSign(B64(out), B64(out), Params({first})), 0);
  EXPECT_EQ(fm::Check(out).valid, 5);
  EXPECT_GT(ctl::ReadFile(out).size(), sealed.size());
}

TEST_F(Server, RefusedParametersSealNothing) {
  CTessarinCtrl ctrl;
  const Json::Value info = SealInfo(ctrl);
  const std::string in = Pdf("in.pdf"), out = dir + "/out.pdf";
  Json::Value good = Element(info, 0);
  good["pageNumEx"] = 1;
  good["centerX"] = 100;
  good["centerY"] = 100;
  Json::Value badType = good, textNumber = good, noSuchPage = good;
  badType["type"] = 4;
  textNumber["pageNumEx"] = "1";
  noSuchPage["pageNumEx"] = 99;
  struct Case {
    const char* what;
    std::string src, out, params;
    int code;
  };
  const std::vector<Case> cases = {
      {"empty array", B64(in), B64(out), "[]", -1015},
      {"not JSON", B64(in), B64(out), "[{", -1015},
      {"type 4 after a good element", B64(in), B64(out), Params({good, badType}), -1015},
      {"a number given as text", B64(in), B64(out), Params({good, textNumber}), -1015},
      {"empty source", "", B64(out), Params({good}), -1000},
      {"empty output", B64(in), "", Params({good}), -1000},
      {"missing source", B64(dir + "/missing.pdf"), B64(out), Params({good}), -1010},
      {"a first element on a page the document lacks", B64(in), B64(out), Params({noSuchPage, good}), -2015},
  };
  // An earlier output stays byte for byte, whichever step refused. (A failure after a sealed
  // element leaves the output with the seals before it: the script test of the server road.)
  const std::string earlier = "an earlier output\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(out, std::ios::binary | std::ios::trunc) << earlier;
    EXPECT_EQ(ctrl.FileConfirmSign(c.src, c.out, c.params), c.code);
    const ctl::Bytes now = ctl::ReadFile(out);
    EXPECT_EQ(std::string(now.begin(), now.end()), earlier);
    EXPECT_TRUE(fm::WorkingFiles().empty()) << "no copy is left behind";
  }
  // A refused call that names the source as output leaves the source as it was.
  const ctl::Bytes source = ctl::ReadFile(in);
  EXPECT_EQ(ctrl.FileConfirmSign(B64(in), B64(in), Params({noSuchPage})), -2015);
  EXPECT_EQ(ctl::ReadFile(in), source);
}
