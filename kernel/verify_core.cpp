#include "verify_core.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string_view>

#include "open_xref.h"
#include "vemo_widgets.h"
#include "verify_diff.h"
#include "view_trace.h"
#include "win32/win32.h"

namespace vemo::verify {

namespace {

// ---------------------------------------------------------------- a small PDF lexer
// Enough of the PDF token grammar to walk a dictionary in the raw file and know where each
// value starts and ends. It never allocates per byte and never throws.
enum class Tok { kEnd, kName, kNumber, kString, kHex, kDictOpen, kDictClose, kArrOpen, kArrClose, kKeyword };

bool is_ws(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_delim(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

struct Lexer {
  Bytes b;
  size_t pos = 0;
  size_t tok_begin = 0;
  std::string text;

  void skip_ws() {
    while (pos < b.size()) {
      if (is_ws(b[pos])) {
        ++pos;
      } else if (b[pos] == '%') {
        while (pos < b.size() && b[pos] != '\n' && b[pos] != '\r') ++pos;
      } else {
        break;
      }
    }
  }

  Tok next() {
    skip_ws();
    tok_begin = pos;
    text.clear();
    if (pos >= b.size()) return Tok::kEnd;
    unsigned char c = b[pos];
    if (c == '/') {
      ++pos;
      while (pos < b.size() && !is_ws(b[pos]) && !is_delim(b[pos])) {
        if (b[pos] == '#' && pos + 2 < b.size() && isxdigit(b[pos + 1]) && isxdigit(b[pos + 2])) {
          char h[3] = {static_cast<char>(b[pos + 1]), static_cast<char>(b[pos + 2]), 0};
          text.push_back(static_cast<char>(strtol(h, nullptr, 16)));
          pos += 3;
        } else {
          text.push_back(static_cast<char>(b[pos++]));
        }
      }
      return Tok::kName;
    }
    if (c == '(') {
      int depth = 0;
      while (pos < b.size()) {
        unsigned char d = b[pos++];
        if (d == '\\') {
          if (pos < b.size()) ++pos;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')') {
          if (--depth == 0) break;
        }
      }
      return Tok::kString;
    }
    if (c == '<') {
      if (pos + 1 < b.size() && b[pos + 1] == '<') {
        pos += 2;
        return Tok::kDictOpen;
      }
      ++pos;
      while (pos < b.size() && b[pos] != '>') ++pos;
      if (pos < b.size()) ++pos;
      return Tok::kHex;
    }
    if (c == '>') {
      pos += (pos + 1 < b.size() && b[pos + 1] == '>') ? 2 : 1;
      return Tok::kDictClose;
    }
    if (c == '[') { ++pos; return Tok::kArrOpen; }
    if (c == ']') { ++pos; return Tok::kArrClose; }
    if (c == '{' || c == '}' || c == ')') { ++pos; return Tok::kKeyword; }
    while (pos < b.size() && !is_ws(b[pos]) && !is_delim(b[pos])) text.push_back(static_cast<char>(b[pos++]));
    if (!text.empty() && (isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+' ||
                          text[0] == '.'))
      return Tok::kNumber;
    return Tok::kKeyword;
  }

  // Skips the rest of an array or dictionary whose opening token was just read.
  bool skip_nested() {
    int depth = 1;
    while (depth > 0) {
      Tok t = next();
      if (t == Tok::kEnd) return false;
      if (t == Tok::kDictOpen || t == Tok::kArrOpen) ++depth;
      if (t == Tok::kDictClose || t == Tok::kArrClose) --depth;
    }
    return true;
  }
};

// A PDF integer ("+12", "-7", "0042"); false for anything else and for values outside int64_t.
bool parse_int(const std::string& s, int64_t* out) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  // Accumulated as a negative number: its range holds INT64_MIN as well.
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    const int d = s[i] - '0';
    if (v < (INT64_MIN + d) / 10) return false;
    v = v * 10 - d;
  }
  if (!neg && v == INT64_MIN) return false;
  *out = neg ? v : -v;
  return true;
}

// Walks the dictionary whose "<<" was just read and returns the span of the last value of
// keys[idx] (descending into nested dictionaries for the further keys).
ValueSpan walk_dict(Lexer& lx, std::span<const std::string> keys, size_t idx) {
  ValueSpan found;
  for (;;) {
    Tok t = lx.next();
    if (t == Tok::kEnd || t == Tok::kDictClose) return found;
    if (t != Tok::kName) continue;  // the tail of an indirect reference ("0 R"), or junk
    bool match = lx.text == keys[idx];
    Tok v = lx.next();
    size_t vbegin = lx.tok_begin;
    if (v == Tok::kEnd || v == Tok::kDictClose) return found;
    if (v == Tok::kDictOpen) {
      if (match && idx + 1 < keys.size()) {
        ValueSpan inner = walk_dict(lx, keys, idx + 1);
        found = inner;  // a later duplicate key overrides (as the PDF reader keeps the last)
        continue;
      }
      if (!lx.skip_nested()) return found;
      if (match && idx + 1 == keys.size()) found = {static_cast<int64_t>(vbegin), static_cast<int64_t>(lx.pos)};
      continue;
    }
    if (v == Tok::kArrOpen) {
      if (!lx.skip_nested()) return found;
      if (match && idx + 1 == keys.size()) found = {static_cast<int64_t>(vbegin), static_cast<int64_t>(lx.pos)};
      continue;
    }
    if (match && idx + 1 == keys.size()) {
      found = {static_cast<int64_t>(vbegin), static_cast<int64_t>(lx.pos)};
    } else if (match) {
      found = {};
    }
  }
}

size_t find_bytes(Bytes b, std::string_view needle, size_t from) {
  if (needle.empty() || b.size() < needle.size() || from >= b.size()) return std::string::npos;
  const void* p = memmem(b.data() + from, b.size() - from, needle.data(), needle.size());
  return p ? static_cast<size_t>(static_cast<const unsigned char*>(p) - b.data()) : std::string::npos;
}

// Reads "startxref <n> %%EOF" at `at` (the start of "startxref"); returns the offset just
// past the marker and its line end, or -1. `marker_end` receives the offset just past the
// marker itself.
int64_t read_startxref(Bytes b, size_t at, int64_t* value, int64_t* marker_end) {
  Lexer lx{b, at + 9, 0, {}};
  if (lx.next() != Tok::kNumber) return -1;
  int64_t v = 0;
  if (!parse_int(lx.text, &v)) return -1;
  // skip_ws treats "%%EOF" as a comment: look at the raw bytes instead.
  size_t p = at + 9;
  while (p < b.size() && is_ws(b[p])) ++p;
  while (p < b.size() && isdigit(b[p])) ++p;
  while (p < b.size() && is_ws(b[p]) && b[p] != 0) ++p;
  if (p + 5 > b.size() || memcmp(b.data() + p, "%%EOF", 5) != 0) return -1;
  p += 5;
  *marker_end = static_cast<int64_t>(p);
  if (p < b.size() && b[p] == '\r') ++p;
  if (p < b.size() && b[p] == '\n') ++p;
  *value = v;
  return static_cast<int64_t>(p);
}

// The revision structure of one file, read with work linear in its size: every
// "startxref" record and every "trailer" keyword is found in one pass each, each section's
// Prev is read once, and all dictionary reading together is held to a budget of a few
// times the file size (a file that needs more is damaged or hostile; its map is then not
// intact, which only ever refuses signatures).
class RevisionScanner {
 public:
  explicit RevisionScanner(Bytes b) : b_(b), budget_(8 * static_cast<int64_t>(b.size()) + (1 << 20)) {
    for (size_t at = find_bytes(b_, "startxref", 0); at != std::string::npos;
         at = find_bytes(b_, "startxref", at + 9)) {
      Record r{static_cast<int64_t>(at), -1, -1, -1};
      r.end = read_startxref(b_, at, &r.value, &r.marker_end);
      records_.push_back(r);
    }
    for (size_t at = find_bytes(b_, "trailer", 0); at != std::string::npos; at = find_bytes(b_, "trailer", at + 7))
      trailers_.push_back(at);
    // Records by the section they name, in file order, for revision_end_of.
    by_value_.reserve(records_.size());
    for (size_t i = 0; i < records_.size(); ++i)
      if (records_[i].end >= 0) by_value_.push_back(i);
    std::stable_sort(by_value_.begin(), by_value_.end(),
                     [&](size_t x, size_t y) { return records_[x].value < records_[y].value; });
  }

