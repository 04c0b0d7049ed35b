// The methods that run one kernel operation on a PDF file, the folder-wide seal and the
// verification of a Base64-named file with its provenance check.
#include "sealapi.h"

#include "local_files.h"
#include "orbisk/orbisk.h"
#include "sign_settings.h"

#include "Base64.h"
#include "Common/CommonFunc.h"
#include "Util/vemo_util.h"

#include <win32/win32.h>

#include <openssl/asn1.h>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace corvane {

namespace {
constexpr int kErrPath = -2002;       // a path that cannot be converted (or is too long)
constexpr int kErrNoFile = -2006;     // the input file does not exist
constexpr int kErrOutCopy = -1010;    // the result cannot be put at the output path

// The signature property block as the kernel fills it.
struct SigProperty {
  char M[128];
  char Location[512];
  char Reason[2048];
  char ContactInfo[512];
};
static_assert(sizeof(SigProperty) == kSigPropertySize);

// The app record of one call, closed on every path.
class AppRecord {
 public:
  AppRecord() = default;
  ~AppRecord() { close(); }
  int init() { return PDF_Client_InitFile(&app_); }
  void close() {
    if (app_) PDF_Client_CloseFile(app_);
    app_ = nullptr;
  }
  void* get() const { return app_; }

 private:
  void* app_ = nullptr;
};

// A file in the private working folder, removed when the call ends.
class WorkingCopy {
 public:
  WorkingCopy() {
    const std::string dir = vw::PrivateTempDir();
    if (!dir.empty()) path_ = vw::CreateUniqueFile(dir, "vmo", ".tmp");
  }
  ~WorkingCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Length of the DER object at the start of bytes (its header included); 0 when there is none.
size_t der_length(const unsigned char* bytes, size_t size) {
  const unsigned char* p = bytes;
  long length = 0;
  int tag = 0, cls = 0;
  const int rc = ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(size));
  if (rc & 0x80) return 0;
  const size_t total = static_cast<size_t>(p - bytes) + static_cast<size_t>(length);
  return total <= size ? total : 0;
}

bool ends_with_slash(const std::string& s) { return !s.empty() && s.back() == '/'; }
}  // namespace

int32_t SealApiCore::run_on_file(std::u16string_view input, const std::u16string* output, const Operation& op,
                              int32_t* lRet) {
  *lRet = 0;
  AppRecord app;
  int rc = app.init();
  if (rc != 0) {
    *lRet = rc;
    return kS_FALSE;
  }
  const std::u16string in(input);
  if (!output) {
    rc = PDF_Client_OpenFile(app.get(), in.c_str(), in.c_str());
    if (rc == 0) rc = op(app.get());
    app.close();
    *lRet = rc;
    return rc == 0 ? kS_OK : kS_FALSE;
  }
  // The kernel opens a private copy of the input and puts the sealed result at the output
  // only when it is complete (written beside it, synced, renamed over it), with the output's
  // own mode or, for a new one, the input's less the umask: a failed seal changes nothing.
  if (output->empty()) {
    *lRet = kErrArgument;
    return kS_FALSE;
  }
  const std::optional<std::string> out = LocalPath(*output);
  if (!out) {
    *lRet = kErrPath;
    return kS_FALSE;
  }
  rc = PDF_Client_OpenFile(app.get(), in.c_str(), output->c_str());
  if (rc == 0) rc = op(app.get());
  if (rc == 0) rc = PDF_Client_OutFile(app.get(), output->c_str());
  app.close();
  *lRet = rc;
  return rc == 0 ? kS_OK : kS_FALSE;
}

int32_t SealApiCore::FileSealByKeywords(std::u16string_view input, std::u16string_view output,
                                     std::u16string_view keywords, int32_t searchType, bool multiSeal,
                                     int32_t* lRet) {
  const std::u16string out(output), key(keywords);
  return run_on_file(
      input, &out, [&](void* app) { return PDF_Client_SealByKeywords(app, key.c_str(), searchType, multiSeal ? 1 : 0); },
      lRet);
}

int32_t SealApiCore::FileSealByCoordinate(std::u16string_view input, std::u16string_view output, int32_t page, float x,
                                       float y, int32_t coordinateType, int32_t* lRet) {
  const std::u16string out(output);
  return run_on_file(
      input, &out, [&](void* app) { return PDF_Client_SealByCoordinate(app, page, x, y, coordinateType, u""); }, lRet);
}

