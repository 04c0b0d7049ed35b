// ISealApi, the dual interface of the SealApi object of libCorvane.so, and the library's
// identities. A program calls the vtable and tests the HRESULT (S_FALSE carries the failure's
// code in lRet); a script calls the same members through IDispatch by name or DISPID.
#pragma once

#include <com/com.h>

#include <cstdint>

namespace corvane {

// DllGetClassObject serves this class alone and answers a request for another CLSID with
// CLASS_E_CLASSNOTAVAILABLE.
inline constexpr vcom::CLSID CLSID_SealApi = vcom::Guid("{6D9BC9D1-9DDA-4A29-A6D0-DDB98E268191}");
// Registering and unregistering the type library both build their record from this value, so
// changing it would leave an earlier registration behind under the old identifier.
inline constexpr vcom::GUID LIBID_CorvaneLib = vcom::Guid("{60CBE59D-999B-4E7C-97F1-5F8D6DCE4BF8}");
// Registration fills the scripts' APPID from kAppIdCorvane rather than from this constant, so
// check that the two still agree after a change to either.
inline constexpr vcom::GUID APPID_Corvane = vcom::Guid("{050AED0B-0CF1-4A3D-893F-A842AA8144F8}");

// The vtable is in the interface's slot order; the DISPIDs are those of the dispatch table.
class ISealApi : public vcom::IDispatch {
 public:
  // Clients ask QueryInterface for this identity and then call by slot. A changed slot order or
  // signature therefore needs a new IID, or an already compiled client would land in the wrong
  // member.
  static constexpr vcom::IID kIID = vcom::Guid("{DB781082-7581-4DB0-B5C5-4C084D1E7081}");
  using BSTR = vcom::BSTR;
  using HRESULT = vcom::HRESULT;