  RevisionMap scan() {
    RevisionMap map;
    std::unordered_set<int64_t> known;  // sections already in the map
    bool complete = false;
    const Record* last = records_.empty() ? nullptr : &records_.back();
    if (last && last->end >= 0) {
      complete = true;
      std::unordered_set<int64_t> visited;
      for (int64_t x = last->value; x != 0;) {
        if (x < 0 || x >= static_cast<int64_t>(b_.size()) || !visited.insert(x).second) {
          complete = false;
          break;
        }
        const Record* closing = revision_end_of(x);
        if (!closing) {
          complete = false;
        } else if (known.insert(x).second) {
          map.revisions.push_back({x, closing->end, closing->marker_end});
        }
        int64_t prev = 0;
        if (!read_prev(x, &prev)) {
          complete = false;
          break;
        }
        x = prev;
      }
    }
    // A chain that ends (Prev 0, or no Prev) while earlier "startxref" records still name
    // sections it never reached is broken too: a writer lost the link to the revisions
    // before its own.
    if (complete) {
      for (const Record& r : records_) {
        if (r.end < 0 || r.value <= 0 || r.value >= r.at || known.count(r.value)) continue;
        int64_t prev = 0;
        if (read_prev(r.value, &prev) && at_top_level(r.at)) {
          complete = false;
          break;
        }
      }
    }
    if (!complete) {
      // A broken chain (a damaged or tampered tail): the revisions are recovered as a
      // reader's repair finds them, from records that stand between objects (never inside
      // a stream or a string) and name a real cross-reference section before them. The map
      // stays marked as not intact; each recovered revision is still judged by the change
      // analysis.
      for (const Record& r : records_) {
        if (r.end < 0 || r.value <= 0 || r.value >= r.at) continue;
        if (known.count(r.value) || !at_top_level(r.at)) continue;
        int64_t prev = 0;
        if (!read_prev(r.value, &prev)) continue;
        known.insert(r.value);
        map.revisions.push_back({r.value, r.end, r.marker_end});
      }
    }
    std::sort(map.revisions.begin(), map.revisions.end(),
              [](const Revision& a, const Revision& b) { return a.end < b.end; });
    map.intact = complete && !map.revisions.empty();
    return map;
  }

 private:
  struct Record {
    int64_t at;     // offset of "startxref"
    int64_t value;  // the section it names
    int64_t end;    // just past its "%%EOF" and line end; -1 when the record is malformed
    int64_t marker_end;  // just past its "%%EOF"
  };

  // True when the "startxref" at `at` stands between objects: the file read from its start
  // the way a repair reads it (strings and hex strings as tokens, stream data skipped by its
  // direct /Length, or up to the first "endstream" when the length is not a direct number)
  // reaches it as a keyword. Read once, on first need.
  bool at_top_level(int64_t at) {
    if (!top_scanned_) {
      top_scanned_ = true;
      scan_top_level();
    }
    return top_level_.count(at) != 0;
  }

