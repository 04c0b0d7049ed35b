// The installer plug-in loaded by absolute path and called as an installer calls it: a driver
// keeps the installer's string stack. A fake tool folder scripts the tool's output; one test
// runs the real listdlls over /proc.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Pathwick.h"

namespace fs = std::filesystem;
using Stack = pathwick::stack_t;

namespace {

using Entry = decltype(&getExeUsingNameddll);

// The installer's side of the stack.
class Installer {
 public:
  explicit Installer(int stringSize) : size_(stringSize) {}
  ~Installer() {
    while (top_) Pop();
  }
  // Writes up to string_size bytes of text into a new entry (no terminator when it fills it).
  void Push(const std::string& text) {
    auto* e = static_cast<Stack*>(calloc(1, sizeof(Stack) + size_));
    memcpy(e->text, text.data(), std::min(text.size(), static_cast<size_t>(size_)));
    e->next = top_;
    top_ = e;
  }
  std::string Pop() {
    Stack* e = top_;
    std::string text(e->text, strnlen(e->text, size_));
    top_ = e->next;
    free(e);
    return text;
  }
  int Depth() const {
    int n = 0;
    for (Stack* e = top_; e; e = e->next) ++n;
    return n;
  }
  void Call(const std::string& dll, bool push = true) {
    if (push) Push(dll);
    Plugin()(nullptr, size_, variables_, &top_, nullptr);
  }
  static Entry Plugin() {
    static void* lib = dlopen((std::string(VEMO_BINARY_DIR) + "/bin/libPathwick.so").c_str(), RTLD_NOW);
    EXPECT_TRUE(lib) << dlerror();
    return reinterpret_cast<Entry>(dlsym(lib, "getExeUsingNameddll"));
  }

 private:
  int size_;
  Stack* top_ = nullptr;
  char variables_[1024] = {};
};

class FakeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "pathwick-" + std::to_string(getpid());
    fs::create_directories(dir_);
    setenv("VEMO_SYSTEM_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEMO_SYSTEM_DIR");
    fs::remove_all(dir_);
  }
  // The tool records its arguments and standard input, then prints body's output.
  void Tool(const std::string& body) {
    std::string path = dir_ + "/listdlls";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir_ << "/args'\ncat > '" << dir_
                        << "/stdin'\n"
                        << body << "\n";
    chmod(path.c_str(), 0755);
  }
  std::string Read(const std::string& name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string dir_;
};

TEST_F(FakeTool, AnswersFromTheToolsOutput) {
  struct Case {
    const char* name;
    std::string output;
    std::string answer;
  } cases[] = {
      {"two processes", "Listdlls v3\n\nA.exe pid: 10\nbase: x.dll\nb.EXE pid: 20\n", "\n\"A.exe\"\n\"b.exe\"\n"},
      {"nobody", "Listdlls v3\nNo matching DLLs found.\n", ""},
      {"no output", "", ""},
      // Any case of ".exe" is the extension; a carriage return stays out of the name.
      {"mixed case", "C.Exe pid: 30\r\nD.eXE pid: 31\r\n", "\n\"C.exe\"\n\"D.exe\"\n"},
      // Linux program names: the text before " pid: ".
      {"linux names", "bash pid: 4711\npython3.11 pid: 4712\nno-newline pid: 1", "\n\"bash\"\n\"python3.11\"\n\"no-newline\"\n"},
      {"same program twice", "a.exe pid: 1\na.exe pid: 2\n", "\n\"a.exe\"\n\"a.exe\"\n"},
  };
  for (const auto& c : cases) {
    Tool("printf '%s' '" + c.output + "'");
    Installer installer(1024);
    installer.Call("Holder.DLL");
    ASSERT_EQ(installer.Depth(), 1) << c.name;
    EXPECT_EQ(installer.Pop(), c.answer) << c.name;
    EXPECT_EQ(Read("args"), "-d\nHolder.DLL\n") << c.name;
    EXPECT_EQ(Read("stdin"), "") << c.name;
  }
}

