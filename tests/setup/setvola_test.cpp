// setup.ini rules as a table, then the real program (copied into a private program folder)
// against a private registry store and program-files folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "SetupIni.h"
#include "win32/win32.h"

namespace fs = std::filesystem;

namespace {

// Checks the setup.ini reader on tables of small files, then runs the real setvola program and
// looks at what it leaves behind. The program tests each get a private tree with the copied
// program, a setup folder, a program-files folder and a registry store, selected through
// environment variables. A run goes through the shell and yields exit status, standard output and
// standard error; the tests then compare the registry values and both duz.ini files with fixed
// expected texts. Several tests check that a refused run leaves its targets untouched.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line reads it or starts the program. An existing file is truncated first.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Holds a private folder in which the table test rewrites one setup.ini for each row.
class SetupIni : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = ::testing::TempDir() + "setvola-ini-" + std::to_string(getpid());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(SetupIni, SectionsKeysAndValues) {
  // 624 characters in all, with a second = near the end: the value must come back whole and be
  // split at the first = alone.
  const std::string longUrl = "http://seal.example/" + std::string(600, 'u') + "?a=b";
  struct Case {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    int result;
    // Expected to be empty for each result other than kIniFound, so a failed lookup must not hand
    // back part of a line.
    std::string value;
  } cases[] = {
      {"spaced header", "[  SEAL_POS  ]\nbOnline=1\n", "SEAL_POS", "bOnline", kIniFound, "1"},
      {"blanks before [", " \t[SEAL_POS]\nbOnline=1\n", "SEAL_POS", "bOnline", kIniFound, "1"},
      {"tab before ]", "[SEAL_POS\t]\nbOnline=1\n", "SEAL_POS", "bOnline", kIniNoSection, ""},
      {"name case", "[seal_pos]\nbOnline=1\n", "SEAL_POS", "bOnline", kIniNoSection, ""},
      {"header without ]", "[SEAL_POS\nbOnline=1\n", "SEAL_POS", "bOnline", kIniNoSection, ""},
      {"blanks around =", "[SEAL_POS]\n  bOnline \t =  \t0x1\r\n", "SEAL_POS", "bOnline", kIniFound, "0x1"},
      {"comment", "[SEAL_POS]\n#bOnline=1\n", "SEAL_POS", "bOnline", kIniNoKey, ""},
      {"key case", "[SEAL_POS]\nBONLINE=1\n", "SEAL_POS", "bOnline", kIniNoKey, ""},
      {"line starting with =", "[SEAL_POS]\n=bOnline=1\n", "SEAL_POS", "bOnline", kIniNoKey, ""},
      {"second section never read", "[SEAL_POS]\nbOnline=0\n[OTHER]\n[SEAL_POS]\nurl=http://x\n", "SEAL_POS",
       "url", kIniNoKey, ""},
      {"keys end at the next section", "[SEAL_POS]\nbOnline=0\n[OTHER]\nurl=x\n", "SEAL_POS", "url", kIniNoKey, ""},
      {"empty url", "[SEAL_POS]\nurl=\n", "SEAL_POS", "url", kIniFound, ""},
      {"trailing blanks stay, CR LF goes", "[S]\nurl= a b  \r\n", "S", "url", kIniFound, "a b  "},
      {"first = splits", "[S]\nurl=http://h/p?x=1&y=2\n", "S", "url", kIniFound, "http://h/p?x=1&y=2"},
      // A long line is one line: its tail is not read as a key line of its own.
      {"long line", "[S]\nurl=" + longUrl + "\n", "S", "url", kIniFound, longUrl},
      {"long line tail", "[S]\nnote=" + std::string(140, 'x') + "key=tail\n", "S", "key", kIniNoKey, ""},
  };
  // The same path is overwritten for each row, so the reader has to take the file's present
  // contents each time. The value starts empty in every round.
  for (const auto& c : cases) {
    std::string path = dir_ + "/setup.ini";
    WriteFile(path, c.file);
    std::string value;
    EXPECT_EQ(IniReadString(value, path, c.section, c.key), c.result) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  std::string value;
  EXPECT_EQ(IniReadString(value, dir_ + "/missing.ini", "S", "k"), kIniNoFile);
  EXPECT_EQ(IniNameEquals("SEAL_POS", "SEAL_POS"), kIniFound);
  // The names share their first seven characters and differ in length, which has its own result.
  // Equal lengths with different letters, as in the next line, give kIniTextDiffers.
  EXPECT_EQ(IniNameEquals("SEAL_POS", "SEAL_PO"), kIniLengthDiffers);
  EXPECT_EQ(IniNameEquals("SEAL_POS", "seal_pos"), kIniTextDiffers);
}

// Leading blanks, a sign and hexadecimal are accepted, and text after the digits is ignored, so
// 12abc gives 12. A number outside the int range is refused rather than clamped: 2147483647 passes
// and 2147483648 does not. A prefix without digits, as in 0x, is no number either.
TEST(SetupIniInt, WholeTextsInIntRange) {
  struct Case {
    const char* text;
    bool number;
    int value;
  } cases[] = {
      {"1", true, 1},           {" \t42", true, 42},          {"0x1", true, 1},
      {"0X1f", true, 31},       {"-7", true, -7},             {"+7", true, 7},
      {"12abc", true, 12},      {"2147483647", true, 2147483647}, {"-2147483648", true, INT_MIN},
      {"0x7fffffff", true, INT_MAX},
      {"abc", false, 0},        {"", false, 0},               {"2147483648", false, 0},
      {"0x80000000", false, 0}, {"-2147483649", false, 0},    {"1234567890123456789", false, 0},
      {"0x", false, 0},         {"- 1", false, 0},
  };
  for (const auto& c : cases) {
    // A marker that no row expects as its value. Still finding -99 after a refusal shows that the
    // output was left alone.
    int v = -99;
    EXPECT_EQ(ParseIniInt(c.text, v), c.number) << c.text;
    EXPECT_EQ(v, c.number ? c.value : -99) << c.text;
  }
}

// ------------------------------------------------------------------ the program

const char* const kSetup =
    "; seal services\n"
    "[SEAL_POS]\n"
    "bOnline = 0x1\n"
    "url = http://seal.example:8080/morv/services/MorvServlet\n"
    "\n"
    "[ GB_ESEAL_STATUS ]\n"
    "bQuery=0\n"
    "url=http://status.example/pervo-brisa-server-service/publish/v1/searchSealStatus\n"
    "[VERIFY_CRL]\n"
    "# bVerify=0\n"
    "bVerify=1\n"
    "[SCAN_SIGN]\n"
    "appid=app-4711\n";

// What setvola must write for kSetup, byte for byte. Lines end in CR LF although the input uses
// LF, section and key names change, and bOnline = 0x1 comes out as Enable=1, so the number is
// normalised and not copied as text.
const char* const kDuz =
    "[Online_Seal]\r\nEnable=1\r\nURL=http://seal.example:8080/morv/services/MorvServlet\r\n"
    "[Query_Status]\r\nEnable=0\r\nURL=http://status.example/pervo-brisa-server-service/publish/v1/searchSealStatus\r\n"
    "[VerifyCRL]\r\nEnable=1\r\n"
    "[ScanSign]\r\nappid=app-4711\r\n";

// Gives each program test its own program, setup and program-files folders and its own registry
// store, so nothing from the user's real settings is read or changed.
class SetvolaProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = ::testing::TempDir() + "setvola-" + std::to_string(getpid());
    fs::create_directories(base_ + "/prog");
    fs::create_directories(base_ + "/cfg");
    fs::create_directories(base_ + "/pf");
    // The program writes duz.ini beside itself, so it is run from a copy; otherwise the build
    // folder would collect the output and later tests would find it.
    fs::copy_file(std::string(VEMO_BINARY_DIR) + "/bin/setvola", base_ + "/prog/setvola");
    // Child processes inherit these variables. The vw::reg calls made by the tests run in this
    // process and have to see the same store as the program.
    setenv("VEMO_REGISTRY", (base_ + "/registry").c_str(), 1);
    setenv("VEMO_PROGRAM_FILES", (base_ + "/pf").c_str(), 1);
    setenv("HOME", base_.c_str(), 1);
    // Only the path is set here. The folder's presence changes what the program does, so each test
    // creates it when it wants a plug-in installed.
    plugin_ = base_ + "/pf/VemoClient/OFDPlugin/Vemo";
  }
  void TearDown() override { fs::remove_all(base_); }