  void scan_top_level() {
    Lexer lx{b_, 0, 0, {}};
    static const std::string kLength[] = {"Length"};
    for (;;) {
      Tok t = lx.next();
      if (t == Tok::kEnd) return;
      if (t == Tok::kKeyword && lx.text == "startxref") {
        top_level_.insert(static_cast<int64_t>(lx.tok_begin));
        continue;
      }
      if (t != Tok::kDictOpen) continue;
      const ValueSpan len = walk_dict(lx, kLength, 0);
      const size_t after_dict = lx.pos;
      if (lx.next() != Tok::kKeyword || lx.text != "stream") {
        lx.pos = after_dict;
        continue;
      }
      size_t data = lx.pos;
      if (data < b_.size() && b_[data] == '\r') ++data;
      if (data < b_.size() && b_[data] == '\n') ++data;
      // The length counts only when it is a direct number that lands on "endstream".
      int64_t n = -1;
      if (len.found()) {
        Lexer lv{b_, static_cast<size_t>(len.begin), 0, {}};
        if (lv.next() == Tok::kNumber && parse_int(lv.text, &n)) {
          Lexer rest{b_, lv.pos, 0, {}};
          if (rest.next() == Tok::kNumber && rest.next() == Tok::kKeyword && rest.text == "R") n = -1;
        }
      }
      size_t end = std::string::npos;
      if (n >= 0 && static_cast<uint64_t>(n) <= b_.size() - data) {
        size_t e = data + static_cast<size_t>(n);
        while (e < b_.size() && is_ws(b_[e])) ++e;
        if (e + 9 <= b_.size() && memcmp(b_.data() + e, "endstream", 9) == 0) end = e + 9;
      }
      if (end == std::string::npos) {
        size_t e = find_bytes(b_, "endstream", data);
        if (e == std::string::npos) return;
        end = e + 9;
      }
      lx.pos = end;
    }
  }

  // The record that closes the revision of the section at `x`: the first "startxref x
  // %%EOF" after it; null when there is none.
  const Record* revision_end_of(int64_t x) const {
    auto it = std::lower_bound(by_value_.begin(), by_value_.end(), x,
                               [&](size_t i, int64_t v) { return records_[i].value < v; });
    for (; it != by_value_.end() && records_[*it].value == x; ++it)
      if (records_[*it].at >= x) return &records_[*it];
    return nullptr;
  }

  // The Prev entry of the trailer that belongs to the section at `x` (table or stream);
  // false when the section cannot be read. Each section is read once.
  bool read_prev(int64_t x, int64_t* prev) {
    auto hit = prev_cache_.find(x);
    if (hit == prev_cache_.end()) hit = prev_cache_.emplace(x, read_prev_uncached(x)).first;
    if (!hit->second) return false;
    *prev = *hit->second;
    return true;
  }

  std::optional<int64_t> read_prev_uncached(int64_t x) {
    if (budget_ <= 0) return std::nullopt;
    Lexer lx{b_, static_cast<size_t>(x), 0, {}};
    size_t lexed_from = lx.pos;  // the bytes the lexer walks are charged to the budget
    std::optional<int64_t> result = read_prev_with(lx, &lexed_from);
    budget_ -= static_cast<int64_t>(lx.pos - lexed_from);
    return result;
  }

  std::optional<int64_t> read_prev_with(Lexer& lx, size_t* lexed_from) {
    Tok t = lx.next();
    if (t == Tok::kKeyword && lx.text == "xref") {
      // The table's trailer: the first "trailer" after the keyword, found in the index.
      auto tr = std::lower_bound(trailers_.begin(), trailers_.end(), lx.pos);
      if (tr == trailers_.end()) return std::nullopt;
      budget_ -= static_cast<int64_t>(lx.pos - *lexed_from);
      lx.pos = *tr + 7;
      *lexed_from = lx.pos;
    } else {
      if (t != Tok::kNumber) return std::nullopt;
      if (lx.next() != Tok::kNumber) return std::nullopt;
      if (lx.next() != Tok::kKeyword || lx.text != "obj") return std::nullopt;
    }
    if (lx.next() != Tok::kDictOpen) return std::nullopt;
    static const std::string kPrev[] = {"Prev"};
    ValueSpan s = walk_dict(lx, kPrev, 0);
    if (!s.found()) return 0;
    std::string text(reinterpret_cast<const char*>(b_.data() + s.begin), static_cast<size_t>(s.end - s.begin));
    int64_t v = 0;
    if (!parse_int(text, &v)) return std::nullopt;
    return v;
  }

