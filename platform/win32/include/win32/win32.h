// Stand-in for the Windows services the system uses, over POSIX.
// Texts are UTF-8 std::string unless a function says otherwise; UTF-16 is char16_t.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vw {

// ---------------------------------------------------------------- message boxes
// Message boxes never block: they go to a sink. The default sink logs the box to stderr
// and answers the default button. A UI host installs a handler that shows real dialogs;
// tests install one that records and scripts the answers.
// A window handle: an integer registered with its handler (see "windows" below); 0 is none.
using HWND = uintptr_t;

enum : unsigned {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
  MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRecord {
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  unsigned type = 0;    // buttons, icon, default button, MB_TOPMOST
  HWND owner = 0;       // the window that owns the box (0: none)
};
using MessageBoxHandler = std::function<int(const MessageBoxRecord&)>;

int MessageBox(const std::string& text, const std::string& caption, unsigned type);
int MessageBoxW(const std::u16string& text, const std::u16string& caption, unsigned type);
// A box owned by a window (a host shows it over that window).
int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type);
// The answer the default sink gives for a box of this type (its default button).
int DefaultButton(unsigned type);
// Installs a handler (null restores the default sink). Returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// ---------------------------------------------------------------- windows
// Each window of the system that others address (a control's notify window, a dialog's
// parent) registers a handler and gets an integer handle. SendMessage calls the handler at
// once on the caller's thread; PostMessage queues the call for the window's own thread
// through the window's poster (a UI host posts to its event loop); a window without a
// poster gets its posted messages from PumpPostedMessages on any thread. A message posted to
// a window that is gone by delivery time is dropped.
using WindowProc = std::function<intptr_t(HWND window, unsigned message, uintptr_t wParam, intptr_t lParam)>;
using MessagePoster = std::function<void(std::function<void()> call)>;
HWND RegisterWindow(WindowProc proc, MessagePoster poster = nullptr, HWND owner = 0);
bool UnregisterWindow(HWND window);
bool IsWindow(HWND window);
HWND GetOwner(HWND window);  // 0 when none or unknown
intptr_t SendMessage(HWND window, unsigned message, uintptr_t wParam, intptr_t lParam);  // 0 for no window
bool PostMessage(HWND window, unsigned message, uintptr_t wParam, intptr_t lParam);      // false for no window
// Delivers the queued messages of windows without a poster; returns how many.
int PumpPostedMessages();
enum : unsigned { WM_USER = 0x0400, WM_APP = 0x8000 };

// ---------------------------------------------------------------- file and folder choosers
// Choosers are hooks: a UI host installs dialogs, tests install answerers. With no hook every
// chooser is cancelled (nullopt), as a user who closes the dialog.
struct FileChooserRequest {
  enum Kind { Open, Save, Folder } kind = Open;
  HWND owner = 0;
  std::string title;       // UTF-8
  std::string folder;      // starting folder
  std::string fileName;    // proposed name (save) or initial selection
  std::string filter;      // Windows form "Text (*.txt)|*.txt|All (*.*)|*.*|" or empty
  std::string defaultExt;  // without the dot
};
using FileChooserHook = std::function<std::optional<std::string>(const FileChooserRequest& request)>;
FileChooserHook SetFileChooserHook(FileChooserHook hook);  // null restores "cancel"; returns the previous
std::optional<std::string> ChooseFile(const FileChooserRequest& request);

// ---------------------------------------------------------------- registry
// A per-user store of keys and values, keys compared case-insensitively. It lives in
// $VEMO_REGISTRY when set, else in $XDG_CONFIG_HOME/Vemo/registry (~/.config/Vemo/registry).
// Key paths use backslashes, e.g. "HKEY_CURRENT_USER\\Software\\Vemo".
namespace reg {
std::string StorePath();
std::optional<std::string> GetString(const std::string& key, const std::string& name);
std::optional<uint32_t> GetDword(const std::string& key, const std::string& name);
bool SetString(const std::string& key, const std::string& name, const std::string& value);
bool SetDword(const std::string& key, const std::string& name, uint32_t value);
bool DeleteValue(const std::string& key, const std::string& name);
bool DeleteKey(const std::string& key);  // the key and all keys below it
bool KeyExists(const std::string& key);
bool CreateKey(const std::string& key);  // an empty key (true when it exists already)
std::vector<std::string> ValueNames(const std::string& key);
// Read-only access to another store file (another user's registry): nothing is written.
std::optional<uint32_t> GetDwordIn(const std::string& store, const std::string& key, const std::string& name);
bool KeyExistsIn(const std::string& store, const std::string& key);
std::vector<std::string> SubKeyNames(const std::string& key);  // names of the keys one level below
}  // namespace reg

