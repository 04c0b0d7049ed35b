// Navigation and element markup cut from the document's own bytes.
#include <gtest/gtest.h>

#include "cmarkup/Markup.h"

namespace {

TEST(Markup, SubDocIsTheOriginalBytesWithTheWhiteSpaceRule) {
  // Entities, CR LF, a '>' in an attribute, a comment and CDATA holding tags stay as written.
  const std::string obj =
      "<Obj a=\"x>y\" b='&amp;'>\r\n\t<!-- </Obj> -->\r\n\t<D><![CDATA[</Obj>]]>&lt;1&gt;</D>\r\n\t<E/>\r\n</Obj>";
  struct Case {
    std::string after;     // what follows the element's end tag
    std::string included;  // the part of it that belongs to the markup
  } cases[] = {
      {" \t\r\n  <Next/></R>", " \t\r\n  "},  // white space up to the next tag
      {"</R>", ""},                            // a tag right away
      {"\n  text <Next/></R>", ""},            // other text after the white space: none
      {"\n\t", "\n\t"},                        // white space to the end of the text
  };
  for (const auto& c : cases) {
    CMarkup xml;
    std::string doc = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<R>\n  " + obj + c.after;
    if (c.after == "\n\t") doc = "<R>" + obj + "</R>";  // the root's own end ends the text
    ASSERT_TRUE(xml.SetDoc(doc)) << doc;
    ASSERT_TRUE(xml.FindElem("R"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem("Obj"));
    if (c.after == "\n\t") {
      EXPECT_EQ(xml.GetSubDoc(), obj);
      continue;
    }
    EXPECT_EQ(xml.GetSubDoc(), obj + c.included);
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem("D"));
    EXPECT_EQ(xml.GetData(), "</Obj><1>");
    EXPECT_EQ(xml.GetSubDoc(), "<D><![CDATA[</Obj>]]>&lt;1&gt;</D>\r\n\t");
    ASSERT_TRUE(xml.FindElem("E"));
    EXPECT_EQ(xml.GetSubDoc(), "<E/>\r\n");
  }
  CMarkup root;
  ASSERT_TRUE(root.SetDoc("<R><A>1</A></R>\n"));
  ASSERT_TRUE(root.FindElem());
  EXPECT_EQ(root.GetSubDoc(), "<R><A>1</A></R>\n");
}

TEST(Markup, FindsForwardAmongSiblingsOnly) {
  CMarkup xml;
  ASSERT_TRUE(xml.SetDoc("<R><B>b</B><a>lower</a><A><B>inner</B></A><C>c</C><B>b2</B></R>"));
  ASSERT_TRUE(xml.FindElem());
  ASSERT_TRUE(xml.IntoElem());
  ASSERT_TRUE(xml.FindElem("A"));  // names are case-sensitive: <a> is passed over
  EXPECT_FALSE(xml.FindElem("a"));  // it stands before A now
  ASSERT_TRUE(xml.IntoElem());
  ASSERT_TRUE(xml.FindElem("B"));
  EXPECT_EQ(xml.GetData(), "inner");
  ASSERT_TRUE(xml.OutOfElem());  // back at A: the search goes on after it
  ASSERT_TRUE(xml.FindElem("B"));
  EXPECT_EQ(xml.GetData(), "b2");
  EXPECT_FALSE(xml.FindElem("C"));
  xml.ResetPos();
  ASSERT_TRUE(xml.FindElem("R"));
  EXPECT_FALSE(xml.FindElem("R"));

  CMarkup bad;
  EXPECT_FALSE(bad.SetDoc("<R><A></R>"));
  EXPECT_FALSE(bad.FindElem());
  EXPECT_EQ(bad.GetSubDoc(), "");
}

}  // namespace