  Bytes b_;
  int64_t budget_;
  std::vector<Record> records_;
  std::vector<size_t> by_value_;
  std::vector<size_t> trailers_;
  std::unordered_map<int64_t, std::optional<int64_t>> prev_cache_;
  bool top_scanned_ = false;
  std::unordered_set<int64_t> top_level_;  // offsets of the "startxref" keywords between objects
};

}  // namespace

namespace {
int64_t g_big_file_threshold = kBigFileThreshold;
}  // namespace

int64_t big_file_threshold() { return g_big_file_threshold; }
void set_big_file_threshold(int64_t bytes) { g_big_file_threshold = bytes < 0 ? kBigFileThreshold : bytes; }

// ---------------------------------------------------------------- revisions

bool RevisionMap::is_revision_end(int64_t end) const { return revision_end(end) >= 0; }

int64_t RevisionMap::revision_end(int64_t end) const {
  for (const Revision& r : revisions)
    if (r.end == end || r.marker_end == end) return r.end;
  return -1;
}

int RevisionMap::sections_after(int64_t offset) const {
  return static_cast<int>(
      std::count_if(revisions.begin(), revisions.end(), [&](const Revision& r) { return r.xref_offset > offset; }));
}

RevisionMap scan_revisions(Bytes file) { return RevisionScanner(file).scan(); }

bool closes_revision(const RevisionMap& revs, Bytes file, int64_t end) {
  if (end < 0 || end > static_cast<int64_t>(file.size())) return false;
  if (revs.is_revision_end(end)) return true;
  // The latest revision that ends at or before `end`; what lies between must be blank.
  int64_t closed = -1;
  for (const Revision& r : revs.revisions)
    if (r.end <= end && r.end > closed) closed = r.end;
  return closed >= 0 && only_white_space(file, closed, end);
}

bool only_white_space(Bytes file, int64_t from, int64_t to) {
  if (from < 0 || to > static_cast<int64_t>(file.size())) return false;
  for (int64_t i = from; i < to; ++i)
    if (!is_ws(file[static_cast<size_t>(i)])) return false;
  return true;
}

// ---------------------------------------------------------------- the file

std::unique_ptr<DocFile> DocFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<DocFile> f(new DocFile());
  f->path_ = path;
  f->size_ = static_cast<size_t>(st.st_size);
  f->identity_ = st;
  if (f->size_ > 0) {
    void* p = mmap(nullptr, f->size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    f->data_ = static_cast<const unsigned char*>(p);
  }
  ::close(fd);
  return f;
}

DocFile::~DocFile() {
  if (data_) munmap(const_cast<unsigned char*>(data_), size_);
}

bool DocFile::still_at(const std::string& path) const {
  struct stat st {};
  if (path != path_ || ::stat(path.c_str(), &st) != 0) return false;
  const auto same_time = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return st.st_dev == identity_.st_dev && st.st_ino == identity_.st_ino && st.st_size == identity_.st_size &&
         same_time(st.st_mtim, identity_.st_mtim) && same_time(st.st_ctim, identity_.st_ctim);
}

namespace {
std::mutex g_documents_lock;
// The file of each open document that asked for one.
std::unordered_map<const pdf_document*, std::shared_ptr<DocFile>> g_document_files;
}  // namespace

std::shared_ptr<DocFile> document_file(pdf_document* doc, const std::string& path) {
  if (!doc) return DocFile::open(path);
  {
    std::lock_guard<std::mutex> hold(g_documents_lock);
    auto it = g_document_files.find(doc);
    if (it != g_document_files.end() && it->second->still_at(path)) return it->second;
  }
  std::shared_ptr<DocFile> file = DocFile::open(path);
  std::lock_guard<std::mutex> hold(g_documents_lock);
  if (file) g_document_files[doc] = file;
  else g_document_files.erase(doc);
  return file;
}

void forget_document_file(pdf_document* doc) {
  std::shared_ptr<DocFile> gone;  // unmapped outside the lock
  std::lock_guard<std::mutex> hold(g_documents_lock);
  auto it = g_document_files.find(doc);
  if (it == g_document_files.end()) return;
  gone = std::move(it->second);
  g_document_files.erase(it);
}

const RevisionMap& DocFile::revisions() {
  if (!scanned_) {
    revs_ = scan_revisions(bytes());
    scanned_ = true;
  }
  return revs_;
}

// ---------------------------------------------------------------- guarded MuPDF calls

namespace mu {
pdf_document* open_document(fz_context* ctx, const char* path) {
  pdf_document* volatile doc = nullptr;
  fz_try(ctx) { doc = vemo::open::open_pdf_file(ctx, path); }
  fz_catch(ctx) { doc = nullptr; }
  return doc;
}
pdf_page* load_page(fz_context* ctx, pdf_document* doc, int number) {
  pdf_page* volatile page = nullptr;
  fz_try(ctx) { page = pdf_load_page(ctx, doc, number); }
  fz_catch(ctx) { page = nullptr; }
  return page;
}
pdf_obj* lookup_page_obj(fz_context* ctx, pdf_document* doc, int number) {
  pdf_obj* volatile obj = nullptr;
  fz_try(ctx) { obj = pdf_lookup_page_obj(ctx, doc, number); }
  fz_catch(ctx) { obj = nullptr; }
  return obj;
}
int count_pages(fz_context* ctx, pdf_document* doc) {
  volatile int n = -1;
  fz_try(ctx) { n = pdf_count_pages(ctx, doc); }
  fz_catch(ctx) { n = -1; }
  return n;
}
pdf_xref_entry* xref_entry(fz_context* ctx, pdf_document* doc, int num) {
  pdf_xref_entry* volatile e = nullptr;
  fz_try(ctx) {
    if (num > 0 && num < pdf_xref_len(ctx, doc)) e = pdf_get_xref_entry(ctx, doc, num);
  }
  fz_catch(ctx) { e = nullptr; }
  return e;
}
int validate_signature(fz_context* ctx, pdf_annot* widget) {
  volatile int age = 0;
  fz_try(ctx) { age = pdf_validate_signature(ctx, widget); }
  fz_catch(ctx) { age = -2; }
  return age;
}
int was_repaired(fz_context* ctx, pdf_document* doc) {
  volatile int r = 0;
  fz_try(ctx) { r = pdf_was_repaired(ctx, doc); }
  fz_catch(ctx) { r = 1; }
  return r;
}
namespace {
// The table entry that holds object `num`'s parsed copy, or null; none while an operation
// keeps a table of its own (its objects are that operation's).
pdf_xref_entry* cache_entry(fz_context* ctx, pdf_document* doc, int num) {
  if (doc->local_xref && doc->local_xref_nesting > 0) return nullptr;
  return xref_entry(ctx, doc, num);
}
}  // namespace
bool is_loaded(fz_context* ctx, pdf_document* doc, int num) {
  const pdf_xref_entry* e = cache_entry(ctx, doc, num);
  return e && e->obj;
}
void release(fz_context* ctx, pdf_document* doc, int num) {
  pdf_xref_entry* e = cache_entry(ctx, doc, num);
  // As pdf_clear_xref does for the whole table: an object held elsewhere, or whose stream
  // was replaced in memory, stays.
  if (!e || !e->obj || e->stm_buf || pdf_obj_refs(ctx, e->obj) != 1) return;
  pdf_drop_obj(ctx, e->obj);
  e->obj = nullptr;
}
}  // namespace mu

// ---------------------------------------------------------------- values in the file

ValueSpan find_value_span(Bytes file, int64_t obj_offset, std::span<const std::string> keys) {
  if (obj_offset < 0 || obj_offset >= static_cast<int64_t>(file.size()) || keys.empty()) return {};
  Lexer lx{file, static_cast<size_t>(obj_offset), 0, {}};
  if (lx.next() != Tok::kNumber) return {};
  if (lx.next() != Tok::kNumber) return {};
  if (lx.next() != Tok::kKeyword || lx.text != "obj") return {};
  if (lx.next() != Tok::kDictOpen) return {};
  return walk_dict(lx, keys, 0);
}

namespace {
// Length of the BER element at p (at most n bytes), indefinite lengths included; 0 when it
// does not fit.
size_t ber_element_length(const unsigned char* p, size_t n, int depth) {
  if (n < 2 || depth > 64) return 0;
  size_t pos = 1;
  if ((p[0] & 0x1f) == 0x1f) {
    while (pos < n && (p[pos] & 0x80)) ++pos;
    ++pos;
  }
  if (pos >= n) return 0;
  unsigned char l = p[pos++];
  if (l < 0x80) return pos + l <= n ? pos + l : 0;
  if (l == 0x80) {
    while (pos + 2 <= n) {
      if (p[pos] == 0 && p[pos + 1] == 0) return pos + 2;
      size_t sub = ber_element_length(p + pos, n - pos, depth + 1);
      if (sub == 0) return 0;
      pos += sub;
    }
    return 0;
  }
  size_t k = l & 0x7f;
  if (k > 8 || pos + k > n) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < k; ++i) v = (v << 8) | p[pos + i];
  pos += k;
  return v <= n - pos ? pos + static_cast<size_t>(v) : 0;
}
}  // namespace