  struct Run {
    int status;
    std::string out, err;
  };
  // The arguments are pasted into a shell command, so callers put single quotes round each path
  // themselves. The pipe carries standard output only; standard error goes to a file in the
  // private folder, and standard input is empty so that a read cannot hang the test.
  Run Setvola(const std::string& args) {
    std::string cmd = "'" + base_ + "/prog/setvola' " + args + " </dev/null 2>'" + base_ + "/err'";
    Run r{};
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the program to end, so the error file is complete when it is read below.
    // The result is a wait status: a normal exit gives its code, anything else gives -1.
    int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.err = ReadFile(base_ + "/err");
    return r;
  }
  std::string Key() const { return "HKEY_CURRENT_USER\\Software\\Vemo"; }

  std::string base_, plugin_;
};

TEST_F(SetvolaProgram, WritesRegistryAndDuzIniAndReportsThem) {
  fs::create_directories(plugin_);
  WriteFile(plugin_ + "/duz.ini", "old");
  fs::permissions(plugin_ + "/duz.ini", fs::perms::owner_read);  // read-only: replaced all the same
  WriteFile(base_ + "/cfg/setup.ini", kSetup);
  Run r = Setvola("'" + base_ + "/cfg'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, base_ + "/cfg\n");
  EXPECT_EQ(r.err, "");

  // One setting feeds two values: bOnline 1 gives bSealPosition 1 and iSignSealType 3. With
  // bOnline 0 the type is 1, as the next test checks.
  EXPECT_EQ(vw::reg::GetDword(Key(), "bSealPosition"), 1u);
  EXPECT_EQ(vw::reg::GetDword(Key(), "iSignSealType"), 3u);
  EXPECT_EQ(vw::reg::GetString(Key(), "sWSURL"), "http://seal.example:8080/morv/services/MorvServlet");
  EXPECT_EQ(vw::reg::GetDword(Key(), "ReqEsealStatus"), 0u);
  EXPECT_EQ(vw::reg::GetString(Key(), "sEsealStateUrl"),
            "http://status.example/pervo-brisa-server-service/publish/v1/searchSealStatus");
  EXPECT_EQ(vw::reg::GetDword(Key(), "bVerifyCRL"), 1u);
  EXPECT_EQ(vw::reg::GetString(Key(), "appid"), "app-4711");
  EXPECT_EQ(ReadFile(base_ + "/prog/duz.ini"), kDuz);
  EXPECT_EQ(ReadFile(plugin_ + "/duz.ini"), kDuz);
  // Looks for leftovers: any name besides duz.ini, such as a temporary file from the replacement,
  // fails the test.
  for (const auto& e : fs::directory_iterator(plugin_)) EXPECT_EQ(e.path().filename(), "duz.ini");

  // Without arguments the program reports instead of writing. The first half of the text comes
  // from the registry and the second from the plug-in's duz.ini, so this also checks that both can
  // be read back.
  Run report = Setvola("");
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out,
            "------【pdf/office/web配置如下】-------\r\n\r\n"
            "【pdf印章位置】：印章管理系统\r\n\r\n"
            "【office/web印章位置】：印章管理系统\r\n\r\n"
            "【在线印章地址】：http://seal.example:8080/morv/services/MorvServlet\r\n\r\n"
            "【印章状态】：不查询\r\n\r\n"
            "【印章状态查询地址】：http://status.example/pervo-brisa-server-service/publish/v1/searchSealStatus\r\n\r\n"
            "【验证吊销列表】：验证\r\n\r\n"
            "【扫码签章appid】：app-4711\r\n\r\n"
            "------【ofd配置如下】-------\r\n\r\n"
            "【印章位置】：印章管理系统\r\n\r\n"
            "【在线印章地址】：http://seal.example:8080/morv/services/MorvServlet\r\n\r\n"
            "【印章状态】：不查询\r\n\r\n"
            "【印章状态查询地址】：http://status.example/pervo-brisa-server-service/publish/v1/searchSealStatus\r\n\r\n"
            "【验证吊销列表】：验证\r\n\r\n"
            "【扫码签章appid】：app-4711\r\n\r\n");
}

