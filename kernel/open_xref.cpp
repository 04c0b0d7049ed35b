// The kernel's open of a document, with the look at its cross-reference sections first.
#include "open_xref.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <set>

#include "seal_common.h"
#include "seal_rewrite.h"
#include "view_trace.h"

namespace vemo::open {
namespace {

std::atomic<long> g_opened{0};

// MuPDF looks for startxref in the file's last 1024 bytes, and takes the last one there.
constexpr int64_t kTail = 1024;
constexpr char kStartxref[] = "startxref";
constexpr size_t kKeyLen = sizeof kStartxref - 1;
// Sections followed at most (a Prev chain of more is not judged).
constexpr size_t kMaxSections = 100000;
// Entries a Size or a subsection may name beyond what the sections describe: writers that
// count a few objects too many are not taken for hostile.
constexpr int64_t kSlack = 65536;
// A classic table entry takes 20 bytes (19 in sloppy files): the file's bytes bound how many
// entries all its classic tables together can describe.
constexpr int64_t kClassicEntryBytes = 16;

int64_t sat_add(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }
int64_t sat_mul(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return 0;
  return a > INT64_MAX / b ? INT64_MAX : a * b;
}

// A number written in the dictionary itself (a reference is not followed: nothing could
// resolve it before the table is read). MuPDF reads a missing one as 0.
int64_t direct_number(fz_context* ctx, pdf_obj* o) {
  if (!o || pdf_is_indirect(ctx, o) || !pdf_is_number(ctx, o)) return 0;
  return pdf_to_int64(ctx, o);
}
bool is_direct_number(fz_context* ctx, pdf_obj* o) { return o && !pdf_is_indirect(ctx, o) && pdf_is_number(ctx, o); }

// How many bytes one byte of a filter's input can decode to at most (deflate: 1032; an LZW
// code of 9 bits or more: at most 4096 bytes; a run of 128 from 2 bytes; an ASCII85 "z": 4
// from 1). 0 for a filter whose output is not bounded by its input in this way.
int64_t filter_growth(fz_context* ctx, pdf_obj* name) {
  if (!name || pdf_is_indirect(ctx, name) || !pdf_is_name(ctx, name)) return 0;
  const char* n = pdf_to_name(ctx, name);
  if (!strcmp(n, "FlateDecode") || !strcmp(n, "Fl")) return 1032;
  if (!strcmp(n, "LZWDecode") || !strcmp(n, "LZW")) return 4096;
  if (!strcmp(n, "RunLengthDecode") || !strcmp(n, "RL")) return 64;
  if (!strcmp(n, "ASCII85Decode") || !strcmp(n, "A85")) return 4;
  if (!strcmp(n, "ASCIIHexDecode") || !strcmp(n, "AHx")) return 1;
  return 0;
}

// What one cross-reference stream's dictionary promises.
struct StreamSection {
  int64_t at = 0;         // offset of the object
  int64_t size = 0;       // /Size
  int64_t entries = 0;    // rows the subsections count
  int64_t row = 0;        // bytes a row takes (/W summed as MuPDF reads it)
  int64_t decoded = 0;    // most bytes the stream can decode to (INT64_MAX: not bounded)
  int64_t highest = 0;    // one past the highest object number a subsection names
  int64_t in_use = -1;    // rows that name an object (in the file or in an object stream); -1 not read
};

struct Scan {
  int64_t file_len = 0;
  bool broken = false;    // the sections do not read to their end: MuPDF repairs the file
  std::vector<StreamSection> streams;
  bool classic = false;   // a classic table was among the sections
  bool join = false;      // classic tables' runs of subsections are to be joined
  std::vector<Patch> joined;
};

// A stream of more rows than this is read row by row: below it, a table costs MuPDF a few
// megabytes whatever its rows hold.
constexpr int64_t kReadRowsFrom = kSlack;

// A filter or its parameters that the scratch document can apply: written in the dictionary
// itself (nothing can be resolved before the table is read).
bool direct_all(fz_context* ctx, pdf_obj* o) {
  if (!o) return true;
  if (pdf_is_indirect(ctx, o)) return false;
  if (pdf_is_array(ctx, o))
    for (int i = 0, n = pdf_array_len(ctx, o); i < n; ++i)
      if (pdf_is_indirect(ctx, pdf_array_get(ctx, o, i))) return false;
  return true;
}

// The rows of the stream whose data starts at stm_ofs that name an object: type 1 (the
// default when /W gives the type no bytes) at an offset inside the file, or type 2. -1 when
// the stream cannot be read here. Free rows describe nothing: a stream of millions of them,
// deflated a thousand to one, fits in a few kilobytes and would make MuPDF's table as large
// as their count.
int64_t rows_in_use(fz_context* ctx, fz_stream* file, pdf_document* scratch, pdf_obj* dict, int64_t stm_ofs,
                    int64_t raw, int64_t entries, int64_t file_len) {
  pdf_obj* w = pdf_dict_get(ctx, dict, PDF_NAME(W));
  if (pdf_is_indirect(ctx, w)) return -1;
  int width[3];
  for (int i = 0; i < 3; ++i) {
    const int64_t wi = direct_number(ctx, pdf_array_get(ctx, w, i));
    if (wi > 8) return -1;
    width[i] = static_cast<int>(std::max<int64_t>(wi, 0));
  }
  const int row = width[0] + width[1] + width[2];
  if (row == 0 || !direct_all(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Filter))) ||
      !direct_all(ctx, pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms))))
    return -1;
  fz_stream* chain = nullptr;
  fz_stream* rows = nullptr;
  int64_t used = 0;
  fz_var(chain);
  fz_var(rows);
  fz_var(used);
  fz_try(ctx) {
    chain = fz_open_null_filter(ctx, file, static_cast<uint64_t>(raw), stm_ofs);
    rows = pdf_open_inline_stream(ctx, scratch, dict, static_cast<int>(std::min<int64_t>(raw, INT_MAX)), chain, nullptr);
    unsigned char buf[8192 / 24 * 24];
    const size_t per_read = sizeof buf / static_cast<size_t>(row) * static_cast<size_t>(row);
    for (int64_t left = entries; left > 0;) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(per_read / row))) * row;
      const size_t got = fz_read(ctx, rows, buf, want);
      for (size_t r = 0; r + static_cast<size_t>(row) <= got; r += static_cast<size_t>(row)) {
        uint64_t field[3] = {0, 0, 0};
        const unsigned char* p = buf + r;
        for (int f = 0; f < 3; ++f)
          for (int b = 0; b < width[f]; ++b) field[f] = field[f] << 8 | *p++;
        const uint64_t type = width[0] ? field[0] : 1;
        if ((type == 1 && field[1] < static_cast<uint64_t>(file_len)) || type == 2) ++used;
      }
      left -= static_cast<int64_t>(got) / row;
      if (got < want) break;  // MuPDF reads what is missing as free rows
    }
  }
  fz_always(ctx) {
    fz_drop_stream(ctx, rows);
    fz_drop_stream(ctx, chain);
  }
  fz_catch(ctx) { used = -1; }
  return used;
}

