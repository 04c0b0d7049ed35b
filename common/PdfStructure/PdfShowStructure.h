// Parameter records the viewer control exchanges as JSON texts with pages, the desktop client
// and its scripting methods. Texts are system-code-page bytes and pass through unchanged.
//
// Readers fill a record key by key: a key that is missing or holds another JSON kind keeps the
// field's previous value (defaults are not restored), unknown keys are ignored.
#pragma once

#include <string>
#include <vector>

// The watermark settings: "version" at the top, the rest in the object "watermark".
struct WaterMarkParam {
  std::string version = "1.0";
  bool IsShowWaterMark = false;
  bool IsShowTime = false;
  bool IsShowUserNameInKey = false;
  int MarkRotate = 15;
  int MarkAlpha = 0;  // 0 to 255 after every reading
  int FontSize = 20;
  std::string ShowColor = "00000000";
  std::string ShowData;
  std::string ShowTime;

  std::string toJson() const;
  // False for an empty text, a syntax error, a null or empty root, a root that is not an
  // object, a "watermark" that is not an object, or an integer below the int range; "version"
  // may already have been taken then.
  bool fromJson(const std::string& strJsonData);
};

// Settings of the text-seal picture; the numbers go unchanged to the certificate library.
struct SignContentParam {
  std::string version = "1.0";
  std::string signContent = "同意";
  int fontSize = 24;
  int colorType = 0;
  int frameThick = 1;
  std::string strFont = "宋体";
  int bFrame = 0;
  int fontSpace = 3;
  int fontThickType = 0;
  int nArrangement = 1;

  std::string toJson() const;
  bool fromJson(const std::string& strJsonData);
};

// The document outline as a flat list in filling order.
struct BookMarkList {
  struct Entry {
    std::string Parent;    // the parent entry's title; empty at the top level
    std::string BookMark;  // the entry's title
  };
  std::string version;
  std::vector<Entry> entries;

  // Each element of "BookMarks" is itself the styled JSON text of {"BookMark", "Parent"}, so
  // readers parse it twice; without entries "BookMarks" is left out.
  std::string toJson() const;
};

struct AppDataParam {
  std::string appid;

  std::string toJson() const;
  bool fromJson(const std::string& strJsonData);
};