TEST_F(SetvolaProgram, ReportWithoutPluginFolderAndWithUnreadableValues) {
  std::string setup = kSetup;
  // The first 0x1 in the text is the value of bOnline, so this turns the online seal off and
  // leaves the other settings as they were.
  setup.replace(setup.find("0x1"), 3, "0");
  WriteFile(base_ + "/cfg/setup.ini", setup);
  ASSERT_EQ(Setvola("'" + base_ + "/cfg'").status, 0);
  EXPECT_EQ(vw::reg::GetDword(Key(), "iSignSealType"), 1u);
  // The program must not create a missing plug-in folder; it writes the registry and its own
  // duz.ini and still ends with 0.
  EXPECT_FALSE(fs::exists(plugin_));
  // 24 characters are the 13 of the header, CR LF, the 8 of Enable=0 and one CR, just enough to
  // show the changed value.
  EXPECT_EQ(ReadFile(base_ + "/prog/duz.ini").substr(0, 24), "[Online_Seal]\r\nEnable=0\r");

  // A text of 199 bytes and its terminator fits; one byte more does not.
  vw::reg::SetString(Key(), "sWSURL", std::string(199, 'w'));
  vw::reg::SetString(Key(), "appid", std::string(200, 'a'));
  // Text where a number belongs is reported as a failed read of that one line, and the rest of the
  // report goes on.
  vw::reg::SetString(Key(), "bVerifyCRL", "not a number");
  // 7 is readable but is no known position, so the report calls it other instead of failing. The
  // office line depends on iSignSealType and therefore still shows ukey.
  vw::reg::SetDword(Key(), "bSealPosition", 7);
  Run r = Setvola("");
  EXPECT_EQ(r.out,
            "------【pdf/office/web配置如下】-------\r\n\r\n"
            "【pdf印章位置】：其他\r\n\r\n"
            "【office/web印章位置】：ukey\r\n\r\n"
            "【在线印章地址】：" + std::string(199, 'w') + "\r\n\r\n"
            "【印章状态】：不查询\r\n\r\n"
            "【印章状态查询地址】：http://status.example/pervo-brisa-server-service/publish/v1/searchSealStatus\r\n\r\n"
            "【验证吊销列表】：获取失败!\r\n\r\n"
            "【扫码签章appid】：获取失败!\r\n\r\n"
            "【ofd配置获取失败】!\n\r");

  // With the whole key gone, one failure line replaces the registry half. The plug-in half behaves
  // differently: a missing folder gives one line, as above, while a folder without duz.ini gives a
  // failure for each setting.
  vw::reg::DeleteKey(Key());
  fs::create_directories(plugin_);  // present but without duz.ini
  EXPECT_EQ(Setvola("").out,
            "【pdf/office/web配置获取失败】!\n"
            "------【ofd配置如下】-------\r\n\r\n"
            "【印章位置】：获取失败!\r\n\r\n"
            "【在线印章地址】：获取失败!\r\n\r\n"
            "【印章状态】：获取失败!\r\n\r\n"
            "【印章状态查询地址】：获取失败!\r\n\r\n"
            "【验证吊销列表】：获取失败!\r\n\r\n"
            "【扫码签章appid】：获取失败!\r\n\r\n");
}

