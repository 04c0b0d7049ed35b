// Queries on the shown document (page sizes, seal count, text search against mutool's own
// reading of the page), saving to a path and posting the working copy to allowed servers.
#include <algorithm>
#include <clocale>
#include <regex>
#include <sstream>

#include "comma_locale.h"
#include "test_servers.h"
#include "viewmethods_env.h"

using vm::Shown;

namespace {

struct Hit {
  int page;
  double x, y;
  // Page first, then top to bottom, then left to right. Sorting both lists this way lets the test
  // compare them index by index, whatever order each side reports its hits in.
  bool operator<(const Hit& o) const { return std::tie(page, y, x) < std::tie(o.page, o.y, o.x); }
};

// Where mutool's text extraction finds the text (letter case ignored) inside one line: the
// first character's top-left corner.
std::vector<Hit> MutoolHits(const std::string& pdf, const std::string& needle) {
  // If mutool is missing or fails, its output is empty and so is the list of hits; the caller has
  // to check that it got some.
  const std::string xml = ctl::Run("mutool draw -F stext -o - '" + pdf + "' 2>/dev/null");
  std::vector<Hit> hits;
  std::istringstream in(xml);
  std::string line;
  int page = 0;
  std::string text;
  std::vector<std::pair<double, double>> corners;
  // Groups 1 and 2 are the first corner of the quad, group 3 the character. Only a character of a
  // single byte matches; a longer one, or an entity such as &amp;, is left out together with its
  // corner. So byte p of the text belongs to corners[p].
  const std::regex ch(R"re(<char quad="([-0-9.]+) ([-0-9.]+) .*c="(.)")re");
  auto flush = [&] {
    std::string lower = text;
    // Only the page's text is put in lower case, so the needle must be passed in lower case
    // already. The unsigned char parameter matters, since tolower is undefined for negative
    // values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (size_t p = lower.find(needle); p != std::string::npos; p = lower.find(needle, p + 1))
      hits.push_back({page, corners[p].first, corners[p].second});
    text.clear();
    corners.clear();
  };
  while (std::getline(in, line)) {
    // The count starts at 0 and rises at each page element, so the first page is 1, as in the
    // control's own hits.
    if (line.find("<page ") != std::string::npos) ++page;
    // Searching and clearing at each line end means that a needle broken over two lines is not
    // found.
    if (line.find("</line>") != std::string::npos) flush();
    std::smatch m;
    if (std::regex_search(line, m, ch)) {
      text += m[3].str();
      corners.emplace_back(std::stod(m[1]), std::stod(m[2]));
    }
  }
  return hits;
}

std::vector<Hit> ReadHits(const std::string& text) {
  std::vector<Hit> hits;
  const std::regex entry(R"(^(\d+)@(-?\d+\.\d\d)@(-?\d+\.\d\d)$)");
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(item, m, entry)) << "entry \"" << item << "\" in " << text;
    // A failed EXPECT does not stop the function, and stoi would throw on the empty group of an
    // entry that did not match.
    if (m.empty()) continue;
    // The entries are read as the C locale writes them, whatever the test process set.
    hits.push_back({std::stoi(m[1]), std::strtod(m[2].str().c_str(), nullptr), std::strtod(m[3].str().c_str(), nullptr)});
  }
  return hits;
}

void AllowServers(const std::string& origins) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Kernel", "SubmitServers", origins));
}

// An HTTP server that answers every post with a fixed text and keeps the bodies.
struct PostServer {
  std::string answer;
  testsrv::Seen seen;
  // The server is declared after the answer and the record because its handler uses both: members
  // are built in order of declaration and destroyed in reverse, so the two outlive it.
  testsrv::Server server{[this](int fd) {
    std::string head, body;
    // An incomplete request is neither recorded nor answered.
    if (!testsrv::ReadHttp(fd, &head, &body)) return;
    seen.Add(body, head);
    testsrv::WriteAll(fd, testsrv::HttpAnswer(200, answer, "text/plain"));
  }};
  explicit PostServer(std::string a) : answer(std::move(a)) {}
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
};

// A peer of the length-prefixed exchange: one request block, two answer blocks.
struct TcpPeer {
  std::string answer;
  testsrv::Seen seen;
  testsrv::Server server{[this](int fd) {
    std::string request;
    if (!testsrv::ReadFramed(fd, &request)) return;
    seen.Add(request);
    // The first block is the same for every peer, so the verdict the test expects can only come
    // from the second one, the answer.
    testsrv::WriteAll(fd, testsrv::Framed("head", answer));
  }};
  explicit TcpPeer(std::string a) : answer(std::move(a)) {}
  std::string Origin() const { return "tcp://127.0.0.1:" + std::to_string(server.port()); }
};

}  // namespace