void read_stream_section(fz_context* ctx, fz_stream* file, pdf_document* scratch, pdf_obj* dict, int64_t at,
                         int64_t stm_ofs, Scan* scan) {
  StreamSection s;
  s.at = at;
  s.size = direct_number(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Size)));
  pdf_obj* w = pdf_dict_get(ctx, dict, PDF_NAME(W));
  for (int i = 0; i < 3; ++i) {
    const int64_t wi = pdf_is_indirect(ctx, w) ? 0 : direct_number(ctx, pdf_array_get(ctx, w, i));
    s.row = sat_add(s.row, std::max<int64_t>(wi, 0));  // MuPDF reads a negative width as 0
  }
  pdf_obj* index = pdf_dict_get(ctx, dict, PDF_NAME(Index));
  if (!index || pdf_is_indirect(ctx, index) || !pdf_is_array(ctx, index)) {
    s.entries = std::max<int64_t>(s.size, 0);
    s.highest = s.entries;
  } else {
    for (int i = 0, n = pdf_array_len(ctx, index); i + 1 < n; i += 2) {
      const int64_t first = direct_number(ctx, pdf_array_get(ctx, index, i));
      const int64_t count = direct_number(ctx, pdf_array_get(ctx, index, i + 1));
      if (first < 0 || count < 0) continue;  // MuPDF refuses the section (and repairs)
      s.entries = sat_add(s.entries, count);
      s.highest = std::max(s.highest, sat_add(first, count));
    }
  }
  // The stream cannot reach past the file's end, whatever its /Length says.
  int64_t raw = std::max<int64_t>(scan->file_len - stm_ofs, 0);
  pdf_obj* length = pdf_dict_get(ctx, dict, PDF_NAME(Length));
  if (is_direct_number(ctx, length) && direct_number(ctx, length) >= 0) raw = std::min(raw, direct_number(ctx, length));
  s.decoded = raw;
  pdf_obj* filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
  if (filter) {
    const bool many = !pdf_is_indirect(ctx, filter) && pdf_is_array(ctx, filter);
    const int n = many ? pdf_array_len(ctx, filter) : 1;
    for (int i = 0; i < n && s.decoded != INT64_MAX; ++i) {
      const int64_t growth = filter_growth(ctx, many ? pdf_array_get(ctx, filter, i) : filter);
      s.decoded = growth ? sat_mul(s.decoded, growth) : INT64_MAX;
    }
  }
  const bool fits = s.decoded == INT64_MAX || sat_mul(s.entries, std::max<int64_t>(s.row, 1)) <= s.decoded;
  if (fits && s.entries > kReadRowsFrom) s.in_use = rows_in_use(ctx, file, scratch, dict, stm_ofs, raw, s.entries, scan->file_len);
  scan->streams.push_back(s);
}

