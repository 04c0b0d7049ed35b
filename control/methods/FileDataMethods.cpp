#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

long CTessarinCtrl::FileRemoveSign(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::FileDataGetPageCount(const std::string& inputFileDataBase64) {
  (void)inputFileDataBase64;
  return MethodNotImplemented<long>();
}

std::string CTessarinCtrl::FileDataSealByCoordinate(const std::string& inputFileDataBase64, long lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum) {
  (void)inputFileDataBase64;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)bizNum;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileDataBatchSealByCoordinate(const std::string& inputFileDataBase64, long lStartPage, long lEndPage, long lPageNo, float fPdfXPos, float fPdfYPos, long lCoordinateType) {
  (void)inputFileDataBase64;
  (void)lStartPage;
  (void)lEndPage;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)lCoordinateType;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileDataPagingSeal(const std::string& inputFileDataBase64, long lStartPage, long lEndPage, long lStartShare, long lVertPos, long lOffset) {
  (void)inputFileDataBase64;
  (void)lStartPage;
  (void)lEndPage;
  (void)lStartShare;
  (void)lVertPos;
  (void)lOffset;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileDataSealNoPicByCoordinate(const std::string& inputFileDataBase64, long lPageNo, const std::string& bizNum) {
  (void)inputFileDataBase64;
  (void)lPageNo;
  (void)bizNum;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileDataSealByKeywords(const std::string& inputFileDataBase64, const std::string& strKeywordBase64, long lSearchType, long lMultiSeal) {
  (void)inputFileDataBase64;
  (void)strKeywordBase64;
  (void)lSearchType;
  (void)lMultiSeal;
  return MethodNotImplemented<std::string>();
}

long CTessarinCtrl::FileDataVerify(const std::string& inputFileDataBase64, long lVerifyAll, long lSigNum) {
  (void)inputFileDataBase64;
  (void)lVerifyAll;
  (void)lSigNum;
  return MethodNotImplemented<long>();
}
