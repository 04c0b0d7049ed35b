// Reading a preservation description.
//   Form A: root/EvidenceType, root/PreserveObj/{Digest,DigestMethod},
//           root/PreserveTS/{OriginTimestamp,Timestamp}
//   Form B: root/PreserveObj/{Digest,DigestMethod}, root/Timestamp
// The root may have any name; each level is searched forward in document order, so an element
// standing before the one found last at its level reads as missing (empty).
#pragma once

#include <string>
#include <string_view>

namespace ambrel {

struct Description {
  bool formA = false;  // the root has a child PreserveTS
  std::string evidenceType;
  std::string digest;
  std::string digestMethod;
  std::string originTimestamp;
  std::string preserveObj;  // the element's markup with the white space after it
  std::string timestamp;    // form A: PreserveTS/Timestamp; form B: root/Timestamp
};

Description ReadDescription(std::string_view text);

// The 14-digit time text of a token as "Y年M月D日 h时m分s秒" fields; false unless the text is
// exactly 14 digits.
struct TimeFields {
  int year, month, day, hour, minute, second;
};
bool ParseTimeText(std::string_view text, TimeFields& out);

}  // namespace ambrel