// Offset just past the "trailer" keyword that closes the classic table at `from`, or -1.
int64_t find_trailer(fz_context* ctx, fz_stream* file, int64_t from, int64_t file_len) {
  static const char key[] = "trailer";
  const size_t key_len = sizeof key - 1;
  unsigned char buf[65536];
  // Small reads first: a table of a few entries is followed by its trailer at once.
  size_t want = 4096;
  int64_t pos = from;
  while (pos < file_len) {
    fz_seek(ctx, file, pos, SEEK_SET);
    const size_t n = fz_read(ctx, file, buf, want);
    want = std::min(want * 2, sizeof buf);
    if (n < key_len) return -1;
    const void* hit = memmem(buf, n, key, key_len);
    if (hit) return pos + (static_cast<const unsigned char*>(hit) - buf) + static_cast<int64_t>(key_len);
    pos += static_cast<int64_t>(n - key_len + 1);
  }
  return -1;
}

// Subsections a classic table must have before its runs are joined: MuPDF's own joining costs
// the square of their number, and below this it is cheap.
constexpr size_t kJoinFrom = 256;

bool ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// How many subsections the table between `from` and `to` has, found by reading their headers
// alone (each followed by `count` entries of 20 bytes); stops at `enough`.
size_t count_subsections(fz_context* ctx, fz_stream* file, int64_t from, int64_t to, size_t enough) {
  size_t subs = 0;
  int64_t pos = from;
  bool first = true;
  while (subs < enough && pos < to) {
    unsigned char h[64];
    fz_seek(ctx, file, pos, SEEK_SET);
    const size_t n = fz_read(ctx, file, h, static_cast<size_t>(std::min<int64_t>(sizeof h, to - pos)));
    size_t p = 0;
    if (first)
      while (p < n && ws(h[p])) ++p;
    first = false;
    if (p >= n || !digit(h[p])) break;
    while (p < n && digit(h[p])) ++p;
    if (p >= n || h[p++] != ' ') break;
    int64_t count = 0;
    for (; p < n && digit(h[p]) && count < 100000000; ++p) count = count * 10 + (h[p] - '0');
    while (p < n && (h[p] == '\r' || h[p] == '\n')) ++p;
    if (p >= n) break;
    ++subs;
    pos += static_cast<int64_t>(p) + 20 * count;
  }
  return subs;
}

