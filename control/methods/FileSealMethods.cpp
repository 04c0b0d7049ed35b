#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

int32_t CTessarinCtrl::FileBatchSealByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lStartPage, int32_t lEndPage, int32_t lPageNo, float fPdfXPos, float fPdfYPos, int32_t lCoordinateType) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lStartPage;
  (void)lEndPage;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)lCoordinateType;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::FileSealByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)bizNum;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::FileSealByKeywords(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, const std::string& strKeywordBase64, int32_t lSearchType, int32_t lMultiSeal) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)strKeywordBase64;
  (void)lSearchType;
  (void)lMultiSeal;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::FilePagingSeal(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lStartPage, int32_t lEndPage, int32_t lStartShare, int32_t lVertPos, int32_t lOffset) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lStartPage;
  (void)lEndPage;
  (void)lStartShare;
  (void)lVertPos;
  (void)lOffset;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::FileSealNoPicByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lPageNo, const std::string& bizNum) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lPageNo;
  (void)bizNum;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::FileSealPicByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum, const std::string& sealPicBase64) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)bizNum;
  (void)sealPicBase64;
  return MethodNotImplemented<int32_t>();
}