TEST_F(Shown, PageSizesSealCountAndVersionOfTheShownDocument) {
  vfix::Page a4;
  a4.w = 595.28f;
  a4.h = 841.89f;
  vfix::Page letter;
  ASSERT_EQ(Long("Pdf_Open_path", {S(Pages("sizes.pdf", {a4, letter}))}), 0);
  struct Case {
    int page, type, expected;
  };
  // Sizes are cut to whole points, not rounded: 841.89 gives 841. Type 0 is the width, and both 1
  // and 7 give the height. Pages count from 1, so page 0 is refused.
  for (const Case& c : std::vector<Case>{{1, 0, 595}, {1, 1, 841}, {1, 7, 841}, {2, 0, 612}, {2, 1, 792}, {0, 0, -2014}})
    EXPECT_EQ(Long("Pdf_GetPageSize", {L(c.page), L(c.type)}), c.expected) << c.page << " " << c.type;
  EXPECT_LT(Long("Pdf_GetPageSize", {L(3), L(0)}), -2000) << "a page past the end is the kernel's page error";
  EXPECT_EQ(Long("Pdf_GetSealCount"), 0);
  EXPECT_EQ(Text("Pdf_GetVersion"), "4.4.3.9506978_x64");
}

TEST_F(Shown, SearchHitsMatchMutoolsTextUnderACommaDecimalLocale) {
  const std::string locale = vtest::comma_locale();
  if (locale.empty()) GTEST_SKIP() << "no comma-decimal locale on this system";
  const std::string latin = Fixture("latin.pdf");
  ASSERT_EQ(Long("Pdf_Open_path", {S(latin)}), 0);
  // Read before the locale changes, because stod follows LC_NUMERIC and would stop at the decimal
  // point under a comma locale.
  std::vector<Hit> expected = MutoolHits(latin, "contract");
  // Without this floor, two empty lists would agree and the test would prove nothing.
  ASSERT_GE(expected.size(), 3u);

  ASSERT_NE(std::setlocale(LC_NUMERIC, locale.c_str()), nullptr);
  const std::string text = Text("Pdf_SearchText", {S("contract")});
  const std::string none = Text("Pdf_SearchText", {S("nowhere to be found")});
  // The C locale has to be back before ReadHits runs, as strtod follows it too: under a comma
  // locale "72.50" would be read as 72.
  std::setlocale(LC_NUMERIC, "C");

  std::vector<Hit> got = ReadHits(text);
  EXPECT_EQ(text.find(",,"), std::string::npos);
  // ReadHits cannot notice a trailing comma, since getline yields no empty last item, so it is
  // checked here.
  EXPECT_NE(text.back(), ',');
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), expected.size()) << text;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].page, expected[i].page) << text;
    // The control's text carries two decimals only, so the positions can differ from mutool's by
    // the rounding.
    EXPECT_NEAR(got[i].x, expected[i].x, 0.01) << text;
    EXPECT_NEAR(got[i].y, expected[i].y, 0.01) << text;
  }
  EXPECT_EQ(none, "");
}

TEST_F(Shown, SavingToAPathCopiesTheWorkingCopyAndCountsAsSaved) {
  const std::string five = Fixture("five.pdf");
  ASSERT_EQ(Long("Pdf_Open_path", {S(five)}), 0);
  ctrl->m_bModified = 1;  // as after a seal
  // Shows that the flag is really set, so that the 0 after the save below means something.
  ASSERT_EQ(Long("GetFileChange"), 1);

  // A folder whose name holds "http" is a folder, not a server.
  const std::string target = dir + "httpdocs/out.pdf";
  std::filesystem::create_directories(dir + "httpdocs");
  EXPECT_EQ(Long("Pdf_Save_Path", {S(target)}), 0);
  EXPECT_EQ(ctl::Run("cmp '" + target + "' '" + ctrl->m_tmpPath + "' && echo same"), "same\n");
  EXPECT_EQ(Long("GetFileChange"), 0);
  EXPECT_EQ(Text("Pdf_GetFilePath"), five) << "the opened file stays the one Pdf_Save writes";

  // The successful save cleared the flag. It is set again so that the last check can tell a failed
  // save from a successful one.
  ctrl->m_bModified = 1;
  boxes.shown.clear();
  EXPECT_EQ(Long("Pdf_Save_Path", {S(dir + "no/such/folder/out.pdf")}), -1010);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "文档可能被另一程序占用，保存失败！");
  EXPECT_EQ(boxes.shown[0].caption, "错误");
  // The type is a set of bits, and only the topmost bit is tested here.
  EXPECT_TRUE(boxes.shown[0].type & vw::MB_TOPMOST);
  EXPECT_EQ(Long("GetFileChange"), 1) << "a failed copy is no save";
}

