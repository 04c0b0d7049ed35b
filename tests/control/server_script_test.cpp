// A business page's exchange as a browser runs it: a script in the script host logs in to the
// device (through the scripting API object), downloads a document from a local server, takes
// the seal information, confirms three seals prepared by the "server" (the second failing),
// uploads the result and is refused an address the settings do not list. The sealed file
// and the multipart body are judged by pdfsig, qpdf and python's email parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Util/vemo_util.h"
#include "control_env.h"
#include "device_fixture.h"
#include "file_methods_env.h"
#include "test_servers.h"
#include "Util/server_list.h"
#include "win32/win32.h"

namespace fs = std::filesystem;
using fm::B64;

namespace {

std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

const char* kScript = R"JS(
var failures = 0;
function check(what, ok) { host.log((ok ? "ok " : "FAIL ") + what); if (!ok) failures++; }

var api = new ActiveXObject("Corvane.SealApi.1");
check("login", api.PdfUserLogin("user", pin) === 0);
var c = new ActiveXObject("Tessarin.TessarinCtrl.1");

var local = c.FileDownload(url64, local64);
check("download answers the local path", local === localPath);

var info = JSON.parse(c.FileGetSealInfo());
check("seal information", info.certId === "rsa-signer" && info.signPic.length > 0 && info.sealFile.length > 0);

function element(page) {
  return {type: 0, certId: info.certId, sealFile: info.sealFile, signPic: info.signPic,
          signPicDpi: info.signPicDpi, esealMode: info.esealMode, pageNumEx: page, centerX: 150, centerY: 200};
}
var rc = c.FileConfirmSign(local64, out64, JSON.stringify([element(1), element(99), element(2)]));
host.log("confirm " + rc);
check("the second element's code", rc === -2015);

check("upload", c.FileUpLoad(out64, extra, upload64) === 0);
check("refused address", c.FileUpLoad(out64, extra, refused64) === -1004);
host.exit(failures === 0 ? 7 : 1);
)JS";

}  // namespace

TEST(ServerScript, APageDownloadsSealsAndUploads) {
  ctl::PrivateHome home;
  const std::string dir = home.root + "/work";
  fs::create_directories(dir);
  // One certificate with one seal: an unattended page has no one to choose.
  const std::string device = testdev::make_device("--no-tsa");
  fs::remove_all(device + "/certs/sm2-signer");
  fs::remove_all(device + "/seals/sm2-seal");
  setenv("VEMO_DEVICE", device.c_str(), 1);

  fm::MakePdf(dir + "/served.pdf", 3);
  const std::string document = fm::Text(dir + "/served.pdf");
  testsrv::Seen seen;
  testsrv::Server http([&](int fd) {
    std::string head, body;
    if (!testsrv::ReadHttp(fd, &head, &body)) return;
    seen.Add(body, head);
    if (head.rfind("GET /doc.pdf ", 0) == 0)
      testsrv::WriteAll(fd, testsrv::HttpAnswer(200, document, "application/pdf"));
    else
      testsrv::WriteAll(fd, testsrv::HttpAnswer(200, "{\"code\":200}", "application/json"));
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
  ASSERT_TRUE(vw::reg::SetString(vemo::verify::kSubmitKey, vemo::verify::kSubmitValue, base));

  const std::string local = dir + "/local.pdf", out = dir + "/out.pdf";
  const std::string extra = "{\"bizId\":\"合同-7\"}";
  const std::string script = dir + "/page.js";
  {
    std::ofstream s(script);
    s << "var pin = '" << testdev::kPin << "', localPath = '" << local << "', extra = '" << extra << "';\n"
      << "var url64 = '" << B64(base + "/doc.pdf") << "', local64 = '" << B64(local) << "', out64 = '" << B64(out)
      << "';\nvar upload64 = '" << B64(base + "/upload") << "', refused64 = '"
      << B64("http://127.0.0.2:" + std::to_string(http.port()) + "/upload") << "';\n"
      << kScript;
  }
  const std::string env = "QT_QPA_PLATFORM=offscreen VEMO_TEST=1 ";
  for (const char* lib : {"libTessarin.so", "libCorvane.so"})
    ASSERT_EQ(std::system((env + "'" + Bin() + "regsvr' '" + Bin() + lib + "' >/dev/null 2>&1").c_str()), 0) << lib;
  const std::string log = ctl::Run(env + "'" + Bin() + "scripthost' '" + script + "' 2>&1; echo \"status=$?\"");
  EXPECT_NE(log.find("status=7"), std::string::npos) << log;
  EXPECT_EQ(log.find("FAIL"), std::string::npos) << log;

  // The first element sealed, the third never ran.
  const fm::Checked c = fm::Check(out);
  EXPECT_TRUE(c.qpdfOk);
  EXPECT_EQ(c.valid, 1) << c.pdfsig;

  // The upload as a server's multipart parser reads it.
  std::string uploadBody, uploadHead;
  for (std::size_t i = 0; i < seen.requests.size(); ++i)
    if (seen.heads[i].rfind("POST /upload ", 0) == 0) {
      uploadBody = seen.requests[i];
      uploadHead = seen.heads[i];
    }
  ASSERT_FALSE(uploadBody.empty()) << log;
  const std::size_t at = uploadHead.find("Content-Type: ");
  ASSERT_NE(at, std::string::npos);
  const std::string type = uploadHead.substr(at + 14, uploadHead.find("\r\n", at) - at - 14);
  const std::string parts = dir + "/parts";
  fs::create_directories(parts);
  std::ofstream(dir + "/body.bin", std::ios::binary) << uploadBody;
  EXPECT_EQ(ctl::Run("python3 '" VEMO_SOURCE_DIR "/tests/http/multipart.py' '" + dir + "/body.bin' '" + type + "' '" +
                     parts + "' 2>&1"),
            "");
  EXPECT_EQ(fm::Text(parts + "/parts.txt"), "file signed.pdf application/pdf\nextraParam - text/plain\n");
  EXPECT_TRUE(fm::Text(parts + "/0.bin") == fm::Text(out)) << "the uploaded file is the sealed file";
  EXPECT_EQ(fm::Text(parts + "/1.bin"), extra);
  EXPECT_EQ(seen.requests.size(), 2u) << "the refused address was never contacted";
}