int32_t SealApiCore::FileVerify(std::u16string_view input, bool verifyAll, int32_t sigNum, int32_t* lRet) {
  return run_on_file(
      input, nullptr,
      [&](void* app) {
        int count = 0;
        return PDF_Client_Verify(app, verifyAll ? 0 : sigNum, &count);
      },
      lRet);
}

int32_t SealApiCore::FileSealNullSigField(std::u16string_view input, std::u16string_view output,
                                       std::u16string_view field, int32_t* lRet) {
  const std::u16string out(output), name(field);
  return run_on_file(input, &out, [&](void* app) { return PDF_Client_SealNullField(app, name.c_str()); }, lRet);
}

int32_t SealApiCore::FileSealPDFJS(std::u16string_view input, std::u16string_view output, int32_t page, float x, float y,
                                float width, float height, std::u16string_view certId, int32_t* lRet) {
  const std::u16string out(output), id(certId);
  return run_on_file(
      input, &out, [&](void* app) { return PDF_Client_SealPDFJS(app, page, x, y, width, height, id.c_str()); }, lRet);
}

int32_t SealApiCore::FileSeal_JS(std::u16string_view input, std::u16string_view output, int32_t page, float x, float y,
                              float width, float height, int32_t certType, int32_t* lRet) {
  const std::u16string out(output);
  return run_on_file(
      input, &out, [&](void* app) { return PDF_Client_Seal_ForJS(app, page, x, y, width, height, certType); }, lRet);
}

int32_t SealApiCore::FileClearFormLimit(std::u16string_view input, std::u16string_view output, int32_t* lRet) {
  const std::u16string out(output);
  return run_on_file(input, &out, [](void* app) { return PDF_Client_ClearPDFLimit(app); }, lRet);
}

int32_t SealApiCore::FileSealOfPicByCoordinate(std::u16string_view input, std::u16string_view output, int32_t page,
                                            std::u16string_view picturePath, int32_t pictureType, float left,
                                            float top, float right, float bottom, int32_t rotation, int32_t* lRet) {
  const std::u16string out(output);
  return run_on_file(
      input, &out,
      [&](void* app) -> int {
        if (picturePath.empty()) return -15;
        const std::string narrow = vemo_ws2s(picturePath);
        struct stat st {};
        if (::stat(narrow.c_str(), &st) != 0) return -7;
        const std::optional<std::string> path = LocalPath(picturePath);
        if (!path) return -3;
        FILE* f = std::fopen(path->c_str(), "rb");
        if (!f) return -1;
        std::vector<unsigned char> picture;
        unsigned char block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) picture.insert(picture.end(), block, block + n);
        const bool readError = std::ferror(f) != 0;
        if (std::fclose(f) != 0 && !readError) return -6;
        if (readError) return -5;
        if (picture.size() > INT32_MAX) return -3;
        return PDF_Client_SealOfPicByCoordinate(app, picture.data(), static_cast<int>(picture.size()), pictureType,
                                                page, left, top, right, bottom, rotation);
      },
      lRet);
}

int32_t SealApiCore::FileBatchSealByCoordinate(std::u16string_view input, std::u16string_view output, int32_t startPage,
                                            int32_t endPage, int32_t page, float x, float y, int32_t coordinateType,
                                            int32_t* lRet) {
  const std::u16string out(output);
  return run_on_file(
      input, &out,
      [&](void* app) { return PDF_Client_BatchSealByCoordinate(app, startPage, endPage, page, x, y, coordinateType); },
      lRet);
}

int32_t SealApiCore::FilePagingSeal(std::u16string_view input, std::u16string_view output, int32_t startPage,
                                 int32_t endPage, int32_t startShare, int32_t vertPos, int32_t offset, int32_t* lRet) {
  const std::u16string out(output);
  return run_on_file(
      input, &out,
      [&](void* app) { return PDF_Client_PagingSeal(app, startPage, endPage, startShare, vertPos, offset, 0); },
      lRet);
}

