/*
 * Checks the vw folder and file helpers against the real file system, inside a scratch folder that
 * environment variables point them to. The private temporary folder comes first, since the unique
 * files and the removal of stale ones build on it: a file name carries the id of the process that
 * made it, and cleaning up later reads that id back. Wherever a folder or file must be closed to
 * others, the tests compare its exact mode bits. Refusals show as an empty path or false.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "temp_env.h"
#include "win32/win32.h"

namespace {

// lstat does not follow links, so a link in place of the folder would report its own mode. The
// mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Members are built in the order written, and tmp and base both need dir, so dir has to stay
// first. The empty runtime variable sends PrivateTempDir to TMPDIR. base is just the expected
// path; nothing is created here.
class PrivateFolder : public ::testing::Test {
 protected:
  ScratchDir dir;
  ScopedEnv runtime{"XDG_RUNTIME_DIR", ""};
  ScopedEnv tmp{"TMPDIR", dir.path()};
  std::string base = dir / ("vemo-" + std::to_string(geteuid()));
};

TEST_F(PrivateFolder, IsCreatedClosedToOthers) {
  std::string p = vw::PrivateTempDir();
  EXPECT_EQ(p, base);
  EXPECT_EQ(ModeOf(p), 0700u);
  std::string sub = vw::PrivateTempDir("vmouserpath");
  EXPECT_EQ(sub, base + "/vmouserpath");
  EXPECT_EQ(ModeOf(sub), 0700u);
  // Both names climb out of the private folder, the second one only after a harmless first part.
  EXPECT_EQ(vw::PrivateTempDir("../escape"), "");
  EXPECT_EQ(vw::PrivateTempDir("a/../../b"), "");
}

TEST_F(PrivateFolder, RefusesFoldersOpenToOthersOrNotReal) {
  ASSERT_EQ(mkdir(base.c_str(), 0777), 0);
  // mkdir's mode is cut by the umask, so chmod sets the exact bits the check depends on.
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  EXPECT_EQ(vw::PrivateTempDir(), "");  // readable by others: someone may have prepared it
  ASSERT_EQ(rmdir(base.c_str()), 0);

  // The target is a real folder with mode 0700, so the link itself is the one reason left to
  // refuse.
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), base.c_str()), 0);
  EXPECT_EQ(vw::PrivateTempDir(), "");  // a link could point anywhere
  ASSERT_EQ(unlink(base.c_str()), 0);

  // This call creates base afresh with the right mode, so the refusal below can only come from the
  // subfolder.
  ASSERT_NE(vw::PrivateTempDir(), "");
  ASSERT_EQ(mkdir((base + "/open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((base + "/open").c_str(), 0777), 0);
  EXPECT_EQ(vw::PrivateTempDir("open"), "");
}

TEST_F(PrivateFolder, RuntimeFolderIsPreferredWhenPrivate) {
  std::string run = dir / "run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ScopedEnv r("XDG_RUNTIME_DIR", run);
  EXPECT_EQ(vw::PrivateTempDir(), run + "/vemo");
  // Once others can read the runtime folder it is passed over for the TMPDIR path; the call does
  // not fail.
  ASSERT_EQ(chmod(run.c_str(), 0755), 0);
  EXPECT_EQ(vw::PrivateTempDir(), base);
}

TEST_F(PrivateFolder, UniqueFilesAreNewPrivateAndNamedByPid) {
  std::string folder = vw::PrivateTempDir();
  ASSERT_FALSE(folder.empty());
  // The process id, a dash and twelve hex digits; RemoveStaleFiles relies on the id in this place.
  std::regex form("vmo" + std::to_string(getpid()) + "-[0-9a-f]{12}\\.tmp");
  std::set<std::string> names;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        // The file is created outside the lock, so the four threads really compete for names. A
        // name given twice, or a repeated empty result, would leave the set short of 4 * 500 =
        // 2000.
        std::string p = vw::CreateUniqueFile(folder);
        std::lock_guard<std::mutex> lock(m);
        names.insert(p);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(names.size(), 2000u);
  for (const std::string& p : names) {
    ASSERT_EQ(p.substr(0, folder.size() + 1), folder + "/");
    ASSERT_TRUE(std::regex_match(p.substr(folder.size() + 1), form)) << p;
    ASSERT_EQ(ModeOf(p), 0600u);
  }
  std::string other = vw::CreateUniqueFile(folder, "vmorewrite", ".pdf");
  EXPECT_TRUE(std::regex_match(other, std::regex(".*/vmorewrite[0-9]+-[0-9a-f]+\\.pdf"))) << other;
  // A missing folder is not created on the way, and a prefix may not lead out of the folder.
  EXPECT_EQ(vw::CreateUniqueFile(dir / "missing"), "");
  EXPECT_EQ(vw::CreateUniqueFile(folder, "../vmo"), "");
}

