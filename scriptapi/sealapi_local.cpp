// Local-file functions of the scripting object: hexadecimal files, dialogs, reads into
// script arrays, lengths, folder clean-up, copies and the certificate shown to the user.
#include "sealapi.h"

#include "file_dialogs.h"
#include "local_files.h"
#include "orbisk/orbisk.h"

#include "Base64.h"
#include "Util/vemo_util.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace corvane {

namespace {
constexpr size_t kBlock = 4096;

// Opens a file for binary reading; a folder (which Linux lets fopen open) or a device is no
// file here, as it cannot be opened as one on Windows.
FILE* OpenRegularFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  struct stat st {};
  // fstat on the open stream tests the very file that will be read, which a stat of the path could
  // not promise. A failed fopen skips the test and is returned as null.
  if (f && (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// Folder and name pattern of "folder/pattern" ("." when the text names no folder).
std::pair<std::string, std::string> split_pattern(const std::string& text) {
  const size_t slash = text.rfind('/');
  if (slash == std::string::npos) return {".", text};
  return {slash == 0 ? "/" : text.substr(0, slash), text.substr(slash + 1)};
}

// Inode numbers repeat across file systems, so the device must match too. Hard links and other
// spellings of one path compare equal.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}  // namespace

int32_t SealApiCore::FileShowCert_JS(std::u16string_view input, int32_t sigNum, int32_t* lRet) {
  std::string der;
  const int32_t hr = read_cert_item(input, sigNum, 0, &der, lRet);
  if (hr != kS_OK) return hr;
  const std::string folder = AnswerFolder();
  const std::string path = folder.empty() ? std::string() : folder + AnswerName(std::time(nullptr), ".cer");
  // The .cer holds the certificate itself, not the fixed-size buffer it was read into.
  if (path.empty() || !ReplaceFile(path, reinterpret_cast<const uint8_t*>(der.data()), der.size())) {
    *lRet = 1;
    return kS_FALSE;
  }
  ShellOpen(path, folder);
  certInfo_ = base64_encode(der);
  return kS_OK;
}

// *lRet tells the outcomes apart: 2 for a dismissed dialog, 1 for empty hex, a decoding failure or
// a failed write. The dialog comes first, so the user is asked even when hex is empty.
int32_t SealApiCore::CreateLocalFile(std::u16string_view hex, uint32_t size, int32_t* lRet) {
  *lRet = 0;
  std::optional<std::string> path = ChooseSavePath();
  if (!path) {
    *lRet = 2;
    return kS_FALSE;
  }
  if (hex.empty()) {
    *lRet = 1;
    return kS_FALSE;
  }
  if (path->find(".pdf") == std::string::npos) *path += ".pdf";
  const std::optional<std::vector<uint8_t>> bytes = DecodeHexText(vemo_ws2s(hex), size);
  // PATH_MAX counts the closing zero, hence >=. The order matters: bytes is dereferenced only once
  // it is known to hold a value.
  if (!bytes || path->size() >= PATH_MAX || !ReplaceFile(*path, bytes->data(), bytes->size())) {
    *lRet = 1;
    return kS_FALSE;
  }
  return kS_OK;
}

int32_t SealApiCore::CreateFileCopy(std::u16string_view path, std::u16string_view hex, uint32_t size, int32_t* lRet) {
  *lRet = 0;
  const std::optional<std::string> target = LocalPath(path);
  const std::optional<std::vector<uint8_t>> bytes =
      hex.empty() ? std::nullopt : DecodeHexText(vemo_ws2s(hex), size);
  if (!target || !bytes) {
    *lRet = -1;
    return kS_FALSE;
  }
  CreateParentFolders(*target);
  if (!ReplaceFile(*target, bytes->data(), bytes->size())) {
    *lRet = -1;
    return kS_FALSE;
  }
  // From here on SubmitForm sends this copy; a failed write has left the former name.
  fileName_ = *target;
  return kS_OK;
}

int32_t SealApiCore::DeleteFileCopy(std::u16string_view path, int32_t* lRet) {
  *lRet = 0;
  const std::optional<std::string> target = LocalPath(path);
  if (!target || ::unlink(target->c_str()) != 0) {
    *lRet = -1;
    return kS_FALSE;
  }
  return kS_OK;
}

// Opens nothing: the choice is only stored in fileName_, and a dismissed dialog keeps the earlier
// one.
int32_t SealApiCore::OpenLocalFile(int32_t* lRet) {
  *lRet = 0;
  const std::optional<std::string> path = ChooseOpenPath();
  if (!path) {
    *lRet = -1;
    return kS_FALSE;
  }
  fileName_ = *path;
  return kS_OK;
}

// A nonzero openType gathers the file and converts it into fileBuffer_; zero pushes it byte by
// byte into the array. Either way *lRet is the count of bytes read, not of converted characters,
// and stays 0 on failure.
int32_t SealApiCore::GetLocalFileArray(std::u16string_view path, int32_t openType, PushTarget* array, int32_t* lRet) {
  *lRet = 0;
  const std::optional<std::string> local = LocalPath(path);
  FILE* f = local ? OpenRegularFile(*local) : nullptr;
  if (!f) return kS_FALSE;
  std::string content;
  size_t length = 0;
  // Turns false only while pushing. An empty file never enters the loop, so it succeeds with 0
  // even without an array.
  bool complete = true;
  char block[kBlock];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    length += n;
    if (openType != 0) {
      content.append(block, n);
      continue;
    }
    // A block pushed nowhere must not be counted as delivered.
    if (!array || !array->find_push()) {
      complete = false;
      break;
    }
    // Nor a byte the array refused: the count is of bytes the page's array holds.
    for (size_t i = 0; i < n && complete; ++i) complete = array->push(static_cast<unsigned char>(block[i]));
    if (!complete) break;
  }
  // fread gives 0 at the end and on an error alike; ferror tells them apart and must come before
  // fclose.
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError || length > INT32_MAX) return kS_FALSE;
  if (openType != 0) {
    // Whole-file conversion: a character split by a block boundary stays one character.
    fileBuffer_ = vemo_utf8_to_ansi(content);
  } else if (!complete) {
    return kS_FALSE;
  }
  *lRet = static_cast<int32_t>(length);
  return kS_OK;
}

int32_t SealApiCore::GetFileLen(std::u16string_view path, int32_t* length) {
  *length = 0;
  const std::optional<std::string> local = LocalPath(path);
  FILE* f = local ? OpenRegularFile(*local) : nullptr;
  if (!f) return kS_FALSE;
  struct stat st {};
  // The length goes out as int32_t, so a file above 2147483647 bytes is refused rather than cut.
  const bool ok = ::fstat(::fileno(f), &st) == 0 && st.st_size <= INT32_MAX;
  std::fclose(f);
  if (!ok) return kS_FALSE;
  *length = static_cast<int32_t>(st.st_size);
  return kS_OK;
}

int32_t SealApiCore::GetFileArray(std::u16string_view path, std::vector<uint8_t>* bytes) {
  const std::optional<std::string> local = LocalPath(path);
  FILE* f = local ? OpenRegularFile(*local) : nullptr;
  if (!f) return kS_FALSE;
  std::vector<uint8_t> all;
  uint8_t block[kBlock];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) all.insert(all.end(), block, block + n);
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError || all.size() > INT32_MAX) return kArrayFailed;
  *bytes = std::move(all);
  return kS_OK;
}

