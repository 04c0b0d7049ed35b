#include "methods/FileWork.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Util/vemo_util.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "methods/MethodFrame.h"
#include "methods/WorkingFiles.h"
#include "win32/win32.h"

namespace filework {

bool FitsKernelField(const std::string& text, std::size_t maxBytes) {
  return vw::Gb18030Length(text) <= maxBytes;
}

std::u16string Wide(const std::string& text) { return vemo_s2ws(text); }

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CopyFileReplacing(const std::string& source, const std::string& destination) {
  // A device or a pipe named as input would block the control's thread or never end.
  if (!IsRegularFile(source) || destination.empty()) return false;
  return vemo_copyfile(source.c_str(), destination.c_str()) == 0;
}

WriteResult WriteFileReplacing(const std::string& path, const std::uint8_t* data, std::size_t length) {
  switch (viewfiles::ReplaceFile(path, [&](int fd) { return viewfiles::WriteAll(fd, data, length); })) {
    case viewfiles::Replaced::kDone: return kWritten;
    case viewfiles::Replaced::kCannotCreate: return kCannotCreate;
    case viewfiles::Replaced::kFailed: break;
  }
  return kWriteFailed;
}

bool ReadRegularFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= maxBytes;
  // The size seen at the open bounds the read: a file that grows meanwhile is read as it
  // was, never past the buffer made for it.
  if (ok) out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (ok && done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;  // it shrank: what is there
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (ok)
    out.resize(done);
  else
    out.clear();
  return ok;
}

StagedFile::StagedFile(const std::string& dataBase64) {
  GetUserTempFileName("vmo", path_);
  if (path_.empty()) return;
  const Bytes data = DecodeBase64Data(dataBase64);
  // The file is new and private: written in place. A failed write leaves it short, and the
  // kernel's open of it reports that.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    viewfiles::WriteAll(fd, data.data(), data.size());
    ::close(fd);
  }
  pathBase64_ = vemo_base64_encode(path_);
}

StagedFile::~StagedFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

FileJob::~FileJob() { End(); }

int FileJob::Init() { return PDF_Client_InitFile(&app_); }

int FileJob::Open(const std::string& inputPath) {
  GetUserTempFileName("vmo", working_);
  // The copy's result is not looked at: a file that could not be copied leaves the working
  // file empty, and the kernel's open says why the document cannot be used.
  CopyFileReplacing(inputPath, working_);
  const std::u16string wide = Wide(working_);
  return PDF_Client_OpenFile(app_, wide.c_str(), wide.c_str());
}

int FileJob::Out(const std::string& outputPath) {
  const std::u16string wide = Wide(outputPath);
  return PDF_Client_OutFile(app_, wide.c_str());
}

void FileJob::End() {
  if (app_) {
    PDF_Client_CloseFile(app_);
    app_ = nullptr;
  }
  if (!working_.empty()) {
    ::unlink(working_.c_str());
    working_.clear();
  }
}

int FetchStampPicture(Bytes& picture, bool& lengthFailed) {
  picture.clear();
  int length = 0;
  lengthFailed = true;
  int code = WIN_GetStampPicEx(nullptr, &length);
  if (code != 0) return code;
  lengthFailed = false;
  if (length < 0) return -1;
  Bytes buffer(static_cast<std::size_t>(length) + 1, 0);
  int capacity = length;
  code = WIN_GetStampPicEx(buffer.data(), &capacity);
  if (code != 0) return code;
  buffer.resize(static_cast<std::size_t>(std::min(capacity, length)));
  picture = std::move(buffer);
  return 0;
}

int RunSeal(CTessarinCtrl& ctrl, const std::string& inputFileNameBase64, const std::string& outputFileNameBase64,
            const SealSteps& steps) {
  FileJob job;
  if (const int code = job.Init(); code != 0) {
    if (steps.initFailFormat) vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, steps.initFailFormat, code);
    return code;
  }
  const std::string input = DecodeBase64Text(inputFileNameBase64);
  const std::string output = DecodeBase64Text(outputFileNameBase64);

  if (const int code = job.Open(input); code != 0) {
    job.End();
    TESSARIN_STEP_ERROR("PDF_Client_OpenFile", code);
    return code;
  }

  Bytes picture;
  if (steps.givenPicture) {
    picture = *steps.givenPicture;
  } else {
    bool lengthFailed = false;
    if (const int code = FetchStampPicture(picture, lengthFailed); code != 0) {
      // A choice that could not be made (or was cancelled) is forgotten; a picture that
      // could not be read leaves the choice for the next try.
      if (lengthFailed) PDF_Client_ClearCertID_ForJS();
      job.End();
      TESSARIN_STEP_ERROR("WIN_GetStampPicEx", code);
      return code;
    }
  }
  ctrl.m_sealPic = std::move(picture);
  ctrl.prepare_seal_pic(job.App());

  const int sealed = steps.seal(job.App(), ctrl.m_sealPic.data(), static_cast<int>(ctrl.m_sealPic.size()));
  if (sealed != 0) {
    ctrl.m_sealPic.clear();
    job.End();
    TESSARIN_STEP_ERROR(steps.sealStep, sealed);
    return sealed;
  }
  const int written = job.Out(output);
  ctrl.m_sealPic.clear();
  job.End();
  if (written != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_OutFile", written);
    return written;
  }
  if (!ctrl.m_bKeepCert) PDF_Client_ClearCertID_ForJS();
  return 0;
}

}  // namespace filework
