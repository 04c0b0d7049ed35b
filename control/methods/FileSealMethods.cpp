// Sealing a file that a page names, without showing it. Each method is also the worker that
// the folder, FileData and business-server methods call per file.
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "methods/FileWork.h"
#include "methods/MethodFrame.h"

namespace {

// Returned by the parameter checks, which run before RunSeal, so at that point no kernel record or
// working file exists and no seal has been asked for on the device.
constexpr int kBadParameter = -1000;

// True means the caller must stop. The record text is passed as an argument to "%s", so a percent
// sign in it would not be read as a format.
bool Missing(const std::string& parameter, const char* record) {
  if (!parameter.empty()) return false;
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "%s", record);
  return true;
}

// The kernel keeps the field name in 127 bytes of legacy text: a longer name would be cut
// into a different name than the page asked for.
bool BizNumTooLong(const std::string& bizNum) {
  // The length counts GB18030 bytes, not characters, and 127 itself still fits. With common
  // Chinese characters at two bytes each, 63 of them make 126 and pass, while 64 make 128 and are
  // refused. An empty name passes.
  if (filework::FitsKernelField(bizNum, filework::kBizNumMaxBytes)) return false;
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "bizNum is too long");
  return true;
}

}  // namespace

int32_t CTessarinCtrl::FileSealByCoordinate(const std::string& inputFileNameBase64,
                                            const std::string& outputFileNameBase64, int32_t lPageNo, float fPdfXPos,
                                            float fPdfYPos, const std::string& bizNum) {
  if (Missing(inputFileNameBase64, "inputFileNameBase64 is empty")) return kBadParameter;
  if (Missing(outputFileNameBase64, "outputFileNameBase64 is empty")) return kBadParameter;
  if (BizNumTooLong(bizNum)) return kBadParameter;
  // The lambda below hands the kernel a pointer into this string, so it must live until RunSeal
  // returns. RunSeal calls the lambda before returning, which also makes the capture by reference
  // valid.
  const std::u16string name = filework::Wide(bizNum);
  // initFailFormat stays null here, so RunSeal returns the code of a failed record without writing
  // a log line for it.
  filework::SealSteps steps;
  steps.sealStep = "PDF_Client_SealByCoordinate";
  // RunSeal calls this only after the working file is open and the picture has been fetched and
  // prepared; pic and len describe ctrl.m_sealPic, which is cleared right after the operation and
  // output.
  steps.seal = [&](void* app, const std::uint8_t* pic, int len) {
    return PDF_Client_SealByCoordinateEx(app, lPageNo, fPdfXPos, fPdfYPos, 0, name.c_str(), pic, len);
  };
  return filework::RunSeal(*this, inputFileNameBase64, outputFileNameBase64, steps);
}

int32_t CTessarinCtrl::FileBatchSealByCoordinate(const std::string& inputFileNameBase64,
                                                 const std::string& outputFileNameBase64, int32_t lStartPage,
                                                 int32_t lEndPage, int32_t lPageNo, float fPdfXPos, float fPdfYPos,
                                                 int32_t lCoordinateType) {
  (void)lPageNo;  // one signature whose picture stands on every page: no page of its own
  if (Missing(inputFileNameBase64, "inputFileNameBase64 empty")) return kBadParameter;
  if (Missing(outputFileNameBase64, "outputFileNameBase64 empty")) return kBadParameter;
  filework::SealSteps steps;
  // Used directly as the log format with the failing code as its single argument, so it must keep
  // exactly one %d.
  steps.initFailFormat = "PDF_Client_InitFile error：%d";
  steps.sealStep = "PDF_Client_BatchSameSealByCoordinate";
  steps.seal = [&](void* app, const std::uint8_t* pic, int len) {
    // The page's coordinate type is passed through here, whereas FileSealByCoordinate fixes that
    // argument at 0.
    return PDF_Client_BatchSameSealByCoordinateEx(app, lStartPage, lEndPage, fPdfXPos, fPdfYPos, lCoordinateType,
                                                  pic, len);
  };
  return filework::RunSeal(*this, inputFileNameBase64, outputFileNameBase64, steps);
}