int der_length(unsigned char* buffer, int size) {
  if (!buffer || size < 2) return size;
  if (buffer[1] == 0x80) {
    // An indefinite-length (BER) PKCS#7, as NSS writes it: walk to its end-of-contents.
    size_t total = ber_element_length(buffer, static_cast<size_t>(size), 0);
    if (total == 0) return size;
    if (total < static_cast<size_t>(size)) buffer[total] = 0;
    return static_cast<int>(total);
  }
  int n = buffer[1] & 0x0f;
  uint64_t v = 0;
  if (2 + n > size) return size;
  for (int i = 0; i < n; ++i) v = (v << 8) | buffer[2 + i];
  uint64_t total = 2 + static_cast<uint64_t>(n) + v;
  if (n > 8 || total == 0 || total > static_cast<uint64_t>(size)) return size;
  if (total < static_cast<uint64_t>(size)) buffer[total] = 0;
  return static_cast<int>(total);
}

std::vector<unsigned char> hex_to_bytes(std::string_view hex) {
  std::vector<unsigned char> out;
  out.reserve(hex.size() / 2);
  int hi = -1;
  for (char ch : hex) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(static_cast<unsigned char>(hi << 4 | d));
      hi = -1;
    }
  }
  return out;
}

pdf_obj* signature_dict_holder(fz_context* ctx, pdf_obj* field) {
  pdf_obj* holder = vemo_up_parents(ctx, field, [&](pdf_obj* node) { return pdf_dict_get(ctx, node, PDF_NAME(V)) != nullptr; });
  return holder ? holder : field;
}

pdf_obj* signature_dict(fz_context* ctx, pdf_obj* field) {
  return pdf_dict_get(ctx, signature_dict_holder(ctx, field), PDF_NAME(V));
}

std::vector<RangePair> read_pairs(fz_context* ctx, pdf_obj* field, int kind) {
  std::vector<RangePair> pairs;
  pdf_obj* arr = nullptr;
  if (kind == kKindSeal) {
    arr = pdf_dict_gets(ctx, field, "SigRange");
  } else {
    arr = pdf_dict_get(ctx, signature_dict(ctx, field), PDF_NAME(ByteRange));
  }
  if (!pdf_is_array(ctx, arr)) return pairs;
  int n = pdf_array_len(ctx, arr) / 2;
  for (int i = 0; i < n; ++i) {
    pdf_obj* a = pdf_array_get(ctx, arr, 2 * i);
    pdf_obj* b = pdf_array_get(ctx, arr, 2 * i + 1);
    RangePair p;
    p.offset = pdf_is_int(ctx, a) ? pdf_to_int64(ctx, a) : 0;
    p.length = pdf_is_int(ctx, b) ? pdf_to_int64(ctx, b) : 0;
    pairs.push_back(p);
  }
  return pairs;
}

const char* describe(RangeFault f) {
  switch (f) {
    case RangeFault::kRangesOk: return "ByteRange accepted";
    case RangeFault::kNoPairs: return "Not signed";
    case RangeFault::kNegative: return "ByteRange holds a negative value";
    case RangeFault::kNotFromZero: return "ByteRange does not start at 0";
    case RangeFault::kOverlap: return "ByteRange pairs overlap or are out of order";
    case RangeFault::kOutsideFile: return "ByteRange reaches outside the file";
    case RangeFault::kGapNotOwnValue: return "ByteRange gap is not this signature's Contents";
    case RangeFault::kNotRevisionEnd: return "ByteRange does not end at a revision end";
  }
  return "ByteRange refused";
}

ValueSpan signature_value_span(fz_context* ctx, pdf_document* doc, pdf_obj* field, int kind, Bytes file) {
  // The object that holds the value string, and the keys that lead to it inside that object.
  pdf_obj* holder = field;
  std::vector<std::string> keys;
  if (kind == kKindSeal) {
    keys = {"SigValue"};
  } else {
    // A widget that is a kid of its field: the value is the field's.
    holder = signature_dict_holder(ctx, field);
    pdf_obj* v = pdf_dict_get(ctx, holder, PDF_NAME(V));
    if (pdf_is_indirect(ctx, v)) {
      holder = v;
      keys = {"Contents"};
    } else {
      keys = {"V", "Contents"};
    }
  }
  if (!pdf_is_indirect(ctx, holder)) return {};
  int num = pdf_to_num(ctx, holder);
  pdf_xref_entry* e = mu::xref_entry(ctx, doc, num);
  if (!e || e->type != 'n') return {};
  return find_value_span(file, e->ofs, keys);
}

