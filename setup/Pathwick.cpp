/*
 * Answers an installer's question about a library by running an external listing tool and
 * reshaping its text. The exported entry at the end first records the installer's stack in
 * globals, which the pop and push helpers then work on, so that step must precede them. The popped
 * name goes to the tool found in the system folder, its captured output is parsed into quoted
 * program names, and the result is pushed back. Failures along the way collapse into empty
 * strings, not error codes.
 */
#include "Pathwick.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

extern char** environ;

namespace pathwick {

namespace {

// The installer's arguments of the current call; calls must not overlap.
int g_stringSize = 0;
// Points at the installer's own head pointer, so a pop or push here changes the stack the
// installer sees.
stack_t** g_stackTop = nullptr;
char* g_variables = nullptr;

// An unknown machine or a failed uname gives 0, which SysWow64Folder treats as no redirection.
int NativeArchitecture() {
  struct utsname u {};
  if (uname(&u) != 0) return 0;
  if (std::strcmp(u.machine, "x86_64") == 0) return kArchX64;
  if (std::strcmp(u.machine, "ia64") == 0) return kArchItanium;
  return 0;
}

}  // namespace

std::string SysWow64Folder(std::string folder, int arch) {
  if (arch != kArchItanium && arch != kArchX64) return folder;
  size_t at = folder.find("system32");
  if (at != std::string::npos) folder.replace(at, 8, "SysWOW64");
  return folder;
}

int ExeSuffixPosition(std::string_view line) {
  // Adding 4 to i, not subtracting it from the size, keeps lines shorter than four characters from
  // wrapping the unsigned arithmetic. "a.EXE" gives 1.
  for (size_t i = 0; i + 4 <= line.size(); ++i)
    if (strncasecmp(line.data() + i, ".exe", 4) == 0) return static_cast<int>(i);
  return -1;
}

// "Foo.EXE pid: 12" becomes "Foo.exe" in quotes: the suffix is rewritten in lower case whatever
// the tool printed. A program listed twice is answered twice.
std::string ParseListdllsOutput(std::string_view output) {
  std::string result = "\n";
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? output.size() : end + 1;
    size_t pid = line.find("pid: ");
    if (pid == std::string_view::npos) continue;
    int exe = ExeSuffixPosition(line);
    std::string name;
    if (exe >= 0) {
      name = std::string(line.substr(0, static_cast<size_t>(exe))) + ".exe";
    } else {
      name = std::string(line.substr(0, pid));
      if (!name.empty() && name.back() == ' ') name.pop_back();
    }
    result += "\"" + name + "\"\n";
  }
  // A lone line feed means no line matched.
  return result == "\n" ? std::string() : result;
}

std::string CollectToolOutput(const std::string& program, const std::string& dllName) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // dup2 clears close-on-exec on the copy, so the child keeps its standard output while both
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::string option = "-d";
  std::string name = dllName;
  char* argv[] = {const_cast<char*>(program.c_str()), option.data(), name.data(), nullptr};
  pid_t child = -1;
  int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading; otherwise read would never report end of
  // file.
  close(fds[1]);
  std::string output;
  if (rc == 0) {
    // Read while the tool runs, so that an output larger than the pipe cannot stall it.
    char buf[4096];
    for (;;) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) {
        output.append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    int status = 0;
    // Reaps the child so it does not stay a zombie; its exit status does not affect the answer.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(fds[0]);
  return output;
}

std::string SystemFolder() {
  if (const char* dir = std::getenv("VEMO_SYSTEM_DIR"); dir && *dir) return dir;
  Dl_info info {};
  // Looking up this function's own address yields the path of the module containing it.
  if (dladdr(reinterpret_cast<const void*>(&SystemFolder), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void SetStack(int stringSize, stack_t** top) {
  g_stringSize = stringSize;
  g_stackTop = top;
}

int popStackString(std::string& out) {
  if (!g_stackTop || !*g_stackTop) return 1;
  stack_t* top = *g_stackTop;
  size_t limit = g_stringSize > 0 ? static_cast<size_t>(g_stringSize - 1) : 0;
  out.assign(top->text, strnlen(top->text, limit));
  *g_stackTop = top->next;
  std::free(top);
  return 0;
}

void pushStackString(std::string_view text) {
  if (!g_stackTop || g_stringSize < 1) return;
  auto* entry = static_cast<stack_t*>(std::calloc(1, sizeof(stack_t) + static_cast<size_t>(g_stringSize)));
  if (!entry) return;
  // With string_size 8, at most 7 characters are copied, and calloc's zero fill supplies the
  // terminator.
  size_t n = std::min(text.size(), static_cast<size_t>(g_stringSize - 1));
  std::memcpy(entry->text, text.data(), n);
  entry->next = *g_stackTop;
  *g_stackTop = entry;
}

}  // namespace pathwick

extern "C" __attribute__((visibility("default"))) void getExeUsingNameddll(void* /*hwnd*/, int string_size,
                                                                           char* variables,
                                                                           pathwick::stack_t** stacktop,
                                                                           void* /*extra*/) {
  using namespace pathwick;
  SetStack(string_size, stacktop);
  g_variables = variables;
  std::string dllName;
  popStackString(dllName);
  std::string folder = SystemFolder();
  // Only a 32-bit build on a 64-bit system is redirected to the 32-bit system folder.
  if (sizeof(void*) == 4) folder = SysWow64Folder(folder, NativeArchitecture());
  std::string output = folder.empty() ? std::string() : CollectToolOutput(folder + "/listdlls", dllName);
  // Pushed even when empty, so the answer takes the place of the popped name.
  pushStackString(ParseListdllsOutput(output));
}
