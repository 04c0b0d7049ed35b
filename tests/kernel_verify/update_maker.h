// Hand-made incremental updates as other signers write them: cross-reference tables or
// streams, objects packed in object streams, entries that point at bytes already in the
// file, a new Root, and updates signed with a detached CMS or with a document time stamp
// (an RFC 3161 token made by `openssl ts` acting as a time-stamp authority).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"

namespace kvf {

// The text a signature dictionary carries until its update is signed: a ByteRange to fill
// and a Contents string of `reserve` zero bytes.
std::string sig_placeholder(int reserve = 8192);

// A time-stamp authority made with the openssl command (a certificate with the critical
// timeStamping key usage and the configuration `openssl ts -reply` reads).
struct Tsa {
  std::string dir;
  std::string cert;    // PEM
  std::string key;     // PEM
  std::string config;  // openssl configuration with its [tsa] section
};
std::unique_ptr<Tsa> make_tsa(const std::string& dir);
// A time-stamp token (DER) over `data`, made by `openssl ts -query` and `-reply -token_out`.
std::vector<unsigned char> tsa_token(const Tsa& tsa, const std::string& data);

struct RawUpdate {
  std::map<int, std::string> objects;  // plain objects: number -> body
  std::map<int, std::string> packed;   // objects written inside one object stream
  std::map<int, int64_t> redirect;     // entries naming an offset already in the file
  bool xref_stream = false;            // a cross-reference stream instead of a table
  // A table for the plain objects whose trailer names (XRefStm) a cross-reference stream
  // for the packed ones, as hybrid files are written.
  bool hybrid = false;
  std::string root;                    // the trailer's Root ("n 0 R"), default the last one
  std::string info;                    // the trailer's Info ("n 0 R"), default the last one (if any)
  int sig = 0;                         // the plain object holding sig_placeholder()
  bool line_end_after_eof = true;      // false: the update ends at "%%EOF", as some signers end it
  bool timestamp = false;              // sign with a time-stamp token instead of a CMS
  // The previous cross-reference section and the trailer's Size, when the caller knows
  // them (large files are then not searched); -1 reads them from the file.
  long long prev = -1;
  long long size = -1;
};

// Appends one update. With `sig` set, its ByteRange is filled and its Contents signed by
// `id` (or time-stamped by `tsa`). Returns the new file.
std::string append_raw(const std::string& pdf, const RawUpdate& u, const Identity* id = nullptr,
                       const Tsa* tsa = nullptr);

// Appends, in place, one unsigned update that writes object `num` as `body` (a classic
// table, Prev `prev`, trailer Size `size`, Root `root` and, when given, Info `info`) and
// returns the offset of its table, the next update's `prev`. Thousands of updates cost what
// they add: nothing is searched or copied.
long long append_object(std::string& pdf, int num, const std::string& body, long long prev, long long size,
                        const std::string& root, const std::string& info = "");

// The ranges a signature of `pdf` covers, as the last ByteRange in it gives them, gathered.
std::string covered_by_last(const std::string& pdf);

// The last /Contents value of `pdf` as a DER element, as long as its outer header says: the
// zero padding after it cut off (a DER may end in a zero byte of its own). Empty when the value
// does not start with a readable DER header.
std::string last_contents_der(const std::string& pdf);

}  // namespace kvf
