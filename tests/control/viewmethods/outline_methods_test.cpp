// The outline as JSON (depth-first, parsed twice by python's json, Chinese titles kept as
// they are) and the jumps to outline titles and positions.
#include <QCoreApplication>

#include "viewmethods_env.h"

using vm::Shown;

namespace {

const std::vector<vm::OutlineItem> kTree = {
    {"第一章 总则", 1, 800, {{"第一节 目的", 2, 400, {}}, {"第二节 范围", 3, 600, {{"附件 甲", 4, 300, {}}}}}},
    {"第二章 签章", 5, 500, {}},
    {"Web only", 0, 0, {}},
};

// The outline JSON as python reads it: the outer object, then each element again; one line
// "<BookMark>|<Parent>" an entry, and the outer keys.
std::string PythonReading(const std::string& dir, const std::string& json) {
  vm::WriteText(dir + "outline.json", json);
  vm::WriteText(dir + "read.py",
                "import json,sys\n"
                "o=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                "print(','.join(o.keys()))\n"
                "for s in o.get('BookMarks',[]):\n"
                "  e=json.loads(s)\n"
                "  print(e['BookMark']+'|'+e['Parent'])\n");
  return ctl::Run("python3 '" + dir + "read.py' '" + dir + "outline.json' 2>&1");
}

void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST_F(Shown, TheOutlineIsListedDepthFirstAndReadsTwiceInPython) {
  vm::WriteOutlinePdf(dir + "outline.pdf", 6, kTree);
  ASSERT_EQ(Long("Pdf_Open_path", {S(dir + "outline.pdf")}), 0);
  const std::string json = Text("Pdf_GetOutlines");
  EXPECT_NE(json.find("第一节 目的"), std::string::npos) << "titles are written as they are, not escaped";
  EXPECT_EQ(json.back(), '\n');
  EXPECT_EQ(json.rfind("{\n   \"BookMarks\" : [", 0), 0u) << json;
  EXPECT_EQ(PythonReading(dir, json),
            "BookMarks,version\n"
            "第一章 总则|\n"
            "第一节 目的|第一章 总则\n"
            "第二节 范围|第一章 总则\n"
            "附件 甲|第二节 范围\n"
            "第二章 签章|\n"
            "Web only|\n");
}

TEST_F(Shown, ADocumentWithoutOutlineHasOnlyTheVersion) {
  EXPECT_EQ(Text("Pdf_GetOutlines"), "") << "no document";
  ASSERT_EQ(Long("Pdf_Open_path", {S(Fixture("five.pdf"))}), 0);
  const std::string json = Text("Pdf_GetOutlines");
  EXPECT_EQ(json, "{\n   \"version\" : \"1.0\"\n}\n");
  EXPECT_EQ(PythonReading(dir, json), "version\n");
  EXPECT_EQ(Long("Pdf_GotoOutlineTitle", {S("Chapter")}), -1024);
}

TEST_F(Shown, OutlineTitlesAndPositionsMoveTheView) {
  EXPECT_EQ(Long("Pdf_GotoOutlineTitle", {S("第一节")}), -1001);
  EXPECT_EQ(Long("Pdf_GotoOutlineTitle", {S("")}), -1000);
  vm::WriteOutlinePdf(dir + "outline.pdf", 6, kTree);
  ASSERT_EQ(Long("Pdf_Open_path", {S(dir + "outline.pdf")}), 0);
  struct Case {
    const char* title;
    int result, page;  // page after the jump
  };
  const std::vector<Case> cases = {
      {"第二节", 0, 3},       // a child
      {"附件", 0, 4},         // a grandchild
      {"第二章", 0, 5},       // the next top-level item
      {"第", 0, 1},           // several match: the first in depth-first order
      {"Web only", -1024, 1},  // a match without a destination
      {"第九章", -1024, 1},    // no match
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Long("Pdf_GotoOutlineTitle", {S(c.title)}), c.result) << c.title;
    Settle();
    EXPECT_EQ(Long("Pdf_GetPageNum"), c.page) << c.title;
  }
  Call("Pdf_Go_Position", {L(3), L(0)});
  EXPECT_EQ(Long("Pdf_GetPageNum"), 3);
  Call("Pdf_Show_Outline", {L(0)});
  Call("Pdf_Show_Outline", {L(1)});
  EXPECT_EQ(Long("Pdf_GetPageNum"), 3);
}
