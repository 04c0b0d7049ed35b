// Documents a page holds as Base64 data: staged in a private file, run through the file
// method of the same name, and read back. Also the removal of the last seal of a file.
#include <limits>

#include "Util/vemo_util.h"
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "methods/FileWork.h"
#include "methods/MethodFrame.h"

namespace {

// Stored in the last-error record when the sealing method returned 0 but its output could not be
// read back. Sealing 0 plus a failed read gives an empty answer and -1011, not 0.
constexpr int kReadBackFailed = -1011;

// Runs the sealing method on the staged data and answers the sealed bytes as Base64. The code
// goes into the last-error record, 0 included, so that an empty answer can be explained.
template <typename Seal>
std::string SealData(CTessarinCtrl& ctrl, const std::string& dataBase64, const char* method, Seal seal) {
  // Lives until this function returns, so the file is there for both the sealing and the read
  // back, and is deleted on every path. When no temporary file could be made, PathBase64() is
  // empty, the sealing method refuses it with -1000, and that code reaches the caller through the
  // last-error record.
  filework::StagedFile staged(dataBase64);
  int code = 0;
  {
    // The inner block limits the trace scope to the sealing call; the read back falls outside it.
    VEMO_TRACE_SCOPE(method);
    code = seal(staged.PathBase64());
  }
  std::string answer;
  if (code == 0) {
    std::string sealed;
    // With the largest size_t as limit no file is refused for its size, so a false result means
    // the open, the regular-file check or a read failed.
    if (filework::ReadRegularFile(staged.Path(), sealed, std::numeric_limits<std::size_t>::max())) {
      answer = vemo_base64_encode(sealed);
    } else {
      // Sealed but unreadable: an empty answer must not look like success.
      vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "read back %s failed", staged.Path().c_str());
      code = kReadBackFailed;
    }
  }
  // Set last, so the record holds the outcome of sealing and read back together.
  ctrl.m_lastErr.code = code;
  return answer;
}

}  // namespace

// Works on a private copy like the sealing methods but needs no picture, and calls no Out(): the
// kernel's removal call takes the output path itself.
int32_t CTessarinCtrl::FileRemoveSign(const std::string& inputFileNameBase64,
                                      const std::string& outputFileNameBase64) {
  if (inputFileNameBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "inputFileNameBase64 is empty");
    return -1000;
  }
  if (outputFileNameBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "outputFileNameBase64 is empty");
    return -1000;
  }
  filework::FileJob job;
  // Nothing has been copied yet at this point, so a failed record needs no cleanup by hand.
  if (const int code = job.Init(); code != 0) return code;
  const std::string input = DecodeBase64Text(inputFileNameBase64);
  const std::u16string output = filework::Wide(DecodeBase64Text(outputFileNameBase64));
  if (const int code = job.Open(input); code != 0) {
    // Closes the record and deletes the working file before the error is reported. End() may run
    // again in the destructor, where it finds nothing left to do.
    job.End();
    TESSARIN_STEP_ERROR("PDF_Client_OpenFile", code);
    return code;
  }
  // Must come after Open(), which makes the working file, and before End(), which clears its path.
  const std::u16string working = filework::Wide(job.WorkingPath());
  const int code = PDF_Client_RemoveSeal(job.App(), working.c_str(), output.c_str());
  // Reported without returning, so that the certificate choice below is cleared after a failed
  // removal too. RunSeal differs: it clears only after success and only when m_bKeepCert is off.
  if (code != 0) TESSARIN_STEP_ERROR("PDF_Client_RemoveSeal", code);
  PDF_Client_ClearCertID_ForJS();
  return code;
}

// The answer is a number, so nothing is read back. The staged file outlives the call because the
// return value is computed before the destructor deletes it.
int32_t CTessarinCtrl::FileDataGetPageCount(const std::string& inputFileDataBase64) {
  filework::StagedFile staged(inputFileDataBase64);
  TESSARIN_METHOD_SCOPE("FileGetPageCount");
  return FileGetPageCount(staged.PathBase64());
}

std::string CTessarinCtrl::FileDataSealByCoordinate(const std::string& inputFileDataBase64, int32_t lPageNo,
                                                    float fPdfXPos, float fPdfYPos, const std::string& bizNum) {
  // The staged path is both input and output. RunSeal copies the input to its own working file
  // first, so writing the result over the staged data is what lets SealData read the sealed bytes
  // there.
  return SealData(*this, inputFileDataBase64, "CTessarinCtrl::FileSealByCoordinate", [&](const std::string& p) {
    return FileSealByCoordinate(p, p, lPageNo, fPdfXPos, fPdfYPos, bizNum);
  });
}

std::string CTessarinCtrl::FileDataBatchSealByCoordinate(const std::string& inputFileDataBase64, int32_t lStartPage,
                                                         int32_t lEndPage, int32_t lPageNo, float fPdfXPos,
                                                         float fPdfYPos, int32_t lCoordinateType) {
  // lPageNo is handed on only to keep the parameter list; FileBatchSealByCoordinate ignores it.
  return SealData(*this, inputFileDataBase64, "CTessarinCtrl::FileBatchSealByCoordinate", [&](const std::string& p) {
    return FileBatchSealByCoordinate(p, p, lStartPage, lEndPage, lPageNo, fPdfXPos, fPdfYPos, lCoordinateType);
  });
}

std::string CTessarinCtrl::FileDataPagingSeal(const std::string& inputFileDataBase64, int32_t lStartPage,
                                              int32_t lEndPage, int32_t lStartShare, int32_t lVertPos,
                                              int32_t lOffset) {
  return SealData(*this, inputFileDataBase64, "CTessarinCtrl::FilePagingSeal", [&](const std::string& p) {
    return FilePagingSeal(p, p, lStartPage, lEndPage, lStartShare, lVertPos, lOffset);
  });
}

std::string CTessarinCtrl::FileDataSealNoPicByCoordinate(const std::string& inputFileDataBase64, int32_t lPageNo,
                                                         const std::string& bizNum) {
  return SealData(*this, inputFileDataBase64, "CTessarinCtrl::FileSealNoPicByCoordinate", [&](const std::string& p) {
    return FileSealNoPicByCoordinate(p, p, lPageNo, bizNum);
  });
}

std::string CTessarinCtrl::FileDataSealByKeywords(const std::string& inputFileDataBase64,
                                                  const std::string& strKeywordBase64, int32_t lSearchType,
                                                  int32_t lMultiSeal) {
  // The keyword stays Base64 here. FileSealByKeywords decodes it, and its -1000 for an empty or
  // too long keyword ends up in the last-error record.
  return SealData(*this, inputFileDataBase64, "CTessarinCtrl::FileSealByKeywords", [&](const std::string& p) {
    return FileSealByKeywords(p, p, strKeywordBase64, lSearchType, lMultiSeal);
  });
}

int32_t CTessarinCtrl::FileDataVerify(const std::string& inputFileDataBase64, int32_t lVerifyAll, int32_t lSigNum) {
  filework::StagedFile staged(inputFileDataBase64);
  TESSARIN_METHOD_SCOPE("FileVerify");
  // A nonzero lVerifyAll makes FileVerify ignore lSigNum: (1, 3) asks the kernel for 0, while (0,
  // 3) asks for 3.
  return FileVerify(staged.PathBase64(), lVerifyAll, lSigNum);
}