RangeFault check_ranges(const std::vector<RangePair>& pairs, int kind, const ValueSpan& own_value, DocFile& file) {
  if (pairs.empty()) return RangeFault::kNoPairs;
  for (const RangePair& p : pairs) {
    if (p.offset < 0 || p.length < 0) return RangeFault::kNegative;
  }
  if (pairs[0].offset != 0) return RangeFault::kNotFromZero;
  for (size_t i = 1; i < pairs.size(); ++i) {
    if (pairs[i].offset <= pairs[i - 1].end()) return RangeFault::kOverlap;
  }
  if (pairs.back().end() > file.size()) return RangeFault::kOutsideFile;
  // Kinds 6 and 7 cover everything but their own value: two pairs. A parallel signature may
  // leave a second gap for its companion; its first gap is still its own value.
  size_t max_pairs = kind == kKindParallel ? 3 : 2;
  if (pairs.size() < 2 || pairs.size() > max_pairs) return RangeFault::kGapNotOwnValue;
  if (!own_value.found() || own_value.begin != pairs[0].end() || own_value.end != pairs[1].offset)
    return RangeFault::kGapNotOwnValue;
  const RevisionMap& revs = file.revisions();
  if (!closes_revision(revs, file.bytes(), pairs.back().end()) && pairs.back().end() != file.size())
    return RangeFault::kNotRevisionEnd;
  return RangeFault::kRangesOk;
}

std::vector<unsigned char> signature_bytes(const std::vector<RangePair>& pairs, Bytes file) {
  if (pairs.size() < 2) return {};
  int64_t b = pairs[0].end(), e = pairs[1].offset;
  if (b < 0 || e <= b || e > static_cast<int64_t>(file.size())) return {};
  std::string_view gap(reinterpret_cast<const char*>(file.data() + b), static_cast<size_t>(e - b));
  size_t lt = gap.find('<'), gt = gap.rfind('>');
  if (lt == std::string_view::npos || gt == std::string_view::npos || gt <= lt) return {};
  std::vector<unsigned char> bytes = hex_to_bytes(gap.substr(lt + 1, gt - lt - 1));
  if (bytes.empty() || bytes.size() > INT32_MAX) return {};
  int n = der_length(bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

int64_t covered_length(const std::vector<RangePair>& pairs, int64_t file_size) {
  int64_t total = 0;
  for (const RangePair& p : pairs) {
    if (p.offset < 0 || p.length < 0 || p.end() > file_size) return -1;
    if (__builtin_add_overflow(total, p.length, &total) || total > kMaxCoveredBytes) return -1;
  }
  return total;
}

bool is_unsaved_signature(pdf_document* doc, pdf_obj* field) {
  return doc && field && pdf_xref_obj_is_unsaved_signature(doc, field);
}

namespace {

// Copies the covered bytes into one buffer (the certificate library takes an int length).
bool gather(const std::vector<RangePair>& pairs, Bytes file, std::vector<unsigned char>* out) {
  const int64_t total = covered_length(pairs, static_cast<int64_t>(file.size()));
  if (total < 0 || total > INT32_MAX) return false;
  out->resize(static_cast<size_t>(total));
  size_t at = 0;
  for (const RangePair& p : pairs) {
    memcpy(out->data() + at, file.data() + p.offset, static_cast<size_t>(p.length));
    at += static_cast<size_t>(p.length);
  }
  return true;
}

// Writes the covered bytes to a new private temporary file; empty name on failure.
std::string gather_to_file(const std::vector<RangePair>& pairs, Bytes file) {
  if (covered_length(pairs, static_cast<int64_t>(file.size())) < 0) return {};
  std::string dir = vw::PrivateTempDir("vmouserpath");
  if (dir.empty()) return {};
  std::string name = vw::CreateUniqueFile(dir, "vmo", ".tmp");
  if (name.empty()) return {};
  FILE* f = fopen(name.c_str(), "wb");
  bool ok = f != nullptr;
  for (const RangePair& p : pairs) {
    const size_t kBlock = 1 << 20;
    for (int64_t done = 0; ok && done < p.length;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, p.length - done));
      ok = fwrite(file.data() + p.offset + done, 1, n, f) == n;
      done += static_cast<int64_t>(n);
    }
  }
  if (f && fclose(f) != 0) ok = false;
  if (!ok) {
    unlink(name.c_str());
    return {};
  }
  return name;
}

}  // namespace

namespace {
// The reason text of the certificate library's answer (an algorithm it cannot check).
const char* answer_text(int answer) {
  return answer == kNotSupported ? "signature algorithm not supported" : "signature does not verify";
}

bool subfilter_is(fz_context* ctx, pdf_obj* sig_dict, const char* name) {
  pdf_obj* sf = pdf_dict_get(ctx, sig_dict, PDF_NAME(SubFilter));
  return pdf_is_name(ctx, sf) && strcmp(pdf_to_name(ctx, sf), name) == 0;
}

// SubFilters whose Contents is a PKCS#7 SignedData.
bool pkcs7_subfilter(fz_context* ctx, pdf_obj* sig_dict) {
  for (const char* name : {"adbe.pkcs7.detached", "adbe.pkcs7.sha1", "ETSI.CAdES.detached", "VEMO.SM2.pkcs7.detached"})
    if (subfilter_is(ctx, sig_dict, name)) return true;
  return false;
}

// The signature value of a PKCS#1 signature: Contents holds it as a DER OCTET STRING.
std::vector<unsigned char> pkcs1_value(const std::vector<unsigned char>& der) {
  if (der.size() < 2 || der[0] != 0x04) return {};
  size_t pos = 1, length = der[pos++];
  if (length & 0x80) {
    const size_t n = length & 0x7f;
    if (n == 0 || n > 4 || pos + n > der.size()) return {};
    length = 0;
    for (size_t i = 0; i < n; ++i) length = length << 8 | der[pos++];
  }
  if (length == 0 || length > der.size() - pos) return {};
  return {der.begin() + static_cast<std::ptrdiff_t>(pos), der.begin() + static_cast<std::ptrdiff_t>(pos + length)};
}
}  // namespace

