// Local-file functions of the scripting object: hexadecimal files, dialogs, script arrays,
// folder clean-up, copies, the certificate shown to the user, the form post and downloads
// against a local HTTP server.
#include "corvane_env.h"
#include "file_dialogs.h"
#include "local_files.h"
#include "sealapi.h"

#include "Base64.h"
#include "Util/vemo_util.h"

#include <win32/win32.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace {

using corvane::SealApiCore;
using corvane::kS_FALSE;
using corvane::kS_OK;

// Paths and texts are byte strings in these tests, while the object's methods take UTF-16.
std::u16string u(const std::string& s) { return vemo_s2ws(s); }
// Built from the iterators, so zero bytes are kept and a failed comparison prints readable text.
std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Plays the script array that GetLocalFileArray fills. The method looks for the array's push once
// for each block it reads and then pushes each byte as one number; the counters and values here
// record both.
class Recorder : public corvane::PushTarget {
 public:
  // Set to false for an object that has no push method.
  bool has_push = true;
  int lookups = 0;
  std::vector<int32_t> values;
  bool find_push() override {
    ++lookups;
    return has_push;
  }
  // The number of values the array takes before it refuses the rest; negative: no end.
  int takes = -1;
  bool push(int32_t v) override {
    // With takes at 1, the first value is stored and brings it to 0, and the second is refused.
    // The default of -1 matches neither condition and accepts everything.
    if (takes == 0) return false;
    if (takes > 0) --takes;
    values.push_back(v);
    return true;
  }
};

