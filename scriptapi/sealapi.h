// SealApiCore: the state and method bodies of the scripting object of libCorvane.so, as plain
// C++ members with typed parameters; the COM object CSealApi (sealapi_object.h) holds one and
// answers the vtable and the dispatch table through it. Each method returns kS_OK or kS_FALSE (the code then in *lRet) and
// a few COM failure codes where their row says so.
//
// Texts: script texts arrive as UTF-16; the "system code page" is UTF-8. Paths that this
// library opens itself are converted whole and refused when longer than PATH_MAX, never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr int32_t kS_OK = 0;
inline constexpr int32_t kS_FALSE = 1;
// GetFileArray's failure after the file was opened (the array could not be made or filled).
inline constexpr int32_t kArrayFailed = static_cast<int32_t>(0xFFFFFFFF);

// Codes of this library (kernel codes pass through unchanged).
inline constexpr int32_t kErrArgument = -2014;    // also: an empty folder text for MutiFileSeal
inline constexpr int32_t kErrProvenance = -2018;  // the last signature was not made by this system
// The certificate item buffer and the signature property block have fixed sizes.
inline constexpr size_t kCertItemSize = 2048;
inline constexpr size_t kSigPropertySize = 3200;

// The script array of GetLocalFileArray: "push" looked up once per block of the file, then
// called once per byte. A target without "push" (or no array at all) gets nothing.
class PushTarget {
 public:
  virtual ~PushTarget() = default;
  virtual bool find_push() = 0;
  // False when the array refused the value (its push failed or raised).
  virtual bool push(int32_t value) = 0;
};

class SealApiCore {
 public:
  SealApiCore();
  ~SealApiCore();
  SealApiCore(const SealApiCore&) = delete;
  SealApiCore& operator=(const SealApiCore&) = delete;

  // ---- properties (copies in both directions; always S_OK)
  std::u16string FileName() const;
  void SetFileName(std::u16string_view value);
  std::u16string FileBuffer() const;
  void SetFileBuffer(std::u16string_view value);
  std::u16string CertInfo() const;
  void SetCertInfo(std::u16string_view value);
  std::u16string DragSealPic() const;
  void SetDragSealPic(std::u16string_view value);

  // ---- one kernel operation on a file (sealing methods write the output only on success)
  int32_t FileSealByKeywords(std::u16string_view input, std::u16string_view output, std::u16string_view keywords,
                             int32_t searchType, bool multiSeal, int32_t* lRet);
  int32_t FileSealByCoordinate(std::u16string_view input, std::u16string_view output, int32_t page, float x, float y,
                               int32_t coordinateType, int32_t* lRet);
  int32_t FileVerify(std::u16string_view input, bool verifyAll, int32_t sigNum, int32_t* lRet);
  int32_t FileSealNullSigField(std::u16string_view input, std::u16string_view output, std::u16string_view field,
                               int32_t* lRet);
  int32_t FileSealPDFJS(std::u16string_view input, std::u16string_view output, int32_t page, float x, float y,
                        float width, float height, std::u16string_view certId, int32_t* lRet);
  int32_t FileClearFormLimit(std::u16string_view input, std::u16string_view output, int32_t* lRet);
  // The item of the signer certificate into out, which holds capacity bytes: a text item with
  // its terminator; item 0 is the certificate's DER (its length in *written). Too small a
  // buffer: S_FALSE, kErrArgument, nothing written.
  int32_t FileExtractCert(std::u16string_view input, int32_t sigNum, int32_t item, unsigned char* out,
                          size_t capacity, size_t* written, int32_t* lRet);
  // The script form: the item as text (item 0 as the Base64 of the DER).
  int32_t FileExtractCertText(std::u16string_view input, int32_t sigNum, int32_t item, std::u16string* text,
                              int32_t* lRet);
  int32_t FileExtractCert_js(std::u16string_view input, int32_t sigNum, int32_t item, int32_t* lRet);
  // The 3200-byte property block into out (capacity bytes; fewer: S_FALSE, kErrArgument).
  int32_t FileGetSigProperty(std::u16string_view input, int32_t sigNum, void* out, size_t capacity, int32_t* lRet);
  int32_t FileGetSealCount(std::u16string_view input, int32_t* sealCount, int32_t* lRet);
  int32_t SelectKeyType_JS(int32_t* certType);
  int32_t GetDragSealPic_JS(int32_t* lRet);
  int32_t FileSeal_JS(std::u16string_view input, std::u16string_view output, int32_t page, float x, float y,
                      float width, float height, int32_t certType, int32_t* lRet);
  int32_t SetUrl_JS();
  int32_t ClearCertID_JS();
  int32_t FileSealOfPicByCoordinate(std::u16string_view input, std::u16string_view output, int32_t page,
                                    std::u16string_view picturePath, int32_t pictureType, float left, float top,
                                    float right, float bottom, int32_t rotation, int32_t* lRet);
  int32_t FileBatchSealByCoordinate(std::u16string_view input, std::u16string_view output, int32_t startPage,
                                    int32_t endPage, int32_t page, float x, float y, int32_t coordinateType,
                                    int32_t* lRet);
  int32_t FilePagingSeal(std::u16string_view input, std::u16string_view output, int32_t startPage, int32_t endPage,
                         int32_t startShare, int32_t vertPos, int32_t offset, int32_t* lRet);
  int32_t MutiFileSeal(std::u16string_view inputFolder, std::u16string_view outputFolder, int32_t page, float x,
                       float y, int32_t* lRet);
  int32_t FileVerifyEx(std::u16string_view inputFileNameBase64, int32_t verifyAll, int32_t sigNum, int32_t* lRet);