// The classic table whose entries lie between `from` (just past the xref keyword) and `to`
// (where the trailer keyword begins), with its runs of consecutive subsections joined, as
// one patch of the same length. Only a table of the plain form is joined: subsection headers
// "start count" each on a line of their own, entries of 20 bytes ("oooooooooo ggggg n" and an
// end of line of two bytes), nothing but white space before the first header and after the
// last entry. False when the table is of another form or has too few subsections.
bool join_table(fz_context* ctx, fz_stream* file, int64_t from, int64_t to, Patch* out) {
  if (to <= from || count_subsections(ctx, file, from, to, kJoinFrom) < kJoinFrom) return false;
  std::string t(static_cast<size_t>(to - from), '\0');
  fz_seek(ctx, file, from, SEEK_SET);
  if (fz_read(ctx, file, reinterpret_cast<unsigned char*>(t.data()), t.size()) != t.size()) return false;
  struct Sub {
    int64_t start, count;
    size_t entries;  // where its entries begin in t
  };
  std::vector<Sub> subs;
  size_t p = 0;
  const size_t n = t.size();
  const auto u = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
  while (p < n && ws(u(p))) ++p;
  while (p < n && digit(u(p))) {
    int64_t v[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      if (k == 1) {
        if (p >= n || t[p] != ' ') return false;
        ++p;
      }
      size_t digits = 0;
      for (; p < n && digit(u(p)); ++p, ++digits) v[k] = v[k] * 10 + (t[p] - '0');
      if (digits == 0 || digits > 7) return false;
    }
    if (p < n && t[p] == '\r') ++p;
    if (p >= n || (t[p] != '\n' && t[p - 1] != '\r')) return false;
    if (t[p] == '\n') ++p;
    if (static_cast<int64_t>(n - p) / 20 < v[1]) return false;
    for (int64_t i = 0; i < v[1]; ++i) {
      const char* e = t.data() + p + 20 * i;
      for (int k = 0; k < 10; ++k)
        if (!digit(static_cast<unsigned char>(e[k]))) return false;
      for (int k = 11; k < 16; ++k)
        if (!digit(static_cast<unsigned char>(e[k]))) return false;
      const bool end = (e[18] == ' ' && (e[19] == '\n' || e[19] == '\r')) || (e[18] == '\r' && e[19] == '\n');
      if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f') || !end) return false;
    }
    subs.push_back({v[0], v[1], p});
    p += static_cast<size_t>(20 * v[1]);
  }
  for (; p < n; ++p)
    if (!ws(u(p))) return false;
  if (subs.size() < kJoinFrom) return false;
  std::string body;
  body.reserve(n);
  size_t runs = 0;
  for (size_t i = 0; i < subs.size();) {
    size_t j = i + 1;
    int64_t count = subs[i].count;
    while (j < subs.size() && subs[j].start == subs[j - 1].start + subs[j - 1].count) count += subs[j++].count;
    body += std::to_string(subs[i].start) + " " + std::to_string(count) + "\n";
    for (size_t k = i; k < j; ++k) body.append(t, subs[k].entries, static_cast<size_t>(20 * subs[k].count));
    ++runs;
    i = j;
  }
  if (runs * 2 > subs.size() || body.size() > n) return false;
  out->at = from;
  out->bytes.assign(n - body.size(), ' ');
  out->bytes += body;
  return true;
}

