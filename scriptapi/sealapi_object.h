// CSealApi, the COM object of libCorvane.so: ISealApi (dual, also answered as IDispatch),
// IObjectSafety, IObjectWithSite and IUnknown over one SealApiCore. It may be aggregated: with an outer object
// its interfaces delegate their IUnknown to the outer one, and the creator holds the inner,
// non-delegating IUnknown.
#pragma once

#include "ISealApi.h"
#include "sealapi.h"

#include <com/safety.h>

#include <thread>

namespace corvane {

class CSealApi final : public vcom::Object<CSealApi, ISealApi, vcom::IObjectSafety, vcom::IObjectWithSite> {
 public:
  // outer: the controlling object when aggregated, else null.
  CSealApi(vcom::Module* module, vcom::IUnknown* outer);

  // The identity handed to the creator: the object itself, or its inner IUnknown when aggregated.
  vcom::IUnknown* CreatorUnknown();

  // IUnknown, delegating to the outer object when aggregated.
  vcom::HRESULT QueryInterface(const vcom::IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  vcom::HRESULT QueryExtra(const vcom::IID& iid, void** out);

  // IDispatch
  vcom::HRESULT GetIDsOfNames(std::u16string_view name, vcom::DISPID* id) override;
  vcom::HRESULT Invoke(vcom::DISPID id, uint16_t flags, vcom::DispParams& params, vcom::Variant* result,
                       vcom::ExcepInfo* excep) override;
  const vcom::TypeInfo* GetTypeInfo() override;
  static const vcom::DispatchTable& DispTable();

  // IObjectSafety: one set of enabled options for the object, starting at none. The object
  // reads, writes and fetches files a caller names, so it is locked to its site: options are
  // enabled (and answered as enabled) only while the site names a page that may script it.
  vcom::HRESULT GetInterfaceSafetyOptions(const vcom::IID& iid, uint32_t* supported, uint32_t* enabled) override;
  vcom::HRESULT SetInterfaceSafetyOptions(const vcom::IID& iid, uint32_t mask, uint32_t enabled) override;

  // IObjectWithSite
  vcom::HRESULT SetSite(vcom::ObjectSite* site) override;

  // ISealApi
  HRESULT FileSealByKeywords(const BSTR& inputFileName, const BSTR& outputFileName, const BSTR& strKeywords,
                             int32_t lSearchType, bool bMultiSeal, int32_t* lRet) override;
  HRESULT FileSealByCoordinate(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo,
                               float fPdfXPos, float fPdfYPos, int32_t lCoordinateType, int32_t* lRet) override;
  HRESULT FileVerify(const BSTR& inputFileName, bool bVerifyAll, int32_t lSigNum, int32_t* lRet) override;
  HRESULT CreateLocalFile(const BSTR& fileBuf, uint32_t fileSize, int32_t* lRet) override;
  HRESULT get_FileName(BSTR* pVal) override;
  HRESULT put_FileName(const BSTR& newVal) override;
  HRESULT FileSealNullSigField(const BSTR& inputFileName, const BSTR& outputFileName, const BSTR& sigFieldT,
                               int32_t* lRet) override;
  HRESULT get_FileBuffer(BSTR* pVal) override;
  HRESULT put_FileBuffer(const BSTR& newVal) override;
  HRESULT FileSealPDFJS(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo, float fJsX, float fJsY,
                        float fJsWidth, float fJsHeight, const BSTR& userCertID, int32_t* lRet) override;
  HRESULT CreateFileCopy(const BSTR& FileName, const BSTR& fileBuf, uint32_t fileSize, int32_t* lRet) override;
  HRESULT DeleteFileCopy(const BSTR& FileName, int32_t* lRet) override;
  HRESULT OpenLocalFile(int32_t* lRet) override;
  HRESULT FileClearFormLimit(const BSTR& inputFileName, const BSTR& outputFileName, int32_t* lRet) override;
  HRESULT SubmitForm(const BSTR& cURL, int32_t* lRet) override;
  HRESULT GetLocalFileArray(const BSTR& FileName, int32_t lOpenType, const vcom::Variant& vArray,
                            int32_t* lRet) override;
  HRESULT DownloadPDFByURL(const BSTR& urlPDF, const BSTR& localFileName, int32_t* lRet) override;
  HRESULT FileExtractCert(const BSTR& inputFileName, int32_t lSigNum, int32_t lCertiItem, uint8_t* sCertiInfo,
                          uint32_t capacity, uint32_t* written, int32_t* lRet) override;
  HRESULT get_CertInfo(BSTR* pVal) override;
  HRESULT put_CertInfo(const BSTR& newVal) override;
  HRESULT FileExtractCert_js(const BSTR& inputFileName, int32_t lSigNum, int32_t lCertiItem, int32_t* lRet) override;
  HRESULT FileGetSigProperty(const BSTR& inputFileName, int32_t lSigNum, void* pStruSigPro, uint32_t capacity,
                             int32_t* lRet) override;
  HRESULT GetFileLen(const BSTR& FileName, int32_t* lFileLen) override;
  HRESULT GetFileArray(const BSTR& FileName, vcom::Variant* pVariant) override;
  HRESULT GetCurrentDir(BSTR* curDir) override;
  HRESULT DeleteAllTempFile(const BSTR& fileDir, const BSTR& fileType, int32_t* lRet) override;
  HRESULT FileShowCert_JS(const BSTR& inputFileName, int32_t lSigNum, int32_t* lRet) override;
  HRESULT SelectKeyType_JS(int32_t* pCertType) override;
  HRESULT GetDragSealPic_JS(int32_t* lRet) override;
  HRESULT FileSeal_JS(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo, float fJsX, float fJsY,
                      float fJsWidth, float fJsHeight, int32_t nCertType, int32_t* lRet) override;
  HRESULT SetUrl_JS() override;
  HRESULT ClearCertID_JS() override;
  HRESULT FileGetSealCount(const BSTR& inputFileName, int32_t* lSealCount, int32_t* lRet) override;
  HRESULT get_DragSealPic(BSTR* pVal) override;
  HRESULT put_DragSealPic(const BSTR& newVal) override;
  HRESULT FileSealOfPicByCoordinate(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo,
                                    const BSTR& bstrLocalPicPath, int32_t lPicType, float fLeft, float fTop,
                                    float fRight, float fBottom, int32_t imgRoate, int32_t* lRet) override;
  HRESULT FileBatchSealByCoordinate(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lStartPage,
                                    int32_t lEndPage, int32_t lPageNo, float fPdfXPos, float fPdfYPos,
                                    int32_t lCoordinateType, int32_t* lRet) override;
  HRESULT FilePagingSeal(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lStartPage, int32_t lEndPage,
                         int32_t lStartShare, int32_t lVertPos, int32_t lOffset, int32_t* lRet) override;
  HRESULT MutiFileSeal(const BSTR& filePath, const BSTR& outFilePath, int32_t lPageNum, float fPosX, float fPosY,
                       int32_t* lRet) override;
  HRESULT PdfUserLogin(const BSTR& strUserID, const BSTR& strPasswd, int32_t* lRet) override;
  HRESULT PdfFileAccess(const BSTR& srcPath, const BSTR& dstPath, int32_t* lRet) override;
  HRESULT FileVerifyEx(const BSTR& inputFileNameBase64, int32_t lVerifyAll, int32_t lSigNum, int32_t* lRet) override;

  // The script forms of members whose vtable form a script cannot call: properties as values,
  // the certificate item as text and the property block as a byte array (both out parameters a
  // script may leave out), and the two calls without a result.
  BSTR ScriptFileName();
  void ScriptSetFileName(const BSTR& value);
  BSTR ScriptFileBuffer();
  void ScriptSetFileBuffer(const BSTR& value);
  BSTR ScriptCertInfo();
  void ScriptSetCertInfo(const BSTR& value);
  BSTR ScriptDragSealPic();
  void ScriptSetDragSealPic(const BSTR& value);
  HRESULT ScriptFileExtractCert(const BSTR& inputFileName, int32_t lSigNum, int32_t lCertiItem, BSTR* sCertiInfo,
                                int32_t* lRet);
  HRESULT ScriptFileGetSigProperty(const BSTR& inputFileName, int32_t lSigNum, std::vector<uint8_t>* pStruSigPro,
                                   int32_t* lRet);
  void ScriptSetUrl();
  void ScriptClearCertID();

 private:
  friend class vcom::Object<CSealApi, ISealApi, vcom::IObjectSafety, vcom::IObjectWithSite>;  // deletes at the last release
  ~CSealApi() override = default;

  // The non-delegating IUnknown of an aggregated object.
  class Inner final : public vcom::IUnknown {
   public:
    explicit Inner(CSealApi* owner) : owner_(owner) {}
    vcom::HRESULT QueryInterface(const vcom::IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

   private:
    CSealApi* owner_;
  };
  bool HasInterface(const vcom::IID& iid) const;
  bool PageMayScript() const;

  vcom::IUnknown* outer_;
  Inner inner_{this};
  uint32_t safety_ = 0;
  vcom::ObjectSite* site_ = nullptr;
  std::thread::id owner_ = std::this_thread::get_id();
  SealApiCore core_;
};

}  // namespace corvane
