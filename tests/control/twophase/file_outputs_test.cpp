// The control's methods that write a file a page names, called through the method table: a
// device, a FIFO, a socket, a folder or a loop of links at that name stays as it was, while a
// link to a regular file is written through and stays a link.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "Util/server_list.h"
#include "method_env.h"
#include "output_nodes.h"
#include "platform/tolv/test_servers.h"

namespace {

namespace fs = std::filesystem;

struct FileOutputs : mt::MethodTest {
  std::string nodes;  // the folder of the nodes, and nothing else
  std::string source;
  const std::string document = "%PDF-1.4 the page's document\n";
  std::unique_ptr<testsrv::Server> http;
  std::string base;

  void SetUp() override {
    mt::MethodTest::SetUp();
    nodes = dir + "/nodes";
    ASSERT_EQ(::mkdir(nodes.c_str(), 0700), 0);
    std::string why;
    ASSERT_TRUE(vtest::make_output_nodes(nodes, &why)) << why;
    source = dir + "/source.pdf";
    testdev::write_text(source, document);
    http = std::make_unique<testsrv::Server>([this](int fd) {
      std::string head, body;
      if (testsrv::ReadHttp(fd, &head, &body))
        testsrv::WriteAll(fd, testsrv::HttpAnswer(200, document, "application/pdf"));
    });
    base = "http://127.0.0.1:" + std::to_string(http->port());
    ASSERT_TRUE(vw::reg::SetString(vemo::verify::kSubmitKey, vemo::verify::kSubmitValue, base));
  }
  void TearDown() override {
    http.reset();
    mt::MethodTest::TearDown();
  }

  // Every name in the folder with what it is.
  std::string States() const { return vtest::folder_states(nodes); }
};

}  // namespace

TEST_F(FileOutputs, NothingButARegularFileIsReplaced) {
  const std::string before = States();
  ASSERT_NE(before.find("fifo: fifo\n"), std::string::npos) << before;
  struct Road {
    const char* what;
    std::function<bool(CTessarinCtrl&, const std::string& out)> write;  // true when it said it wrote
  };
  const Road roads[] = {
      {"FileDownload of a local file",
       [&](CTessarinCtrl& c, const std::string& out) {
         return Text(Call(c, "FileDownload", {mt::B64(source), mt::B64(out)})) == out;
       }},
      {"FileDownload from the server",
       [&](CTessarinCtrl& c, const std::string& out) {
         return Text(Call(c, "FileDownload", {mt::B64(base + "/doc.pdf"), mt::B64(out)})) == out;
       }},
      {"FileSaveBase64",
       [&](CTessarinCtrl& c, const std::string& out) {
         return Long(Call(c, "FileSaveBase64", {mt::B64(out), mt::B64(document)})) == 0;
       }},
  };
  for (const Road& road : roads) {
    for (const vtest::OutputNode& node : vtest::output_nodes()) {
      if (node.needs_root && ::geteuid() != 0) continue;
      SCOPED_TRACE(std::string(road.what) + " to " + node.name);
      CTessarinCtrl ctrl;
      EXPECT_FALSE(road.write(ctrl, nodes + "/" + node.name));
    }
    EXPECT_EQ(States(), before) << road.what;
  }
  // A refused place is refused before the transfer: nothing was asked of the server.
  EXPECT_EQ(http->connections(), 0);

  // A link to a regular file: the file it leads to is written, the link stays.
  const std::string file = dir + "/kept.pdf", link = dir + "/link.pdf";
  testdev::write_text(file, "old");
  ASSERT_EQ(::symlink("kept.pdf", link.c_str()), 0);
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    testdev::write_text(file, "old");
    CTessarinCtrl ctrl;
    EXPECT_TRUE(road.write(ctrl, link));
    EXPECT_EQ(vtest::node_state(link), "link to kept.pdf");
    EXPECT_EQ(testdev::text(testdev::read_file(file)), document);
  }
}
