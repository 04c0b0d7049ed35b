// An XML reader with a current position: the document, a level (the parent element) and the
// element last found at that level. Elements are found forward among siblings, so an element
// standing before the one found last at its level is not found any more.
//
// The markup of an element (GetSubDoc) is cut from the document's own bytes, never written
// again by the parser: what was in the file is what the caller gets, followed by the white
// space (blank, tab, CR, LF) up to the next tag or the end of the text; when other text
// follows that white space, none of it is added.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

class CMarkup {
 public:
  // Takes a copy of the text; false (and an empty document) when it is not well-formed XML.
  bool SetDoc(std::string_view text);
  // The next element named name (case-sensitive; any name when empty) among the siblings
  // after the current one; it becomes the current element. Nothing changes when none is found.
  bool FindElem(std::string_view name = {});
  // The current element becomes the level; no current element inside it yet.
  bool IntoElem();
  // Back to the parent level, the element left becoming the current one.
  bool OutOfElem();
  // Back to the document level, before its root.
  void ResetPos();
  // The character data of the current element (text and CDATA children, entities decoded).
  std::string GetData() const;
  // The current element as it stands in the document, with the white-space rule above.
  std::string GetSubDoc() const;

 private:
  std::string m_doc;
  pugi::xml_document m_xml;
  pugi::xml_node m_level;
  pugi::xml_node m_current;
};
