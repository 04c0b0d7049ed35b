// How the rows read the library's answers, with a library that answers what each case needs
// (the Nuv library is an outside component), and where the library is looked for.
#include <dlfcn.h>

#include <map>

#include "CertDetailDlg.h"
#include "NuvLocate.h"
#include "viewer_env.h"

using namespace viewertest;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "cert_rows_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // outlives the exit handlers
  return *app;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

struct Loaded {
  Rows rows;
  std::vector<std::string> details;
};

Loaded Load(const std::map<int, std::string>& items) {
  App();
  for (int i = 1; i <= 20; ++i) unsetenv(("FAKE_NUV_ITEM_" + std::to_string(i)).c_str());
  // Name parts a certificate lacks are answered as empty texts.
  for (int i : {4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 19})
    setenv(("FAKE_NUV_ITEM_" + std::to_string(i)).c_str(), "", 1);
  for (const auto& [item, text] : items) setenv(("FAKE_NUV_ITEM_" + std::to_string(item)).c_str(), text.c_str(), 1);
  RegisterNuv(VEMO_BINARY_DIR "/bin/liblumaro_fake_nuv.so");
  CCertDetailDlg page;
  const unsigned char cert[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_EQ(page.LoadCert(cert, sizeof cert, nullptr, 0), 0);
  Loaded l;
  for (int i = 0; i < page.List()->topLevelItemCount(); ++i)
    l.rows.emplace_back(U8(page.List()->topLevelItem(i)->text(0)), U8(page.List()->topLevelItem(i)->text(1)));
  l.details = page.RowDetails();
  return l;
}

std::string Value(const Loaded& l, const char* name) {
  for (const auto& r : l.rows)
    if (r.first == name) return r.second;
  return "<no row>";
}

std::string Detail(const Loaded& l, const char* name) {
  for (size_t i = 0; i < l.rows.size(); ++i)
    if (l.rows[i].first == name) return l.details[i];
  return "<no row>";
}

TEST(CertRows, SignatureAlgorithmIsMatchedExactly) {
  struct Case {
    const char* answer;
    std::string value, detail;
  };
  const std::vector<Case> cases = {
      {"", "", ""},  // a failed or empty answer is not "sha1RSA"
      {"sha1", "sha1", "sha1"},
      {"sha1RSA", "sha1RSA", "sha1RSA"},
      {"SM2_SM3", "SM2_SM3", "SM2_SM3(1.2.156.10197.1.501)"},
      {"SM3RSA", "SM3RSA", "SM3RSA(1.2.156.10197.1.504)"},
      {"1.2.840.10045.4.3.2", "1.2.840.10045.4.3.2", "1.2.840.10045.4.3.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Loaded l = Load({{3, c.answer}});
    EXPECT_EQ(Value(l, "签名算法"), c.value);
    EXPECT_EQ(Detail(l, "签名算法"), c.detail);
  }
  Loaded failed = Load({{3, "!fail"}});
  EXPECT_EQ(Value(failed, "签名算法"), "");
  EXPECT_EQ(failed.rows.size(), 8u);  // the rows stay, with empty values
}

TEST(CertRows, NamesValidityKeyAndLongTexts) {
  // 65-byte SM2 point: 04, then 1..64.
  std::string point(1, '\x04');
  for (int i = 1; i <= 64; ++i) point += static_cast<char>(i);
  // A common name of 50 Chinese characters: 150 bytes of UTF-8, 100 of GB18030, kept whole;
  // 70 characters (140 GB18030 bytes) are cut to 63 characters.
  std::string cn50, cn70;
  for (int i = 0; i < 50; ++i) cn50 += "签";
  for (int i = 0; i < 70; ++i) cn70 += "章";
  Loaded l = Load({{4, "CN"}, {8, "Demo CA"}, {11, "20240101"}, {12, "20341231235959"}, {13, "CN"}, {17, cn50},
                   {20, base64_encode(point)}});
  EXPECT_EQ(Value(l, "颁发者"), "CN,Demo CA");
  EXPECT_EQ(Detail(l, "颁发者"), "C = CN\r\nCN = Demo CA\r\n");
  EXPECT_EQ(Value(l, "有效起始日期"), "2024-01-01 ::");
  EXPECT_EQ(Value(l, "主题"), "CN," + cn50);
  EXPECT_EQ(Value(l, "公钥"), "SM2");
  std::string hex;
  for (int i = 1; i <= 64; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", i);
    hex += b;
    if (i % 20 == 0) hex += "\r\n";
  }
  EXPECT_EQ(Detail(l, "公钥"), hex);

  Loaded cut = Load({{17, cn70}});
  std::string want;
  for (int i = 0; i < 63; ++i) want += "章";
  EXPECT_EQ(Value(cut, "主题"), want);
  // A name part that fails ends the reading and keeps the comma.
  EXPECT_EQ(Value(Load({{4, "CN"}, {5, "Org"}, {6, "!fail"}, {8, "never read"}}), "颁发者"), "CN,Org,");
}

// The library answers the validity as Beijing wall-clock digits; the viewer shows the instant
// in the machine's local time with its offset, so it reads in the same zone as the signing time.
TEST(CertRows, ValidityIsLocalTimeWithItsOffset) {
  const struct {
    const char* zone;
    const char* start;  // 2024-01-01 00:00:00 at +08:00
    const char* end;    // 2034-12-31 23:59:59 at +08:00
  } cases[] = {
      {"UTC", "2023-12-31 16:00:00 (UTC+00:00)", "2034-12-31 15:59:59 (UTC+00:00)"},
      {"Asia/Shanghai", "2024-01-01 00:00:00 (UTC+08:00)", "2034-12-31 23:59:59 (UTC+08:00)"},
      {"America/New_York", "2023-12-31 11:00:00 (UTC-05:00)", "2034-12-31 10:59:59 (UTC-05:00)"},
      {"Asia/Kolkata", "2023-12-31 21:30:00 (UTC+05:30)", "2034-12-31 21:29:59 (UTC+05:30)"},
  };
  const char* keep = getenv("TZ");
  const std::string saved = keep ? keep : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    tzset();
    Loaded l = Load({{11, "20240101000000"}, {12, "20341231235959"}});
    EXPECT_EQ(Value(l, "有效起始日期"), c.start);
    EXPECT_EQ(Value(l, "有效终止日期"), c.end);
    EXPECT_EQ(Detail(l, "有效终止日期"), c.end);
  }
  if (keep) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// The library beside a loaded libCryptane.so: only the file name is replaced, so a folder
// whose name holds the library's name stays whole.
TEST(CertRows, LibraryBesideTheLoadedCryptane) {
  const std::string dir = home.dir + "/libCryptane.so-folder";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(VEMO_BINARY_DIR "/bin/libCryptane.so", dir + "/libCryptane.so");
  std::string path = "unchanged";
  FindNuvLibraryBesideCryptane(path);
  EXPECT_EQ(path, "unchanged");  // nothing loaded yet, and nothing is loaded for the lookup
  EXPECT_FALSE(IsLoaded("libCryptane.so"));
  void* lib = dlopen((dir + "/libCryptane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  FindNuvLibraryBesideCryptane(path);
  EXPECT_EQ(path, dir + "/libNuvAppCOM.so");
  UnregisterNuv();
  EXPECT_EQ(FindNuvLibrary(), "");  // no file there
  std::filesystem::copy_file(VEMO_BINARY_DIR "/bin/libNuvAppCOM.so", dir + "/libNuvAppCOM.so");
  EXPECT_EQ(FindNuvLibrary(), dir + "/libNuvAppCOM.so");
}

}  // namespace
