// Installer plug-in: which programs have a library loaded. The installer calls
// getExeUsingNameddll with its string stack; the library name is popped from it and the answer
// pushed back: empty, or a line feed followed by one "\"<program>\"\n" line per process.
#pragma once

#include <string>
#include <string_view>

namespace pathwick {

// One entry of the installer's string stack: the text field has string_size bytes and follows
// the link. Entries are allocated zero-filled with calloc(sizeof(stack_t) + string_size); the
// side that pops an entry frees it.
struct stack_t {
  stack_t* next;
  char text[1];
};

// Architecture numbers of the native system (as Windows reports them).
enum : int { kArchItanium = 6, kArchX64 = 9 };

// The system folder a 32-bit installer process must use on a 64-bit system: the first
// "system32" (exact case) becomes "SysWOW64" when arch is Itanium or x64; otherwise, or when
// the folder has no "system32", it stays as it is.
std::string SysWow64Folder(std::string folder, int arch);
// Position of the first ".exe" in any case; -1 when there is none.
int ExeSuffixPosition(std::string_view line);
// The answer built from the tool's output: one quoted name per line holding "pid: ", the text
// before ".exe" followed by ".exe", or, with no ".exe" in the line, the text before " pid: ";
// empty when no line names a process.
std::string ParseListdllsOutput(std::string_view output);
// Runs the tool (program "-d" name, no shell, standard input /dev/null) and collects all of its
// standard output; empty when it cannot be started.
std::string CollectToolOutput(const std::string& program, const std::string& dllName);
// $VEMO_SYSTEM_DIR, else the folder this library lies in.
std::string SystemFolder();

// The stack of the current call (set by getExeUsingNameddll).
void SetStack(int stringSize, stack_t** top);
// 1 and nothing copied when there is no stack or it is empty; otherwise the top entry's text
// (at most string_size - 1 characters) in out, the entry unlinked and freed, and 0.
int popStackString(std::string& out);
// Pushes a zero-filled entry holding at most string_size - 1 characters of text.
void pushStackString(std::string_view text);

}  // namespace pathwick

extern "C" void getExeUsingNameddll(void* hwnd, int string_size, char* variables, pathwick::stack_t** stacktop,
                                    void* extra);