// --out names the folder duz.ini is written to in place of the program's own (which may be
// read-only once installed); the plug-in's copy is made from there.
TEST_F(SetvolaProgram, OutputFolderForDuzIni) {
  fs::create_directories(plugin_);
  fs::create_directories(base_ + "/out");
  WriteFile(base_ + "/cfg/setup.ini", kSetup);
  Run r = Setvola("--out '" + base_ + "/out' '" + base_ + "/cfg'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, base_ + "/cfg\n");
  EXPECT_EQ(ReadFile(base_ + "/out/duz.ini"), kDuz);
  EXPECT_EQ(ReadFile(plugin_ + "/duz.ini"), kDuz);
  // With --out the program's own folder must stay untouched, since it may not be writable.
  EXPECT_FALSE(fs::exists(base_ + "/prog/duz.ini"));
  EXPECT_EQ(vw::reg::GetString(Key(), "appid"), "app-4711");

  // A folder that is not there: duz.ini cannot be written (5), and none lands beside the program.
  fs::remove(plugin_ + "/duz.ini");
  // The plug-in folder is still there and writable, yet it gets no duz.ini either: one target that
  // cannot be written stops the others.
  Run missing = Setvola("--out '" + base_ + "/nowhere' '" + base_ + "/cfg'");
  EXPECT_EQ(missing.status, 5);
  EXPECT_NE(missing.err.find(base_ + "/nowhere"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(base_ + "/prog/duz.ini"));
  EXPECT_FALSE(fs::exists(plugin_ + "/duz.ini"));

  // --out without its folder, or without the setup folder, is bad usage.
  for (const std::string& args : {std::string("--out"), "--out '" + base_ + "/out'"}) {
    Run bad = Setvola(args);
    EXPECT_EQ(bad.status, 2) << args;
    // rfind with position 0 can match only at the start, so this tests that the message is a
    // prefix of standard error.
    EXPECT_EQ(bad.err.rfind("setvola: --out needs DIR and FOLDER: ", 0), 0u) << args << "\n" << bad.err;
    EXPECT_NE(bad.err.find("\nusage: "), std::string::npos) << args << "\n" << bad.err;
  }
}

// Each row spoils the input in one way and expects status 3 for a value out of range or 2 for
// something missing. In the url row only the first url key becomes uri; the url of the status
// section remains, which shows that it is not taken as a substitute.
TEST_F(SetvolaProgram, RefusesBeforeWritingAnything) {
  fs::create_directories(plugin_);
  const std::string ini = base_ + "/cfg/setup.ini";
  struct Case {
    const char* name;
    std::string setup;
    std::string folder;
    int status;
    std::string said;
  } cases[] = {
      {"bOnline 2", std::string(kSetup).replace(std::string(kSetup).find("0x1"), 3, "2"), "cfg", 3,
       "bOnline must be 0 or 1, not 2"},
      {"bOnline -1", std::string(kSetup).replace(std::string(kSetup).find("0x1"), 3, "-1"), "cfg", 3,
       "bOnline must be 0 or 1, not -1"},
      {"url missing", std::string(kSetup).replace(std::string(kSetup).find("url = "), 4, "uri "), "cfg", 2,
       ini + " does not hold all six settings"},
      {"appid missing", std::string(kSetup).substr(0, std::string(kSetup).find("appid")), "cfg", 2,
       ini + " does not hold all six settings"},
      {"no setup.ini", "", "cfg", 2, ini + " is missing"},
      {"no such folder", "", "nowhere", 2, base_ + "/nowhere/setup.ini is missing"},
  };
  for (const auto& c : cases) {
    // Removes the previous row's file, so an empty setup text really means that there is no
    // setup.ini.
    fs::remove(ini);
    if (!c.setup.empty()) WriteFile(ini, c.setup);
    Run r = Setvola("'" + base_ + "/" + c.folder + "'");
    EXPECT_EQ(r.status, c.status) << c.name;
    // The whole of standard error is compared, so a second message would fail the row. The folder
    // is still echoed on standard output, even when it does not exist.
    EXPECT_EQ(r.err, "setvola: " + c.said + "; nothing was written\n") << c.name;
    EXPECT_EQ(r.out, base_ + "/" + c.folder + "\n") << c.name;
    // The store starts out empty for this test and no row may write to it, so even the key itself
    // must not appear.
    EXPECT_FALSE(vw::reg::KeyExists(Key())) << c.name;
    EXPECT_FALSE(fs::exists(base_ + "/prog/duz.ini")) << c.name;
    EXPECT_FALSE(fs::exists(plugin_ + "/duz.ini")) << c.name;
  }
  // An empty folder is named as the problem, not a setup.ini that nobody asked for.
  Run empty = Setvola("''");
  EXPECT_NE(empty.status, 0);
  EXPECT_NE(empty.err.find("no folder was given"), std::string::npos) << empty.err;
  EXPECT_EQ(empty.err.find("setup.ini does not"), std::string::npos) << empty.err;
}

// Every target is checked before any is written: when the registry store, the duz.ini beside
// the program (or in --out's folder) or the plug-in's duz.ini cannot take the settings, each
// is named, and the store and both files stay byte for byte as they were, with no temporary
// file left beside them.
TEST_F(SetvolaProgram, EveryTargetIsCheckedBeforeAnyIsWritten) {
  WriteFile(base_ + "/cfg/setup.ini", kSetup);
  const std::string store = base_ + "/registry";
  const std::string local = base_ + "/prog/duz.ini";
  const std::string copy = plugin_ + "/duz.ini";
  const std::string cfg = "'" + base_ + "/cfg'";
  struct Case {
    const char* name;
    // Run after the row's targets have been reset; it makes one or two of them unwritable and may
    // point VEMO_REGISTRY elsewhere.
    std::function<void()> spoil;
    std::string args;
    // 4 when the registry store cannot be written, 5 when only a duz.ini cannot. If both fail the
    // status is 4, but the message still names both.
    int status;
    std::vector<std::string> said;  // each named on standard error
  } cases[] = {
      {"the store's folder is a file",
       [&] {
         // A path that leads through a regular file cannot be created by any user, so this also
         // works when the tests run as root, where permission bits would not stop the write.
         WriteFile(base_ + "/blocker", "a file where the store's folder belongs");
         setenv("VEMO_REGISTRY", (base_ + "/blocker/registry").c_str(), 1);
       },
       cfg, 4, {"the registry values under HKEY_CURRENT_USER\\Software\\Vemo cannot be written: " + base_ + "/blocker"}},
      {"a folder where duz.ini belongs beside the program",
       [&] {
         fs::remove(local);
         // A file cannot be renamed over a folder, and the entry inside keeps the folder from
         // being removed as an empty one.
         fs::create_directories(local + "/keep");
       },
       cfg, 5, {local}},
      {"--out names a folder that is not there", [] {}, "--out '" + base_ + "/nowhere' " + cfg, 5,
       {base_ + "/nowhere/duz.ini"}},
      {"a folder where the plug-in's duz.ini belongs",
       [&] {
         fs::remove(copy);
         fs::create_directories(copy + "/keep");
       },
       cfg, 5, {copy}},
      {"both duz.ini are folders",
       [&] {
         fs::remove(local);
         fs::remove(copy);
         fs::create_directories(local + "/keep");
         fs::create_directories(copy + "/keep");
       },
       cfg, 5, {local + " cannot be written", copy + " cannot be written"}},
      {"the store and the duz.ini beside the program",
       [&] {
         WriteFile(base_ + "/blocker", "a file where the store's folder belongs");
         setenv("VEMO_REGISTRY", (base_ + "/blocker/registry").c_str(), 1);
         fs::remove(local);
         fs::create_directories(local + "/keep");
       },
       cfg, 4, {"the registry values under", local + " cannot be written"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes whatever the row before did: the store may point into the blocker and either duz.ini
    // may be a folder, hence remove_all instead of remove.
    setenv("VEMO_REGISTRY", store.c_str(), 1);
    fs::remove_all(base_ + "/blocker");
    fs::remove_all(plugin_);
    fs::create_directories(plugin_);
    fs::remove_all(local);
    WriteFile(local, "old beside the program");
    WriteFile(copy, "old in the plug-in");
    fs::remove(store);
    // Must come before the spoiling, while the store can still be written. It gives the file known
    // contents, so an unwanted change shows up in the comparison below.
    ASSERT_TRUE(vw::reg::SetString(Key(), "appid", "before"));
    const std::string storeBefore = ReadFile(store);
    c.spoil();
    // Taken after the spoiling because that may have turned the file into a folder. The text
    // (folder) stands for that state, so the later comparison also notices if the folder was
    // replaced by a file.
    const std::string localBefore = fs::is_regular_file(local) ? ReadFile(local) : "(folder)";
    const std::string copyBefore = fs::is_regular_file(copy) ? ReadFile(copy) : "(folder)";

    Run r = Setvola(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& said : c.said) EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    // Reads the original store by its path, even in rows where the program was pointed at the
    // blocked one.
    EXPECT_EQ(ReadFile(store), storeBefore);
    EXPECT_EQ(fs::is_regular_file(local) ? ReadFile(local) : "(folder)", localBefore);
    EXPECT_EQ(fs::is_regular_file(copy) ? ReadFile(copy) : "(folder)", copyBefore);
    // The program's folder also holds setvola itself, so that name is allowed; anything else would
    // be a temporary file left behind.
    for (const std::string& folder : {base_ + "/prog", plugin_})
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_TRUE(e.path().filename() == "duz.ini" || e.path().filename() == "setvola") << e.path();
  }
  // With the spoilers gone, the same run writes every target.
  setenv("VEMO_REGISTRY", store.c_str(), 1);
  // The last row left a folder at this path, so it is cleared first. The run that follows shows
  // that the refusals came from the spoiled targets and not from the setup.
  fs::remove_all(local);
  fs::remove_all(copy);
  Run r = Setvola(cfg);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vw::reg::GetString(Key(), "appid"), "app-4711");
  EXPECT_EQ(ReadFile(local), kDuz);
  EXPECT_EQ(ReadFile(copy), kDuz);
}

// duz.ini is an output like any other: a new file gets 0666 less the user's umask, a file
// that is replaced keeps its own mode, beside the program and in the plug-in's folder alike.
TEST_F(SetvolaProgram, DuzIniFollowsTheUmaskOrKeepsItsMode) {
  WriteFile(base_ + "/cfg/setup.ini", kSetup);
  struct Case {
    // Kept as text because it is pasted into the shell command.
    const char* umask;
    int existing;  // the mode of a duz.ini already there, or -1
    unsigned expected;
  };
  // New files follow 0666 less the umask: 077 leaves 0600 and 002 leaves 0664. The last two rows
  // have a file already: 0640 survives umask 077, and 0600 is not widened although umask 000 would
  // allow 0666.
  const Case cases[] = {
      {"077", -1, 0600},
      {"022", -1, 0644},
      {"002", -1, 0664},
      {"077", 0640, 0640},
      {"000", 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("umask ") + c.umask + " existing " + std::to_string(c.existing));
    fs::remove_all(plugin_);
    fs::create_directories(plugin_);
    fs::remove(base_ + "/prog/duz.ini");
    for (const std::string& path : {base_ + "/prog/duz.ini", plugin_ + "/duz.ini"}) {
      if (c.existing < 0) continue;
      WriteFile(path, "old");
      // Set explicitly, since the mode WriteFile leaves depends on the umask the tests were
      // started with.
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    // The umask is changed inside the shell, so it reaches the program but not this test process
    // or the rows that follow.
    const std::string cmd = "umask " + std::string(c.umask) + "; '" + base_ + "/prog/setvola' '" + base_ +
                            "/cfg' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const std::string& path : {base_ + "/prog/duz.ini", plugin_ + "/duz.ini"}) {
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
      // The mask drops the file type bits from st_mode and keeps the permission bits along with
      // setuid, setgid and sticky, so an unexpected special bit would fail too.
      EXPECT_EQ(st.st_mode & 07777, c.expected) << path;
      EXPECT_EQ(ReadFile(path), kDuz) << path;
    }
  }
}

}  // namespace
