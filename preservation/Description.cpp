/*
 * Picks the fields of a description out of its XML and splits a token's time text into numbers.
 */
#include "Description.h"

#include "cmarkup/Markup.h"

namespace ambrel {

Description ReadDescription(std::string_view text) {
  Description d;
  CMarkup xml;
  // Text that does not parse yields a form B result with empty fields, which the panel then
  // rejects.
  if (!xml.SetDoc(text) || !xml.FindElem() || !xml.IntoElem()) return d;

  d.formA = xml.FindElem("PreserveTS");

  // The search for PreserveTS moved the position past its earlier siblings, so the walk starts
  // again from the root.
  xml.ResetPos();
  xml.FindElem();
  xml.IntoElem();
  if (d.formA && xml.FindElem("EvidenceType")) d.evidenceType = xml.GetData();
  if (xml.FindElem("PreserveObj")) {
    // Taken before IntoElem, while PreserveObj is still the current element.
    d.preserveObj = xml.GetSubDoc();
    xml.IntoElem();
    if (xml.FindElem("Digest")) d.digest = xml.GetData();
    if (xml.FindElem("DigestMethod")) d.digestMethod = xml.GetData();
    xml.OutOfElem();
  }
  if (d.formA) {
    if (xml.FindElem("PreserveTS")) {
      xml.IntoElem();
      if (xml.FindElem("OriginTimestamp")) d.originTimestamp = xml.GetData();
      if (xml.FindElem("Timestamp")) d.timestamp = xml.GetData();
      xml.OutOfElem();
    }
  } else if (xml.FindElem("Timestamp")) {
    d.timestamp = xml.GetData();
  }
  return d;
}

bool ParseTimeText(std::string_view text, TimeFields& out) {
  if (text.size() != 14) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  // "20240305091500" gives 2024, 3, 5, 9, 15, 0. On false, out is unchanged.
  out = {num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2)};
  return true;
}

}  // namespace ambrel
