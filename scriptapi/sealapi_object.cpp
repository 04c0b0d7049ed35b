/*
 * Puts the sealing core within reach of programs and scripts. A program calls the ISealApi methods
 * directly; a script comes in through GetIDsOfNames and Invoke, and a static table leads it to the
 * same methods or to script forms of them. The work is done in core_, which keeps file name, file
 * buffer and certificate text between calls, so one call may leave a result that a property hands
 * out later. When the object is part of an outer one, identity and references belong to that outer
 * object. The safety options a host sees depend on the page behind the site given to SetSite.
 */
#include "sealapi_object.h"

#include <array>

#include "verify_submit.h"

namespace corvane {

using vcom::E_FAIL;
using vcom::HRESULT;
using BSTR = vcom::BSTR;
using vcom::E_NOINTERFACE;
using vcom::E_POINTER;
using vcom::S_OK;

namespace {

// A script array reached through its IDispatch: "push" is looked up per block, as the block
// loop of GetLocalFileArray asks, and called with one VT_I4 per byte.
class ScriptArray final : public PushTarget {
 public:
  explicit ScriptArray(vcom::ComPtr<vcom::IDispatch> array) : array_(std::move(array)) {}
  // Has to succeed before push may be called, since it stores the id that push uses. A null array,
  // a failed lookup and an unknown id all answer false, which makes GetLocalFileArray stop.
  bool find_push() override {
    return array_ && vcom::SUCCEEDED(array_->GetIDsOfNames(u"push", &push_)) && push_ != vcom::DISPID_UNKNOWN;
  }
  bool push(int32_t value) override {
    // The caller passes unsigned chars, so the script sees 0 to 255 and no negative numbers. The
    // new length that a script's push returns is dropped; only the HRESULT tells whether the byte
    // was taken.
    vcom::DispParams args{vcom::Variant(value)};
    return vcom::SUCCEEDED(array_->Invoke(push_, vcom::DISPATCH_METHOD, args, nullptr, nullptr));
  }

