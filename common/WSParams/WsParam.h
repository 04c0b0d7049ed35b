// The seal a user chose (what a page gets back) and the sealing requests a page hands in; the
// keys of the first are carried by every request, so a page can return what it obtained.
#pragma once

#include <string>
#include <vector>

struct SealInfoParam {
  std::string certId;
  std::string sealFile;  // Base64
  std::string signPic;   // Base64
  int signPicDpi = 96;
  int esealMode = 0;

  std::string toJson() const;
};

// One sealing request. "pageNumEx", "centerX" and "centerY" fill the group of the entry's type
// only; the other groups stay zero.
struct WsParam {
  enum Type { kCoordinate = 0, kBatch = 1, kPaging = 2, kPicture = 3 };

  int type = 0;
  std::string certId;
  std::string sealFile;
  std::string signPic;
  int signPicDpi = 0;
  int esealMode = 0;

  struct Coordinate {
    int pageNumEx = 0;
    float centerX = 0, centerY = 0;
  } coordinate;  // type 0
  struct Picture {
    int pageNumEx = 0;
    float centerX = 0, centerY = 0;
  } picture;  // type 3
  std::string signImg;  // type 3
  struct Batch {
    int bstartPage = 0, bendPage = 0, signPage = 0;
    float centerX = 0, centerY = 0;
  } batch;  // type 1
  struct Paging {
    int pstartPage = 0, pendPage = 0, startShare = 0, vertPos = 0, offset = 0;
  } paging;  // type 2

  // Appends one entry per element of the root array, in order (the list is not emptied).
  // Numbers are read loosely: a real is cut toward zero, true/false count 1/0, null or a
  // missing key 0. False for an empty text, a syntax error, a null or empty root, a root that
  // is not an array, an element that is not an object, a type outside 0 to 3, a number key
  // holding a string, array or object, a number outside the int range, or a "signImg" that is
  // neither text nor null; entries appended before the failing one stay in the list.
  static bool parseArray(const std::string& strJsonData, std::vector<WsParam>& list);
};