std::vector<unsigned char> pkcs1_certificate(fz_context* ctx, pdf_obj* sig_dict) {
  pdf_obj* cert = pdf_dict_gets(ctx, sig_dict, "Cert");
  if (pdf_is_array(ctx, cert)) cert = pdf_array_get(ctx, cert, 0);
  if (!pdf_is_string(ctx, cert)) return {};
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, cert));
  return {p, p + pdf_to_str_len(ctx, cert)};
}

bool pkcs1_signature(fz_context* ctx, pdf_obj* field) {
  return subfilter_is(ctx, signature_dict(ctx, field), "adbe.x509.rsa_sha1");
}

bool changed_after_signing(fz_context* ctx, pdf_document* doc, pdf_annot* widget, pdf_obj* field, int kind,
                           DocFile& file, int64_t covered_end, const SignedContext& sc, std::string* reason) {
  const RevisionMap& revs = file.revisions();
  // A damaged file whose structure had to be rebuilt: only a signature over the whole file
  // can be said to be unchanged, unless the chain lost a link and its revisions were
  // recovered from their own records; the change analysis then reads each of them.
  if ((mu::was_repaired(ctx, doc) && revs.intact) || revs.revisions.empty()) return covered_end != file.size();
  // A chain the scan could not follow whole (a linearized file's main section is named by no
  // startxref of its own; a tail of broken records) keeps the revisions that are whole: every
  // byte after the last of them is a change, and each revision before it is judged by the
  // rules, and is a change when it cannot be read without repair.
  // Bytes after the last revision (other than white space) are an unsigned change too.
  int64_t last = revs.revisions.back().end;
  for (int64_t i = std::max(last, covered_end); i < file.size(); ++i) {
    if (!is_ws(file.bytes()[static_cast<size_t>(i)])) return true;
  }
  // What each later update did, judged revision by revision against the one before it; the
  // judgement is made once for the file and shared by all its signatures.
  (void)widget;
  (void)field;
  (void)kind;
  // The analysis knows each revision by its end, line end included.
  if (revs.is_revision_end(covered_end)) covered_end = revs.revision_end(covered_end);
  // One analysis for every signature of the file: it starts at the first signature's revision.
  int64_t first_end = covered_end;
  for (int64_t end : sc.covered_ends)
    if (revs.is_revision_end(end) && revs.revision_end(end) < first_end) first_end = revs.revision_end(end);
  ChangeReport report = change_history(file).changes_after(ctx, covered_end, first_end);
  if (report.changed) VLOG_ERROR("changed after signing (signature ending at %lld): %s", static_cast<long long>(covered_end), report.reason.c_str());
  if (reason) *reason = report.reason;
  return report.changed;
}

bool update_breaks_signature(fz_context* ctx, Bytes file, int64_t before, const std::vector<int64_t>& signed_ends,
                             std::string* reason) {
  if (before <= 0 || before > static_cast<int64_t>(file.size())) return false;
  const RevisionMap after_revs = scan_revisions(file);
  const RevisionMap before_revs = scan_revisions(file.first(static_cast<size_t>(before)));
  // The signatures as the verifier knows them: by the end of the revision each closes in the
  // earlier file, the first of them starting the analysis.
  std::vector<int64_t> ends;
  for (int64_t end : signed_ends)
    if (before_revs.is_revision_end(end)) ends.push_back(before_revs.revision_end(end));
  if (ends.empty()) return false;
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  const auto history_of = [](const RevisionMap& revs, Bytes bytes) {
    std::vector<int64_t> revision_ends;
    for (const Revision& r : revs.revisions) revision_ends.push_back(r.end);
    return std::make_unique<ChangeHistory>(bytes, std::move(revision_ends));
  };
  const auto after = history_of(after_revs, file);
  std::unique_ptr<ChangeHistory> earlier;  // made only when the whole file refuses a signature
  // The same revisions in the file with the update: a revision that ended without a line end
  // after its %%EOF ends after the one the update begins with.
  const auto end_after = [&](int64_t end) {
    const int64_t e = after_revs.revision_end(end);
    return e >= 0 ? e : end;
  };
  for (int64_t end : ends) {
    const ChangeReport now = after->changes_after(ctx, end_after(end), end_after(ends.front()));
    if (!now.changed) continue;
    if (!earlier) earlier = history_of(before_revs, file.first(static_cast<size_t>(before)));
    if (earlier->changes_after(ctx, end, ends.front()).changed) continue;  // broken before the update
    if (reason) *reason = "the signature ending at " + std::to_string(end) + ": " + now.reason;
    return true;
  }
  return false;
}

