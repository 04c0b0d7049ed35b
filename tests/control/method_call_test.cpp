// The frame around every method: -1001 without a document, one start and one end record
// per traced call, every row answering without an exception, wrong counts and types refused.
#include <gtest/gtest.h>

#include <regex>

#include "Util/vemo_log.h"
#include "control_env.h"
#include "core/TessarinCtrl.h"
#include "methods/DispatchTable.h"
#include "methods/MethodCall.h"
#include "methods/MethodFrame.h"
#include "qthost/qthost.h"

using namespace tessarin;

namespace {

// The home member is built before SetUp runs, so the log is opened after it, and its path is read
// back from the logger rather than assumed.
struct Frame : ::testing::Test {
  ctl::PrivateHome home;
  std::string log;
  void SetUp() override {
    ctl::App();
    vemo_log_init("Kalvo.log");
    log = vemo_log_get_path();
  }
  // Rereads the whole file on each call. Tests keep an earlier copy or its length and cut it off
  // the front, which works only while the log just grows between the two reads.
  std::string Log() const {
    const ctl::Bytes b = ctl::ReadFile(log);
    return std::string(b.begin(), b.end());
  }
  // Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice
  // in "aaa".
  static int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
  }
};

// Gives one argument of the declared type per parameter, so a call gets past the count and type
// checks. Text parameters fall to the default branch and get well-formed Base64.
std::vector<Arg> ArgsFor(const MethodDesc& m) {
  std::vector<Arg> args;
  for (std::size_t k = 0; k < m.paramCount; ++k) {
    switch (m.params[k].type) {
      case ArgType::Long: args.emplace_back(std::int32_t{1}); break;
      case ArgType::Float: args.emplace_back(1.5f); break;
      default: args.emplace_back(std::string("eA==")); break;
    }
  }
  return args;
}

}  // namespace

TEST_F(Frame, WithoutADocumentAnswersNoDocumentAndTracesEachCallOnce) {
  struct Case {
    const char* name;
    Value expected;
  };
  // The expected value follows the result type: -1001 for a long, an empty string for text,
  // monostate for a method without a result.
  const std::vector<Case> cases = {
      {"Pdf_ZoomIn", std::int32_t{-1001}},       {"Pdf_PageOn", std::int32_t{-1001}},
      {"Pdf_Verify", std::int32_t{-1001}},       {"Pdf_GetSealCount", std::int32_t{-1001}},
      {"Pdf_GetPageCount", std::int32_t{-1001}}, {"Pdf_GenerateOriginalSignPdf", std::int32_t{-1001}},
      {"Pdf_SearchText", std::string()},         {"Pdf_GetFileBase64", std::string()},
      {"Pdf_RotateAdd", std::monostate{}},       {"Pdf_Show_Outline", std::monostate{}},
  };
  CTessarinCtrl ctrl;
  for (const Case& c : cases) {
    const MethodDesc* m = FindMethod(c.name);
    ASSERT_NE(m, nullptr) << c.name;
    const std::string before = Log();
    const CallResult r = CallMethod(ctrl, m->dispid, ArgsFor(*m));
    EXPECT_EQ(r.hr, kS_OK) << c.name;
    EXPECT_EQ(r.value, c.expected) << c.name;
    const std::string added = Log().substr(before.size());
    const std::string fn = std::string("CTessarinCtrl::") + c.name;
    // The end marker is matched only up to "Time consume " because the figure behind it differs
    // from run to run.
    const int starts = Count(added, "[" + fn + " start]"), ends = Count(added, "[" + fn + " end][Time consume ");
    if (MethodIsTraced(m->dispid)) {
      EXPECT_EQ(starts, 1) << c.name << "\n" << added;
      EXPECT_EQ(ends, 1) << c.name << "\n" << added;
    } else {
      EXPECT_EQ(starts + ends, 0) << c.name << "\n" << added;
    }
  }
  // Text methods answer just an empty string, so their code has to be read here. The two methods
  // without a result run after Pdf_GetFileBase64 and must not leave another code.
  EXPECT_EQ(ctrl.m_lastErr.code, -1001) << "Pdf_GetFileBase64 keeps its code";
}

TEST_F(Frame, EveryRowIsBuiltAndNothingIsThrownOut) {
  CTessarinCtrl ctrl;
  // Methods that show a dialog without a document (the About box) get it cancelled.
  vqt::ModalAnswerer cancel(20, true);
  for (const MethodDesc& m : kMethods) {
    // One control serves all rows, so state left by one call is carried into the next. Only hr is
    // compared, as the values depend on the method.
    const CallResult r = CallMethod(ctrl, m.dispid, ArgsFor(m));
    EXPECT_EQ(r.hr, kS_OK) << m.name << " " << std::hex << r.hr;
  }
}

TEST_F(Frame, RefusesUnknownMethodsWrongCountsAndWrongTypes) {
  CTessarinCtrl ctrl;
  // The table numbers its methods 1 to 98, so 0 and 99 are the nearest numbers outside it.
  EXPECT_EQ(CallMethod(ctrl, 0, {}).hr, kDISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(CallMethod(ctrl, 99, {}).hr, kDISP_E_MEMBERNOTFOUND);
  const int pageOn = FindMethod("Pdf_PageOn")->dispid;
  EXPECT_EQ(CallMethod(ctrl, pageOn, {}).hr, kDISP_E_BADPARAMCOUNT);
  EXPECT_EQ(CallMethod(ctrl, pageOn, {std::int32_t{1}, std::int32_t{2}}).hr, kDISP_E_BADPARAMCOUNT);
  EXPECT_EQ(CallMethod(ctrl, pageOn, {std::string("1")}).hr, kDISP_E_TYPEMISMATCH);
  // Even a whole-numbered float is refused for a long; arguments are not converted.
  EXPECT_EQ(CallMethod(ctrl, pageOn, {1.0f}).hr, kDISP_E_TYPEMISMATCH);
  const int batch = FindMethod("Pdf_BatchSignByCoordinate")->dispid;
  EXPECT_EQ(CallMethod(ctrl, batch, {std::string("eA=="), std::int32_t{1}, 2.0f}).hr, kDISP_E_TYPEMISMATCH);
}

TEST_F(Frame, AFailingStepIsRecordedAtTheErrorLevel) {
  const std::string before = Log();
  TESSARIN_STEP_ERROR("pdf_zoom_in", -2001);
  const std::string added = Log().substr(before.size());
  EXPECT_NE(added.find("[error ]"), std::string::npos) << added;
  EXPECT_NE(added.find("pdf_zoom_in error -2001\n"), std::string::npos) << added;
  vemo_log_set_level(VEMO_LOG_CRIT);  // below the error level nothing is written
  TESSARIN_STEP_ERROR("pdf_zoom_in", -2001);
  // The level is set through a free function and would outlast this fixture, so it is put back
  // before the size is compared.
  vemo_log_set_level(VEMO_LOG_TRACE);
  EXPECT_EQ(Log().size(), before.size() + added.size());
}