int32_t SealApiCore::read_cert_item(std::u16string_view input, int32_t sigNum, int32_t item, std::string* bytes,
                                 int32_t* lRet) {
  unsigned char buffer[kCertItemSize + 1] = {};
  const int32_t hr = run_on_file(
      input, nullptr, [&](void* app) { return PDF_Client_GetCertiInfo(app, sigNum, item, buffer); }, lRet);
  if (hr != kS_OK) return hr;
  // Item 0 is the certificate's DER, which holds zero bytes: its length comes from its own
  // header, not from the first zero.
  const size_t length = item == 0 ? der_length(buffer, kCertItemSize) : strnlen(reinterpret_cast<char*>(buffer), kCertItemSize);
  bytes->assign(reinterpret_cast<const char*>(buffer), length);
  return kS_OK;
}

int32_t SealApiCore::FileExtractCert(std::u16string_view input, int32_t sigNum, int32_t item, unsigned char* out,
                                  size_t capacity, size_t* written, int32_t* lRet) {
  if (written) *written = 0;
  std::string bytes;
  const int32_t hr = read_cert_item(input, sigNum, item, &bytes, lRet);
  if (hr != kS_OK) return hr;
  const size_t need = bytes.size() + (item == 0 ? 0 : 1);
  if (!out || capacity < need) {
    *lRet = kErrArgument;
    return kS_FALSE;
  }
  std::memcpy(out, bytes.data(), bytes.size());
  if (item != 0) out[bytes.size()] = 0;
  if (written) *written = bytes.size();
  return kS_OK;
}

int32_t SealApiCore::FileExtractCertText(std::u16string_view input, int32_t sigNum, int32_t item, std::u16string* text,
                                      int32_t* lRet) {
  std::string bytes;
  const int32_t hr = read_cert_item(input, sigNum, item, &bytes, lRet);
  if (hr != kS_OK) return hr;
  *text = vemo_s2ws(item == 0 ? base64_encode(bytes) : bytes);
  return kS_OK;
}

int32_t SealApiCore::FileExtractCert_js(std::u16string_view input, int32_t sigNum, int32_t item, int32_t* lRet) {
  std::string bytes;
  const int32_t hr = read_cert_item(input, sigNum, item, &bytes, lRet);
  if (hr != kS_OK) return hr;
  certInfo_ = item == 0 ? base64_encode(bytes) : bytes;
  return kS_OK;
}

int32_t SealApiCore::FileGetSigProperty(std::u16string_view input, int32_t sigNum, void* out, size_t capacity,
                                     int32_t* lRet) {
  *lRet = 0;
  if (!out || capacity < kSigPropertySize) {
    *lRet = kErrArgument;
    return kS_FALSE;
  }
  SigProperty block{};
  const int32_t hr = run_on_file(
      input, nullptr, [&](void* app) { return PDF_Client_GetSigProperty(app, sigNum, &block); }, lRet);
  if (hr == kS_OK) std::memcpy(out, &block, sizeof block);
  return hr;
}

int32_t SealApiCore::FileGetSealCount(std::u16string_view input, int32_t* sealCount, int32_t* lRet) {
  int count = 0;
  const int32_t hr = run_on_file(
      input, nullptr,
      [&](void* app) {
        count = PDF_Client_Seal_GetCount(app);
        return 0;
      },
      lRet);
  if (hr == kS_OK && sealCount) *sealCount = count;
  return hr;
}

int32_t SealApiCore::SelectKeyType_JS(int32_t* certType) {
  int isRsa = 0;
  if (PDF_Client_SelectKey_ForJS(&isRsa) != 0) return kS_FALSE;
  *certType = isRsa == 1 ? 1 : 0;
  return kS_OK;
}

int32_t SealApiCore::GetDragSealPic_JS(int32_t* lRet) {
  *lRet = 0;
  char* picture = nullptr;
  const int rc = PDF_Client_GetSealPic_ForJS(&picture);
  if (rc != 0) {
    *lRet = rc;
    return kS_FALSE;
  }
  dragSealPic_ = vemo_s2ws(picture ? picture : "");
  return kS_OK;
}

int32_t SealApiCore::SetUrl_JS() {
  (void)PDF_Client_SetServerUrl_ForJS();
  return kS_OK;
}

