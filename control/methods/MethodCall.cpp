/*
 * Turns a DISPID and a list of variant arguments into a typed call of a CTessarinCtrl member.
 * Templates read each member's signature and produce a function of one common shape, which
 * kBindings holds in DISPID order. Compile-time checks compare that table with kMethods, so a
 * member and its row cannot drift apart unnoticed. At run time CallMethod checks the id, count and
 * types against the row, starts the module, opens a trace scope where one is wanted and runs the
 * bound function, turning exceptions into HRESULTs.
 */
#include "methods/MethodCall.h"

#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/TessarinApp.h"
#include "core/TessarinCtrl.h"
#include "methods/DispatchTable.h"
#include "methods/MethodFrame.h"

namespace tessarin {
namespace {

using Thunk = Value (*)(CTessarinCtrl&, const std::vector<Arg>&);

// Strips const and reference, so a const std::string& parameter is treated as std::string.
template <typename T>
using Plain = std::remove_cvref_t<T>;

// Maps a C++ type to the table's type. A type that is none of the three gives None, which then
// fails the comparison with a row that names a real type.
template <typename P>
constexpr ArgType TypeOf() {
  if constexpr (std::is_same_v<Plain<P>, std::int32_t>) return ArgType::Long;
  if constexpr (std::is_same_v<Plain<P>, float>) return ArgType::Float;
  if constexpr (std::is_same_v<Plain<P>, std::string>) return ArgType::String;
  return ArgType::None;
}

// decltype(auto) keeps the reference that std::get returns, so a string reaches a const reference
// parameter without a copy. std::get throws when the variant holds another type, which is why
// ArgsFit must have passed first.
template <typename P>
decltype(auto) Take(const Arg& a) {
  if constexpr (std::is_same_v<Plain<P>, std::int32_t>)
    return std::get<std::int32_t>(a);
  else if constexpr (std::is_same_v<Plain<P>, float>)
    return std::get<float>(a);
  else
    return std::get<std::string>(a);
}

// Left undefined on purpose of matching: only the specialization below exists, so binding a const
// or static member does not compile.
template <typename F>
struct Signature;
template <typename R, typename... Ps>
struct Signature<R (CTessarinCtrl::*)(Ps...)> {
  using Result = R;
  // The number of real parameters, without the closing None entry of types.
  static constexpr std::size_t count = sizeof...(Ps);
  // The closing None keeps the array from having size zero for a member without parameters. A
  // member taking (const std::string&, int32_t) gives {String, Long, None} with count 2.
  static constexpr ArgType types[sizeof...(Ps) + 1] = {TypeOf<Ps>()..., ArgType::None};
  template <auto Method, std::size_t... I>
  static Value Call(CTessarinCtrl& c, const std::vector<Arg>& a, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      (c.*Method)(Take<Ps>(a[I])...);
      // An empty Value holds std::monostate, which stands for no result.
      return {};
    } else if constexpr (std::is_same_v<R, std::int32_t>) {
      return (c.*Method)(Take<Ps>(a[I])...);
    } else {
      return (c.*Method)(Take<Ps>(a[I])...);
    }
  }
};

template <typename R>
constexpr ArgType ResultOf() {
  if constexpr (std::is_void_v<R>) return ArgType::None;
  return TypeOf<R>();
}

// One row of kBindings. The types pointer refers to a static array of the matching Signature, so
// it stays valid for the whole run.
struct Binding {
  int dispid;
  Thunk thunk;
  std::size_t count;
  const ArgType* types;
  ArgType result;
};

// Method is a template argument, so the lambda captures nothing and can convert to a plain Thunk
// pointer. Members with equal signatures share one Signature but still get separate thunks.
template <auto Method>
constexpr Binding Bind(int dispid) {
  using S = Signature<decltype(Method)>;
  return {dispid,
          [](CTessarinCtrl& c, const std::vector<Arg>& a) {
            return S::template Call<Method>(c, a, std::make_index_sequence<S::count>{});
          },
          S::count, S::types, ResultOf<typename S::Result>()};
}

// The members behind the rows of the method table, in DISPID order.
constexpr Binding kBindings[] = {
    Bind<&CTessarinCtrl::Hide_ToolBar>(1),
    Bind<&CTessarinCtrl::Show_ToolBar>(2),
    Bind<&CTessarinCtrl::Pdf_Open>(3),
    Bind<&CTessarinCtrl::Pdf_Save>(4),
    Bind<&CTessarinCtrl::Pdf_ZoomIn>(5),
    Bind<&CTessarinCtrl::Pdf_ZoomOut>(6),
    Bind<&CTessarinCtrl::Pdf_PageUp>(7),
    Bind<&CTessarinCtrl::Pdf_PageDown>(8),
    Bind<&CTessarinCtrl::Pdf_PageOn>(9),
    Bind<&CTessarinCtrl::Pdf_OnSize>(10),
    Bind<&CTessarinCtrl::Pdf_Sign>(11),
    Bind<&CTessarinCtrl::Pdf_Verify>(12),
    Bind<&CTessarinCtrl::Pdf_Open_path>(13),
    Bind<&CTessarinCtrl::Pdf_Reload_page>(14),
    Bind<&CTessarinCtrl::Pdf_GetPageCount>(15),
    Bind<&CTessarinCtrl::Pdf_GetPageNum>(16),
    Bind<&CTessarinCtrl::Pdf_GetFileName>(17),
    Bind<&CTessarinCtrl::Pdf_GetFilePath>(18),
    Bind<&CTessarinCtrl::GetFileChange>(19),
    Bind<&CTessarinCtrl::Pdf_Save_Path>(20),
    Bind<&CTessarinCtrl::Pdf_BatchSign>(21),
    Bind<&CTessarinCtrl::Pdf_Go_SignPos>(22),
    Bind<&CTessarinCtrl::Pdf_Show_Outline>(23),
    Bind<&CTessarinCtrl::Pdf_GetFileBase64>(24),
    Bind<&CTessarinCtrl::Pdf_RemoveSign>(25),
    Bind<&CTessarinCtrl::Pdf_EnableToolBtn>(26),
    Bind<&CTessarinCtrl::Pdf_GetSealCount>(27),
    Bind<&CTessarinCtrl::Pdf_ShowStateBar>(28),
    Bind<&CTessarinCtrl::Pdf_IsOpen>(29),
    Bind<&CTessarinCtrl::Pdf_Close>(30),
    Bind<&CTessarinCtrl::Pdf_SearchText>(31),
    Bind<&CTessarinCtrl::Pdf_Go_Position>(32),
    Bind<&CTessarinCtrl::Pdf_SubmitServer>(33),
    Bind<&CTessarinCtrl::Pdf_OpenBase64>(34),
    Bind<&CTessarinCtrl::Pdf_SaveAs>(35),
    Bind<&CTessarinCtrl::Pdf_Print>(36),
    Bind<&CTessarinCtrl::Pdf_GetPosParam>(37),
    Bind<&CTessarinCtrl::Pdf_BatchSignByCoordinate>(38),
    Bind<&CTessarinCtrl::Pdf_GetPageSize>(39),
    Bind<&CTessarinCtrl::FilePrintPDF>(40),
    Bind<&CTessarinCtrl::FileBatchSealByCoordinate>(41),
    Bind<&CTessarinCtrl::FileGetPageCount>(42),
    Bind<&CTessarinCtrl::Pdf_VerifyDetail>(43),
    Bind<&CTessarinCtrl::FileSealByCoordinate>(44),
    Bind<&CTessarinCtrl::FileSealByKeywords>(45),
    Bind<&CTessarinCtrl::FileVerify>(46),
    Bind<&CTessarinCtrl::FilePagingSeal>(47),
    Bind<&CTessarinCtrl::Pdf_About>(48),
    Bind<&CTessarinCtrl::Pdf_SignContent>(49),
    Bind<&CTessarinCtrl::Pdf_RotateMinus>(50),
    Bind<&CTessarinCtrl::Pdf_RotateAdd>(51),
    Bind<&CTessarinCtrl::Pdf_PagingSign>(52),
    Bind<&CTessarinCtrl::Pdf_SetUrl>(53),
    Bind<&CTessarinCtrl::Pdf_ShowLeftBar>(54),
    Bind<&CTessarinCtrl::Pdf_SetWaterMarkInfo>(55),
    Bind<&CTessarinCtrl::Pdf_GetVersion>(56),
    Bind<&CTessarinCtrl::FileGetSealCount>(57),
    Bind<&CTessarinCtrl::FileGetPic>(58),
    Bind<&CTessarinCtrl::FileDownload>(59),
    Bind<&CTessarinCtrl::FileBase64Encode>(60),
    Bind<&CTessarinCtrl::FileConfirmSign>(61),
    Bind<&CTessarinCtrl::FileUpLoad>(62),
    Bind<&CTessarinCtrl::FileSealNoPicByCoordinate>(63),
    Bind<&CTessarinCtrl::MultiFileBatchSealByCoordinate>(64),
    Bind<&CTessarinCtrl::MultiFileSealByCoordinate>(65),
    Bind<&CTessarinCtrl::MultiFileSealByKeywords>(66),
    Bind<&CTessarinCtrl::FileGetSignContentPic>(67),
    Bind<&CTessarinCtrl::FileSealPicByCoordinate>(68),
    Bind<&CTessarinCtrl::GetUserCert>(69),
    Bind<&CTessarinCtrl::Pdf_SetUserCertId>(70),
    Bind<&CTessarinCtrl::FileLocalOper>(71),
    Bind<&CTessarinCtrl::FileTempCopy>(72),
    Bind<&CTessarinCtrl::FileSignContentByCoordinate>(73),
    Bind<&CTessarinCtrl::FileGetLastErr>(74),
    Bind<&CTessarinCtrl::FileGetErrInfo>(75),
    Bind<&CTessarinCtrl::Pdf_GetOutlines>(76),
    Bind<&CTessarinCtrl::Pdf_GotoOutlineTitle>(77),
    Bind<&CTessarinCtrl::Pdf_SetStampPicAndCert>(78),
    Bind<&CTessarinCtrl::Pdf_GenerateOriginalSignPdf>(79),
    Bind<&CTessarinCtrl::Pdf_GetOriginalSignPdfHash>(80),
    Bind<&CTessarinCtrl::Pdf_Pack>(81),
    Bind<&CTessarinCtrl::Pdf_GenerateOriginalBatchSignPdf>(82),
    Bind<&CTessarinCtrl::Pdf_GenerateOriginalPagingSignPdf>(83),
    Bind<&CTessarinCtrl::Pdf_GenerateOriginalKeywordSignPdf>(84),
    Bind<&CTessarinCtrl::FileRemoveSign>(85),
    Bind<&CTessarinCtrl::FileDataGetPageCount>(86),
    Bind<&CTessarinCtrl::FileDataSealByCoordinate>(87),
    Bind<&CTessarinCtrl::FileDataBatchSealByCoordinate>(88),
    Bind<&CTessarinCtrl::FileDataPagingSeal>(89),
    Bind<&CTessarinCtrl::FileDataSealNoPicByCoordinate>(90),
    Bind<&CTessarinCtrl::FileDataSealByKeywords>(91),
    Bind<&CTessarinCtrl::FileDataVerify>(92),
    Bind<&CTessarinCtrl::Pdf_SetAppData>(93),
    Bind<&CTessarinCtrl::Pdf_Logout>(94),
    Bind<&CTessarinCtrl::FileGetSealInfo>(95),
    Bind<&CTessarinCtrl::FileSaveBase64>(96),
    Bind<&CTessarinCtrl::Pdf_HandwritingBoardSign>(97),
    Bind<&CTessarinCtrl::Pdf_HWBoardCopyShow>(98),
};
// Must hold before the check below, which indexes both tables up to kMethodCount.
static_assert(std::size(kBindings) == kMethodCount);

// Every member takes and gives what its row of the method table says.
constexpr bool BindingsMatchTheTable() {
  for (std::size_t i = 0; i < kMethodCount; ++i) {
    const MethodDesc& m = kMethods[i];
    const Binding& b = kBindings[i];
    // Comparing the counts first keeps the inner loop within b.types. Comparing the DISPIDs ties
    // both tables to the same order, which CallMethod relies on when it uses dispid - 1 as the
    // index into each.
    if (b.dispid != m.dispid || b.count != m.paramCount || b.result != m.result) return false;
    for (std::size_t k = 0; k < m.paramCount; ++k)
      if (b.types[k] != m.params[k].type) return false;
  }
  return true;
}
// Changing a member's parameters or result without changing its row stops the build here.
static_assert(BindingsMatchTheTable());

// Frequent queries, the watermark, sign-content and outline methods, the seal picture, three
// of the business-server methods, the error record, the certificate id and the app data open
// no scope.
constexpr int kUntraced[] = {15, 16, 17, 18, 49, 55, 58, 60, 61, 62, 70, 74, 75, 76, 93};

// Types must match exactly, with no conversion: a long given for a float parameter is refused.
bool ArgsFit(const MethodDesc& m, const std::vector<Arg>& args) {
  if (args.size() != m.paramCount) return false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const ArgType want = m.params[k].type;
    // The numbers below are positions in Arg: 0 long, 1 float, 2 string. Reordering that variant
    // would break this test without a compile error.
    const std::size_t have = args[k].index();
    if ((want == ArgType::Long && have != 0) || (want == ArgType::Float && have != 1) ||
        (want == ArgType::String && have != 2))
      return false;
  }
  return true;
}

}  // namespace