// Reads the section at ofs as MuPDF would (a classic table when it begins with 'x', a
// cross-reference stream object when with a digit) and answers the offsets it leads to.
// Throws MuPDF errors for what cannot be read.
void read_section(fz_context* ctx, pdf_document* scratch, fz_stream* file, int64_t ofs, Scan* scan,
                  int64_t* prev, int64_t* xrefstm) {
  *prev = *xrefstm = 0;
  fz_seek(ctx, file, ofs, SEEK_SET);
  int c = fz_peek_byte(ctx, file);
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0) {
    fz_read_byte(ctx, file);
    c = fz_peek_byte(ctx, file);
  }
  pdf_obj* dict = nullptr;
  fz_var(dict);
  fz_try(ctx) {
    if (c == 'x') {
      scan->classic = true;
      const int64_t keyword = fz_tell(ctx, file);
      const int64_t after = find_trailer(ctx, file, keyword, scan->file_len);
      if (after < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "no trailer");
      Patch joined;
      if (scan->join && join_table(ctx, file, keyword + 4, after - 7, &joined)) scan->joined.push_back(std::move(joined));
      fz_seek(ctx, file, after, SEEK_SET);
      pdf_lexbuf* buf = &scratch->lexbuf.base;
      if (pdf_lex(ctx, file, buf) != PDF_TOK_OPEN_DICT) fz_throw(ctx, FZ_ERROR_GENERIC, "no trailer dictionary");
      dict = pdf_parse_dict(ctx, scratch, file, buf);
      *xrefstm = direct_number(ctx, pdf_dict_get(ctx, dict, PDF_NAME(XRefStm)));
    } else if (c >= '0' && c <= '9') {
      int num = 0, gen = 0;
      int64_t stm_ofs = 0;
      dict = pdf_parse_ind_obj(ctx, scratch, file, &num, &gen, &stm_ofs, nullptr);
      if (!pdf_is_dict(ctx, dict)) fz_throw(ctx, FZ_ERROR_GENERIC, "no stream dictionary");
      if (stm_ofs > 0) read_stream_section(ctx, file, scratch, dict, ofs, stm_ofs, scan);
    } else {
      fz_throw(ctx, FZ_ERROR_GENERIC, "no cross-reference");
    }
    *prev = direct_number(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Prev)));
  }
  fz_always(ctx) { pdf_drop_obj(ctx, dict); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// The startxref keywords in the file's tail (offsets), and the number after the last one.
int64_t read_startxref(fz_context* ctx, fz_stream* file, int64_t file_len, std::vector<int64_t>* at) {
  unsigned char buf[kTail];
  const int64_t start = std::max<int64_t>(0, file_len - kTail);
  size_t n = 0;
  vemo_seal::fz_guard(ctx, [&] {
    fz_seek(ctx, file, start, SEEK_SET);
    n = fz_read(ctx, file, buf, sizeof buf);
  });
  int64_t number = 0;
  bool last = true;
  for (size_t i = n >= kKeyLen ? n - kKeyLen + 1 : 0; i-- > 0;) {
    if (memcmp(buf + i, kStartxref, kKeyLen) != 0) continue;
    at->push_back(start + static_cast<int64_t>(i));
    if (!last) continue;
    last = false;
    size_t j = i + kKeyLen;
    while (j < n && (buf[j] == ' ' || buf[j] == '\t' || buf[j] == '\r' || buf[j] == '\n' || buf[j] == '\f')) ++j;
    while (j < n && buf[j] >= '0' && buf[j] <= '9' && number < INT64_MAX / 10) number = number * 10 + (buf[j++] - '0');
  }
  return number;
}

// One past the highest object number MuPDF's repair may find: an object number of more than
// this makes the table it builds as large as that number (tens of bytes an entry), however
// few objects the file holds. Every object takes at least the 7 bytes of its header
// ("1 0 obj"), so no file's count of objects comes near its length in bytes; an object number
// beyond its length and the same slack the sections get is no writer's numbering, sparse or
// not, and bounds MuPDF's table by what the file's bytes could hold.
int64_t repair_bound(int64_t file_len) { return sat_add(file_len, kSlack); }

bool regular_char(unsigned char c) {
  return !ws(c) && !strchr("()<>[]{}/%", c);
}

// The highest object number written in the file's object headers ("num gen obj") that MuPDF's
// repair would take (it skips numbers above PDF_MAX_OBJECT_NUMBER), read as its lexer reads
// tokens: white space and comments between them. Text inside strings and streams is read too,
// which can only find more. Stops once a number beyond `enough` is seen.
int64_t highest_object_header(fz_context* ctx, fz_stream* file, int64_t enough) {
  int64_t highest = 0;
  // The last two tokens when they were integers (-1 otherwise), oldest first.
  int64_t ints[2] = {-1, -1};
  int64_t number = -1;  // the integer being read, -1 when the token is not one
  std::string word;     // the regular token being read, when it is not an integer
  bool in_token = false, in_comment = false;
  auto end_token = [&] {
    if (!in_token) return;
    in_token = false;
    if (number >= 0) {
      ints[0] = ints[1];
      ints[1] = number;
    } else {
      if (word == "obj" && ints[0] >= 0 && ints[1] >= 0 && ints[0] <= PDF_MAX_OBJECT_NUMBER)
        highest = std::max(highest, ints[0]);
      ints[0] = ints[1] = -1;
    }
    number = -1;
    word.clear();
  };
  unsigned char buf[65536];
  vemo_seal::fz_guard(ctx, [&] { fz_seek(ctx, file, 0, SEEK_SET); });
  for (;;) {
    size_t n = 0;
    vemo_seal::fz_guard(ctx, [&] { n = fz_read(ctx, file, buf, sizeof buf); });
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      const unsigned char c = buf[i];
      if (in_comment) {
        in_comment = c != '\n' && c != '\r';
        continue;
      }
      if (!regular_char(c)) {
        end_token();
        if (c == '%') in_comment = true;
        else if (!ws(c)) ints[0] = ints[1] = -1;  // a delimiter is a token of its own
        continue;
      }
      if (!in_token) {
        in_token = true;
        number = digit(c) || c == '+' ? 0 : -1;
        if (digit(c)) number = c - '0';
        if (number < 0) word.assign(1, static_cast<char>(c));
        continue;
      }
      if (number >= 0 && digit(c)) {
        number = std::min<int64_t>(number * 10 + (c - '0'), INT64_MAX / 16);
      } else {
        if (number >= 0) number = -1, word = "#";  // not an integer, nor "obj"
        if (word.size() < 4) word += static_cast<char>(c);
      }
    }
    if (highest > enough) break;
  }
  end_token();
  return highest;
}

