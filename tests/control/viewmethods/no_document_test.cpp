// Without a shown document: every method on the document answers -1001, an empty text or
// nothing, shows no box (two methods name their own), and writes one start and one end record
// a traced call in Kalvo.log.
#include "methods/MethodCall.h"
#include "viewmethods_env.h"

using vm::Shown;

namespace {

// A result as text: "none", "long <n>" or "text <utf8>".
std::string Show(const vcom::Variant& v) {
  // Every type gets its own prefix, so an empty text ("text ") cannot pass for no result ("none"),
  // and an unexpected type turns up in the failure message by its number.
  if (v.vt() == vcom::VT_I4) return "long " + std::to_string(v.i4());
  if (v.vt() == vcom::VT_BSTR) return "text " + vw::Utf16ToUtf8(v.bstr());
  if (v.vt() == vcom::VT_EMPTY) return "none";
  return "type " + std::to_string(v.vt());
}

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(Shown, WithoutADocumentTheMethodsAnswerNoDocument) {
  const std::string none = "none", noDocument = "long -1001", zero = "long 0", empty = "text ";
  // The coordinate method refuses an empty output path before it looks for a document, so it needs
  // some text here to get as far as -1001.
  const vcom::Variant b64 = S("L3RtcC9vdXQucGRm");
  struct Case {
    const char* name;
    std::vector<vcom::Variant> args;
    std::string expected;
    const char* box;  // the box the method shows, or null
  };
  // The arguments must get past the checks made before the one for a document: an empty title, for
  // instance, makes Pdf_GotoOutlineTitle answer -1000 even with nothing open.
  const std::vector<Case> cases = {
      {"Pdf_Save", {}, noDocument, nullptr},
      {"Pdf_ZoomIn", {}, noDocument, nullptr},
      {"Pdf_ZoomOut", {}, noDocument, nullptr},
      {"Pdf_PageUp", {}, noDocument, nullptr},
      {"Pdf_PageDown", {}, noDocument, nullptr},
      {"Pdf_PageOn", {L(2)}, noDocument, nullptr},
      {"Pdf_OnSize", {}, noDocument, nullptr},
      {"Pdf_Sign", {}, noDocument, nullptr},
      {"Pdf_Verify", {}, noDocument, nullptr},
      {"Pdf_Reload_page", {L(1), L(1)}, noDocument, nullptr},
      {"Pdf_GetPageCount", {}, noDocument, nullptr},
      {"Pdf_GetPageNum", {}, noDocument, nullptr},
      {"Pdf_Save_Path", {S("/tmp/x.pdf")}, noDocument, nullptr},
      {"Pdf_BatchSign", {}, noDocument, nullptr},
      {"Pdf_Go_SignPos", {}, noDocument, nullptr},
      {"Pdf_RemoveSign", {}, noDocument, nullptr},
      {"Pdf_GetSealCount", {}, noDocument, nullptr},
      {"Pdf_SubmitServer", {S("http://127.0.0.1:9/x")}, noDocument, nullptr},
      {"Pdf_SaveAs", {}, noDocument, nullptr},
      {"Pdf_Print", {}, noDocument, nullptr},
      {"Pdf_GetPageSize", {L(1), L(0)}, noDocument, nullptr},
      {"Pdf_SignContent", {}, noDocument, nullptr},
      {"Pdf_PagingSign", {}, noDocument, nullptr},
      {"Pdf_GotoOutlineTitle", {S("x")}, noDocument, nullptr},
      {"Pdf_BatchSignByCoordinate", {b64, vcom::Variant(1.0f), vcom::Variant(1.0f)}, noDocument, "文档未打开！"},
      {"Pdf_GetFileBase64", {}, empty, nullptr},
      {"Pdf_SearchText", {S("签章")}, empty, nullptr},
      {"Pdf_GetOutlines", {}, empty, nullptr},
      {"Pdf_RotateMinus", {}, none, nullptr},
      {"Pdf_RotateAdd", {}, none, nullptr},
      {"Pdf_Go_Position", {L(2), L(0)}, none, nullptr},
      {"Pdf_Show_Outline", {L(1)}, none, nullptr},
      {"GetFileChange", {}, zero, nullptr},
      {"Pdf_IsOpen", {}, zero, nullptr},
      {"Pdf_GetFileName", {}, empty, nullptr},
      {"Pdf_GetFilePath", {}, empty, nullptr},
  };
  for (const Case& c : cases) {
    // Boxes pile up over the calls, so the list is emptied to tie what it holds to this one
    // method.
    boxes.shown.clear();
    const std::string before = vm::ReadText(vemo_log_get_path());
    const vcom::Variant got = Call(c.name, c.args);
    EXPECT_EQ(Show(got), c.expected) << c.name;
    if (c.box) {
      // A fatal check, because the next line reads element 0, which an empty list does not have.
      ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
      EXPECT_EQ(boxes.shown[0].text, c.box);
    } else {
      EXPECT_TRUE(boxes.shown.empty()) << c.name;
    }
    // The log only grows at its end during a call, so cutting off its earlier length leaves just
    // what this call wrote.
    const std::string added = vm::ReadText(vemo_log_get_path()).substr(before.size());
    const std::string fn = std::string("CTessarinCtrl::") + c.name;
    // The count expected is 1 or 0, so a method that is not traced must leave no record at all.
    const int traced = tessarin::MethodIsTraced(tessarin::FindMethod(c.name)->dispid) ? 1 : 0;
    EXPECT_EQ(Count(added, "[" + fn + " start]"), traced) << c.name << "\n" << added;
    // The pattern stops before the measured time, which differs from run to run.
    EXPECT_EQ(Count(added, "[" + fn + " end][Time consume "), traced) << c.name << "\n" << added;
  }
}