TEST_F(FakeTool, LargeOutputIsCollectedWhole) {
  // About 250 KiB, far more than a pipe holds: the tool would stall if it were not read.
  Tool("i=0; while [ $i -lt 10000 ]; do echo \"process-with-a-long-name-$i.exe pid: $i\"; i=$((i+1)); done");
  std::string want = "\n";
  for (int i = 0; i < 10000; ++i) want += "\"process-with-a-long-name-" + std::to_string(i) + ".exe\"\n";
  Installer installer(1 << 20);
  installer.Call("x.dll");
  EXPECT_EQ(installer.Pop(), want);
  // An answer longer than an entry is cut to string_size - 1 characters.
  Installer small(64);
  small.Call("x.dll");
  std::string cut = small.Pop();
  EXPECT_EQ(cut, want.substr(0, 63));
}

TEST_F(FakeTool, NamesAreBoundedByTheEntrySize) {
  Tool("echo \"$2.exe pid: 1\"");
  // Longer than the 51 characters a fixed field would take.
  std::string longName(300, 'n');
  longName += ".dll";
  Installer installer(1024);
  installer.Call(longName);
  EXPECT_EQ(installer.Pop(), "\n\"" + std::string(300, 'n') + ".dll.exe\"\n");
  // An entry filled to the last byte without a terminator: string_size - 1 characters pass.
  Installer full(128);
  full.Call(std::string(128, 'f'));
  EXPECT_EQ(Read("args"), "-d\n" + std::string(127, 'f') + "\n");
  EXPECT_EQ(full.Depth(), 1);
}

TEST_F(FakeTool, EmptyStackAndMissingTool) {
  Tool("echo \"[$2] pid: 1\"");
  Installer installer(256);
  installer.Call("", false);  // nothing to pop: the tool runs with an empty name
  EXPECT_EQ(Read("args"), "-d\n\n");
  EXPECT_EQ(installer.Pop(), "\n\"[]\"\n");
  fs::remove(dir_ + "/listdlls");
  installer.Call("x.dll");
  EXPECT_EQ(installer.Depth(), 1);
  EXPECT_EQ(installer.Pop(), "");
  // No stack at all: nothing is pushed and nothing breaks.
  Installer::Plugin()(nullptr, 256, nullptr, nullptr, nullptr);
}

TEST(SysWow64Rule, OnlyOnSixtyFourBitSystems) {
  struct Case {
    const char* folder;
    int arch;
    const char* want;
  } cases[] = {
      {"C:\\Windows\\system32", pathwick::kArchX64, "C:\\Windows\\SysWOW64"},
      {"C:\\Windows\\system32", pathwick::kArchItanium, "C:\\Windows\\SysWOW64"},
      {"C:\\Windows\\system32", 0, "C:\\Windows\\system32"},      // x86
      {"C:\\Windows\\system32", 12, "C:\\Windows\\system32"},     // arm64
      {"C:\\Windows\\System32", pathwick::kArchX64, "C:\\Windows\\System32"},  // exact case only
      {"D:\\system32\\x\\system32", pathwick::kArchX64, "D:\\SysWOW64\\x\\system32"},  // the first one
      {"/usr/lib/vemo", pathwick::kArchX64, "/usr/lib/vemo"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathwick::SysWow64Folder(c.folder, c.arch), c.want) << c.folder << c.arch;
}

TEST(RealScan, FindsAChildThatMapsTheProbe) {
  unsetenv("VEMO_SYSTEM_DIR");  // the listdlls beside the plug-in
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::string holder = std::string(VEMO_BINARY_DIR) + "/bin/probe_holder";
    execl(holder.c_str(), holder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  char ready[8] = {};
  ASSERT_GT(read(out[0], ready, sizeof ready), 0);  // the library is mapped now

  Installer installer(4096);
  installer.Call("VEMO_PROBE");  // any case of a part of the base name libvemo_probe.so
  EXPECT_EQ(installer.Pop(), "\n\"probe_holder\"\n");

  close(in[1]);
  int status = 0;
  waitpid(child, &status, 0);
  close(out[0]);
  installer.Call("libvemo_probe");
  EXPECT_EQ(installer.Pop(), "") << "the holder has ended";
}

}  // namespace
