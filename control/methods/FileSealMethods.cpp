#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

long CTessarinCtrl::FileBatchSealByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lStartPage, long lEndPage, long lPageNo, float fPdfXPos, float fPdfYPos, long lCoordinateType) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lStartPage;
  (void)lEndPage;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)lCoordinateType;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::FileSealByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)bizNum;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::FileSealByKeywords(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, const std::string& strKeywordBase64, long lSearchType, long lMultiSeal) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)strKeywordBase64;
  (void)lSearchType;
  (void)lMultiSeal;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::FilePagingSeal(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lStartPage, long lEndPage, long lStartShare, long lVertPos, long lOffset) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lStartPage;
  (void)lEndPage;
  (void)lStartShare;
  (void)lVertPos;
  (void)lOffset;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::FileSealNoPicByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lPageNo, const std::string& bizNum) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lPageNo;
  (void)bizNum;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::FileSealPicByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum, const std::string& sealPicBase64) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)bizNum;
  (void)sealPicBase64;
  return MethodNotImplemented<long>();
}