  // ---- server and local files
  int32_t SubmitForm(std::u16string_view url, int32_t* lRet);
  int32_t FileShowCert_JS(std::u16string_view input, int32_t sigNum, int32_t* lRet);
  int32_t CreateLocalFile(std::u16string_view hex, uint32_t size, int32_t* lRet);
  int32_t CreateFileCopy(std::u16string_view path, std::u16string_view hex, uint32_t size, int32_t* lRet);
  int32_t DeleteFileCopy(std::u16string_view path, int32_t* lRet);
  int32_t OpenLocalFile(int32_t* lRet);
  int32_t GetLocalFileArray(std::u16string_view path, int32_t openType, PushTarget* array, int32_t* lRet);
  int32_t DownloadPDFByURL(std::u16string_view url, std::u16string_view localFile, int32_t* lRet);
  int32_t GetFileLen(std::u16string_view path, int32_t* length);
  // The file's bytes, in order (the dispatch table makes VT_I4 elements of them).
  int32_t GetFileArray(std::u16string_view path, std::vector<uint8_t>* bytes);
  int32_t GetCurrentDir(std::u16string* dir);
  int32_t DeleteAllTempFile(std::u16string_view folder, std::u16string_view pattern, int32_t* lRet);
  int32_t PdfUserLogin(std::u16string_view user, std::u16string_view password, int32_t* lRet);
  int32_t PdfFileAccess(std::u16string_view source, std::u16string_view target, int32_t* lRet);

 private:
  using Operation = std::function<int(void* app)>;
  // The frame of the one-file methods: an app record, the document opened, op, the record
  // closed. With an output, the kernel works on a private working copy that replaces the
  // output only when every step succeeded.
  int32_t run_on_file(std::u16string_view input, const std::u16string* output, const Operation& op, int32_t* lRet);
  int32_t read_cert_item(std::u16string_view input, int32_t sigNum, int32_t item, std::string* bytes, int32_t* lRet);

  std::string fileName_;    // system code page
  std::string fileBuffer_;  // system code page
  std::string certInfo_;    // system code page
  std::u16string dragSealPic_;
};

// ---- the kernel's process-wide start and stop, shared by all objects
// The first live object starts the kernel, the last one stops it.
void KernelAcquire();
void KernelRelease();
int LiveObjects();

}  // namespace corvane
