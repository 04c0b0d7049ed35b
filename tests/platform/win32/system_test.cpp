/*
 * Checks the small system calls of the win32 layer: message boxes without a screen, tick counts,
 * process and thread ids, screen DPI, and finding and loading shared libraries. Message boxes and
 * DPI keep process-wide settings, so those tests install a handler or a value, look at its effect
 * and clear it again. The others compare the results with what Linux itself reports, through
 * getpid, gettid and /proc/self/exe.
 */
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include "temp_env.h"
#include "win32/win32.h"

namespace {

TEST(MessageBoxSink, DefaultButtonOfEachType) {
  // The type combines a button set, an icon and a default button position. The icon must not
  // affect the answer, and a position beyond the last button falls back to the first.
  struct Case {
    unsigned type;
    int answer;
  } cases[] = {
      {vw::MB_OK, vw::IDOK},
      {vw::MB_OK | vw::MB_ICONERROR, vw::IDOK},
      {vw::MB_OKCANCEL, vw::IDOK},
      {vw::MB_OKCANCEL | vw::MB_DEFBUTTON2, vw::IDCANCEL},
      {vw::MB_YESNO | vw::MB_ICONQUESTION, vw::IDYES},
      {vw::MB_YESNO | vw::MB_DEFBUTTON2, vw::IDNO},
      {vw::MB_YESNOCANCEL | vw::MB_DEFBUTTON3, vw::IDCANCEL},
      {vw::MB_ABORTRETRYIGNORE | vw::MB_DEFBUTTON2, vw::IDRETRY},
      {vw::MB_RETRYCANCEL, vw::IDRETRY},
      {vw::MB_YESNO | vw::MB_DEFBUTTON3, vw::IDYES},  // no third button: the first
      {vw::MB_OK | vw::MB_DEFBUTTON2, vw::IDOK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vw::DefaultButton(c.type), c.answer) << std::hex << c.type;
    // With no handler installed a box is written to stderr and answered with its default button.
    // Capturing has to begin before the call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(vw::MessageBox("text", "caption", c.type), c.answer);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("caption: text"), std::string::npos) << logged;
  }
}

TEST(MessageBoxSink, HandlerSeesBoxesAndScriptsAnswers) {
  std::vector<vw::MessageBoxRecord> seen;
  auto previous = vw::SetMessageBoxHandler([&](const vw::MessageBoxRecord& box) {
    seen.push_back(box);
    return vw::IDNO;
  });
  EXPECT_FALSE(previous);
  // The UTF-16 arguments reach the handler converted to the narrow strings of the record.
  EXPECT_EQ(vw::MessageBoxW(u"\u7B7E\u7AE0\u5931\u8D25", u"Vemo", vw::MB_YESNO | vw::MB_ICONWARNING), vw::IDNO);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "\u7B7E\u7AE0\u5931\u8D25");
  EXPECT_EQ(seen[0].caption, "Vemo");
  EXPECT_EQ(seen[0].type, unsigned(vw::MB_YESNO | vw::MB_ICONWARNING));

  vw::SetMessageBoxHandler([](const vw::MessageBoxRecord&) -> int { throw std::runtime_error("no screen"); });
  EXPECT_EQ(vw::MessageBox("t", "c", vw::MB_OK), 0);  // a failing host: no box shown, no exception
  // The call returns the handler it replaces, so a true result shows that the throwing one was
  // still installed.
  EXPECT_TRUE(vw::SetMessageBoxHandler(nullptr));
  // Only keeps the logged box out of the test output; the text is dropped.
  testing::internal::CaptureStderr();
  EXPECT_EQ(vw::MessageBox("t", "c", vw::MB_OKCANCEL), vw::IDOK);
  testing::internal::GetCapturedStderr();
}

TEST(Ticks, SteadyAndInMilliseconds) {
  uint64_t a = vw::GetTickCount64();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  uint64_t b = vw::GetTickCount64();
  EXPECT_GE(b - a, 30u);
  // Catches a wrong unit: a microsecond count would advance by at least 30000 during the sleep.
  EXPECT_LT(b - a, 30000u);
  // Read before the wide count, so the difference cannot be negative. Unsigned subtraction also
  // survives a wrap: from 0xFFFFFFFF to 1 is 2.
  uint32_t low = vw::GetTickCount();
  uint32_t wide = static_cast<uint32_t>(vw::GetTickCount64());
  EXPECT_LE(wide - low, 5u) << "the 32-bit count is the low half of the 64-bit one";
}

