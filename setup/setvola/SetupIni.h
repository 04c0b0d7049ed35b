// setup.ini: the six seal-service settings, read with the tool's own INI rules.
//   [ SECTION ]     header: blanks/tabs before "[", blanks/tabs after it and blanks before "]"
//                   do not count; names compared exactly (case, length)
//   key = value     the key is cut of trailing blanks/tabs; the value of leading blanks/tabs,
//                   ending at CR or LF; trailing blanks stay
//   # comment       comments and empty lines are skipped
// Only the first section of a name is searched; it ends at the next line beginning with "["
// that holds "]". Lines are read whole, however long.
#pragma once

#include <istream>
#include <string>

// Where the two initial URLs point before setup.ini names them.
extern const char* const kDefaultServiceHost;

struct SetupConfig {
  int bOnline = 0;
  std::string onlineUrl;
  int bQuery = 1;
  std::string statusUrl;
  int bVerify = 0;
  std::string appid;
  SetupConfig();
};

enum IniResult : int {
  kIniFound = 0,
  kIniNoFile = 2,
  kIniNoSection = 3,
  kIniNoKey = 4,
  kIniLengthDiffers = 5,
  kIniTextDiffers = 6,
};

int IniReadString(std::string& result, const std::string& path, const std::string& section, const std::string& key);
int IniNameEquals(const std::string& a, const std::string& b);
// From a stream positioned after the section header.
int IniReadKey(std::istream& in, const std::string& key, std::string& result);
// On kIniFound, value is set when the text is a number in int range ("0x"/"0X" hexadecimal,
// otherwise signed decimal, read after leading blanks and tabs up to the first character that
// is no digit); otherwise it is left as it was.
int IniReadInt(const std::string& section, const std::string& path, const std::string& key, int& value);
bool ParseIniInt(const std::string& text, int& value);

// 0; -1 empty folder; -2 any of the six keys cannot be read.
int ReadSetupIni(const std::string& folder, SetupConfig& config);