// Opening files and choosing them go through hooks here, so no desktop is needed: opened records
// what would have been shown, and chosen is what the dialog returns. There is no login, so a test
// that seals must log in itself.
class SealApiLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = cenv::make_temp_dir();
    cenv::use_private_environment(dir);
    api = std::make_unique<SealApiCore>();
    corvane::SetShellOpenHook([this](const std::string& p, const std::string& folder) {
      opened.emplace_back(p, folder);
      return true;
    });
    vw::SetFileChooserHook([this](const vw::FileChooserRequest& c) -> std::optional<std::string> {
      choices.push_back(c.title);
      kinds.push_back(c.kind);
      // Read when the dialog is opened, so a test sets chosen before each call. An empty optional
      // means that the user cancelled.
      return chosen;
    });
  }
  void TearDown() override {
    // Both hooks capture this fixture and are cleared before its members go.
    corvane::SetShellOpenHook(nullptr);
    vw::SetFileChooserHook(nullptr);
    api.reset();
    if (!getenv("VEMO_KEEP_TEST_DIR")) cenv::remove_tree(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  std::string dir;
  std::unique_ptr<SealApiCore> api;
  std::vector<std::pair<std::string, std::string>> opened;
  std::vector<std::string> choices;
  std::vector<vw::FileChooserRequest::Kind> kinds;
  std::optional<std::string> chosen;
};

TEST(HexText, DecodesAsScriptsWriteIt) {
  // Each byte needs two digits, so "414" is too short for 2 bytes and gives no value at all, not a
  // partial one. Size 0 is valid and gives an empty result. In " 1" the space is 0x20, whose low
  // four bits are 0, so the byte is 0x01.
  struct Case {
    std::string text;
    uint32_t size;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", 0, std::string()},
      {"00ff7F", 3, std::string("\x00\xff\x7f", 3)},
      {"aBcD", 2, std::string("\xab\xcd", 2)},
      {"4142", 1, std::string("A")},    // digits beyond 2 * size are not read
      {"414", 2, std::nullopt},         // too short: never read past the text
      {"41", 2, std::nullopt},
      {" 1", 1, std::string("\x01", 1)},  // below '0': its low four bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = corvane::DecodeHexText(c.text, c.size);
    // Must hold before the dereference below: a value where none was expected, or the reverse,
    // ends the test here.
    ASSERT_EQ(got.has_value(), c.bytes.has_value());
    if (got) {
      EXPECT_EQ(text_of(*got), *c.bytes);
    }
  }
}

TEST_F(SealApiLocal, CreateLocalFileNamesAndRefusals) {
  // The extension is added unless the name contains ".pdf" in lower case anywhere: report.PDF
  // becomes report.PDF.pdf, while report.pdf.bak stays. The code is 2 for a cancelled dialog and 1
  // for too little text or a missing folder, which this method does not create.
  struct Case {
    std::optional<std::string> chosen;
    std::string hex;
    uint32_t size;
    int32_t hr, code;
    std::string written;  // empty: nothing written
  } cases[] = {
      {path("report.PDF"), "2550", 2, kS_OK, 0, path("report.PDF.pdf")},
      {path("report.pdf.bak"), "2550", 2, kS_OK, 0, path("report.pdf.bak")},
      {path("plain"), "2550", 2, kS_OK, 0, path("plain.pdf")},
      {std::nullopt, "2550", 2, kS_FALSE, 2, ""},
      {path("empty"), "", 2, kS_FALSE, 1, ""},
      {path("short"), "255", 2, kS_FALSE, 1, ""},
      {path("nofolder/x/y.pdf"), "2550", 2, kS_FALSE, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.value_or("(cancelled)"));
    chosen = c.chosen;
    // Taken anew for each case, because earlier cases leave their files here. Comparing the whole
    // listing also shows temporary files left by a refused call.
    const auto before = cenv::list_dir(dir);
    // None of the expected codes is 77, so a call that does not set its result is noticed.
    int32_t rc = 77;
    EXPECT_EQ(api->CreateLocalFile(u(c.hex), c.size, &rc), c.hr);
    EXPECT_EQ(rc, c.code);
    if (c.written.empty()) {
      EXPECT_EQ(cenv::list_dir(dir), before);
    } else {
      // 0x25 and 0x50 are the characters "%P".
      EXPECT_EQ(text_of(cenv::read_file(c.written)), "%P");
    }
  }
  EXPECT_EQ(choices.front(), "保存");
  EXPECT_EQ(kinds.front(), vw::FileChooserRequest::Save);
}

TEST_F(SealApiLocal, CreateFileCopyMakesFoldersAndSetsFileName) {
  const std::string target = path("a/b/c/copy.bin");
  int32_t rc = 77;
  // None of the folders a, b and c exists yet; unlike CreateLocalFile, this method creates them.
  EXPECT_EQ(api->CreateFileCopy(u(target), u"48656c6c6f", 5, &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(text_of(cenv::read_file(target)), "Hello");
  EXPECT_EQ(vemo_ws2s(api->FileName()), target);

  // Short text: refused, the existing file stays and FileName too.
  EXPECT_EQ(api->CreateFileCopy(u(target), u"4865", 5, &rc), kS_FALSE);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(text_of(cenv::read_file(target)), "Hello");
  // Size 0 is refused here, although DecodeHexText accepts an empty text of size 0.
  EXPECT_EQ(api->CreateFileCopy(u(path("other")), u"", 0, &rc), kS_FALSE);
  EXPECT_EQ(rc, -1);
  EXPECT_FALSE(cenv::exists(path("other")));

  EXPECT_EQ(api->DeleteFileCopy(u(target), &rc), kS_OK);
  EXPECT_FALSE(cenv::exists(target));
  // The file is already gone, and deleting it a second time is an error with code -1, not a silent
  // success.
  EXPECT_EQ(api->DeleteFileCopy(u(target), &rc), kS_FALSE);
  EXPECT_EQ(rc, -1);
}

// Files the object writes for the page: a new one gets 0666 less the umask (a copy: its
// source's mode less the umask), a replaced one keeps its mode; never the 0600 of the
// temporary file it was written through.
TEST_F(SealApiLocal, WrittenFilesTakeTheUsualModes) {
  const mode_t saved = ::umask(022);
  // Gives 0 for a file that does not exist, which matches none of the expected modes.
  auto mode = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  // In the fourth case the existing file keeps its 0640, while the copy gets the source's 0664
  // without 022, which is 0644. In the last one the existing 0664 stays although the umask is 077,
  // and the copy gets 0600.
  struct Case {
    mode_t umask;
    int existing;  // -1: a new file
    mode_t source;
    mode_t want_written, want_copied;
  } cases[] = {{022, -1, 0644, 0644, 0644}, {077, -1, 0644, 0600, 0600}, {022, -1, 0600, 0644, 0600},
               {022, 0640, 0664, 0640, 0644}, {077, 0664, 0644, 0664, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.existing) + " " + std::to_string(c.source));
    // The copy has a folder of its own because PdfFileAccess deletes other PDFs in the target
    // folder.
    const std::string written = path("written.bin"), copied = path("copies/copied.pdf"), source = path("source.pdf");
    cenv::run("rm -rf '" + path("copies") + "'; mkdir '" + path("copies") + "'; rm -f '" + written + "'");
    cenv::write_file(source, "src");
    ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
    if (c.existing >= 0) {
      for (const std::string& p : {written, copied}) {
        cenv::write_file(p, "old");
        ASSERT_EQ(::chmod(p.c_str(), static_cast<mode_t>(c.existing)), 0);
      }
    }
    ::umask(c.umask);
    int32_t rc = 77;
    EXPECT_EQ(api->CreateFileCopy(u(written), u"48656c6c6f", 5, &rc), kS_OK);
    // The copy method empties the target folder of PDFs first: an existing target goes.
    EXPECT_EQ(api->PdfFileAccess(u(source), u(copied), &rc), kS_OK);
    ::umask(022);
    EXPECT_EQ(mode(written), c.want_written);
    EXPECT_EQ(mode(copied), c.want_copied);
  }
  ::umask(saved);
}

TEST_F(SealApiLocal, OpenLocalFileSetsFileNameOrFails) {
  int32_t rc = 77;
  // No file has been chosen yet, so this is the cancelled dialog.
  EXPECT_EQ(api->OpenLocalFile(&rc), kS_FALSE);
  EXPECT_EQ(rc, -1);
  chosen = path("文档.pdf");
  EXPECT_EQ(api->OpenLocalFile(&rc), kS_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(api->FileName(), u(path("文档.pdf")));
  EXPECT_EQ(choices.back(), "打开文档");
  EXPECT_EQ(kinds.back(), vw::FileChooserRequest::Open);
}

// Empty, one-block, and multi-block files (4096 is the block size) read the same through
// both array methods and the length method.
TEST_F(SealApiLocal, ArrayMethodsDeliverEveryByte) {
  // The sizes sit around the block edge: nothing, a single byte, exactly one block, one byte more,
  // and a third block that is only partly filled.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{4097}, size_t{10000}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats, including zero
    // and those above 127.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
    const std::string file = path("data-" + std::to_string(size));
    cenv::write_file(file, bytes);

    Recorder array;
    int32_t rc = 77;
    EXPECT_EQ(api->GetLocalFileArray(u(file), 0, &array, &rc), kS_OK);
    EXPECT_EQ(rc, static_cast<int32_t>(size));
    ASSERT_EQ(array.values.size(), size);
    // A byte of 0xff must arrive as 255, not as -1.
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(array.values[i], static_cast<unsigned char>(bytes[i])) << i;
    // One lookup for each block, rounded up: 0 bytes need none, 4096 need one, 4097 need two and
    // 10000 need three.
    EXPECT_EQ(array.lookups, static_cast<int>((size + 4095) / 4096));

    // The old content must be replaced, not added to, even when the file is empty.
    std::vector<uint8_t> got{9};
    EXPECT_EQ(api->GetFileArray(u(file), &got), kS_OK);
    EXPECT_EQ(text_of(got), bytes);
    int32_t length = -1;
    EXPECT_EQ(api->GetFileLen(u(file), &length), kS_OK);
    EXPECT_EQ(length, static_cast<int32_t>(size));
  }
  int32_t rc = 77, length = 77;
  std::vector<uint8_t> untouched{1, 2};
  // The failure contracts differ: the byte vector is left as it was, while the length below is set
  // to 0.
  EXPECT_EQ(api->GetFileArray(u(path("missing")), &untouched), kS_FALSE);
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(api->GetFileLen(u(path("missing")), &length), kS_FALSE);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(api->GetLocalFileArray(u(path("missing")), 0, nullptr, &rc), kS_FALSE);
  EXPECT_EQ(rc, 0);
}

// Bytes that reach no array are not reported as delivered.
TEST_F(SealApiLocal, ArrayWithoutPushGetsNothingAndReportsNothing) {
  cenv::write_file(path("five"), "12345");
  int32_t rc = 77;
  EXPECT_EQ(api->GetLocalFileArray(u(path("five")), 0, nullptr, &rc), kS_FALSE);
  EXPECT_EQ(rc, 0);
  Recorder noPush;
  noPush.has_push = false;
  EXPECT_EQ(api->GetLocalFileArray(u(path("five")), 0, &noPush, &rc), kS_FALSE);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(noPush.values.empty());
  // An array that stops taking values (its push raised) in the second block: what it refused
  // was not delivered, so neither was the file.
  cenv::write_file(path("long"), std::string(10000, 'x'));
  Recorder refusing;
  // The first block takes 4096 values, so the refusal comes after four bytes of the second. The
  // code must then be 0, not 4100.
  refusing.takes = 4100;
  rc = 77;
  EXPECT_EQ(api->GetLocalFileArray(u(path("long")), 0, &refusing, &rc), kS_FALSE);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(refusing.values.size(), 4100u);
  EXPECT_EQ(refusing.lookups, 2);
  // An empty file needs no array.
  cenv::write_file(path("empty"), "");
  // With no bytes to deliver there is no block and no lookup, so the missing array does not
  // matter.
  EXPECT_EQ(api->GetLocalFileArray(u(path("empty")), 0, nullptr, &rc), kS_OK);
  EXPECT_EQ(rc, 0);
}

// A folder is no file: refused as a file that cannot be opened, whatever Linux's fopen allows.
TEST_F(SealApiLocal, FileMethodsRefuseAFolder) {
  const std::string folder = path("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  int32_t length = 77;
  EXPECT_EQ(api->GetFileLen(u(folder), &length), kS_FALSE);
  EXPECT_EQ(length, 0);
  std::vector<uint8_t> untouched{1, 2};
  EXPECT_EQ(api->GetFileArray(u(folder), &untouched), kS_FALSE);
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2}));
  for (int32_t mode : {0, 1}) {
    Recorder array;
    int32_t rc = 77;
    EXPECT_EQ(api->GetLocalFileArray(u(folder), mode, &array, &rc), kS_FALSE) << mode;
    EXPECT_EQ(rc, 0);
    // The refusal comes before the array's push is looked up.
    EXPECT_EQ(array.lookups, 0);
  }
}