XrefCheck judge(const Scan& scan) {
  XrefCheck out;
  // All objects the file's sections can describe: a valid Size counts no more, and no
  // subsection names an object past it. A stream counts the rows in use where they were
  // read, else every row its bytes can hold.
  int64_t described = scan.classic ? scan.file_len / kClassicEntryBytes : 0;
  for (const StreamSection& s : scan.streams)
    described = sat_add(described, s.in_use >= 0 ? s.in_use : std::min(s.entries, s.decoded));
  const int64_t limit = sat_add(described, kSlack);
  char why[200];
  for (const StreamSection& s : scan.streams) {
    // Each row takes at least one byte of the decoded stream.
    if (s.decoded != INT64_MAX && sat_mul(s.entries, std::max<int64_t>(s.row, 1)) > s.decoded)
      std::snprintf(why, sizeof why, "%lld rows of %lld bytes in a stream of at most %lld bytes",
                    static_cast<long long>(s.entries), static_cast<long long>(s.row),
                    static_cast<long long>(s.decoded));
    else if (s.highest > limit)
      std::snprintf(why, sizeof why, "a subsection up to object %lld where the file describes at most %lld",
                    static_cast<long long>(s.highest), static_cast<long long>(described));
    else if (s.size > limit)
      std::snprintf(why, sizeof why, "/Size %lld where the file describes at most %lld entries",
                    static_cast<long long>(s.size), static_cast<long long>(described));
    else
      continue;
    out.hostile = true;
    out.why = std::string("cross-reference stream at ") + std::to_string(s.at) + ": " + why;
    break;
  }
  return out;
}

struct View {
  fz_stream* inner;
  int64_t length;
  std::vector<Patch> patches;  // sorted by offset
  unsigned char buf[65536];
};

int view_next(fz_context* ctx, fz_stream* stm, size_t) {
  auto* v = static_cast<View*>(stm->state);
  fz_seek(ctx, v->inner, stm->pos, SEEK_SET);
  const size_t n = fz_read(ctx, v->inner, v->buf, sizeof v->buf);
  if (n == 0) return EOF;
  const int64_t begin = stm->pos, end = begin + static_cast<int64_t>(n);
  // The first patch that ends after this block begins.
  auto it = std::partition_point(v->patches.begin(), v->patches.end(), [&](const Patch& x) {
    return x.at + static_cast<int64_t>(x.bytes.size()) <= begin;
  });
  for (; it != v->patches.end() && it->at < end; ++it) {
    const int64_t lo = std::max(begin, it->at), hi = std::min(end, it->at + static_cast<int64_t>(it->bytes.size()));
    memcpy(v->buf + (lo - begin), it->bytes.data() + (lo - it->at), static_cast<size_t>(hi - lo));
  }
  stm->rp = v->buf;
  stm->wp = v->buf + n;
  stm->pos = end;
  return *stm->rp++;
}

