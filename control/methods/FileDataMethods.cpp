#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

int32_t CTessarinCtrl::FileRemoveSign(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::FileDataGetPageCount(const std::string& inputFileDataBase64) {
  (void)inputFileDataBase64;
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::FileDataSealByCoordinate(const std::string& inputFileDataBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum) {
  (void)inputFileDataBase64;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)bizNum;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileDataBatchSealByCoordinate(const std::string& inputFileDataBase64, int32_t lStartPage, int32_t lEndPage, int32_t lPageNo, float fPdfXPos, float fPdfYPos, int32_t lCoordinateType) {
  (void)inputFileDataBase64;
  (void)lStartPage;
  (void)lEndPage;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)lCoordinateType;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileDataPagingSeal(const std::string& inputFileDataBase64, int32_t lStartPage, int32_t lEndPage, int32_t lStartShare, int32_t lVertPos, int32_t lOffset) {
  (void)inputFileDataBase64;
  (void)lStartPage;
  (void)lEndPage;
  (void)lStartShare;
  (void)lVertPos;
  (void)lOffset;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileDataSealNoPicByCoordinate(const std::string& inputFileDataBase64, int32_t lPageNo, const std::string& bizNum) {
  (void)inputFileDataBase64;
  (void)lPageNo;
  (void)bizNum;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileDataSealByKeywords(const std::string& inputFileDataBase64, const std::string& strKeywordBase64, int32_t lSearchType, int32_t lMultiSeal) {
  (void)inputFileDataBase64;
  (void)strKeywordBase64;
  (void)lSearchType;
  (void)lMultiSeal;
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::FileDataVerify(const std::string& inputFileDataBase64, int32_t lVerifyAll, int32_t lSigNum) {
  (void)inputFileDataBase64;
  (void)lVerifyAll;
  (void)lSigNum;
  return MethodNotImplemented<int32_t>();
}