int32_t SealApiCore::ClearCertID_JS() {
  (void)PDF_Client_ClearCertID_ForJS();
  return kS_OK;
}

int32_t SealApiCore::MutiFileSeal(std::u16string_view inputFolder, std::u16string_view outputFolder, int32_t page,
                               float x, float y, int32_t* lRet) {
  *lRet = 0;
  const std::optional<std::string> in = LocalPath(inputFolder);
  const std::optional<std::string> out = LocalPath(outputFolder);
  if (!in || !out) {
    *lRet = inputFolder.empty() || outputFolder.empty() ? kErrArgument : kErrPath;
    return kS_FALSE;
  }
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(in->c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (::fnmatch("*.pdf", e->d_name, FNM_CASEFOLD) != 0) continue;
      struct stat st {};
      if (::stat((*in + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
  }
  const std::string inDir = ends_with_slash(*in) ? *in : *in + "/";
  const std::string outDir = ends_with_slash(*out) ? *out : *out + "/";
  CreateParentFolders(outDir);
  int32_t all = 0;
  for (const std::string& name : names) {
    int32_t code = 0;
    if (vw::IsValidUtf8(name)) {
      FileSealByCoordinate(vemo_s2ws(inDir + name), vemo_s2ws(outDir + name), page, x, y, 0, &code);
    } else {
      // A name is bytes on Linux: one that is no UTF-8 has no UTF-16 form for the kernel, so
      // the file is sealed under private names and its bytes are named only by this loop.
      WorkingCopy source, sealed;
      if (source.path().empty() || sealed.path().empty() ||
          vemo_copyfile((inDir + name).c_str(), source.path().c_str()) != 0) {
        code = kErrOutCopy;
      } else {
        FileSealByCoordinate(vemo_s2ws(source.path()), vemo_s2ws(sealed.path()), page, x, y, 0, &code);
        if (code == 0 && vemo_copyfile(sealed.path().c_str(), (outDir + name).c_str()) != 0) code = kErrOutCopy;
      }
    }
    all |= code;
  }
  *lRet = all;
  return kS_OK;
}

int32_t SealApiCore::FileVerifyEx(std::u16string_view inputFileNameBase64, int32_t, int32_t, int32_t* lRet) {
  *lRet = 0;
  if (inputFileNameBase64.empty()) {
    *lRet = -1;
    return kS_FALSE;
  }
  // Declared first so that the record is closed before a copy is removed.
  std::optional<WorkingCopy> copy;
  AppRecord app;
  int rc = app.init();
  if (rc != 0) {
    *lRet = rc;
    return kS_FALSE;
  }
  const std::string document = vemo_utf8_to_ansi(Base64Decode(vemo_ws2s(inputFileNameBase64)));
  if (document.empty()) {
    *lRet = kErrNoFile;
    return kS_FALSE;
  }
  // Opened as its own output the document is only read, in place. A name that is no UTF-8 has
  // no UTF-16 form for the kernel: that file is read from a private copy.
  std::string opened = document;
  if (!vw::IsValidUtf8(document)) {
    copy.emplace();
    if (copy->path().empty() || vemo_copyfile(document.c_str(), copy->path().c_str()) != 0) {
      *lRet = kErrNoFile;
      return kS_FALSE;
    }
    opened = copy->path();
  }
  const std::u16string path = vemo_s2ws(opened);
  rc = PDF_Client_OpenFile(app.get(), path.c_str(), path.c_str());
  if (rc != 0) {
    *lRet = rc;
    return kS_FALSE;
  }
  const int last = PDF_Client_Seal_GetCount(app.get());
  SigProperty block{};
  rc = PDF_Client_GetSigProperty(app.get(), last, &block);
  if (rc != 0) {
    *lRet = rc;
    return kS_FALSE;
  }
  // A signature that this system did not make is a failure to the caller, even when valid.
  const std::string contact(block.ContactInfo, strnlen(block.ContactInfo, sizeof block.ContactInfo));
  if (contact != SignContactInfo()) {
    *lRet = kErrProvenance;
    return kS_FALSE;
  }
  int count = 0;
  rc = PDF_Client_Verify(app.get(), last, &count);
  *lRet = rc;
  return rc == 0 ? kS_OK : kS_FALSE;
}

}  // namespace corvane