void view_seek(fz_context*, fz_stream* stm, int64_t offset, int whence) {
  auto* v = static_cast<View*>(stm->state);
  int64_t target = offset;
  if (whence == SEEK_CUR) target = stm->pos - (stm->wp - stm->rp) + offset;
  if (whence == SEEK_END) target = v->length + offset;
  stm->pos = std::max<int64_t>(target, 0);
  stm->rp = stm->wp = v->buf;
}

void view_drop(fz_context* ctx, void* state) {
  auto* v = static_cast<View*>(state);
  fz_drop_stream(ctx, v->inner);
  delete v;
}

// The stream to hand MuPDF for file: file itself, or a view of it where check says so (then a
// new reference the caller drops).
// `joined`: the view shows classic tables joined (and nothing else changed).
fz_stream* stream_for(fz_context* ctx, fz_stream* file, bool* view, bool* joined) {
  char refused[256] = "";
  {
    XrefCheck check = check_xref(ctx, file, /*join=*/true);
    vemo_seal::fz_guard(ctx, [&] { fz_seek(ctx, file, 0, SEEK_SET); });
    if (check.refuse) {
      std::snprintf(refused, sizeof refused, "%s", check.why.c_str());
    } else {
      *view = check.hostile || !check.joined.empty();
      *joined = !check.hostile && !check.joined.empty();
      if (!*view) return file;
      if (*joined) return open_patched_view(ctx, file, std::move(check.joined));
      vtrace::log(nullptr, 0, vtrace::kWarn, "opened as a damaged file: %s", check.why.c_str());
      return open_repair_view(ctx, file, check.hide);
    }
  }
  // Thrown once nothing of the check is left to destroy.
  vtrace::log(nullptr, 0, vtrace::kWarn, "not opened: %s", refused);
  fz_throw(ctx, FZ_ERROR_GENERIC, "damaged file not opened: %s", refused);
}

// Once MuPDF has read the tables through a view that joined them, the document reads the
// file's own bytes: everything it reads later (objects, streams) is the same there, and an
// incremental save, which copies the bytes the document was opened from, copies the file.
void read_own_bytes(fz_context* ctx, pdf_document* doc, fz_stream* file) {
  if (!doc) return;
  fz_stream* view = doc->file;
  doc->file = fz_keep_stream(ctx, file);
  fz_drop_stream(ctx, view);
}

}  // namespace