 private:
  vcom::ComPtr<vcom::IDispatch> array_;
  // Shared between find_push and push, and overwritten by each lookup.
  vcom::DISPID push_ = vcom::DISPID_UNKNOWN;
};

// A dual method whose last Optional out parameters before [out,retval] a caller may leave
// out: a script passes only the parameters it can fill, a program may pass VT_BYREF variants.
template <auto Fn, size_t Optional>
vcom::HRESULT OptionalOutThunk(void* self, vcom::DispParams& p, vcom::Variant* result, vcom::ExcepInfo* ex) {
  using S = decltype(vcom::detail::Sig(Fn));
  // The inputs a script has to give: all parameters less the return value and the optional outs.
  // ScriptFileExtractCert has five parameters and Optional 1, so 5 - 1 - 1 = 3 are visible: file
  // name, signature number and certificate item.
  constexpr size_t visible = S::N - 1 - Optional;
  if (p.args.size() != visible) {
    // Out only: whatever a script's reference holds on the way in (ByRef(0), ByRef([])) is
    // no input and is replaced by the answer.
    if (p.args.size() == visible + Optional)
      for (size_t i = visible; i < p.args.size(); ++i)
        if (p.args[i].IsByRef()) p.args[i].Deref() = vcom::Variant();
    return S::template Thunk<Fn, true>(self, p, result, ex);
  }
  // These take the answers the caller did not ask for. They must outlive the thunk call, because
  // the arguments added next only refer to them.
  std::array<vcom::Variant, Optional> dropped;
  // Arguments stand in declaration order here, so appending puts the references exactly at the
  // places of the optional parameters, from index visible on.
  for (vcom::Variant& d : dropped) p.args.push_back(vcom::Variant::ByRef(&d));
  const vcom::HRESULT hr = S::template Thunk<Fn, true>(self, p, result, ex);
  // Takes the added references out again before dropped goes out of scope; otherwise the caller's
  // parameter list would keep pointers to dead variants.
  p.args.resize(visible);
  return hr;
}

// The row DualMethod<Fn> built, answering through OptionalOutThunk. The row is built at the
// table (clang 14 takes a consteval call with this function's parameters for a runtime one).
template <auto Fn, size_t Optional>
consteval vcom::DispRow DualWithOptionalOut(vcom::DispRow row) {
  // Only the way of calling changes; id, name, parameter names and help text stay as DualMethod
  // set them.
  row.thunk = &OptionalOutThunk<Fn, Optional>;
  return row;
}

template <class T>
bool null(const T* p) {
  return p == nullptr;
}

}  // namespace

// ------------------------------------------------------------------ identity and life

CSealApi::CSealApi(vcom::Module* module, vcom::IUnknown* outer) : Object(module), outer_(outer) {}

// The creator of a part gets inner_, whose references count on this object itself, so the outer
// object can hold and release its part. Standing alone there is no such split and the ordinary
// unknown is given.
vcom::IUnknown* CSealApi::CreatorUnknown() { return outer_ ? static_cast<vcom::IUnknown*>(&inner_) : Unknown(); }

// As part of an outer object, this one has no identity of its own: a query on any of its
// interfaces is answered by the outer object, so a caller sees a single object whichever interface
// it holds.
vcom::HRESULT CSealApi::QueryInterface(const vcom::IID& iid, void** out) {
  if (outer_) return outer_->QueryInterface(iid, out);
  return Object::QueryInterface(iid, out);
}
// References follow the same rule as queries. AddRef and Release must choose the same side, or one
// count would never return to zero while the other fell too early.
uint32_t CSealApi::AddRef() { return outer_ ? outer_->AddRef() : Object::AddRef(); }
uint32_t CSealApi::Release() { return outer_ ? outer_->Release() : Object::Release(); }

// IDispatch is answered through the ISealApi base, so the pointer given out carries both the
// dispatch calls and the direct methods. AddRef is this class's own and therefore counts on the
// outer object when there is one.
vcom::HRESULT CSealApi::QueryExtra(const vcom::IID& iid, void** out) {
  if (iid != vcom::IDispatch::kIID) return E_NOINTERFACE;
  *out = static_cast<ISealApi*>(this);
  AddRef();
  return S_OK;
}

vcom::HRESULT CSealApi::Inner::QueryInterface(const vcom::IID& iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is the one interface that must not lead to the outer object: the creator needs a
  // pointer that controls this part alone, and asking it for IUnknown again has to give the same
  // pointer.
  if (iid == vcom::IUnknown::kIID) {
    *out = this;
    AddRef();
    return S_OK;
  }
  // The interface answered is the owner's, whose references count on the outer object.
  return owner_->Object::QueryInterface(iid, out);
}
// Again qualified with Object::, so that these two count the owner itself and not the outer
// object.
uint32_t CSealApi::Inner::AddRef() { return owner_->Object::AddRef(); }
uint32_t CSealApi::Inner::Release() { return owner_->Object::Release(); }

// Decides for which interfaces the two safety calls below answer; others get E_NOINTERFACE. An
// interface added to the class has to be listed here as well before a host can ask about its
// safety.
bool CSealApi::HasInterface(const vcom::IID& iid) const {
  return iid == vcom::IUnknown::kIID || iid == vcom::IDispatch::kIID || iid == ISealApi::kIID ||
         iid == vcom::IObjectSafety::kIID || iid == vcom::IObjectWithSite::kIID;
}

// ------------------------------------------------------------------ IDispatch

vcom::HRESULT CSealApi::GetIDsOfNames(std::u16string_view name, vcom::DISPID* id) {
  if (!id) return E_POINTER;
  return DispTable().IdOfName(name, id);
}

// owner_ is a thread id in this class, unlike the owner_ of Inner, which points to the object. The
// test stands ahead of the table, so on a foreign thread no method runs and result and params stay
// as they were.
vcom::HRESULT CSealApi::Invoke(vcom::DISPID id, uint16_t flags, vcom::DispParams& params, vcom::Variant* result,
                               vcom::ExcepInfo* excep) {
  // Apartment-threaded: the object answers on the thread that made it.
  if (std::this_thread::get_id() != owner_) return vcom::RPC_E_WRONG_THREAD;
  return DispTable().Invoke(this, id, flags, params, result, excep);
}

const vcom::TypeInfo* CSealApi::GetTypeInfo() { return &DispTable().Info(); }

// Joins script names and dispatch ids to member functions. A caller may have stored an id instead
// of looking the name up again, so a new method takes a new number and existing ones keep theirs;
// 7 and 9 are not in use. A property's get and put rows share one id, as with 5, 8, 19 and 33, and
// the call flags choose between them.
const vcom::DispatchTable& CSealApi::DispTable() {
  using namespace vcom;
  using C = CSealApi;
  // The names in a row cover the parameters without the final return value: FileSealByKeywords
  // lists five for its six, and GetCurrentDir lists none for its single out. Optional outs are
  // listed, so FileExtractCert shows sCertiInfo though a script may omit it. Where the direct
  // method takes a raw buffer with a capacity, the row names the Script form instead, as a script
  // has no such buffer to offer.
  static constexpr DispRow rows[] = {
      DualMethod<&C::FileSealByKeywords>(1, "FileSealByKeywords",
                                         "inputFileName,outputFileName,strKeywords,lSearchType,bMultiSeal",
                                         "查找关键字并且签章（不支持多签章）"),
      DualMethod<&C::FileSealByCoordinate>(
          2, "FileSealByCoordinate", "inputFileName,outputFileName,lPageNo,fPdfXPos,fPdfYPos,lCoordinateType",
          "基于坐标签章"),
      DualMethod<&C::FileVerify>(3, "FileVerify", "inputFileName,bVerifyAll,lSigNum", "验签"),
      DualMethod<&C::CreateLocalFile>(4, "CreateLocalFile", "fileBuf,fileSize", "创建本地文件"),
      PropGet<&C::ScriptFileName>(5, "FileName", "属性FileName的赋值与获取"),
      PropPut<&C::ScriptSetFileName>(5, "FileName", "属性FileName的赋值与获取"),
      DualMethod<&C::FileSealNullSigField>(6, "FileSealNullSigField", "inputFileName,outputFileName,sigFieldT",
                                           "空签名域签章"),
      PropGet<&C::ScriptFileBuffer>(8, "FileBuffer", "属性FileBuffer的赋值与获取"),
      PropPut<&C::ScriptSetFileBuffer>(8, "FileBuffer", "属性FileBuffer的赋值与获取"),
      DualMethod<&C::FileSealPDFJS>(
          10, "FileSealPDFJS", "inputFileName,outputFileName,lPageNo,fJsX,fJsY,fJsWidth,fJsHeight,userCertID",
          "基于坐标的签章（js调用,js实现选择多key）"),
      DualMethod<&C::CreateFileCopy>(11, "CreateFileCopy", "FileName,fileBuf,fileSize", "生成本地副本（js验章时使用）"),
      DualMethod<&C::DeleteFileCopy>(12, "DeleteFileCopy", "FileName", "删除本地副本（js验章时使用）"),
      DualMethod<&C::OpenLocalFile>(13, "OpenLocalFile", "", "打开本地文件（js调用，替换原html5元素的打开方式）"),
      DualMethod<&C::FileClearFormLimit>(14, "FileClearFormLimit", "inputFileName,outputFileName",
                                         "清除表单格式限制（表单数据被清空）"),
      DualMethod<&C::SubmitForm>(15, "SubmitForm", "cURL", "空签名域提交按钮"),
      DualMethod<&C::GetLocalFileArray>(16, "GetLocalFileArray", "FileName,lOpenType,vArray", "读取本地文件数据"),
      DualMethod<&C::DownloadPDFByURL>(17, "DownloadPDFByURL", "urlPDF,localFileName", "url下载到本地（在线签章模式）"),
      DualWithOptionalOut<&C::ScriptFileExtractCert, 1>(
          DualMethod<&C::ScriptFileExtractCert>(18, "FileExtractCert", "inputFileName,lSigNum,lCertiItem,sCertiInfo",
                                                "提取签章文档的证书信息")),
      PropGet<&C::ScriptCertInfo>(19, "CertInfo", "与js交互，记录获取的证书项值"),
      PropPut<&C::ScriptSetCertInfo>(19, "CertInfo", "与js交互，记录获取的证书项值"),
      DualMethod<&C::FileExtractCert_js>(20, "FileExtractCert_js", "inputFileName,lSigNum,lCertiItem",
                                         "与js交互，提取签章文档的证书信息"),
      DualWithOptionalOut<&C::ScriptFileGetSigProperty, 1>(
          DualMethod<&C::ScriptFileGetSigProperty>(21, "FileGetSigProperty", "inputFileName,lSigNum,pStruSigPro",
                                                   "验章工具调用接口，获取签章属性")),
      DualMethod<&C::GetFileLen>(22, "GetFileLen", "FileName", "获取本地文件长度"),
      DualMethod<&C::GetFileArray>(23, "GetFileArray", "FileName", "获取本地文件数据"),
      DualMethod<&C::GetCurrentDir>(24, "GetCurrentDir", "", "获取当前路径4.3.2，js脚本调用"),
      DualMethod<&C::DeleteAllTempFile>(25, "DeleteAllTempFile", "fileDir,fileType", "js调用，删除所有临时文件"),
      DualMethod<&C::FileShowCert_JS>(26, "FileShowCert_JS", "inputFileName,lSigNum", "js调用，提取证书并显示"),
      DualMethod<&C::SelectKeyType_JS>(27, "SelectKeyType_JS", "",
                                       "4.3.2js调用，返回选择key的证书类型，在签章接口前调用"),
      DualMethod<&C::GetDragSealPic_JS>(28, "GetDragSealPic_JS", "",
                                        "4.3.2js调用，选择证书并获取印章图片，返回base64编码印章"),
      DualMethod<&C::FileSeal_JS>(
          29, "FileSeal_JS", "inputFileName,outputFileName,lPageNo,fJsX,fJsY,fJsWidth,fJsHeight,nCertType",
          "4.3.2js调用，签章接口，需要与SelectKeyType_JS接口一起使用"),
      Method<&C::ScriptSetUrl>(30, "SetUrl_JS", "", "4.3.2js调用，设置在线获取印章方式的印章服务器地址"),
      Method<&C::ScriptClearCertID>(31, "ClearCertID_JS", "", "4.3.2js调用，在一些情况，需要js调用清空证书ID"),
      DualWithOptionalOut<&C::FileGetSealCount, 1>(
          DualMethod<&C::FileGetSealCount>(32, "FileGetSealCount", "inputFileName,lSealCount", "获取签章个数")),
      PropGet<&C::ScriptDragSealPic>(33, "DragSealPic", "与js交互，拖拽图片的赋值与获取"),
      PropPut<&C::ScriptSetDragSealPic>(33, "DragSealPic", "与js交互，拖拽图片的赋值与获取"),
      DualMethod<&C::FileSealOfPicByCoordinate>(34, "FileSealOfPicByCoordinate",
                                                "inputFileName,outputFileName,lPageNo,bstrLocalPicPath,lPicType,"
                                                "fLeft,fTop,fRight,fBottom,imgRoate",
                                                "基于坐标的签章(输入本地的图片作为印章图片)"),
      DualMethod<&C::FileBatchSealByCoordinate>(35, "FileBatchSealByCoordinate",
                                                "inputFileName,outputFileName,lStartPage,lEndPage,lPageNo,"
                                                "fPdfXPos,fPdfYPos,lCoordinateType",
                                                "基于坐标的批量签章"),
      DualMethod<&C::FilePagingSeal>(
          36, "FilePagingSeal",
          "inputFileName,outputFileName,lStartPage,lEndPage,lStartShare,lVertPos,lOffset", "骑缝章"),
      DualMethod<&C::MutiFileSeal>(37, "MutiFileSeal", "filePath,outFilePath,lPageNum,fPosX,fPosY", "多文档批签"),
      DualMethod<&C::PdfUserLogin>(38, "PdfUserLogin", "strUserID,strPasswd", "nuv登录"),
      DualMethod<&C::PdfFileAccess>(39, "PdfFileAccess", "srcPath,dstPath", "method PdfFileAccess"),
      DualMethod<&C::FileVerifyEx>(40, "FileVerifyEx", "inputFileNameBase64,lVerifyAll,lSigNum", "验证接口（base64）"),
  };
  // Built on the first call and shared by all objects afterwards; it holds nothing that belongs to
  // one object, which is why Invoke passes this along.
  static const DispatchTable table(ISealApi::kIID, "ISealApi", rows);
  return table;
}

// ------------------------------------------------------------------ IObjectSafety

vcom::HRESULT CSealApi::GetInterfaceSafetyOptions(const vcom::IID& iid, uint32_t* supported, uint32_t* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  // Both outs are already zero at this point, so a refused interface leaves no stale flags with
  // the caller. The enabled flags are worked out at each call: safety_ keeps what was set, but
  // shows as 0 while the current page may not script.
  if (!HasInterface(iid)) return E_NOINTERFACE;
  *supported = vcom::INTERFACESAFE_FOR_UNTRUSTED_CALLER | vcom::INTERFACESAFE_FOR_UNTRUSTED_DATA;
  *enabled = PageMayScript() ? safety_ : 0;
  return S_OK;
}

vcom::HRESULT CSealApi::SetInterfaceSafetyOptions(const vcom::IID& iid, uint32_t mask, uint32_t enabled) {
  if (!HasInterface(iid)) return E_NOINTERFACE;
  constexpr uint32_t kSupported = vcom::INTERFACESAFE_FOR_UNTRUSTED_CALLER | vcom::INTERFACESAFE_FOR_UNTRUSTED_DATA;
  // Unknown bits are refused as a whole, before safety_ is touched, so a call never takes effect
  // in part.
  if (mask & ~kSupported) return E_FAIL;
  // Only switching a flag on needs a page that may script; switching off is allowed at any time.
  // Bits in enabled that mask does not cover are ignored.
  if ((enabled & mask) && !PageMayScript()) return E_FAIL;
  // Bits outside mask keep their value. With safety_ 3, mask 1 and enabled 0 this gives (3 & ~1) |
  // 0 = 2: the first flag goes, the second stays.
  safety_ = (safety_ & ~mask) | (enabled & mask);
  return S_OK;
}

// A null site takes the page away, after which PageMayScript answers false. safety_ is not reset,
// so earlier choices count again once a page that may script is set.
vcom::HRESULT CSealApi::SetSite(vcom::ObjectSite* site) {
  site_ = site;
  return S_OK;
}

// The address is asked of the site at each call and not stored, so the answer follows the page now
// shown. Without a site the answer is no.
bool CSealApi::PageMayScript() const { return site_ && vemo::verify::page_may_script(site_->PageUrl()); }

// ------------------------------------------------------------------ ISealApi

HRESULT CSealApi::FileSealByKeywords(const BSTR& inputFileName, const BSTR& outputFileName, const BSTR& strKeywords,
                                     int32_t lSearchType, bool bMultiSeal, int32_t* lRet) {
  // The core writes through lRet without testing it, often as its very first step, so a null
  // pointer has to end here. The methods below that answer through a pointer open with the same
  // guard.
  if (null(lRet)) return E_POINTER;
  return core_.FileSealByKeywords(inputFileName, outputFileName, strKeywords, lSearchType, bMultiSeal, lRet);
}

HRESULT CSealApi::FileSealByCoordinate(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo,
                                       float fPdfXPos, float fPdfYPos, int32_t lCoordinateType, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileSealByCoordinate(inputFileName, outputFileName, lPageNo, fPdfXPos, fPdfYPos, lCoordinateType,
                                    lRet);
}

HRESULT CSealApi::FileVerify(const BSTR& inputFileName, bool bVerifyAll, int32_t lSigNum, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileVerify(inputFileName, bVerifyAll, lSigNum, lRet);
}

HRESULT CSealApi::CreateLocalFile(const BSTR& fileBuf, uint32_t fileSize, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.CreateLocalFile(fileBuf, fileSize, lRet);
}

HRESULT CSealApi::get_FileName(BSTR* pVal) {
  if (null(pVal)) return E_POINTER;
  *pVal = core_.FileName();
  return S_OK;
}
// Setting a property has no out pointer to test and no failure to report, so the answer is S_OK in
// every case.
HRESULT CSealApi::put_FileName(const BSTR& newVal) {
  core_.SetFileName(newVal);
  return S_OK;
}

HRESULT CSealApi::FileSealNullSigField(const BSTR& inputFileName, const BSTR& outputFileName, const BSTR& sigFieldT,
                                       int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileSealNullSigField(inputFileName, outputFileName, sigFieldT, lRet);
}

HRESULT CSealApi::get_FileBuffer(BSTR* pVal) {
  if (null(pVal)) return E_POINTER;
  *pVal = core_.FileBuffer();
  return S_OK;
}
HRESULT CSealApi::put_FileBuffer(const BSTR& newVal) {
  core_.SetFileBuffer(newVal);
  return S_OK;
}

HRESULT CSealApi::FileSealPDFJS(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo, float fJsX,
                                float fJsY, float fJsWidth, float fJsHeight, const BSTR& userCertID, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileSealPDFJS(inputFileName, outputFileName, lPageNo, fJsX, fJsY, fJsWidth, fJsHeight, userCertID,
                             lRet);
}

HRESULT CSealApi::CreateFileCopy(const BSTR& FileName, const BSTR& fileBuf, uint32_t fileSize, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.CreateFileCopy(FileName, fileBuf, fileSize, lRet);
}

HRESULT CSealApi::DeleteFileCopy(const BSTR& FileName, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.DeleteFileCopy(FileName, lRet);
}

HRESULT CSealApi::OpenLocalFile(int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.OpenLocalFile(lRet);
}

HRESULT CSealApi::FileClearFormLimit(const BSTR& inputFileName, const BSTR& outputFileName, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileClearFormLimit(inputFileName, outputFileName, lRet);
}

HRESULT CSealApi::SubmitForm(const BSTR& cURL, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.SubmitForm(cURL, lRet);
}

HRESULT CSealApi::GetLocalFileArray(const BSTR& FileName, int32_t lOpenType, const vcom::Variant& vArray,
                                    int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  // A script may hand over its array directly or inside a reference; Deref reaches the value in
  // both cases.
  const vcom::Variant& value = vArray.Deref();
  vcom::ComPtr<vcom::IDispatch> array;
  // Anything but an object leaves array null, which is no error yet: a nonzero lOpenType does not
  // use the array at all.
  if (value.vt() == vcom::VT_DISPATCH) array = value.dispatch();
  ScriptArray target(array);
  // The wrapper lives on the stack, which is enough because the core uses it only during the call.
  // A null target makes the byte-wise mode fail at the first block instead of counting bytes
  // nobody received.
  return core_.GetLocalFileArray(FileName, lOpenType, array ? &target : nullptr, lRet);
}

HRESULT CSealApi::DownloadPDFByURL(const BSTR& urlPDF, const BSTR& localFileName, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.DownloadPDFByURL(urlPDF, localFileName, lRet);
}

// The form for programs, which bring a raw buffer and its size. Scripts reach
// ScriptFileExtractCert under the same name and get text.
HRESULT CSealApi::FileExtractCert(const BSTR& inputFileName, int32_t lSigNum, int32_t lCertiItem, uint8_t* sCertiInfo,
                                  uint32_t capacity, uint32_t* written, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  size_t count = 0;
  const HRESULT hr = core_.FileExtractCert(inputFileName, lSigNum, lCertiItem, sCertiInfo, capacity, &count, lRet);
  // written may be null. It is filled whatever hr says, and is 0 when the core did not touch
  // count.
  if (written) *written = static_cast<uint32_t>(count);
  return hr;
}

HRESULT CSealApi::get_CertInfo(BSTR* pVal) {
  if (null(pVal)) return E_POINTER;
  *pVal = core_.CertInfo();
  return S_OK;
}
HRESULT CSealApi::put_CertInfo(const BSTR& newVal) {
  core_.SetCertInfo(newVal);
  return S_OK;
}

HRESULT CSealApi::FileExtractCert_js(const BSTR& inputFileName, int32_t lSigNum, int32_t lCertiItem, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileExtractCert_js(inputFileName, lSigNum, lCertiItem, lRet);
}

HRESULT CSealApi::FileGetSigProperty(const BSTR& inputFileName, int32_t lSigNum, void* pStruSigPro, uint32_t capacity,
                                     int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileGetSigProperty(inputFileName, lSigNum, pStruSigPro, capacity, lRet);
}

HRESULT CSealApi::GetFileLen(const BSTR& FileName, int32_t* lFileLen) {
  if (null(lFileLen)) return E_POINTER;
  return core_.GetFileLen(FileName, lFileLen);
}

HRESULT CSealApi::GetFileArray(const BSTR& FileName, vcom::Variant* pVariant) {
  if (null(pVariant)) return E_POINTER;
  std::vector<uint8_t> bytes;
  const HRESULT hr = core_.GetFileArray(FileName, &bytes);
  // kS_FALSE ends here as well, not only hard errors, and *pVariant then keeps its old value.
  if (hr != S_OK) return hr;
  std::vector<vcom::Variant> items;
  items.reserve(bytes.size());
  // Each byte becomes a number variant of its own, as in ScriptArray, so 0xFF arrives as 255. That
  // costs far more memory than the file itself, hence the reserve ahead of the loop.
  for (uint8_t b : bytes) items.emplace_back(int32_t{b});
  *pVariant = vcom::Variant(std::move(items));
  return S_OK;
}

HRESULT CSealApi::GetCurrentDir(BSTR* curDir) {
  if (null(curDir)) return E_POINTER;
  // A folder that cannot be determined shows only as an empty text; the result is S_OK all the
  // same.
  return core_.GetCurrentDir(curDir);
}

HRESULT CSealApi::DeleteAllTempFile(const BSTR& fileDir, const BSTR& fileType, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.DeleteAllTempFile(fileDir, fileType, lRet);
}

HRESULT CSealApi::FileShowCert_JS(const BSTR& inputFileName, int32_t lSigNum, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileShowCert_JS(inputFileName, lSigNum, lRet);
}

HRESULT CSealApi::SelectKeyType_JS(int32_t* pCertType) {
  if (null(pCertType)) return E_POINTER;
  return core_.SelectKeyType_JS(pCertType);
}

HRESULT CSealApi::GetDragSealPic_JS(int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.GetDragSealPic_JS(lRet);
}

// Goes together with SelectKeyType_JS: that call lets the user choose a key and returns its
// certificate type, and the table's help text asks for it before sealing.
HRESULT CSealApi::FileSeal_JS(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo, float fJsX,
                              float fJsY, float fJsWidth, float fJsHeight, int32_t nCertType, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileSeal_JS(inputFileName, outputFileName, lPageNo, fJsX, fJsY, fJsWidth, fJsHeight, nCertType, lRet);
}

HRESULT CSealApi::SetUrl_JS() { return core_.SetUrl_JS(); }
HRESULT CSealApi::ClearCertID_JS() { return core_.ClearCertID_JS(); }

// Only lRet is tested here; lSealCount is handed on as it came. A script may leave it out and the
// core still gets a place to write, since OptionalOutThunk adds one.
HRESULT CSealApi::FileGetSealCount(const BSTR& inputFileName, int32_t* lSealCount, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileGetSealCount(inputFileName, lSealCount, lRet);
}

HRESULT CSealApi::get_DragSealPic(BSTR* pVal) {
  if (null(pVal)) return E_POINTER;
  *pVal = core_.DragSealPic();
  return S_OK;
}
HRESULT CSealApi::put_DragSealPic(const BSTR& newVal) {
  core_.SetDragSealPic(newVal);
  return S_OK;
}

HRESULT CSealApi::FileSealOfPicByCoordinate(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lPageNo,
                                            const BSTR& bstrLocalPicPath, int32_t lPicType, float fLeft, float fTop,
                                            float fRight, float fBottom, int32_t imgRoate, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileSealOfPicByCoordinate(inputFileName, outputFileName, lPageNo, bstrLocalPicPath, lPicType, fLeft,
                                         fTop, fRight, fBottom, imgRoate, lRet);
}

HRESULT CSealApi::FileBatchSealByCoordinate(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lStartPage,
                                            int32_t lEndPage, int32_t lPageNo, float fPdfXPos, float fPdfYPos,
                                            int32_t lCoordinateType, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileBatchSealByCoordinate(inputFileName, outputFileName, lStartPage, lEndPage, lPageNo, fPdfXPos,
                                         fPdfYPos, lCoordinateType, lRet);
}

HRESULT CSealApi::FilePagingSeal(const BSTR& inputFileName, const BSTR& outputFileName, int32_t lStartPage,
                                 int32_t lEndPage, int32_t lStartShare, int32_t lVertPos, int32_t lOffset,
                                 int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FilePagingSeal(inputFileName, outputFileName, lStartPage, lEndPage, lStartShare, lVertPos, lOffset,
                              lRet);
}

HRESULT CSealApi::MutiFileSeal(const BSTR& filePath, const BSTR& outFilePath, int32_t lPageNum, float fPosX,
                               float fPosY, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.MutiFileSeal(filePath, outFilePath, lPageNum, fPosX, fPosY, lRet);
}

HRESULT CSealApi::PdfUserLogin(const BSTR& strUserID, const BSTR& strPasswd, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.PdfUserLogin(strUserID, strPasswd, lRet);
}

// *lRet reads differently here than in the other file calls: 1 means copied, 0 means not copied
// and -1 a missing source, where CreateFileCopy uses 0 for success.
HRESULT CSealApi::PdfFileAccess(const BSTR& srcPath, const BSTR& dstPath, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.PdfFileAccess(srcPath, dstPath, lRet);
}

// lVerifyAll is a number here, while FileVerify takes a bool; it is passed on without conversion.
HRESULT CSealApi::FileVerifyEx(const BSTR& inputFileNameBase64, int32_t lVerifyAll, int32_t lSigNum, int32_t* lRet) {
  if (null(lRet)) return E_POINTER;
  return core_.FileVerifyEx(inputFileNameBase64, lVerifyAll, lSigNum, lRet);
}

// ------------------------------------------------------------------ script forms

BSTR CSealApi::ScriptFileName() { return core_.FileName(); }
// The script accessors deal in plain values, as the PropGet and PropPut rows want them, while get_
// and put_ keep the HRESULT form for programs. Both work on the same core state, so a value set
// one way is seen the other way.
void CSealApi::ScriptSetFileName(const BSTR& value) { core_.SetFileName(value); }
BSTR CSealApi::ScriptFileBuffer() { return core_.FileBuffer(); }
void CSealApi::ScriptSetFileBuffer(const BSTR& value) { core_.SetFileBuffer(value); }
BSTR CSealApi::ScriptCertInfo() { return core_.CertInfo(); }
void CSealApi::ScriptSetCertInfo(const BSTR& value) { core_.SetCertInfo(value); }
BSTR CSealApi::ScriptDragSealPic() { return core_.DragSealPic(); }
void CSealApi::ScriptSetDragSealPic(const BSTR& value) { core_.SetDragSealPic(value); }

HRESULT CSealApi::ScriptFileExtractCert(const BSTR& inputFileName, int32_t lSigNum, int32_t lCertiItem,
                                        BSTR* sCertiInfo, int32_t* lRet) {
  return core_.FileExtractCertText(inputFileName, lSigNum, lCertiItem, sCertiInfo, lRet);
}

HRESULT CSealApi::ScriptFileGetSigProperty(const BSTR& inputFileName, int32_t lSigNum,
                                           std::vector<uint8_t>* pStruSigPro, int32_t* lRet) {
  // The script brings no buffer, so one of the full property size is made here. It starts zeroed,
  // so bytes the core leaves alone read as 0.
  std::vector<uint8_t> block(kSigPropertySize);
  const HRESULT hr = core_.FileGetSigProperty(inputFileName, lSigNum, block.data(), block.size(), lRet);
  // Handed over only on success: after a failure the script's variable does not receive a partly
  // filled block.
  if (hr == S_OK) *pStruSigPro = std::move(block);
  return hr;
}

// These two drop the core's HRESULT, so a script learns nothing of a failure; a program calling
// SetUrl_JS or ClearCertID_JS gets it.
void CSealApi::ScriptSetUrl() { core_.SetUrl_JS(); }
void CSealApi::ScriptClearCertID() { core_.ClearCertID_JS(); }

}  // namespace corvane