TEST_F(SealApiLocal, TextModeKeepsCharactersAcrossBlocks) {
  // "章" is 3 bytes: 4095 ASCII bytes put its first byte at the end of the first block.
  const std::string text = std::string(4095, 'a') + "章印" + std::string(10, 'b');
  cenv::write_file(path("long.txt"), text);
  cenv::write_file(path("short.txt"), "章印");
  int32_t rc = 77;
  EXPECT_EQ(api->GetLocalFileArray(u(path("long.txt")), 1, nullptr, &rc), kS_OK);
  // The code counts bytes, not characters: 4095 + 6 + 10 = 4111. In this mode the text goes to
  // FileBuffer, so no array is passed.
  EXPECT_EQ(rc, static_cast<int32_t>(text.size()));
  EXPECT_EQ(api->FileBuffer(), u(text));
  EXPECT_EQ(api->GetLocalFileArray(u(path("short.txt")), 1, nullptr, &rc), kS_OK);
  // The second call replaces the longer text of the first instead of adding to it.
  EXPECT_EQ(api->FileBuffer(), u"章印");
}

TEST_F(SealApiLocal, PathsAreNeverCut) {
  // A path one byte past the limit must not reach a shorter file of the same prefix.
  std::string longPath = dir + "/";
  while (longPath.size() < PATH_MAX) longPath += "x";
  int32_t rc = 77, length = 77;
  // PATH_MAX counts the terminating zero, so a path of PATH_MAX characters is one too long.
  EXPECT_EQ(api->GetFileLen(u(longPath), &length), kS_FALSE);
  EXPECT_EQ(api->CreateFileCopy(u(longPath), u"41", 1, &rc), kS_FALSE);
  EXPECT_EQ(rc, -1);

  // The current directory comes whole, however long.
  std::string deep = dir;
  // The twelve levels add 314 characters, more than the 260 of the Win32 MAX_PATH.
  for (int i = 0; i < 12; ++i) deep += "/folder-with-a-long-name-" + std::to_string(i);
  ASSERT_EQ(cenv::run("mkdir -p '" + deep + "'"), 0);
  char saved[PATH_MAX];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  std::u16string cwd;
  EXPECT_EQ(api->GetCurrentDir(&cwd), kS_OK);
  // The working directory belongs to the whole process, so it is put back before the result is
  // compared.
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(vemo_ws2s(cwd), deep);
}