CheckResult check_signature(fz_context* ctx, pdf_document* doc, pdf_annot* widget, pdf_obj* field, int kind,
                            DocFile& file, const P7Checker& checker, const SignedContext* changes) {
  CheckResult r;
  try {
    if (is_unsaved_signature(doc, field)) {
      r.code = kFailed;
      r.text = "Signed but document yet to be saved";
      return r;
    }
    std::vector<RangePair> pairs = read_pairs(ctx, field, kind);
    if (pairs.empty()) {
      r.code = kFailed;
      r.text = "Not signed";
      return r;
    }
    ValueSpan own = signature_value_span(ctx, doc, field, kind, file.bytes());
    RangeFault fault = check_ranges(pairs, kind, own, file);
    if (fault != RangeFault::kRangesOk) {
      r.code = kFailed;
      r.text = describe(fault);
      return r;
    }
    std::vector<unsigned char> p7 = signature_bytes(pairs, file.bytes());
    if (p7.empty()) {
      r.code = kFailed;
      r.text = "Not signed";
      return r;
    }
    r.covered_end = pairs.back().end();
    int answer = 0;
    if (kind != kKindSeal && is_document_timestamp(ctx, signature_dict(ctx, field))) {
      // A document time stamp holds a time-stamp token over its covered bytes, not a
      // signature of the signer's.
      std::string why;
      if (!verify_timestamp_token(file.bytes(), pairs, p7, &why)) {
        r.code = kFailed;
        r.text = "time stamp does not verify: " + why;
        return r;
      }
    } else if (kind != kKindSeal && pkcs1_signature(ctx, field)) {
      // A PKCS#1 signature value over the covered bytes by the certificate in /Cert.
      const std::vector<unsigned char> cert = pkcs1_certificate(ctx, signature_dict(ctx, field));
      const std::vector<unsigned char> value = pkcs1_value(p7);
      if (cert.empty() || value.empty() || !checker.verify_pkcs1) {
        r.code = kFailed;
        r.text = cert.empty() ? "no signer certificate (Cert)" : "no PKCS#1 signature value";
        return r;
      }
      answer = checker.verify_pkcs1(file.bytes(), pairs, cert, value);
      if (answer != 0) {
        r.code = answer;
        r.text = answer_text(answer);
        return r;
      }
    } else if (checker.verify_ranges) {
      answer = checker.verify_ranges(file.bytes(), pairs, p7.data(), static_cast<int>(p7.size()));
      if (answer == kBadArgumentAnswer && kind != kKindSeal) {
        // Contents that is no SignedData, under a SubFilter that does not promise one: a form
        // of signature this check does not know, not a changed document.
        pdf_obj* sig_dict = signature_dict(ctx, field);
        pdf_obj* sf = pdf_dict_get(ctx, sig_dict, PDF_NAME(SubFilter));
        if (pdf_is_name(ctx, sf) && !pkcs7_subfilter(ctx, sig_dict)) {
          r.code = kNotSupported;
          r.text = std::string("SubFilter ") + pdf_to_name(ctx, sf) + " not supported";
          return r;
        }
      }
      if (answer != 0) {
        r.code = answer;
        r.text = answer_text(answer);
        return r;
      }
    } else if (file.size() <= big_file_threshold()) {
      std::vector<unsigned char> covered;
      if (!gather(pairs, file.bytes(), &covered)) {
        r.code = kFailed;
        r.text = "covered bytes too large";
        return r;
      }
      if (!checker.verify_data) {
        r.code = kFailed;
        r.text = "no signature checker";
        return r;
      }
      answer = checker.verify_data(covered.data(), static_cast<int>(covered.size()), p7.data(),
                                   static_cast<int>(p7.size()));
      if (answer != 0) {
        r.code = answer;
        r.text = answer_text(answer);
        return r;
      }
    } else {
      std::string tmp = gather_to_file(pairs, file.bytes());
      if (tmp.empty() || !checker.verify_file) {
        r.code = kFailed;
        r.text = "cannot write the covered bytes";
        return r;
      }
      answer = checker.verify_file(tmp.c_str(), p7.data(), static_cast<int>(p7.size()));
      if (unlink(tmp.c_str()) != 0) {
        r.code = kFailed;
        r.text = "Failed to remove indTmpFile";
        return r;
      }
    }
    std::string reason;
    if (changes && changed_after_signing(ctx, doc, widget, field, kind, file, r.covered_end, *changes, &reason)) {
      r.code = kChangedAfter;
      r.text = "document changed after signing";
      if (!reason.empty()) r.text += " (" + reason + ")";
      return r;
    }
    r.code = answer;
    if (answer != 0) r.text = answer_text(answer);
    return r;
  } catch (const std::exception& e) {
    r.code = kFailed;
    r.text = e.what();
    return r;
  } catch (...) {
    r.code = kFailed;
    r.text = "unexpected error";
    return r;
  }
}

// ---------------------------------------------------------------- times

std::string signing_time_text(fz_context* ctx, pdf_obj* field, int kind) {
  pdf_obj* s = kind == kKindSeal ? pdf_dict_gets(ctx, field, "SigTime")
                                 : pdf_dict_get(ctx, signature_dict(ctx, field), PDF_NAME(M));
  if (!pdf_is_string(ctx, s)) return {};
  size_t len = 0;
  const char* p = pdf_to_string(ctx, s, &len);
  std::string t(p, strnlen(p, len));
  if (t.size() > 255) t.resize(255);
  return t;
}

namespace {
std::string local_text(time_t t) {
  struct tm lt {};
  if (!localtime_r(&t, &lt)) return {};
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
           lt.tm_hour, lt.tm_min, lt.tm_sec);
  return buf;
}
}  // namespace

std::string normalise_time(const std::string& text) {
  if (text.empty()) return text;
  if (text[0] == 'D') {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, oh = 0;
    sscanf(text.c_str(), "D:%4d%2d%2d%2d%2d%2d+%2d'00'", &y, &mo, &d, &h, &mi, &s, &oh);
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return text;
    time_t t = timegm(&tm) - static_cast<time_t>(oh) * 3600;
    std::string out = local_text(t);
    return out.empty() ? text : out;
  }
  if (text.find("年") != std::string::npos) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    sscanf(text.c_str(), "%4d年%2d月%2d日%2d时%2d分%2d秒", &y, &mo, &d, &h, &mi, &s);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
  }
  return text;
}

std::string timestamp_time_local(const std::string& item6) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (sscanf(item6.c_str(), "%4d%2d%2d%2d%2d%2d", &y, &mo, &d, &h, &mi, &s) != 6) return {};
  if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return {};
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return local_text(timegm(&tm));
}

}  // namespace vemo::verify
