// The control's scripting surface as a type library describes it: identities, the 98
// methods of _DTessarin in DISPID order and the 5 events of _DTessarinEvents.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "com/guid.h"

namespace tessarin {

// COM identities are a contract with everything outside the program: hosts find the class by this
// value, so changing it cuts off whatever already refers to the control. The text is parsed in a
// constant expression, and inline gives all translation units one shared object.
inline constexpr vcom::GUID kClsid = vcom::Guid("{1A5F8EA9-5A10-47EF-81E7-DF7AD23955BC}");
// The ProgID is the readable name a COM client can look up in place of the class id, so it has to
// stay paired with kClsid.
inline constexpr const char* kProgId = "TESSARIN.TessarinCtrl.1";
inline constexpr vcom::GUID kLibid = vcom::Guid("{D1398AC0-F186-462F-82F8-194AA1902C84}");
// DispTable publishes the method table under this id. Clients may keep DISPIDs they bound earlier,
// so existing numbers must keep their meaning for as long as the id stays the same.
inline constexpr vcom::GUID kDispatchIid = vcom::Guid("{8667822D-3641-4C91-9006-07FD0191BBEA}");
// EventTable uses this id, and a host names it when it connects a sink for the events. It differs
// from kDispatchIid because calls into the control and calls out of it are separate interfaces.
inline constexpr vcom::GUID kEventIid = vcom::Guid("{8442AAA8-310B-49CC-8860-315E094D2715}");
// A property page is a COM class of its own, created apart from the control, and so needs its own
// class id and ProgID.
inline constexpr vcom::GUID kPropPageClsid = vcom::Guid("{15C46CB2-0B60-4855-ABE5-9F4CB59CBE1E}");
inline constexpr const char* kPropPageProgId = "TESSARIN.TessarinPropPage.1";
inline constexpr const char* kUserTypeName = "Tessarin Control";
inline constexpr const char* kPropPageTypeName = "Tessarin Property Page";
inline constexpr unsigned kMiscStatus = 0x20191;
inline constexpr const char* kLibHelp = "Tessarin ActiveX 控件模块";
inline constexpr const char* kDispatchHelp = "Tessarin Control 的调度接口";
inline constexpr const char* kEventHelp = "Tessarin Control 的事件接口";

// The kind decides both what is described and what is converted: VarType maps Long to VT_I4, Float
// to VT_R4, String to VT_BSTR and None to VT_VOID, and Thunk picks its conversion from it. A new
// kind needs a case in both places, because Thunk's default branch would treat it as text and
// VarType would describe it as VT_VOID. Long has to stay first only in so far as zeroed entries
// read as the first kind.
enum class ArgType { Long, Float, String, None };

// A zeroed entry reads as a Long with a null name, not as something visibly empty, so loops over a
// row's parameters must stop at paramCount.
struct ParamDesc {
  ArgType type;
  // ParamNames joins these names with commas into one text, so a name must not be null or contain
  // a comma itself.
  const char* name;
};

// One row serves both lookup by name and dispatch by number. Its strings are bare pointers, which
// is sound for literals because these live as long as the program.
struct MethodDesc {
  // This must equal the row's index plus one, as Pdf_Sign has 11 at index 10. ComRows publishes
  // this number but takes the Thunk from the index, so two swapped rows would each publish one
  // number and call the method of the other.
  int dispid;
  const char* name;
  // Eight is the largest parameter count in the table, reached by FileBatchSealByCoordinate and
  // MultiFileBatchSealByCoordinate. RowTypes in DispatchTable.cpp has its own array of eight, so a
  // longer method means widening both.
  std::array<ParamDesc, 8> params;
  // Thunk compares this with the number of arguments passed, so adding a parameter to an existing
  // row makes calls with the old count fail with DISP_E_BADPARAMCOUNT.
  std::size_t paramCount;
  // Only the description uses this. Thunk builds the script value from whatever CallMethod
  // returned without comparing the two, so a row and its method have to be kept in agreement by
  // hand.
  ArgType result;
  const char* help;
};

// Fills a row at compile time and takes the parameter count from the list, so the two cannot
// disagree. For Pdf_EnableToolBtn the list of two sets params[0] to the String toolBtnNames,
// params[1] to the Long state and paramCount to 2.
constexpr MethodDesc Row(int dispid, const char* name, std::initializer_list<ParamDesc> params, ArgType result,
                         const char* help) {
  // The empty braces zero all eight parameter entries, so those beyond the list hold defined
  // values.
  MethodDesc d{dispid, name, {}, params.size(), result, help};
  std::size_t i = 0;
  // A ninth parameter would index past the array. As kMethods is constexpr, that stops the build
  // instead of overwriting memory.
  for (const ParamDesc& p : params) d.params[i++] = p;
  return d;
}

// L, F and S build the three kinds a parameter can have. None has no such helper, since it is
// meaningful only as a result.
constexpr ParamDesc L(const char* name) { return {ArgType::Long, name}; }
// The value reaches the method as a 32-bit float, so a script's double keeps only about seven
// significant digits.
constexpr ParamDesc F(const char* name) { return {ArgType::Float, name}; }
constexpr ParamDesc S(const char* name) { return {ArgType::String, name}; }
// Results are a number, a text or nothing. There is no name for a Float result, and Thunk passes
// back only int32 and string values; anything else would reach the script as an empty variant.
inline constexpr ArgType R_LONG = ArgType::Long;
inline constexpr ArgType R_STR = ArgType::String;
inline constexpr ArgType R_NONE = ArgType::None;

// One row a method: DISPID, name, parameters, result, help text.
inline constexpr MethodDesc kMethods[] = {
    Row(1, "Hide_ToolBar", {}, R_LONG, "隐藏工具栏"),
    Row(2, "Show_ToolBar", {}, R_LONG, "显示工具栏"),
    Row(3, "Pdf_Open", {}, R_LONG, "打开pdf"),
    Row(4, "Pdf_Save", {}, R_LONG, "保存pdf"),
    Row(5, "Pdf_ZoomIn", {}, R_LONG, "放大pdf"),
    Row(6, "Pdf_ZoomOut", {}, R_LONG, "缩小pdf"),
    Row(7, "Pdf_PageUp", {}, R_LONG, "pdf上翻页"),
    Row(8, "Pdf_PageDown", {}, R_LONG, "pdf下翻页"),
    Row(9, "Pdf_PageOn", {L("pagenum")}, R_LONG, "pdf跳转到页"),
    Row(10, "Pdf_OnSize", {}, R_LONG, "pdf适配"),
    Row(11, "Pdf_Sign", {}, R_LONG, "pdf签名"),
    Row(12, "Pdf_Verify", {}, R_LONG, "pdf验签"),
    Row(13, "Pdf_Open_path", {S("pdfpath")}, R_LONG, "打开在线或本地文档"),
    Row(14, "Pdf_Reload_page", {L("winW"), L("winH")}, R_LONG, "重新加载页-不对外提供"),
    Row(15, "Pdf_GetPageCount", {}, R_LONG, "获取文档页数"),
    Row(16, "Pdf_GetPageNum", {}, R_LONG, "获取当前页码"),
    Row(17, "Pdf_GetFileName", {}, R_STR, "获取当前文档名-不对外提供"),
    Row(18, "Pdf_GetFilePath", {}, R_STR, "获取文档路径"),
    Row(19, "GetFileChange", {}, R_LONG, "获取文件修改状态-不对外提供"),
    Row(20, "Pdf_Save_Path", {S("savePath")}, R_LONG, "保存文档到指定路径"),
    Row(21, "Pdf_BatchSign", {}, R_LONG, "批量签章"),
    Row(22, "Pdf_Go_SignPos", {}, R_LONG, "签章跳转-不对外提供"),
    Row(23, "Pdf_Show_Outline", {L("bShow")}, R_NONE, "显示隐藏书签"),
    Row(24, "Pdf_GetFileBase64", {}, R_STR, "获取当前打开pdf的base64数据"),
    Row(25, "Pdf_RemoveSign", {}, R_LONG, "撤销签章"),
    Row(26, "Pdf_EnableToolBtn", {S("toolBtnNames"), L("state")}, R_LONG, "控制工具栏按钮"),
    Row(27, "Pdf_GetSealCount", {}, R_LONG, "获取签章个数"),
    Row(28, "Pdf_ShowStateBar", {L("bShow")}, R_LONG, "显隐状态栏"),
    Row(29, "Pdf_IsOpen", {}, R_LONG, "文档是否打开"),
    Row(30, "Pdf_Close", {}, R_LONG, "关闭文件"),
    Row(31, "Pdf_SearchText", {S("searchText")}, R_STR, "搜索文本"),
    Row(32, "Pdf_Go_Position", {L("pageno"), L("y")}, R_NONE, "跳转位置"),
    Row(33, "Pdf_SubmitServer", {S("url")}, R_LONG, "提交服务器-不对外提供"),
    Row(34, "Pdf_OpenBase64", {S("pdfBase64")}, R_LONG, "打开base64数据"),
    Row(35, "Pdf_SaveAs", {}, R_LONG, "另存为"),
    Row(36, "Pdf_Print", {}, R_LONG, "打印"),
    Row(37, "Pdf_GetPosParam", {}, R_STR, "获取页面坐标-不对外提供"),
    Row(38, "Pdf_BatchSignByCoordinate", {S("outFileNameBase64"), F("xPos"), F("yPos")}, R_LONG, "外传坐标批量签章-不对外提供"),
    Row(39, "Pdf_GetPageSize", {L("pageNumber"), L("type")}, R_LONG, "获取pdf页面的宽高"),
    Row(40, "FilePrintPDF", {S("inputFileNameBase64"), S("printDeviceNameBase64"), L("startPage"), L("endPage"), L("printDirection"), L("printMode")}, R_LONG, "打印外传pdf"),
    Row(41, "FileBatchSealByCoordinate", {S("inputFileNameBase64"), S("outputFileNameBase64"), L("lStartPage"), L("lEndPage"), L("lPageNo"), F("fPdfXPos"), F("fPdfYPos"), L("lCoordinateType")}, R_LONG, "批量签章（不展示）"),
    Row(42, "FileGetPageCount", {S("inputFileNameBase64")}, R_LONG, "获取文档页数（不展示）"),
    Row(43, "Pdf_VerifyDetail", {}, R_STR, "验证详细信息"),
    Row(44, "FileSealByCoordinate", {S("inputFileNameBase64"), S("outputFileNameBase64"), L("lPageNo"), F("fPdfXPos"), F("fPdfYPos"), S("bizNum")}, R_LONG, "坐标签章（不展示）"),
    Row(45, "FileSealByKeywords", {S("inputFileNameBase64"), S("outputFileNameBase64"), S("strKeywordBase64"), L("lSearchType"), L("lMultiSeal")}, R_LONG, "关键字签章（不展示）"),
    Row(46, "FileVerify", {S("inputFileNameBase64"), L("lVerifyAll"), L("lSigNum")}, R_LONG, "验章（不展示）"),
    Row(47, "FilePagingSeal", {S("inputFileNameBase64"), S("outputFileNameBase64"), L("lStartPage"), L("lEndPage"), L("lStartShare"), L("lVertPos"), L("lOffset")}, R_LONG, "骑缝章（不展示）"),
    Row(48, "Pdf_About", {}, R_NONE, "关于"),
    Row(49, "Pdf_SignContent", {}, R_LONG, "签字意见"),
    Row(50, "Pdf_RotateMinus", {}, R_NONE, "逆时针旋转"),
    Row(51, "Pdf_RotateAdd", {}, R_NONE, "顺时针旋转"),
    Row(52, "Pdf_PagingSign", {}, R_LONG, "骑缝章"),
    Row(53, "Pdf_SetUrl", {}, R_NONE, "配置在线印章地址"),
    Row(54, "Pdf_ShowLeftBar", {L("lShow")}, R_NONE, "显示隐藏左边栏"),
    Row(55, "Pdf_SetWaterMarkInfo", {S("jsonData")}, R_LONG, "设置水印参数"),
    Row(56, "Pdf_GetVersion", {}, R_STR, "获取版本号"),
    Row(57, "FileGetSealCount", {S("inputFileNameBase64")}, R_LONG, "获取签章个数（不展示）"),
    Row(58, "FileGetPic", {}, R_STR, "ws-获取印章图片"),
    Row(59, "FileDownload", {S("urlBase64"), S("localpathBase64")}, R_STR, "ws-下载文件到本地"),
    Row(60, "FileBase64Encode", {S("filepathBase64")}, R_STR, "ws-获取文件base64"),
    Row(61, "FileConfirmSign", {S("srcpathBase64"), S("outpathBase64"), S("params")}, R_LONG, "ws-确认签章"),
    Row(62, "FileUpLoad", {S("localpathBase64"), S("text"), S("urlBase64")}, R_LONG, "ws-文件上传"),
    Row(63, "FileSealNoPicByCoordinate", {S("inputFileNameBase64"), S("outputFileNameBase64"), L("lPageNo"), S("bizNum")}, R_LONG, "ws-无图片坐标签章（不展示）"),
    Row(64, "MultiFileBatchSealByCoordinate", {S("inputFilePathBase64"), S("outputFilePathBase64"), L("lStartPage"), L("lEndPage"), L("lPageNo"), F("fPdfXPos"), F("fPdfYPos"), L("lCoordinateType")}, R_STR, "ws-多文件批量签章（不展示）"),
    Row(65, "MultiFileSealByCoordinate", {S("inputFilePathBase64"), S("outputFilePathBase64"), L("lPageNo"), F("fPdfXPos"), F("fPdfYPos"), S("bizNum")}, R_STR, "ws-多文件坐标签章（不展示）"),
    Row(66, "MultiFileSealByKeywords", {S("inputFilePathBase64"), S("outputFilePathBase64"), S("strKeywordBase64"), L("lSearchType"), L("lMultiSeal")}, R_STR, "ws-多文件关键字签章（不展示）"),
    Row(67, "FileGetSignContentPic", {S("jsonData")}, R_STR, "ws-获取签字印章图片"),
    Row(68, "FileSealPicByCoordinate", {S("inputFileNameBase64"), S("outputFileNameBase64"), L("lPageNo"), F("fPdfXPos"), F("fPdfYPos"), S("bizNum"), S("sealPicBase64")}, R_LONG, "ws-外传图片坐标签章"),
    Row(69, "GetUserCert", {}, R_STR, "ws-获取用户证书base64数据"),
    Row(70, "Pdf_SetUserCertId", {S("CertID")}, R_LONG, "设置用户证书id"),
    Row(71, "FileLocalOper", {L("operType"), S("filepathBase64")}, R_STR, "ws-本地文件打开另存"),
    Row(72, "FileTempCopy", {S("srcpathBase64"), S("outpathBase64")}, R_STR, "ws-在指定路径生成源副本"),
    Row(73, "FileSignContentByCoordinate", {S("inputFileNameBase64"), S("outputFileNameBase64"), L("lPageNo"), F("fPdfXPos"), F("fPdfYPos"), S("jsonData")}, R_LONG, "ws-签字意见（不展示）"),
    Row(74, "FileGetLastErr", {}, R_LONG, "获取最后的错误码"),
    Row(75, "FileGetErrInfo", {L("errCode")}, R_STR, "获取错误信息"),
    Row(76, "Pdf_GetOutlines", {}, R_STR, "获取文档书签"),
    Row(77, "Pdf_GotoOutlineTitle", {S("outlineTitle")}, R_LONG, "跳转到指定书签位置"),
    Row(78, "Pdf_SetStampPicAndCert", {S("sStampBase64"), S("sCertBase64")}, R_LONG, "设置印章图片和证书"),
    Row(79, "Pdf_GenerateOriginalSignPdf", {}, R_LONG, "生成待签名原文"),
    Row(80, "Pdf_GetOriginalSignPdfHash", {}, R_STR, "获取待签名原文的哈希"),
    Row(81, "Pdf_Pack", {S("strBase64SignData")}, R_LONG, "合章"),
    Row(82, "Pdf_GenerateOriginalBatchSignPdf", {}, R_LONG, "生成批量签章待签名原文"),
    Row(83, "Pdf_GenerateOriginalPagingSignPdf", {}, R_LONG, "生成骑缝章待签名原文"),
    Row(84, "Pdf_GenerateOriginalKeywordSignPdf", {S("strKeywordBase64"), L("lSearchType"), L("lMultiSeal")}, R_LONG, "生成关键字签章待签名原文"),
    Row(85, "FileRemoveSign", {S("inputFileNameBase64"), S("outputFileNameBase64")}, R_LONG, "ws-撤销签章"),
    Row(86, "FileDataGetPageCount", {S("inputFileDataBase64")}, R_LONG, "获取文档页数-传文件数据（不展示）"),
    Row(87, "FileDataSealByCoordinate", {S("inputFileDataBase64"), L("lPageNo"), F("fPdfXPos"), F("fPdfYPos"), S("bizNum")}, R_STR, "坐标签章-传文件数据（不展示）"),
    Row(88, "FileDataBatchSealByCoordinate", {S("inputFileDataBase64"), L("lStartPage"), L("lEndPage"), L("lPageNo"), F("fPdfXPos"), F("fPdfYPos"), L("lCoordinateType")}, R_STR, "批量签章-传文件数据（不展示）"),
    Row(89, "FileDataPagingSeal", {S("inputFileDataBase64"), L("lStartPage"), L("lEndPage"), L("lStartShare"), L("lVertPos"), L("lOffset")}, R_STR, "骑缝章-传文件数据（不展示）"),
    Row(90, "FileDataSealNoPicByCoordinate", {S("inputFileDataBase64"), L("lPageNo"), S("bizNum")}, R_STR, "无图片坐标签章-传文件数据（不展示）"),
    Row(91, "FileDataSealByKeywords", {S("inputFileDataBase64"), S("strKeywordBase64"), L("lSearchType"), L("lMultiSeal")}, R_STR, "关键字签章-传文件数据（不展示）"),
    Row(92, "FileDataVerify", {S("inputFileDataBase64"), L("lVerifyAll"), L("lSigNum")}, R_LONG, "验章-传文件数据（不展示）"),
    Row(93, "Pdf_SetAppData", {S("jsonData")}, R_LONG, "设置用户app数据"),
    Row(94, "Pdf_Logout", {}, R_LONG, "退出登录，再次签名需要重新输入密码或扫码"),
    Row(95, "FileGetSealInfo", {}, R_STR, "ws-返回完整的签名相关数据"),
    Row(96, "FileSaveBase64", {S("savePathBase64"), S("pdfBase64")}, R_LONG, "ws-保存pdf数据到本地"),
    Row(97, "Pdf_HandwritingBoardSign", {L("lSignType")}, R_LONG, "使用笔迹手写屏签名-弹出手写对话框获取图片后拖拽签名"),
    Row(98, "Pdf_HWBoardCopyShow", {L("lShow")}, R_LONG, "显隐复制屏"),
};
// Taken from the array itself, this count sizes ParamNames and the index sequence behind ComRows,
// so an added row gets its Thunk and its parameter text without further code there.
inline constexpr std::size_t kMethodCount = std::size(kMethods);
// Adding or dropping a row stops the build until this number is changed too. It checks only the
// count, not the order or the DISPIDs: a new method goes at the end, with 99 as its number, and
// the count here becomes 99.
static_assert(kMethodCount == 98);

// Describes an event with at most one argument, which is a long. An event that needs more, or
// another type, does not fit this struct and needs a new field.
struct EventDesc {
  // Events are numbered apart from methods, under their own interface id: 1 is PdfPosSignedEvent
  // here and Hide_ToolBar in kMethods.
  int dispid;
  const char* name;
  const char* param;  // a long argument's name, or null
  const char* help;   // null where the library has none
};

inline constexpr EventDesc kEvents[] = {
    {1, "PdfPosSignedEvent", nullptr, nullptr},
    {2, "PdfSignedEvent", "signResult", "签名结束事件"},
    {3, "PdfRemovedEvent", "removeResult", "删除签名事件"},
    {4, "PdfVerifyEvent", "verifyResult", "验证签名事件"},
    {5, "PdfGetOrgSignPdfHashEvent", nullptr, "获取待签名原文的哈希事件"},
};

// The row of a name, compared without case as scripts bind; null when there is none.
const MethodDesc* FindMethod(const char* name);

}  // namespace tessarin
