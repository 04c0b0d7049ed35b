/*
 * Exercises the registry store through its public calls and then checks the file those calls leave
 * on disk. The fixture points VEMO_REGISTRY into a scratch folder, so StorePath(), the reads and
 * the writes in a test all work on one private file. The tests write values, read them back under
 * other spellings, delete them, and then break the store path or its lock file to see which calls
 * still succeed. One test forks, and its child processes share the same file through the inherited
 * environment.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "temp_env.h"
#include "win32/win32.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  // Must stay declared before env, whose initialiser uses it. Destruction runs in reverse, so the
  // variable is restored before the folder is removed.
  ScratchDir dir;
  // The sub folder does not exist yet, so the first write has to create it as well as the file.
  ScopedEnv env{"VEMO_REGISTRY", dir / "sub/registry"};
  const std::string key = "HKEY_CURRENT_USER\\Software\\Vemo\\Kernel";

  // Asks StorePath() at each call, so it follows a changed variable. A missing file reads as an
  // empty text.
  std::string FileText() {
    std::ifstream in(vw::reg::StorePath());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(Registry, StringsAndDwordsRoundTripThroughTheFile) {
  EXPECT_EQ(vw::reg::StorePath(), dir / "sub/registry");
  // Reading before any store file exists gives no value.
  EXPECT_FALSE(vw::reg::GetString(key, "Path"));
  // Ten texts that would upset a naive line format: separators, comment and section marks, line
  // breaks, outer blanks. The last one needs its explicit length of 6, because a plain C string
  // would end at the embedded NUL after three characters.
  const std::string texts[] = {"", "plain", "中文 路径", "a=b", "100%", "[x]", "#not a comment", "two\nlines\r",
                               " padded ", std::string("nul\0in", 6)};
  int i = 0;
  for (const std::string& t : texts) {
    std::string name = "v" + std::to_string(i++);
    ASSERT_TRUE(vw::reg::SetString(key, name, t)) << name;
  }
  // The last two are the largest signed and unsigned 32-bit values, so a signed conversion on the
  // way to the file or back would show.
  const uint32_t numbers[] = {0, 1, 42, 0x7FFFFFFF, 0xFFFFFFFF};
  for (uint32_t n : numbers) ASSERT_TRUE(vw::reg::SetDword(key, "n" + std::to_string(n), n));

  // Restarts the numbering so that v0 to v9 meet the same texts as in the writing loop.
  i = 0;
  for (const std::string& t : texts) EXPECT_EQ(vw::reg::GetString(key, "v" + std::to_string(i++)), t);
  for (uint32_t n : numbers) EXPECT_EQ(vw::reg::GetDword(key, "n" + std::to_string(n)), n);
  // Names may hold the store's own punctuation; the empty name is the key's default value.
  const std::string odd_names[] = {"", "a=b", "x:y", "[n]", "%41", "#c"};
  for (const std::string& n : odd_names) ASSERT_TRUE(vw::reg::SetString(key, n, "name " + n));
  for (const std::string& n : odd_names) EXPECT_EQ(vw::reg::GetString(key, n), "name " + n);
  // Removes these names again, so that the line count below covers only the v and n values.
  for (const std::string& n : odd_names) ASSERT_TRUE(vw::reg::DeleteValue(key, n));
  // A value is read only as the type it was written with.
  EXPECT_FALSE(vw::reg::GetDword(key, "v1"));
  // A number is not turned into text: this gives no value, not "42".
  EXPECT_FALSE(vw::reg::GetString(key, "n42"));

  // One line per value: texts with line breaks cannot split an entry.
  std::string text = FileText();
  // Ten texts and five numbers take one line each, and two more lines hold no value, 17 in all. If
  // "two\nlines\r" were written raw, the count would be 18.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 10 + 5) << text;
  struct stat st {};
  ASSERT_EQ(stat(vw::reg::StorePath().c_str(), &st), 0);
  // The mask drops the file type bits. What is left must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Registry, KeysAndNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  ASSERT_TRUE(vw::reg::SetString(key, "SealMode", "1"));
  // Other letter case and a trailing backslash still name the same key and value, so this replaces
  // "1" instead of adding an entry.
  ASSERT_TRUE(vw::reg::SetString("hkey_current_user\\SOFTWARE\\vemo\\kernel\\", "sealmode", "2"));
  // The first separator is doubled here, and the empty part between the two backslashes is
  // ignored.
  EXPECT_EQ(vw::reg::GetString("HKEY_CURRENT_USER\\\\Software\\VEMO\\Kernel", "SEALMODE"), "2");
  EXPECT_EQ(vw::reg::ValueNames(key), std::vector<std::string>{"SealMode"});
  // Non-ASCII names are compared byte for byte.
  ASSERT_TRUE(vw::reg::SetString(key, "Ä", "upper"));
  // Only ASCII letters are folded, so this must not overwrite the upper case entry.
  ASSERT_TRUE(vw::reg::SetString(key, "ä", "lower"));
  EXPECT_EQ(vw::reg::GetString(key, "Ä"), "upper");
  EXPECT_EQ(vw::reg::GetString(key, "ä"), "lower");
}

TEST_F(Registry, DeleteValueAndKeyTree) {
  const std::string base = "HKEY_CURRENT_USER\\Software\\Vemo";
  ASSERT_TRUE(vw::reg::SetString(base + "\\A", "x", "1"));
  ASSERT_TRUE(vw::reg::SetString(base + "\\A\\B\\C", "y", "2"));
  ASSERT_TRUE(vw::reg::SetString(base + "\\AB", "z", "3"));  // a sibling sharing the prefix
  ASSERT_TRUE(vw::reg::CreateKey(base + "\\Empty"));

  // Nothing was written to this key itself.
  EXPECT_TRUE(vw::reg::KeyExists(base));  // parents exist through their children
  EXPECT_TRUE(vw::reg::KeyExists(base + "\\a\\b"));
  EXPECT_TRUE(vw::reg::KeyExists(base + "\\empty"));
  EXPECT_FALSE(vw::reg::KeyExists(base + "\\A\\X"));
  // Direct children only: B and C lie deeper and are not listed, and A appears once although two
  // of the writes went through it.
  EXPECT_EQ(vw::reg::SubKeyNames(base), (std::vector<std::string>{"A", "AB", "Empty"}));

  // Succeeds because the value name matches regardless of case.
  EXPECT_TRUE(vw::reg::DeleteValue(base + "\\A", "X"));
  EXPECT_FALSE(vw::reg::DeleteValue(base + "\\A", "x"));  // gone already
  EXPECT_FALSE(vw::reg::GetString(base + "\\A", "x"));

  // Takes the whole tree, including A\B\C. A bare prefix comparison would take AB too, so the
  // match has to end at a separator.
  EXPECT_TRUE(vw::reg::DeleteKey(base + "\\a"));
  EXPECT_FALSE(vw::reg::KeyExists(base + "\\A"));
  EXPECT_FALSE(vw::reg::GetString(base + "\\A\\B\\C", "y"));
  EXPECT_EQ(vw::reg::GetString(base + "\\AB", "z"), "3");
  // Deleting a key that is gone reports false, as with values.
  EXPECT_FALSE(vw::reg::DeleteKey(base + "\\A"));
  EXPECT_FALSE(vw::reg::SetString("\\\\", "x", "1"));  // no key at all
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
  // Several processes, each with several threads, write their own values at once.
  constexpr int kProcesses = 4, kValues = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Each child inherits VEMO_REGISTRY and so writes to the parent's store file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The write stands before "&& ok" in the loop, so later values are still tried after one has
      // failed.
      bool ok = true;
      for (int v = 0; v < kValues; ++v)
        ok = vw::reg::SetDword(key, "p" + std::to_string(p) + "v" + std::to_string(v), static_cast<uint32_t>(v)) && ok;
      // Leaves without running destructors. A normal return would let the child remove the scratch
      // folder under the others and carry on with the remaining tests.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t c : children) {
    int status = 0;
    // All children must have ended before the store is counted.
    ASSERT_EQ(waitpid(c, &status, 0), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The names p0v0 to p3v24 are distinct, so 4 * 25 = 100 entries must survive. A writer saving a
  // stale copy of the file would lower the count.
  EXPECT_EQ(vw::reg::ValueNames(key).size(), static_cast<size_t>(kProcesses * kValues));
  for (int p = 0; p < kProcesses; ++p)
    for (int v = 0; v < kValues; ++v)
      EXPECT_EQ(vw::reg::GetDword(key, "p" + std::to_string(p) + "v" + std::to_string(v)), static_cast<uint32_t>(v));
}

TEST_F(Registry, UnreadableStoreIsNotOverwritten) {
  ASSERT_TRUE(vw::reg::SetString(key, "keep", "me"));
  // Nests over the fixture's variable and puts the earlier path back at the end of the test.
  ScopedEnv broken("VEMO_REGISTRY", dir.path());  // a folder, not a file
  EXPECT_FALSE(vw::reg::SetString(key, "x", "y"));
  EXPECT_FALSE(vw::reg::GetString(key, "x"));
  EXPECT_FALSE(vw::reg::KeyExists(key));
}

// Without its lock a change could undo another process's change made at the same moment: when
// the lock file cannot be opened, every kind of change fails and the store stays as it was.
TEST_F(Registry, NoChangeWithoutTheLock) {
  ASSERT_TRUE(vw::reg::SetString(key, "keep", "me"));
  ASSERT_TRUE(vw::reg::SetString(key + "\\Sub", "inner", "x"));
  // Compared byte for byte after each refused change, so a partial write would show as well.
  const std::string before = FileText();
  const std::string lock = vw::reg::StorePath() + ".lock";
  struct Case {
    const char* name;
    // Puts an obstacle where the lock file belongs. Each step first removes what is there: the
    // file left by the writes above, or the folder of the previous case.
    std::function<void()> block;
  };
  const Case cases[] = {
      {"a folder", [&] { std::filesystem::remove(lock); std::filesystem::create_directory(lock); }},
      {"a link", [&] { std::filesystem::remove(lock); std::filesystem::create_symlink(dir / "elsewhere", lock); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.block();
    EXPECT_FALSE(vw::reg::SetString(key, "x", "y"));
    EXPECT_FALSE(vw::reg::SetDword(key, "n", 1));
    EXPECT_FALSE(vw::reg::DeleteValue(key, "keep"));
    // The key exists, as does the value "keep", so these deletions can fail only for want of the
    // lock.
    EXPECT_FALSE(vw::reg::DeleteKey(key + "\\Sub"));
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(vw::reg::GetString(key, "keep"), "me");  // reading needs no lock
  }
  // Removes the link itself, not its target. The next write must then work, which shows that the
  // failures leave no lasting state.
  std::filesystem::remove(lock);
  EXPECT_TRUE(vw::reg::SetString(key, "x", "y"));
}

TEST_F(Registry, DefaultLocationIsUnderTheConfigFolder) {
  // An empty variable counts as unset and selects the default location.
  ScopedEnv none("VEMO_REGISTRY", "");
  ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  EXPECT_EQ(vw::reg::StorePath(), dir / "config/Vemo/registry");
  ASSERT_TRUE(vw::reg::SetString(key, "a", "b"));
  struct stat st {};
  ASSERT_EQ(stat((dir / "config/Vemo").c_str(), &st), 0);
  // The folder was created by the write above and must be open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(vw::reg::GetString(key, "A"), "b");
}

}  // namespace