XrefCheck check_xref(fz_context* ctx, fz_stream* file, bool join) {
  Scan scan;
  scan.join = join;
  std::vector<int64_t> hide;
  int64_t next = 0;
  try {
    vemo_seal::fz_guard(ctx, [&] {
      fz_seek(ctx, file, 0, SEEK_END);
      scan.file_len = fz_tell(ctx, file);
    });
    next = read_startxref(ctx, file, scan.file_len, &hide);
  } catch (const vemo_seal::FzError&) {
    return {};
  }
  pdf_document* scratch = nullptr;
  scan.broken = next <= 0;
  try {
    vemo_seal::fz_guard(ctx, [&] { scratch = pdf_create_document(ctx); });
    std::set<int64_t> seen;
    std::vector<int64_t> todo{next};
    while (!todo.empty() && seen.size() < kMaxSections) {
      const int64_t ofs = todo.back();
      todo.pop_back();
      if (ofs <= 0 || ofs >= scan.file_len) {
        scan.broken = true;
        continue;
      }
      if (!seen.insert(ofs).second) continue;
      int64_t prev = 0, xrefstm = 0;
      vemo_seal::fz_guard(ctx, [&] { read_section(ctx, scratch, file, ofs, &scan, &prev, &xrefstm); });
      if (prev) todo.push_back(prev);
      if (xrefstm) todo.push_back(xrefstm);
    }
  } catch (const vemo_seal::FzError&) {
    // A section that cannot be read ends the chain, as it ends MuPDF's reading (which then
    // repairs); what was read before it is still judged.
    scan.broken = true;
  }
  fz_try(ctx) { pdf_drop_document(ctx, scratch); }
  fz_catch(ctx) {}
  XrefCheck out = judge(scan);
  if (out.hostile) out.hide = std::move(hide);
  // A file MuPDF repairs gets a table as long as the highest object number its repair meets.
  if (out.hostile || scan.broken) {
    const int64_t bound = repair_bound(scan.file_len);
    int64_t highest = 0;
    try {
      highest = highest_object_header(ctx, file, bound);
    } catch (const vemo_seal::FzError&) {
      // What cannot be read here, MuPDF's repair cannot read either.
    }
    if (highest > bound) {
      out.refuse = true;
      out.why = "an object numbered " + std::to_string(highest) + " in a damaged file of " +
                std::to_string(scan.file_len) + " bytes";
    }
  }
  std::sort(scan.joined.begin(), scan.joined.end(), [](const Patch& a, const Patch& b) { return a.at < b.at; });
  out.joined = std::move(scan.joined);
  return out;
}

fz_stream* open_patched_view(fz_context* ctx, fz_stream* file, std::vector<Patch> patches) {
  View* v = nullptr;
  fz_stream* stm = nullptr;
  fz_var(v);
  fz_var(stm);
  try {
    v = new View{nullptr, 0, std::move(patches), {}};
  } catch (const std::bad_alloc&) {
    fz_throw(ctx, FZ_ERROR_MEMORY, "no memory for a view of the file");
  }
  fz_try(ctx) {
    fz_seek(ctx, file, 0, SEEK_END);
    v->length = fz_tell(ctx, file);
    v->inner = fz_keep_stream(ctx, file);
    stm = fz_new_stream(ctx, v, view_next, view_drop);
  }
  fz_catch(ctx) {
    fz_drop_stream(ctx, v->inner);
    delete v;
    fz_rethrow(ctx);
  }
  stm->seek = view_seek;
  return stm;
}

fz_stream* open_repair_view(fz_context* ctx, fz_stream* file, const std::vector<int64_t>& hide) {
  std::vector<Patch> spoiled;
  for (int64_t at : hide) spoiled.push_back({at, "%"});
  std::sort(spoiled.begin(), spoiled.end(), [](const Patch& a, const Patch& b) { return a.at < b.at; });
  return open_patched_view(ctx, file, std::move(spoiled));
}

pdf_document* open_pdf(fz_context* ctx, fz_stream* file) {
  bool view = false, joined = false;
  fz_stream* stm = stream_for(ctx, file, &view, &joined);
  pdf_document* doc = nullptr;
  fz_try(ctx) {
    ++g_opened;
    doc = pdf_open_document_with_stream(ctx, stm);
    if (joined) read_own_bytes(ctx, doc, file);
  }
  fz_always(ctx) {
    if (view) fz_drop_stream(ctx, stm);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return doc;
}

fz_document* open_document(fz_context* ctx, const char* magic, fz_stream* file) {
  bool view = false, joined = false;
  fz_stream* stm = stream_for(ctx, file, &view, &joined);
  fz_document* doc = nullptr;
  fz_try(ctx) {
    ++g_opened;
    doc = fz_open_document_with_stream(ctx, magic, stm);
    if (joined) read_own_bytes(ctx, pdf_document_from_fz_document(ctx, doc), file);
  }
  fz_always(ctx) {
    if (view) fz_drop_stream(ctx, stm);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return doc;
}

pdf_document* open_pdf_file(fz_context* ctx, const char* path) {
  fz_stream* file = vemo_open_file_blocks(ctx, path);
  pdf_document* doc = nullptr;
  fz_try(ctx) { doc = open_pdf(ctx, file); }
  fz_always(ctx) { fz_drop_stream(ctx, file); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return doc;
}

long documents_opened() { return g_opened.load(); }

}  // namespace vemo::open
