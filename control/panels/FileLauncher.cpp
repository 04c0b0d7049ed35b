/*
 * Decides whether a file may be handed to the desktop and, if so, passes it to the installed
 * opener or the default one. The check goes from cheap to costly: the name's ending, then the
 * first 64 bytes, then Qt's MIME detection by content, and one match is enough to refuse. The
 * opener is shared by all callers and guarded by a mutex.
 */
#include "panels/FileLauncher.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>

#include "Util/vemo_log.h"

namespace {

std::mutex g_mutex;
// Empty means that DefaultOpen is used.
FileOpener g_opener;

bool DefaultOpen(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::string Lower(std::string s) {
  // Taken as unsigned char because tolower is undefined for negative values, which bytes of
  // non-ASCII names can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Endings that desktops run, or hand to an interpreter, rather than show.
constexpr const char* kProgramEndings[] = {
    ".desktop", ".sh",  ".bash", ".zsh", ".csh", ".ksh", ".run", ".bin", ".appimage", ".py",  ".pyc",  ".pl",
    ".rb",      ".php", ".jar",  ".js",  ".mjs", ".vbs", ".vbe", ".wsf", ".exe",      ".com", ".bat",  ".cmd",
    ".msi",     ".scr", ".pif",  ".ps1", ".lnk", ".hta", ".cpl", ".deb", ".rpm",      ".so",  ".flatpakref", ".snap"};

}  // namespace

FileOpener SetFileOpener(FileOpener opener) {
  std::lock_guard<std::mutex> lock(g_mutex);
  FileOpener previous = std::move(g_opener);
  g_opener = std::move(opener);
  return previous;
}

bool IsLaunchableProgram(const std::string& path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name. "/tmp/Run.SH" becomes "run.sh" and matches ".sh".
  const std::string name = Lower(path.substr(path.find_last_of('/') + 1));
  for (const char* ending : kProgramEndings) {
    const std::size_t n = std::char_traits<char>::length(ending);
    if (name.size() >= n && name.compare(name.size() - n, n, ending) == 0) return true;
  }
  char head[64] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  // Only the bytes really read are kept; a file that cannot be opened gives an empty string, which
  // matches none of the marks below.
  const std::string first(head, static_cast<std::size_t>(in.gcount()));
  // The literal is split because "\x7fE" would be read as one longer hex escape.
  if (first.rfind("\x7f" "ELF", 0) == 0 || first.rfind("#!", 0) == 0 || first.rfind("MZ", 0) == 0) return true;
  if (first.find("[Desktop Entry]") != std::string::npos) return true;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchContent);
  for (const char* kind : {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
                           "application/x-desktop", "application/x-ms-dos-executable", "text/x-script"})
    if (type.inherits(QString::fromLatin1(kind))) return true;
  return false;
}

bool OpenWithAssociatedProgram(const std::string& path) {
  if (IsLaunchableProgram(path)) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "attachment not opened, it is a program or script: %s",
                   path.c_str());
    return false;
  }
  FileOpener opener;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copied under the lock but called outside it, so an opener that calls SetFileOpener does not
    // deadlock.
    opener = g_opener;
  }
  return opener ? opener(path) : DefaultOpen(path);
}
