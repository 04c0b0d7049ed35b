// The methods around sealing that touch no document: staged copies in a page's folder, the
// user's file chosen through the host's chooser, the user's certificate and the choice of
// certificate, the logout, and the error record through which a page learns why it failed.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "method_env.h"

namespace {

namespace fs = std::filesystem;

// The fixture adds paths under the test's work folder `dir`. Its checks compare the whole set of
// names in a folder, so a leftover copy or a file deleted by mistake fails a test just as a
// missing one does.
struct LocalMethods : mt::MethodTest {
  std::string Folder(const std::string& name) {
    const std::string d = dir + "/" + name;
    fs::create_directories(d);
    return d;
  }
  // Returns a set, so the order in which the directory lists its entries doesn't matter. The
  // folder must exist, or the iterator throws.
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  // Uses one fixed path, so a second call in the same test would replace the first source.
  std::string Source(const std::string& text = "%PDF-1.4 user's file\n") {
    const std::string p = dir + "/source.pdf";
    testdev::write_text(p, text);
    return p;
  }
};

// Four hex digits at most, upper case only: "vmoA1.tmp" and "vmo1234.tmp" fit, "VMOnotes.txt" and
// "other.tmp" don't. `regex_match` needs the whole name to fit, so a returned full path would fail
// too.
const std::regex kStagedName(R"(vmo[0-9A-F]{1,4}\.tmp)");

TEST_F(LocalMethods, TempCopyStagesOneCopyAndRemovesOnlyItsOwnEarlierCopies) {
  CTessarinCtrl ctrl;
  const std::string src = Source();
  const std::string folder = Folder("stage");
  // Two near misses for the clean-up: one has only the ending of a staged copy, the other only its
  // three letters, in upper case. Both must survive each call below.
  testdev::write_text(folder + "/other.tmp", "x");
  testdev::write_text(folder + "/VMOnotes.txt", "x");

  const std::string first = Text(Call(ctrl, "FileTempCopy", {mt::B64(src), mt::B64(folder + "/")}));
  ASSERT_TRUE(std::regex_match(first, kStagedName)) << first;
  EXPECT_EQ(testdev::read_file(folder + "/" + first), testdev::read_file(src));
  const std::string second = Text(Call(ctrl, "FileTempCopy", {mt::B64(src), mt::B64(folder + "/")}));
  ASSERT_TRUE(std::regex_match(second, kStagedName)) << second;
  // The second call removed the first copy before this check. The test doesn't ask that the two
  // names differ, because a name freed by the clean-up could be used again.
  EXPECT_EQ(Names(folder), (std::set<std::string>{"other.tmp", "VMOnotes.txt", second}));

  // Without a final "/" the name function still puts the copy in the folder, while the
  // clean-up pattern names files beside it: the earlier copy stays.
  const std::string third = Text(Call(ctrl, "FileTempCopy", {mt::B64(src), mt::B64(folder)}));
  ASSERT_TRUE(std::regex_match(third, kStagedName)) << third;
  EXPECT_EQ(Names(folder), (std::set<std::string>{"other.tmp", "VMOnotes.txt", second, third}));
  EXPECT_EQ(FileGetLastErrOf(ctrl), 0);
}

TEST_F(LocalMethods, TempCopyFailuresKeepTheirCodesAndLeaveNothingBehind) {
  const std::string src = Source();
  const std::string folder = Folder("stage");
  const std::string fifo = dir + "/pipe.pdf";
  // A plain open for reading would wait on a pipe that has no writer, so the pipe case also checks
  // that the call comes back at all.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // "A" stands for text that can't be decoded, since Base64 comes in groups of four characters.
  // Each row spoils just one of the two arguments, so the expected code can be traced to that
  // argument.
  struct Case {
    const char* what;
    std::string src, out;
    int code;
    bool record;
  } cases[] = {
      {"no source", "", mt::B64(folder + "/"), -1023, true},
      {"no folder", mt::B64(src), "", -1016, true},
      {"missing source", mt::B64(dir + "/gone.pdf"), mt::B64(folder + "/"), -1010, true},
      {"folder does not exist", mt::B64(src), mt::B64(dir + "/nowhere/"), -1010, true},
      {"source is a folder", mt::B64(folder), mt::B64(folder + "/"), -1010, true},
      {"source is a pipe", mt::B64(fifo), mt::B64(folder + "/"), -1010, true},
      {"source not Base64", "A", mt::B64(folder + "/"), -1017, true},
      {"folder not Base64", mt::B64(src), "A", -1017, true},
  };
  // A folder text that is no Base64 must not turn into the current folder's clean-up.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The name fits the staged pattern and lies in what is now the current folder. A clean-up run
  // with an empty folder prefix would therefore delete it, which the checks after the loop and at
  // the end would notice.
  testdev::write_text(dir + "/vmoA1.tmp", "someone's copy");
  for (const Case& c : cases) {
    // A new control for each row, so a code left by the row before can't pass for this one's.
    CTessarinCtrl ctrl;
    const std::string before = Log();
    EXPECT_EQ(Text(Call(ctrl, "FileTempCopy", {c.src, c.out})), "") << c.what;
    EXPECT_EQ(FileGetLastErrOf(ctrl), c.code) << c.what;
    // Only what this call wrote: the log grows during the test, so its earlier length marks where
    // the new part starts.
    const std::string added = Log().substr(before.size());
    // The expected words follow from the code: -1010 is a failed copy and -1017 a failed decoding.
    // The two codes for an empty argument, -1023 and -1016, share the last text.
    const char* record = c.code == -1010   ? "CopyFile failed, path is : "
                         : c.code == -1017 ? "is not base64"
                                           : "filePathBase64 is empty";
    EXPECT_NE(added.find(record), std::string::npos) << c.what << "\n" << added;
    // In the "source is a folder" row this same folder is the source, so it must also come through
    // empty.
    EXPECT_TRUE(Names(folder).empty()) << c.what;
  }
  EXPECT_TRUE(fs::exists(dir + "/vmoA1.tmp"));
  CTessarinCtrl ctrl;
  vqt::ScriptedAnswerer answers;
  EXPECT_EQ(Text(Call(ctrl, "FileLocalOper", {1, std::string("A")})), "");
  EXPECT_EQ(FileGetLastErrOf(ctrl), -1017);
  EXPECT_TRUE(answers.choosers.empty()) << "no dialog for a refused text";
  EXPECT_TRUE(fs::exists(dir + "/vmoA1.tmp"));
}

TEST_F(LocalMethods, LocalOperOpenStagesTheChosenFileThroughTheHostsChooser) {
  vqt::ScriptedAnswerer answers;
  const std::string chosen = Source("%PDF-1.7 chosen in the dialog\n");
  const std::string folder = Folder("stage");
  testdev::write_text(folder + "/keep.tmp", "k");
  testdev::write_text(folder + "/vmo1234.tmp", "old copy");
  CTessarinCtrl ctrl;

  // operType 1 cleans up first, even when the user then cancels.
  EXPECT_EQ(Text(Call(ctrl, "FileLocalOper", {1, mt::B64(folder + "/")})), "");
  // No answer has been queued yet, and the answerer treats that as a cancel, hence -1011.
  EXPECT_EQ(FileGetLastErrOf(ctrl), -1011);
  EXPECT_EQ(Names(folder), (std::set<std::string>{"keep.tmp"}));
  ASSERT_EQ(answers.choosers.size(), 1u);
  EXPECT_EQ(answers.choosers[0].kind, vw::FileChooserRequest::Open);
  EXPECT_EQ(answers.choosers[0].filter, "文件 (*.pdf)|*.pdf||");
  EXPECT_EQ(answers.choosers[0].defaultExt, "pdf");
  EXPECT_EQ(answers.choosers[0].fileName, "");

  // Each queued path answers one chooser, so every call that should succeed needs its own push
  // beforehand.
  answers.chooserAnswers.push_back(chosen);
  const std::string staged = Text(Call(ctrl, "FileLocalOper", {1, mt::B64(folder + "/")}));
  ASSERT_TRUE(std::regex_match(staged, kStagedName)) << staged;
  // Compared with the chosen file, not just checked for existence: the page gets only a name, and
  // the bytes behind it must be the user's.
  EXPECT_EQ(testdev::read_file(folder + "/" + staged), testdev::read_file(chosen));

  // operType 2 stages as well, without the clean-up.
  answers.chooserAnswers.push_back(chosen);
  const std::string again = Text(Call(ctrl, "FileLocalOper", {2, mt::B64(folder + "/")}));
  ASSERT_TRUE(std::regex_match(again, kStagedName)) << again;
  // The copy from the call before is still there, whereas operType 1 above removed "vmo1234.tmp".
  EXPECT_EQ(Names(folder), (std::set<std::string>{"keep.tmp", staged, again}));

  // A folder that does not exist: the copy fails.
  answers.chooserAnswers.push_back(chosen);
  EXPECT_EQ(Text(Call(ctrl, "FileLocalOper", {2, mt::B64(dir + "/nowhere/")})), "");
  // A path was queued for this call, so -1010 comes from the copy and can't be mistaken for the
  // -1011 of a cancel.
  EXPECT_EQ(FileGetLastErrOf(ctrl), -1010);
  EXPECT_EQ(Text(Call(ctrl, "FileLocalOper", {1, ""})), "");
  // With no answer left in the queue, an opened chooser would have ended in -1011. The -1023 shows
  // that the empty folder text is refused first.
  EXPECT_EQ(FileGetLastErrOf(ctrl), -1023);
}

TEST_F(LocalMethods, LocalOperSaveCopiesThePagesFileToTheChosenPlace) {
  vqt::ScriptedAnswerer answers;
  const std::string src = Source("%PDF-1.7 the page's file\n");
  // A read-only source must still be readable for the copy, and its mode is checked again
  // afterwards.
  ASSERT_EQ(chmod(src.c_str(), 0444), 0);
  const std::string target = dir + "/chosen.pdf";
  testdev::write_text(target, "an older file that is overwritten without a question");
  CTessarinCtrl ctrl;

  answers.chooserAnswers.push_back(target);
  EXPECT_EQ(Text(Call(ctrl, "FileLocalOper", {0, mt::B64(src)})), src) << "the page's path, not the chosen one";
  ASSERT_EQ(answers.choosers.size(), 1u);
  EXPECT_EQ(answers.choosers[0].kind, vw::FileChooserRequest::Save);
  EXPECT_EQ(testdev::read_file(target), testdev::read_file(src));
  struct stat st {};
  ASSERT_EQ(stat(src.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "the source keeps its read-only mode";
  // The work folder holds nothing else in this test, so the exact set would also reveal a
  // temporary file written beside the target.
  EXPECT_EQ(Names(dir), (std::set<std::string>{"source.pdf", "chosen.pdf"})) << "no temporary file left";

  // A read-only target and a missing source fail and leave the target whole.
  const std::string locked = dir + "/locked.pdf";
  testdev::write_text(locked, "locked");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  // Root may write to a file whatever its mode bits say, so the refusal can only be seen as
  // another user.
  if (geteuid() != 0) {
    answers.chooserAnswers.push_back(locked);
    EXPECT_EQ(Text(Call(ctrl, "FileLocalOper", {0, mt::B64(src)})), "");
    EXPECT_EQ(FileGetLastErrOf(ctrl), -1010);
    EXPECT_EQ(testdev::text(testdev::read_file(locked)), "locked");
  }
  answers.chooserAnswers.push_back(target);
  // The target already holds the page's file from the first save. The snapshot shows that a
  // missing source doesn't truncate it.
  const auto kept = testdev::read_file(target);
  EXPECT_EQ(Text(Call(ctrl, "FileLocalOper", {0, mt::B64(dir + "/gone.pdf")})), "");
  EXPECT_EQ(FileGetLastErrOf(ctrl), -1010);
  EXPECT_EQ(testdev::read_file(target), kept);
  // Cancelled.
  EXPECT_EQ(Text(Call(ctrl, "FileLocalOper", {0, mt::B64(src)})), "");
  // This cancel depends on an empty queue. The missing-source call must therefore have used up its
  // queued target, or this call would have saved there and returned the path.
  EXPECT_EQ(FileGetLastErrOf(ctrl), -1011);
}

TEST_F(LocalMethods, ErrorTextsOfAnyCode) {
  CTessarinCtrl ctrl;
  const std::string before = Log();
  const std::pair<int, const char*> cases[] = {
      {-1013, "下载在线文档失败"}, {0, "成功"}, {123456, "其他错误"}, {-3010, "提取证书信息错误"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(Text(Call(ctrl, "FileGetErrInfo", {code})), text) << code;
  // Asking for the text of a code doesn't make it the control's last error: after four lookups it
  // is still 0.
  EXPECT_EQ(FileGetLastErrOf(ctrl), 0);
  // The error record's readers open no trace scope: a page may poll them.
  EXPECT_EQ(Log().substr(before.size()).find("[CTessarinCtrl::File"), std::string::npos) << Log().substr(before.size());
}

TEST_F(LocalMethods, UserCertIsTheChosenCertificateAndTheChoiceIsClearedAfterwards) {
  vqt::ScriptedAnswerer answers;
  CTessarinCtrl ctrl;
  EXPECT_EQ(Long(Call(ctrl, "Pdf_SetUserCertId", {std::string("no-such-cert")})), CRY_ERR_NOT_FOUND)
      << "the library's answer, not 0";
  ASSERT_EQ(Long(Call(ctrl, "Pdf_SetUserCertId", {std::string("sm2-signer")})), 0);
  // Set by hand, so that the check after the successful call can tell "left alone" from "reset to
  // 0".
  ctrl.m_lastErr.code = -1011;

  const std::string cert = Text(Call(ctrl, "GetUserCert"));
  // The expected value is worked out by openssl from the device's own certificate file, apart from
  // the control. `-w0` keeps the Base64 on one line, as a wrapped text would never compare equal.
  const std::string expected =
      ctl::Run("openssl x509 -in '" + device + "/certs/sm2-signer/cert.pem' -outform DER | base64 -w0");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(cert, expected);
  EXPECT_EQ(FileGetLastErrOf(ctrl), -1011) << "a success clears nothing";

  // The choice is gone: the library asks again, and the answerer cancels.
  EXPECT_EQ(Text(Call(ctrl, "GetUserCert")), "");
  EXPECT_EQ(FileGetLastErrOf(ctrl), CRY_CHOICE_CANCELLED);
}

TEST_F(LocalMethods, UserCertFailureKeepsTheLibrarysCode) {
  CTessarinCtrl ctrl;
  // The variable takes a library call's name and the code that call is to return. TearDown removes
  // it, so it can't reach the next test.
  setenv("VEMO_CRYPTANE_FAULTS", "GetCertBase64Data=-2031", 1);
  const std::string before = Log();
  EXPECT_EQ(Text(Call(ctrl, "GetUserCert")), "");
  EXPECT_EQ(FileGetLastErrOf(ctrl), -2031);
  EXPECT_NE(Log().substr(before.size()).find("WIN_GetUserCert error -2031"), std::string::npos);
}

TEST_F(LocalMethods, LogoutEndsTheDeviceLogin) {
  CTessarinCtrl ctrl;
  const unsigned char data[] = "to sign";
  unsigned char sig[1024];
  int n = sizeof sig;
  // 7 is the length of "to sign" without its closing zero. This first signature proves the login
  // works, so the later failure can be put down to the logout.
  ASSERT_EQ(P1SignData(data, 7, sig, &n), 0);
  EXPECT_EQ(Long(Call(ctrl, "Pdf_Logout")), 0);
  // `n` carries the buffer's size in and may come back as the signature's length, so it is set
  // again before the second call.
  n = sizeof sig;
  EXPECT_NE(P1SignData(data, 7, sig, &n), 0) << "no PIN prompt: signing needs a new login";
  setenv("VEMO_CRYPTANE_FAULTS", "Logout=4609", 1);
  EXPECT_EQ(Long(Call(ctrl, "Pdf_Logout")), 4609);
}

TEST_F(LocalMethods, AppDataIsReadAsARecordAndHandedToTheLibrary) {
  CTessarinCtrl ctrl;
  struct Case {
    const char* json;
    int result;
    const char* record;  // a line the call writes
  } cases[] = {
      {"", -1000, "jsonData is empty"},
      {"not json", -1015, "parse doc permition failed"},
      {"{}", -1015, "parse doc permition failed"},
      {"[\"appid\"]", -1015, "parse doc permition failed"},
      {"{\"appid\":\"app-7\"}", 0, "\"appid\" : \"app-7\""},
      {"{\"other\":1}", 0, "\"appid\" : \"\""},
      {"{\"appid\":5}", 0, "\"appid\" : \"\""},
  };
  // A valid object without "appid", or with a number there, succeeds and hands on an empty text.
  // An empty object and an array are refused like text that is no JSON. The input line is expected
  // in every row, the empty one included.
  for (const Case& c : cases) {
    const std::string before = Log();
    EXPECT_EQ(Long(Call(ctrl, "Pdf_SetAppData", {std::string(c.json)})), c.result) << c.json;
    const std::string added = Log().substr(before.size());
    EXPECT_NE(added.find(std::string("input json data is ") + c.json), std::string::npos) << added;
    EXPECT_NE(added.find(c.record), std::string::npos) << c.json << "\n" << added;
  }
  setenv("VEMO_CRYPTANE_FAULTS", "SetAppId=4601", 1);
  EXPECT_EQ(Long(Call(ctrl, "Pdf_SetAppData", {std::string("{\"appid\":\"x\"}")})), 4601) << "the library's code";
  EXPECT_EQ(FileGetLastErrOf(ctrl), 0) << "kept nowhere";
}

}  // namespace