TEST_F(PrivateFolder, StaleFilesGoOnlyWhenTheirProcessIsGone) {
  std::string folder = vw::PrivateTempDir();
  ASSERT_FALSE(folder.empty());
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  // _exit leaves out the exit handlers and buffered output the child inherited from the test
  // program.
  if (dead == 0) _exit(0);
  // Until it is waited for, an ended child still holds its process id and could pass for alive.
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  EXPECT_FALSE(vw::IsProcessAlive(static_cast<uint32_t>(dead)));
  EXPECT_TRUE(vw::IsProcessAlive(static_cast<uint32_t>(getpid())));
  // Process 1 usually belongs to another user, so being alive must not depend on the right to
  // signal it.
  EXPECT_TRUE(vw::IsProcessAlive(1));

  auto touch = [&](const std::string& name) {
    int fd = open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  };
  std::string stale = "vmo" + std::to_string(dead) + "-abc.tmp";
  std::string mine = vw::CreateUniqueFile(folder);
  std::string live = "vmo1-abc.tmp";
  // None of these names a process: no digits, a dash before the digits, another prefix, and a
  // number beyond 32 bits. A file that cannot be tied to a process has to stay.
  const char* untouched[] = {"vmoabc.tmp", "vmo-1.tmp", "other123-x.tmp", "vmo99999999999-x.tmp"};
  touch(stale);
  touch(live);
  for (const char* n : untouched) touch(n);
  // It starts with "vmo" too, but no digits follow directly and the ending differs, so the first
  // cleanup must leave it for the second.
  std::string stale_other = "vmorewrite" + std::to_string(dead) + "-1.pdf";
  touch(stale_other);

  EXPECT_EQ(vw::RemoveStaleFiles(folder), 1);
  EXPECT_NE(access((folder + "/" + stale).c_str(), F_OK), 0);
  EXPECT_EQ(access(mine.c_str(), F_OK), 0);
  EXPECT_EQ(access((folder + "/" + live).c_str(), F_OK), 0);
  for (const char* n : untouched) EXPECT_EQ(access((folder + "/" + n).c_str(), F_OK), 0) << n;
  EXPECT_EQ(vw::RemoveStaleFiles(folder, "vmorewrite", ".pdf"), 1);
  EXPECT_EQ(vw::RemoveStaleFiles(dir / "missing"), 0);
}

TEST(Folders, XdgFoldersAndNestedCreation) {
  ScratchDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir / "data");
  ScopedEnv config("XDG_CONFIG_HOME", dir / "cfg");
  EXPECT_EQ(vw::LocalAppDataDir(), dir / "data");
  // Asking for the path has also created the folder.
  EXPECT_EQ(ModeOf(dir / "data"), 0700u);
  EXPECT_EQ(vw::ConfigDir(), dir / "cfg");
  {
    ScopedEnv relative("XDG_DATA_HOME", "relative/path");  // not absolute: ignored
    ScopedEnv home("HOME", dir / "home");
    EXPECT_EQ(vw::LocalAppDataDir(), dir / "home/.local/share");
  }
  // The umask can be read only by setting it, so it is put back at once.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_TRUE(vw::CreateDirectories(dir / "a/b//c/", 0750));
  // The expected mode follows the umask: with 022 it stays 0750, with 077 it becomes 0700.
  EXPECT_EQ(ModeOf(dir / "a/b/c"), 0750u & ~mask);
  EXPECT_TRUE(vw::CreateDirectories(dir / "a/b/c"));  // already there
  int fd = open((dir / "file").c_str(), O_CREAT | O_WRONLY, 0600);
  close(fd);
  // A regular file in the middle of the path cannot be turned into a folder.
  EXPECT_FALSE(vw::CreateDirectories(dir / "file/below"));
  EXPECT_FALSE(vw::CreateDirectories(""));
}

}  // namespace