TEST_F(Shown, TheWorkingCopyIsPostedOnlyToServersTheSettingsAllow) {
  // The mixed spellings show that letter case in the answer is ignored. The stranger would answer
  // "true", so its refusal cannot be blamed on its reply.
  PostServer yes("TRUE"), no("false"), stranger("true");
  TcpPeer tcp("tRuE"), tcpNo("nope");
  // Both separators, semicolon and space, are used on purpose. The stranger is left out of the
  // list.
  AllowServers(yes.Origin() + ";" + no.Origin() + " " + tcp.Origin() + ";" + tcpNo.Origin());
  EXPECT_EQ(Long("Pdf_SubmitServer", {S(yes.Origin() + "/in")}), -1001) << "no document yet";
  ASSERT_EQ(Long("Pdf_Open_path", {S(Fixture("five.pdf"))}), 0);
  // Taken before any post, to compare with the bytes that arrive.
  const std::string work = vm::ReadText(ctrl->m_tmpPath);

  struct Case {
    const char* what;
    std::string method, url;
    int expected;
  };
  const std::vector<Case> cases = {
      {"HTTP answering TRUE", "Pdf_SubmitServer", yes.Origin() + "/in", 0},
      {"HTTP answering false", "Pdf_SubmitServer", no.Origin() + "/in", -1009},
      {"TCP answering tRuE", "Pdf_SubmitServer", tcp.Origin(), 0},
      {"TCP answering otherwise", "Pdf_SubmitServer", tcpNo.Origin(), -1009},
      {"a server not in the settings", "Pdf_SubmitServer", stranger.Origin() + "/in", -1000},
      {"no address", "Pdf_SubmitServer", "", -1000},
      {"an address of no known kind", "Pdf_SubmitServer", "ftp://127.0.0.1/x", -1000},
      {"saving to an address posts", "Pdf_Save_Path", yes.Origin() + "/save", 0},
      {"saving to a refused address", "Pdf_Save_Path", stranger.Origin() + "/save", -1000},
  };
  for (const Case& c : cases) EXPECT_EQ(Long(c.method, {S(c.url)}), c.expected) << c.what;
  // One post from Pdf_SubmitServer and one from Pdf_Save_Path, in table order, so the last head
  // seen is the one for /save.
  EXPECT_EQ(yes.seen.requests.size(), 2u);
  EXPECT_EQ(yes.seen.Last(), work) << "the bytes go unchanged";
  EXPECT_NE(yes.seen.LastHead().find("POST /save"), std::string::npos);
  EXPECT_EQ(tcp.seen.Last(), work);
  // Counts connections rather than requests, so even a connection opened without sending anything
  // would fail the test.
  EXPECT_EQ(stranger.server.connections(), 0) << "nothing reaches a server the settings do not list";
}

TEST_F(Shown, WatermarkSettingsAreTakenFromJsonWithOrWithoutADocument) {
  struct Case {
    const char* what;
    std::string json;
    int expected;
  };
  // The accepted settings come last, because the checks after the loop read what that call stored.
  const std::vector<Case> cases = {
      {"empty text", "", -1015},
      {"not JSON", "{watermark:", -1015},
      {"watermark not an object", R"({"version":"1.0","watermark":7})", -1015},
      {"settings", R"({"version":"1.0","watermark":{"IsShowWaterMark":true,"ShowData":"内部资料","MarkRotate":30}})", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Long("Pdf_SetWaterMarkInfo", {S(c.json)}), c.expected) << c.what;
  EXPECT_TRUE(ctrl->m_waterMark.IsShowWaterMark);
  EXPECT_EQ(ctrl->m_waterMark.ShowData, "内部资料");
  EXPECT_EQ(ctrl->m_waterMark.MarkRotate, 30);
  // A later text that is not accepted keeps the last accepted settings.
  EXPECT_EQ(Long("Pdf_SetWaterMarkInfo", {S("[]")}), -1015);
  EXPECT_EQ(ctrl->m_waterMark.ShowData, "内部资料");
}
