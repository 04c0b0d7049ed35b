#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

std::string CTessarinCtrl::MultiFileBatchSealByCoordinate(const std::string& inputFilePathBase64, const std::string& outputFilePathBase64, int32_t lStartPage, int32_t lEndPage, int32_t lPageNo, float fPdfXPos, float fPdfYPos, int32_t lCoordinateType) {
  (void)inputFilePathBase64;
  (void)outputFilePathBase64;
  (void)lStartPage;
  (void)lEndPage;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)lCoordinateType;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::MultiFileSealByCoordinate(const std::string& inputFilePathBase64, const std::string& outputFilePathBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum) {
  (void)inputFilePathBase64;
  (void)outputFilePathBase64;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)bizNum;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::MultiFileSealByKeywords(const std::string& inputFilePathBase64, const std::string& outputFilePathBase64, const std::string& strKeywordBase64, int32_t lSearchType, int32_t lMultiSeal) {
  (void)inputFilePathBase64;
  (void)outputFilePathBase64;
  (void)strKeywordBase64;
  (void)lSearchType;
  (void)lMultiSeal;
  return MethodNotImplemented<std::string>();
}