TEST(Ids, ThreadAndProcess) {
  EXPECT_EQ(vw::GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(vw::GetCurrentThreadId(), static_cast<uint32_t>(syscall(SYS_gettid)));
  uint32_t other = 0;
  // The join makes it valid to read other here without a lock.
  std::thread([&] { other = vw::GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, vw::GetCurrentThreadId());
}

TEST(Dpi, DefaultEnvironmentAndProgram) {
  {
    ScopedEnv none("VEMO_DPI", "");
    EXPECT_EQ(vw::GetScreenDpiX(), 96);
    EXPECT_EQ(vw::GetScreenDpiY(), 96);
  }
  // One number serves both axes. Malformed text is rejected as a whole: "120," gives 96 and 96,
  // not 120 and 96.
  struct Case {
    const char* env;
    int x, y;
  } cases[] = {{"120,144", 120, 144}, {"192", 192, 192}, {"abc", 96, 96}, {"120,", 96, 96}, {"-5,96", 96, 96},
               {"120,130x", 96, 96}};
  for (const Case& c : cases) {
    ScopedEnv env("VEMO_DPI", c.env);
    EXPECT_EQ(vw::GetScreenDpiX(), c.x) << c.env;
    EXPECT_EQ(vw::GetScreenDpiY(), c.y) << c.env;
  }
  ScopedEnv env("VEMO_DPI", "120");
  // A value set by the program wins over the variable.
  vw::SetScreenDpi(144, 72);
  EXPECT_EQ(vw::GetScreenDpiX(), 144);
  EXPECT_EQ(vw::GetScreenDpiY(), 72);
  // Zeros withdraw the program's value, so the variable counts again and later tests start clean.
  vw::SetScreenDpi(0, 0);
  EXPECT_EQ(vw::GetScreenDpiX(), 120);
}

// Gives the module lookups an address inside the test executable.
int LocalFunction() { return 7; }

TEST(Modules, PathsAndAbsoluteLoading) {
  char exe[4096] = {};
  // readlink writes no terminator, so one zeroed byte is held back for it.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(vw::ModulePath(reinterpret_cast<const void*>(&LocalFunction)), exe);
  std::string exe_dir(exe);
  EXPECT_EQ(vw::ModuleDir(reinterpret_cast<const void*>(&LocalFunction)), exe_dir.substr(0, exe_dir.rfind('/')));

  // std::cos is overloaded; the pointer type selects the double version.
  double (*cosine)(double) = &std::cos;
  std::string libm = vw::ModulePath(reinterpret_cast<const void*>(cosine));
  ASSERT_EQ(libm.front(), '/');
  EXPECT_NE(libm.find("libm"), std::string::npos) << libm;

  // The system loader could find this name by its own search. Anything but an absolute path must
  // be refused before it gets that far.
  EXPECT_EQ(vw::LoadLibraryAbsolute("libm.so.6"), nullptr);
  EXPECT_EQ(vw::LoadLibraryAbsolute("./libm.so.6"), nullptr);
  EXPECT_EQ(vw::LoadLibraryAbsolute("/nonexistent/libx.so"), nullptr);
  void* h = vw::LoadLibraryAbsolute(libm);
  ASSERT_NE(h, nullptr);
  auto f = reinterpret_cast<double (*)(double)>(vw::GetProcAddress(h, "cos"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f(0.0), 1.0);
  EXPECT_EQ(vw::GetProcAddress(h, "no_such_symbol_here"), nullptr);
  // A null handle has to be caught first, because dlsym in glibc takes it as a search through all
  // loaded libraries and could find cos.
  EXPECT_EQ(vw::GetProcAddress(nullptr, "cos"), nullptr);
  vw::FreeLibrary(h);
  EXPECT_EQ(vw::ModulePath(nullptr), "");
}

}  // namespace