// ---------------------------------------------------------------- INI files
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    const std::string& path);
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& path);
// Writes (or with a null value deletes) one key; creates file and section as needed. A
// section or key that could not read back is refused (false): a key starting with ";", "#"
// or "[", a key holding "=", a section holding "]", either holding a line end or NUL.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value, const std::string& path);

// ---------------------------------------------------------------- modules
// Path of the shared object (or program) that contains the address.
std::string ModulePath(const void* address);
std::string ModuleDir(const void* address);  // its folder, no trailing slash
// dlopen by absolute path only: a relative or bare name is refused (null).
void* LoadLibraryAbsolute(const std::string& path);
void* GetProcAddress(void* module, const char* name);
void FreeLibrary(void* module);

// ---------------------------------------------------------------- time, threads, screen
uint32_t GetTickCount();    // steady milliseconds, wraps like the Windows call
uint64_t GetTickCount64();  // steady milliseconds
uint32_t GetCurrentThreadId();
uint32_t GetCurrentProcessId();
// Logical pixels per inch of the screen: 96 per axis unless set (VEMO_DPI="x,y" or SetScreenDpi).
int GetScreenDpiX();
int GetScreenDpiY();
void SetScreenDpi(int x, int y);

// ---------------------------------------------------------------- folders and temporary files
// Creates every missing folder of the path (mode applies to the ones created).
bool CreateDirectories(const std::string& path, unsigned mode = 0755);
// $XDG_DATA_HOME or ~/.local/share, created when missing; empty on failure.
std::string LocalAppDataDir();
// $XDG_CONFIG_HOME or ~/.config.
std::string ConfigDir();
// The per-user private working folder ($XDG_RUNTIME_DIR/vemo, else $TMPDIR or /tmp, /vemo-<uid>), mode
// 0700, owned by the user; sub names a folder inside it (e.g. "vmouserpath"). Empty on failure
// (also when an existing folder is not ours or is open to others).
std::string PrivateTempDir(const std::string& sub = "");
// Creates a new empty file "<prefix><pid>-<random><suffix>" in dir with O_EXCL, mode 0600.
// Returns its path, empty on failure.
std::string CreateUniqueFile(const std::string& dir, const std::string& prefix = "vmo",
                             const std::string& suffix = ".tmp");
// Removes "<prefix><pid>-*<suffix>" files in dir whose process is gone. Returns the count.
int RemoveStaleFiles(const std::string& dir, const std::string& prefix = "vmo", const std::string& suffix = ".tmp");
bool IsProcessAlive(uint32_t pid);

// ---------------------------------------------------------------- code pages
// The system code page is UTF-8; legacy bytes that are not valid UTF-8 are GB18030.
bool IsValidUtf8(std::string_view s);
std::u16string Utf8ToUtf16(std::string_view s);        // invalid sequences become U+FFFD
std::string Utf16ToUtf8(std::u16string_view s);        // lone surrogates become U+FFFD
std::optional<std::string> Gb18030ToUtf8(std::string_view s);  // nullopt on invalid input
std::optional<std::string> Utf8ToGb18030(std::string_view s);  // nullopt on invalid input
// GB18030 to UTF-8 that never fails: each byte that starts no valid sequence becomes U+FFFD.
std::string Gb18030ToUtf8Lossy(std::string_view s);
// Text in the system code page: valid UTF-8 as it is, else read as GB18030 (else empty).
std::string AnsiToUtf8(std::string_view s);
// Bytes the text takes in GB18030 (where a limit is given in legacy bytes).
size_t Gb18030Length(std::string_view utf8);

}  // namespace vw
