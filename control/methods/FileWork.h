// The road every file method of the control takes: a kernel record of its own, the caller's
// file copied to a private working file that the kernel opens as input and output, the seal
// picture chosen on the device, and the record closed and the working file deleted on every
// path. The viewer's own record and document are never touched.
//
// The sealing methods (FileSealByCoordinate and its family), the folder, FileData and
// business-server methods and the sign-content method all run on these pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "sealing/SealPicture.h"

class CTessarinCtrl;

namespace filework {

// The kernel's fields for a signature field name and a keyword hold 127 and 511 bytes of
// legacy text; a longer text is refused rather than cut.
inline constexpr std::size_t kBizNumMaxBytes = 127;
inline constexpr std::size_t kKeywordMaxBytes = 511;
bool FitsKernelField(const std::string& text, std::size_t maxBytes);

// Wide text for the kernel from narrow text in the system code page.
std::u16string Wide(const std::string& text);

// True for a path that names a regular file (after links).
bool IsRegularFile(const std::string& path);
// Copies source over destination, which appears whole or not at all; only regular files are
// read. The source keeps its mode. False when anything failed.
bool CopyFileReplacing(const std::string& source, const std::string& destination);
// Writes bytes to path through a temporary file renamed over it: a failed write keeps the
// old file. 0, kCannotCreate when no file can be made there (or path names no regular
// file), kWriteFailed when writing or renaming failed.
enum WriteResult { kWritten = 0, kCannotCreate = 1, kWriteFailed = 2 };
WriteResult WriteFileReplacing(const std::string& path, const std::uint8_t* data, std::size_t length);
// Reads a regular file as large as it was when opened; false when it cannot be opened, is
// no regular file, is larger than maxBytes, or a read fails.
bool ReadRegularFile(const std::string& path, std::string& out, std::size_t maxBytes);

// Data a page hands over, written to a new private "vmo*.tmp" file for the file methods,
// which take it by the Base64 text of its path. The file is deleted with the object.
class StagedFile {
 public:
  explicit StagedFile(const std::string& dataBase64);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  const std::string& Path() const { return path_; }
  const std::string& PathBase64() const { return pathBase64_; }

 private:
  std::string path_, pathBase64_;
};

// One file operation on a fresh kernel record. The destructor closes the record and deletes
// the working file, so every return path after the open leaves nothing behind.
class FileJob {
 public:
  FileJob() = default;
  ~FileJob();
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;

  // PDF_Client_InitFile: 0 or its code.
  int Init();
  // Makes the working file "vmo*.tmp", copies the input over it and opens it in the record
  // as input and output. 0 or the kernel's open code. A missing or unreadable input leaves
  // the working file empty, so the kernel's open reports it.
  int Open(const std::string& inputPath);
  // PDF_Client_OutFile to outputPath: 0 or its code.
  int Out(const std::string& outputPath);
  // Closes the record and deletes the working file now (idempotent).
  void End();

  void* App() const { return app_; }
  const std::string& WorkingPath() const { return working_; }

 private:
  void* app_ = nullptr;
  std::string working_;
};

// The chosen seal's picture from the device, in the kernel's two calls. 0 or the code of
// the failing call; lengthFailed tells whether the first (length) call failed.
int FetchStampPicture(Bytes& picture, bool& lengthFailed);

// The steps in which the methods of the sealing family differ.
struct SealSteps {
  const char* initFailFormat = nullptr;   // record written when the record cannot be made
  const char* sealStep = "";              // "<step> error %d" when the kernel's operation fails
  const Bytes* givenPicture = nullptr;    // a picture of the caller instead of the device's
  // The kernel's operation on the open record with the prepared picture.
  std::function<int(void* app, const std::uint8_t* picture, int length)> seal;
};

// Runs a whole sealing method after its parameter checks: record, paths,
// working file, open, picture, preparation, the operation, output, and the certificate
// choice cleared after success unless the control keeps it. 0 or the first failing code.
int RunSeal(CTessarinCtrl& ctrl, const std::string& inputFileNameBase64, const std::string& outputFileNameBase64,
            const SealSteps& steps);

}  // namespace filework
