/*
 * Keeps two forms of one document: the original bytes in m_doc and the parsed tree in m_xml.
 * Navigation moves m_level and m_current through the tree, while GetSubDoc maps the current node
 * back to a byte offset and scans m_doc for the element's end. This works only while offsets in
 * both forms agree, so SetDoc fills or clears them together. SetDoc comes first, then FindElem,
 * with IntoElem and OutOfElem to change level.
 */
#include "cmarkup/Markup.h"

#include <cstring>

namespace {

bool StartsWith(const std::string& s, size_t at, const char* prefix) {
  return s.compare(at, std::strlen(prefix), prefix) == 0;
}

// One past the end tag of the element whose start tag begins at start; npos when the text
// does not close it. The parser has accepted the document, so only tags, comments, CDATA and
// processing instructions need telling apart.
size_t ElementEnd(const std::string& s, size_t start) {
  size_t i = start;
  // Counts the elements open so far. In "<a><b/></a>" it becomes 1 at a, stays 1 at the empty b
  // and returns to 0 at the end tag, giving 11.
  int depth = 0;
  while (i < s.size()) {
    if (s[i] != '<') {
      i = s.find('<', i);
      if (i == std::string::npos) return i;
      continue;
    }
    size_t close = std::string::npos;
    // Comments and CDATA are tested before the general "<!" case, which would stop at the first
    // '>' inside them and then read their content as tags.
    if (StartsWith(s, i, "<!--")) {
      close = s.find("-->", i + 4);
      if (close == std::string::npos) return close;
      i = close + 3;
      continue;
    }
    if (StartsWith(s, i, "<![CDATA[")) {
      close = s.find("]]>", i + 9);
      if (close == std::string::npos) return close;
      i = close + 3;
      continue;
    }
    if (StartsWith(s, i, "<?")) {
      close = s.find("?>", i + 2);
      if (close == std::string::npos) return close;
      i = close + 2;
      continue;
    }
    if (StartsWith(s, i, "<!") || StartsWith(s, i, "</")) {
      bool endTag = s[i + 1] == '/';
      close = s.find('>', i);
      if (close == std::string::npos) return close;
      i = close + 1;
      if (endTag && --depth == 0) return i;
      continue;
    }
    // A start tag: '>' inside a quoted attribute value does not end it.
    char quote = 0;
    size_t j = i + 1;
    for (; j < s.size(); ++j) {
      char c = s[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (j >= s.size()) return std::string::npos;
    // A quoted value ends with its quote, so a slash right before '>' can only mark an empty
    // element. At depth 0 that is the whole element sought.
    bool empty = s[j - 1] == '/';
    i = j + 1;
    if (!empty)
      ++depth;
    else if (depth == 0)
      return i;
  }
  return std::string::npos;
}

}  // namespace

bool CMarkup::SetDoc(std::string_view text) {
  m_doc.assign(text.data(), text.size());
  // No end-of-line normalisation: the parser's offsets then stay those of the text.
  unsigned options = pugi::parse_default & ~pugi::parse_eol;
  pugi::xml_parse_result r = m_xml.load_buffer(m_doc.data(), m_doc.size(), options, pugi::encoding_utf8);
  if (!r) {
    m_xml.reset();
    m_doc.clear();
  }
  // Positions from the previous document are no longer valid after loading, so they are reset on
  // success and failure alike.
  ResetPos();
  return static_cast<bool>(r);
}

bool CMarkup::FindElem(std::string_view name) {
  // With no current element the search starts at the level's first child, so repeated calls walk
  // through all matching siblings in order.
  pugi::xml_node n = m_current ? m_current.next_sibling() : m_level.first_child();
  for (; n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    if (name.empty() || name == n.name()) {
      m_current = n;
      return true;
    }
  }
  return false;
}

bool CMarkup::IntoElem() {
  if (!m_current) return false;
  m_level = m_current;
  m_current = pugi::xml_node();
  return true;
}

bool CMarkup::OutOfElem() {
  if (!m_level || m_level == m_xml) return false;
  // The element left becomes current, so the next FindElem goes on with the sibling after it.
  m_current = m_level;
  m_level = m_level.parent();
  return true;
}

void CMarkup::ResetPos() {
  m_level = m_xml;
  m_current = pugi::xml_node();
}

std::string CMarkup::GetData() const {
  std::string out;
  // Takes direct children only: for "a<b>x</b>c" the result is "ac". Without a current element it
  // is empty.
  for (pugi::xml_node n = m_current.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
  return out;
}

std::string CMarkup::GetSubDoc() const {
  if (!m_current) return {};
  // The parser's offset points at the element's name, so the tag opens one byte earlier. The
  // checks below confirm that '<' and the name really stand there before anything is cut.
  ptrdiff_t name = m_current.offset_debug();
  size_t nameLen = std::strlen(m_current.name());
  if (name < 1 || static_cast<size_t>(name) + nameLen > m_doc.size() || m_doc[name - 1] != '<' ||
      m_doc.compare(static_cast<size_t>(name), nameLen, m_current.name()) != 0)
    return {};
  size_t start = static_cast<size_t>(name) - 1;
  size_t end = ElementEnd(m_doc, start);
  if (end == std::string::npos) return {};
  // strchr also matches the terminating zero of its list, hence the separate test for a zero byte.
  // White space that reaches the end of the text is kept.
  size_t ws = end;
  while (ws < m_doc.size() && std::strchr(" \t\r\n", m_doc[ws]) && m_doc[ws] != '\0') ++ws;
  if (ws < m_doc.size() && m_doc[ws] != '<') ws = end;
  return m_doc.substr(start, ws - start);
}