TEST_F(SealApiLocal, DeleteAllTempFileMatchesThePatternOnly) {
  const std::string d = path("temp/");
  ASSERT_EQ(cenv::run("mkdir -p '" + d + "' && cd '" + d + "' && touch a.pdf B.PDF keep.txt x.pdf.txt"), 0);
  int32_t rc = 77;
  // The pattern ignores case, so B.PDF goes too, and it must match the whole name, so x.pdf.txt
  // stays.
  EXPECT_EQ(api->DeleteAllTempFile(u(d), u"*.pdf", &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(cenv::list_dir(d), (std::vector<std::string>{"keep.txt", "x.pdf.txt"}));
  // Finding no match is a success.
  EXPECT_EQ(api->DeleteAllTempFile(u(d), u"*.none", &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  // A match that cannot be deleted ends the method.
  ASSERT_EQ(cenv::run("mkdir '" + d + "sub.pdf'"), 0);
  EXPECT_EQ(api->DeleteAllTempFile(u(d), u"*.pdf", &rc), kS_FALSE);
  EXPECT_EQ(rc, -1);
}

TEST_F(SealApiLocal, PdfFileAccessNeverDeletesTheSource) {
  const std::string t = path("target/");
  ASSERT_EQ(cenv::run("mkdir -p '" + t + "' && cd '" + t + "' && echo old > old.pdf && echo src > source.pdf && "
                      "echo keep > keep.txt"),
            0);
  int32_t rc = 77;
  // The source has to be checked before the target folder is cleared, or old.pdf would be lost
  // without a new file in its place.
  EXPECT_EQ(api->PdfFileAccess(u(path("missing.pdf")), u(t + "new.pdf"), &rc), kS_FALSE);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(cenv::list_dir(t), (std::vector<std::string>{"keep.txt", "old.pdf", "source.pdf"}));

  // The source lies in the folder that gets cleared. old.pdf goes, source.pdf has to survive until
  // it is copied, and the code for success is 1 here, not 0.
  EXPECT_EQ(api->PdfFileAccess(u(t + "source.pdf"), u(t + "new.pdf"), &rc), kS_OK);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(cenv::list_dir(t), (std::vector<std::string>{"keep.txt", "new.pdf", "source.pdf"}));
  EXPECT_EQ(text_of(cenv::read_file(t + "new.pdf")), "src\n");
}

TEST_F(SealApiLocal, ShowCertWritesTheDerAndOpensIt) {
  cenv::make_pdfs(dir);
  int32_t rc = 77;
  ASSERT_EQ(api->PdfUserLogin(u"user", u(cenv::kPin), &rc), kS_OK);
  ASSERT_EQ(api->FileSealByCoordinate(u(path("plain.pdf")), u(path("sealed.pdf")), 1, 300, 400, 0, &rc), kS_OK);
  EXPECT_EQ(api->FileShowCert_JS(u(path("sealed.pdf")), 1, &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(opened.size(), 1u);
  const std::string cer = opened[0].first;
  EXPECT_EQ(opened[0].second, corvane::AnswerFolder());
  // The certificate is written into the answer folder, and the same folder is handed to the
  // opener.
  EXPECT_EQ(cer.substr(0, opened[0].second.size()), opened[0].second);
  EXPECT_EQ(cer.substr(cer.size() - 4), ".cer");
  const std::vector<uint8_t> der = cenv::device_cert_der("rsa-signer");
  EXPECT_EQ(cenv::read_file(cer), der);
  std::string out;
  EXPECT_EQ(cenv::run("openssl x509 -inform DER -in '" + cer + "' -noout", &out), 0) << out;
  EXPECT_EQ(vemo_ws2s(api->CertInfo()), base64_encode(der.data(), der.size()));

  EXPECT_EQ(api->FileShowCert_JS(u(path("plain.pdf")), 1, &rc), kS_FALSE);
  EXPECT_NE(rc, 0);
  // Still the one entry from the first call: a file without a signature opens nothing.
  EXPECT_EQ(opened.size(), 1u);
}

// The default "open": xdg-open from PATH with the path as its one argument, run in the
// answer folder, without a shell (a name with quotes and $ reaches it unchanged).
TEST_F(SealApiLocal, DefaultShellOpenRunsXdgOpenWithoutAShell) {
  // Removes the fixture's hook, so the real way of opening runs.
  corvane::SetShellOpenHook(nullptr);
  const std::string bin = path("bin"), log = path("xdg.log");
  ASSERT_EQ(cenv::run("mkdir -p '" + bin + "'"), 0);
  // The script writes to a temporary name and then renames it, so the loop below cannot see the
  // log half written.
  cenv::write_file(bin + "/xdg-open",
                   "#!/bin/sh\nprintf '%s|%s' \"$PWD\" \"$1\" > \"$XDG_LOG.tmp\" && mv \"$XDG_LOG.tmp\" \"$XDG_LOG\"\n");
  ASSERT_EQ(cenv::run("chmod +x '" + bin + "/xdg-open'"), 0);
  const std::string oldPath = getenv("PATH");
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  setenv("XDG_LOG", log.c_str(), 1);
  const std::string folder = corvane::AnswerFolder();
  // If a shell read this name, it would run the touch command in the answer folder and leave a
  // file "pwned" there.
  const std::string file = folder + "a \"b\" $(touch pwned).pdf";
  const bool ok = corvane::ShellOpen(file, folder);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_TRUE(ok);
  // The opened program may still be running when ShellOpen returns, so this waits up to 200 times
  // 10 ms, two seconds, for its log.
  for (int i = 0; i < 200 && !cenv::exists(log); ++i) usleep(10000);
  std::string f = folder;
  // $PWD has no slash at the end, while the folder may have one.
  if (f.size() > 1 && f.back() == '/') f.pop_back();
  EXPECT_EQ(text_of(cenv::read_file(log)), f + "|" + file);
  EXPECT_FALSE(cenv::exists(folder + "pwned"));
}

TEST(AnswerNames, FollowTheLocalClock) {
  // The names use local time, so the zone is fixed to make the expected digits hold on any
  // machine.
  setenv("TZ", "UTC", 1);
  tzset();
  // The name is "vemo", then year, month, day, hour, minute and second, then the extension.
  // 1700000000 is 22:13:20 on 14 November 2023 in UTC.
  EXPECT_EQ(corvane::AnswerName(0, ".pdf"), "vemo19700101000000.pdf");
  EXPECT_EQ(corvane::AnswerName(1700000000, ".cer"), "vemo20231114221320.cer");
}

// Adds a local HTTP server and a form file to the local fixture. The base SetUp has to run first,
// because it creates the folder that the server and the form use.
class SealApiNet : public SealApiLocal {
 protected:
  void SetUp() override {
    SealApiLocal::SetUp();
    server = std::make_unique<cenv::HttpServer>(dir);
    // The explicit length keeps the zero byte in the file: 16 bytes of form, the zero, then "tai".
    // What is posted must end before that zero.
    cenv::write_file(path("form.xml"), std::string("<form>章</form>\0tail", 20));
    // SubmitForm has no file parameter; it sends the file named by FileName.
    api->SetFileName(u(path("form.xml")));
  }
  void allow(const std::string& origins) {
    ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Kernel", "SubmitServers", origins));
  }
  std::unique_ptr<cenv::HttpServer> server;
};

TEST_F(SealApiNet, SubmitFormPostsToAllowedServerAndOpensTheAnswer) {
  // The local server is the second entry of the space-separated list, so matching must not stop at
  // the first.
  allow("https://elsewhere.example " + server->origin());
  int32_t rc = 77;
  // The argument is script text, and the address is the part between the double quotes.
  EXPECT_EQ(api->SubmitForm(u("submitForm(\"" + server->origin() + "/submit\")"), &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& r = requests[0];
  EXPECT_NE(r.find("\"method\": \"POST\""), std::string::npos) << r;
  EXPECT_NE(r.find("\"encrypttype\": \"0\""), std::string::npos) << r;
  EXPECT_NE(r.find("\"requestcontent\": \"XML\""), std::string::npos) << r;
  // Just the 16 bytes before the zero are sent, as Base64.
  EXPECT_NE(r.find("\"body\": \"" + base64_encode(std::string("<form>章</form>")) + "\""), std::string::npos) << r;
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(text_of(cenv::read_file(opened[0].first)), "%PDF-1.4\n% answer of the business server\n%%EOF\n");
  EXPECT_EQ(opened[0].second, corvane::AnswerFolder());
  EXPECT_EQ(opened[0].first.substr(opened[0].first.size() - 4), ".pdf");
}

TEST_F(SealApiNet, SubmitFormRefusalsSendNothing) {
  allow(server->origin());
  const std::string good = "\"" + server->origin() + "/submit\"";
  // Code -1 covers the argument: no quoted address, a missing closing quote, or a server or scheme
  // that is not allowed. Code -2 means that the address was accepted but the form file cannot be
  // read or is not set.
  struct Case {
    std::string arg;
    std::string file;
    int32_t hr, code;
  } cases[] = {
      {"", path("form.xml"), kS_FALSE, -1},
      {"\"" + server->origin() + "/submit", path("form.xml"), kS_FALSE, -1},
      {"\"http://127.0.0.2:1/submit\"", path("form.xml"), kS_FALSE, -1},
      {"\"file:///etc/passwd\"", path("form.xml"), kS_FALSE, -1},
      {good, path("missing.xml"), kS_FALSE, -2},
      {good, "", kS_FALSE, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg + " " + c.file);
    api->SetFileName(u(c.file));
    int32_t rc = 77;
    EXPECT_EQ(api->SubmitForm(u(c.arg), &rc), c.hr);
    EXPECT_EQ(rc, c.code);
  }
  // Checked once after the loop, so it holds for all the refused calls together.
  EXPECT_TRUE(server->requests().empty());
  EXPECT_TRUE(opened.empty());
  // An HTTP error of an allowed server is the library's code, S_OK, and nothing opened.
  api->SetFileName(u(path("form.xml")));
  int32_t rc = 77;
  // Unlike the refusals above, this request reaches the server, so the return value is S_OK and
  // the error shows only in the code.
  EXPECT_EQ(api->SubmitForm(u("\"" + server->origin() + "/nowhere\""), &rc), kS_OK);
  EXPECT_NE(rc, 0);
  EXPECT_TRUE(opened.empty());
}

TEST_F(SealApiNet, DownloadsReplaceOnlyOnSuccess) {
  const std::string target = path("got.pdf");
  int32_t rc = 77;
  EXPECT_EQ(api->DownloadPDFByURL(u(server->origin() + "/to-doc"), u(target), &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  const std::vector<uint8_t> doc = cenv::read_file(target);
  // A short error page saved in place of the document would not reach this size.
  ASSERT_GT(doc.size(), 10000u);
  EXPECT_EQ(text_of(doc).substr(0, 8), "%PDF-1.4");

  // Each of these runs against the file saved above. Whether the server has no such page, the
  // scheme is not accepted or nothing can be fetched, the code is 1 and the earlier document stays
  // byte for byte.
  for (const std::string& url : {server->origin() + "/missing", server->origin() + "/to-file",
                                std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/x"),
                                std::string("https://127.0.0.1:1/")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(api->DownloadPDFByURL(u(url), u(target), &rc), kS_FALSE);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(cenv::read_file(target), doc);
  }
  // No stray part files beside the target.
  for (const std::string& n : cenv::list_dir(dir)) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
}

}  // namespace