int32_t SealApiCore::GetCurrentDir(std::u16string* dir) {
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE means the buffer is too small, and it then doubles: 256, 512, 1024. Other
    // errors, such as a removed folder, give an empty text with kS_OK.
    if (errno != ERANGE) {
      dir->clear();
      return kS_OK;
    }
    buffer.resize(buffer.size() * 2);
  }
  *dir = vemo_s2ws(buffer.data());
  return kS_OK;
}

int32_t SealApiCore::DeleteAllTempFile(std::u16string_view folder, std::u16string_view pattern, int32_t* lRet) {
  *lRet = 0;
  std::u16string whole(folder);
  // No slash is put between the two: "/tmp/a/" and "*.pdf" mean the folder /tmp/a, while "/tmp/a"
  // and "*.pdf" mean names starting with a in /tmp.
  whole += pattern;
  const std::optional<std::string> text = LocalPath(whole);
  if (!text) {
    *lRet = -1;
    return kS_FALSE;
  }
  const auto [dirPath, namePattern] = split_pattern(*text);
  DIR* dir = ::opendir(dirPath.c_str());
  // A folder that cannot be opened counts as having nothing to delete.
  if (!dir) return kS_OK;
  // Names are gathered first, so that no entry is removed while readdir still walks the folder.
  std::vector<std::string> matches;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // "*.pdf" also takes A.PDF, but FNM_PERIOD keeps hidden names out unless the pattern itself
    // starts with a dot.
    if (::fnmatch(namePattern.c_str(), e->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0) matches.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : matches) {
    // The first failure ends the run: earlier matches are gone, later ones stay. A matching
    // subfolder fails here too, as unlink removes no folders.
    if (::unlink((dirPath + "/" + name).c_str()) != 0) {
      *lRet = -1;
      return kS_FALSE;
    }
  }
  return kS_OK;
}

int32_t SealApiCore::PdfUserLogin(std::u16string_view user, std::u16string_view password, int32_t* lRet) {
  std::string id = vemo_ws2s(user);
  std::string pin = vemo_ws2s(password);
  *lRet = UkeyLoginIn(id.c_str(), pin.c_str());
  // Unlike memset, this write may not be optimised away although pin is not read again.
  explicit_bzero(pin.data(), pin.size());
  return kS_OK;
}

int32_t SealApiCore::PdfFileAccess(std::u16string_view source, std::u16string_view target, int32_t* lRet) {
  *lRet = 0;
  const std::optional<std::string> src = LocalPath(source);
  const std::optional<std::string> dst = LocalPath(target);
  struct stat srcStat {};
  if (!src || ::stat(src->c_str(), &srcStat) != 0) {
    *lRet = -1;
    return kS_FALSE;
  }
  if (!dst) return kS_OK;
  const std::string folder = dst->rfind('/') == std::string::npos ? "." : split_pattern(*dst).first;
  if (DIR* dir = ::opendir(folder.c_str())) {
    std::vector<std::string> pdfs;
    while (const dirent* e = ::readdir(dir))
      if (::fnmatch("*.pdf", e->d_name, FNM_CASEFOLD) == 0) pdfs.emplace_back(folder + "/" + e->d_name);
    ::closedir(dir);
    for (const std::string& pdf : pdfs) {
      // The source may lie in the target folder: it is what gets copied, so it stays.
      struct stat st {};
      // stat follows links, so a link to the source stays as well, while a link to another regular
      // file is itself removed.
      if (::stat(pdf.c_str(), &st) == 0 && (same_file(st, srcStat) || !S_ISREG(st.st_mode))) continue;
      ::unlink(pdf.c_str());
    }
  }
  *lRet = vemo_copyfile(src->c_str(), dst->c_str()) == 0 ? 1 : 0;
  return kS_OK;
}

}  // namespace corvane