  // S_FALSE counts as success to FAILED(), so a caller that tests only that macro misses a
  // failure. Compare the result with S_OK, and read lRet when it differs.
  virtual HRESULT FileSealByKeywords(const BSTR& inputFileName, const BSTR& outputFileName, const BSTR& strKeywords,
                                     int32_t lSearchType, bool bMultiSeal, int32_t* lRet) = 0;
  virtual HRESULT FileSealByCoordinate(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo,
                                       float fPdfXPos, float fPdfYPos, int32_t lCoordinateType, int32_t* lRet) = 0;
  virtual HRESULT FileVerify(const BSTR& inputFileName, bool bVerifyAll, int32_t lSigNum, int32_t* lRet) = 0;
  // No path is passed: the target comes from the save dialog, which yields nothing when the user
  // cancels or when the host has installed no chooser hook.
  virtual HRESULT CreateLocalFile(const BSTR& fileBuf, uint32_t fileSize, int32_t* lRet) = 0;
  // A property takes two slots, getter before setter. Swapping them would make compiled clients
  // read where they mean to write.
  virtual HRESULT get_FileName(BSTR* pVal) = 0;
  virtual HRESULT put_FileName(const BSTR& newVal) = 0;
  virtual HRESULT FileSealNullSigField(const BSTR& inputFileName, const BSTR& outputFileName, const BSTR& sigFieldT,
                                       int32_t* lRet) = 0;
  virtual HRESULT get_FileBuffer(BSTR* pVal) = 0;
  virtual HRESULT put_FileBuffer(const BSTR& newVal) = 0;
  // The box is given as a corner and a size, while FileSealOfPicByCoordinate takes four edges. A
  // box starting at 10 and 40 wide is passed here as 10 and 40, but there as 10 and 50, leaving
  // aside any difference between the coordinate systems.
  virtual HRESULT FileSealPDFJS(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo, float fJsX,
                                float fJsY, float fJsWidth, float fJsHeight, const BSTR& userCertID,
                                int32_t* lRet) = 0;
  // Unlike CreateLocalFile, the call itself names its target.
  virtual HRESULT CreateFileCopy(const BSTR& FileName, const BSTR& fileBuf, uint32_t fileSize, int32_t* lRet) = 0;
  virtual HRESULT DeleteFileCopy(const BSTR& FileName, int32_t* lRet) = 0;
  // The path picked in the open dialog is not among the outputs; the caller gets only the HRESULT
  // and lRet.
  virtual HRESULT OpenLocalFile(int32_t* lRet) = 0;
  virtual HRESULT FileClearFormLimit(const BSTR& inputFileName, const BSTR& outputFileName, int32_t* lRet) = 0;
  virtual HRESULT SubmitForm(const BSTR& cURL, int32_t* lRet) = 0;
  // vArray: a script array (an IDispatch with "push") for lOpenType 0.
  virtual HRESULT GetLocalFileArray(const BSTR& FileName, int32_t lOpenType, const vcom::Variant& vArray,
                                    int32_t* lRet) = 0;
  virtual HRESULT DownloadPDFByURL(const BSTR& urlPDF, const BSTR& localFileName, int32_t* lRet) = 0;
  // sCertiInfo holds capacity bytes: a text item with its terminator, item 0 the certificate's
  // DER (its length in *written when written is not null). Too small: S_FALSE, -2014.
  virtual HRESULT FileExtractCert(const BSTR& inputFileName, int32_t lSigNum, int32_t lCertiItem,
                                  uint8_t* sCertiInfo, uint32_t capacity, uint32_t* written, int32_t* lRet) = 0;
  virtual HRESULT get_CertInfo(BSTR* pVal) = 0;
  virtual HRESULT put_CertInfo(const BSTR& newVal) = 0;
  // Leaves out the raw buffer, capacity and written length of FileExtractCert, which a script has
  // no means to supply; no parameter hands back the extracted item.
  virtual HRESULT FileExtractCert_js(const BSTR& inputFileName, int32_t lSigNum, int32_t lCertiItem,
                                     int32_t* lRet) = 0;
  // pStruSigPro holds capacity bytes; the property block takes 3200 (fewer: S_FALSE, -2014).
  virtual HRESULT FileGetSigProperty(const BSTR& inputFileName, int32_t lSigNum, void* pStruSigPro,
                                     uint32_t capacity, int32_t* lRet) = 0;
  // There is no lRet to carry a failure's code, so test the HRESULT before using the length.
  virtual HRESULT GetFileLen(const BSTR& FileName, int32_t* lFileLen) = 0;
  virtual HRESULT GetFileArray(const BSTR& FileName, vcom::Variant* pVariant) = 0;
  virtual HRESULT GetCurrentDir(BSTR* curDir) = 0;
  virtual HRESULT DeleteAllTempFile(const BSTR& fileDir, const BSTR& fileType, int32_t* lRet) = 0;
  virtual HRESULT FileShowCert_JS(const BSTR& inputFileName, int32_t lSigNum, int32_t* lRet) = 0;
  virtual HRESULT SelectKeyType_JS(int32_t* pCertType) = 0;
  virtual HRESULT GetDragSealPic_JS(int32_t* lRet) = 0;
  virtual HRESULT FileSeal_JS(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo, float fJsX,
                              float fJsY, float fJsWidth, float fJsHeight, int32_t nCertType, int32_t* lRet) = 0;
  // With no output parameter, the HRESULT is all that a caller can test.
  virtual HRESULT SetUrl_JS() = 0;
  virtual HRESULT ClearCertID_JS() = 0;
  // The count and the failure code are separate outputs: look at the HRESULT and lRet before
  // trusting lSealCount.
  virtual HRESULT FileGetSealCount(const BSTR& inputFileName, int32_t* lSealCount, int32_t* lRet) = 0;
  virtual HRESULT get_DragSealPic(BSTR* pVal) = 0;
  virtual HRESULT put_DragSealPic(const BSTR& newVal) = 0;
  virtual HRESULT FileSealOfPicByCoordinate(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo,
                                            const BSTR& bstrLocalPicPath, int32_t lPicType, float fLeft, float fTop,
                                            float fRight, float fBottom, int32_t imgRoate, int32_t* lRet) = 0;
  virtual HRESULT FileBatchSealByCoordinate(const BSTR& inputFileName, const BSTR& outputFileName,
                                            int32_t lStartPage, int32_t lEndPage, int32_t lPageNo, float fPdfXPos,
                                            float fPdfYPos, int32_t lCoordinateType, int32_t* lRet) = 0;
  virtual HRESULT FilePagingSeal(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lStartPage,
                                 int32_t lEndPage, int32_t lStartShare, int32_t lVertPos, int32_t lOffset,
                                 int32_t* lRet) = 0;
  // Scripts find members by name through IDispatch, so the spelling is part of the contract: under
  // another name, existing scripts would no longer reach it.
  virtual HRESULT MutiFileSeal(const BSTR& filePath, const BSTR& outFilePath, int32_t lPageNum, float fPosX,
                               float fPosY, int32_t* lRet) = 0;
  virtual HRESULT PdfUserLogin(const BSTR& strUserID, const BSTR& strPasswd, int32_t* lRet) = 0;
  virtual HRESULT PdfFileAccess(const BSTR& srcPath, const BSTR& dstPath, int32_t* lRet) = 0;
  // This is the last slot. A member added after it leaves the earlier positions alone, while one
  // inserted above shifts every slot that follows.
  virtual HRESULT FileVerifyEx(const BSTR& inputFileNameBase64, int32_t lVerifyAll, int32_t lSigNum,
                               int32_t* lRet) = 0;
};

}  // namespace corvane