// An id that is not in the list counts as traced, so a newly added method is traced by default.
bool MethodIsTraced(int dispid) {
  for (int d : kUntraced)
    if (d == dispid) return false;
  return true;
}

// Refuses a bad call before the control is touched. The count is tested ahead of the types so that
// each mistake gets its own HRESULT. With 98 methods, ids 0 and 99 are both answered as member not
// found.
CallResult CallMethod(CTessarinCtrl& ctrl, int dispid, const std::vector<Arg>& args) {
  if (dispid < 1 || dispid > static_cast<int>(kMethodCount)) return {kDISP_E_MEMBERNOTFOUND, {}};
  const MethodDesc& row = kMethods[dispid - 1];
  if (args.size() != row.paramCount) return {kDISP_E_BADPARAMCOUNT, {}};
  if (!ArgsFit(row, args)) return {kDISP_E_TYPEMISMATCH, {}};
  EnsureModuleStarted();

  char name[256] = "CTessarinCtrl::";
  // strncat's limit leaves out the terminator, hence the - 1: the prefix takes 15 characters, so
  // at most 240 of the method's name are added.
  std::strncat(name, row.name, sizeof name - std::strlen(name) - 1);
  // Zeroed because vemo_trace_end below also receives it when no trace was begun.
  vemo_trace_scope scope{};
  // Static, so the address handed to the trace remains valid after this call returns.
  static const int line = __LINE__;
  if (MethodIsTraced(dispid)) vemo_trace_begin(&scope, __FILE__, name, &line);
  CallResult result;
  try {
    result.value = kBindings[dispid - 1].thunk(ctrl, args);
  } catch (const std::bad_alloc&) {
    result.hr = kE_OUTOFMEMORY;
  } catch (...) {
    // The result's value stays empty here, as the assignment never completed.
    result.hr = kE_UNEXPECTED;
  }
  vemo_trace_end(&scope);
  return result;
}

}  // namespace tessarin