int32_t CTessarinCtrl::FileSealByKeywords(const std::string& inputFileNameBase64,
                                          const std::string& outputFileNameBase64,
                                          const std::string& strKeywordBase64, int32_t lSearchType,
                                          int32_t lMultiSeal) {
  if (Missing(inputFileNameBase64, "inputFileNameBase64 is empty")) return kBadParameter;
  if (Missing(outputFileNameBase64, "outputFileNameBase64 is empty")) return kBadParameter;
  if (Missing(strKeywordBase64, "strKeywordBase64 is empty")) return kBadParameter;
  // Decoded before the length check because the limit applies to the text, not to its Base64 form.
  // A keyword of 511 ASCII characters arrives as 684 Base64 characters and passes; one of 512 is
  // refused.
  const std::string keyword = DecodeBase64Text(strKeywordBase64);
  // Cut to the kernel's 511 bytes, the search would look for another text.
  if (!filework::FitsKernelField(keyword, filework::kKeywordMaxBytes)) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "strKeywordBase64 is too long");
    return kBadParameter;
  }
  // Converted only after the check, and kept as a local because the kernel call reads it through a
  // pointer during RunSeal.
  const std::u16string wide = filework::Wide(keyword);
  filework::SealSteps steps;
  steps.initFailFormat = "PDF_Client_InitFile error %d";
  steps.sealStep = "PDF_Client_SealByKeywords";
  steps.seal = [&](void* app, const std::uint8_t* pic, int len) {
    // Any nonzero lMultiSeal becomes 1, so a page that passes 5 gets the same result as one that
    // passes 1.
    return PDF_Client_SealByKeywordsEx(app, wide.c_str(), lSearchType, lMultiSeal != 0, pic, len);
  };
  return filework::RunSeal(*this, inputFileNameBase64, outputFileNameBase64, steps);
}

// Page range, share and offset are not checked here; they reach the kernel as the page gave them,
// and a refusal comes back as the code of the sealing step.
int32_t CTessarinCtrl::FilePagingSeal(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64,
                                      int32_t lStartPage, int32_t lEndPage, int32_t lStartShare, int32_t lVertPos,
                                      int32_t lOffset) {
  if (Missing(inputFileNameBase64, "inputFileNameBase64 is empty")) return kBadParameter;
  if (Missing(outputFileNameBase64, "outputFileNameBase64 is empty")) return kBadParameter;
  filework::SealSteps steps;
  steps.initFailFormat = "PDF_Client_InitFile error %d";
  steps.sealStep = "PDF_Client_PagingSeal";
  steps.seal = [&](void* app, const std::uint8_t* pic, int len) {
    // Placement 0: the slices go where share, vertical position and offset say.
    return PDF_Client_PagingSealEx(app, lStartPage, lEndPage, lStartShare, lVertPos, lOffset, 0, pic, len);
  };
  return filework::RunSeal(*this, inputFileNameBase64, outputFileNameBase64, steps);
}

// Takes no position, but otherwise follows the same road as FileSealByCoordinate: givenPicture
// stays null, so the picture is still fetched from the device and prepared, and a failed or
// cancelled choice ends the method before the kernel's operation.
int32_t CTessarinCtrl::FileSealNoPicByCoordinate(const std::string& inputFileNameBase64,
                                                 const std::string& outputFileNameBase64, int32_t lPageNo,
                                                 const std::string& bizNum) {
  if (Missing(inputFileNameBase64, "inputFileNameBase64 is empty")) return kBadParameter;
  if (Missing(outputFileNameBase64, "outputFileNameBase64 is empty")) return kBadParameter;
  if (BizNumTooLong(bizNum)) return kBadParameter;
  const std::u16string name = filework::Wide(bizNum);
  filework::SealSteps steps;
  // The same step name as in FileSealByCoordinate, so the step name in an error record does not
  // tell the two methods apart.
  steps.sealStep = "PDF_Client_SealByCoordinate";
  steps.seal = [&](void* app, const std::uint8_t* pic, int len) {
    return PDF_Client_SealNoPicByCoordinateEx(app, lPageNo, 0, name.c_str(), pic, len);
  };
  return filework::RunSeal(*this, inputFileNameBase64, outputFileNameBase64, steps);
}

// Differs from FileSealByCoordinate only in where the picture comes from; position, name and
// kernel operation are the same.
int32_t CTessarinCtrl::FileSealPicByCoordinate(const std::string& inputFileNameBase64,
                                               const std::string& outputFileNameBase64, int32_t lPageNo,
                                               float fPdfXPos, float fPdfYPos, const std::string& bizNum,
                                               const std::string& sealPicBase64) {
  if (Missing(inputFileNameBase64, "inputFileNameBase64 is empty")) return kBadParameter;
  if (Missing(outputFileNameBase64, "outputFileNameBase64 is empty")) return kBadParameter;
  if (Missing(sealPicBase64, "sealPicBase64 is empty")) return kBadParameter;
  if (BizNumTooLong(bizNum)) return kBadParameter;
  // Kept as a local because SealSteps holds only a pointer to it; it must outlive the RunSeal call
  // below.
  const Bytes picture = DecodeBase64Data(sealPicBase64);
  const std::u16string name = filework::Wide(bizNum);
  filework::SealSteps steps;
  steps.sealStep = "PDF_Client_SealByCoordinate";
  // Makes RunSeal copy these bytes into the control's m_sealPic and skip FetchStampPicture. The
  // copy still goes through prepare_seal_pic, so the kernel gets the prepared bytes and the local
  // picture stays unchanged.
  steps.givenPicture = &picture;
  steps.seal = [&](void* app, const std::uint8_t* pic, int len) {
    return PDF_Client_SealByCoordinateEx(app, lPageNo, fPdfXPos, fPdfYPos, 0, name.c_str(), pic, len);
  };
  return filework::RunSeal(*this, inputFileNameBase64, outputFileNameBase64, steps);
}
