#include "sign_write.h"

#include "file_io.h"
#include "kernel_codes.h"
#include "seal_rewrite.h"
#include "verify_diff.h"
#include "verify_doc.h"

#include <win32/win32.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using vemo_seal::fz_guard;
using vemo_seal::Level;
using vemo_io::Fd;
using vemo_io::pread_all;
using vemo_io::pwrite_all;

namespace {

int64_t g_prepared_offset = 0;
int64_t g_big_file = VEMO_BIG_FILE;

// Documents whose own file took their update: the file then no longer ends where the document
// in memory thinks it does, and only a document without newer changes may be written again
// (as nothing). Keyed by the document, checked against its path and the sizes.
struct SavedInPlace {
  std::string path;
  int64_t size;  // file size after the write
  int xref_len;  // objects the document had then
};
std::map<pdf_document*, SavedInPlace> g_saved;

// ---------------------------------------------------------------- file helpers
// The file as it will be after the write: the base file's bytes, then the update.
struct VirtualFile {
  int base_fd;
  int64_t base_size;
  const std::vector<unsigned char>& update;
  int64_t size() const { return base_size + static_cast<int64_t>(update.size()); }
  bool read(unsigned char* dst, int64_t off, int64_t len) const {
    if (off < 0 || len < 0 || off + len > size()) return false;
    if (off < base_size) {
      int64_t take = std::min(len, base_size - off);
      if (!pread_all(base_fd, dst, static_cast<size_t>(take), off)) return false;
      dst += take;
      off += take;
      len -= take;
    }
    if (len > 0) std::memcpy(dst, update.data() + (off - base_size), static_cast<size_t>(len));
    return true;
  }
};

// ---------------------------------------------------------------- output into memory at a file offset
struct MemOut {
  std::vector<unsigned char>* buf;
  int64_t base;
  size_t pos;
  int base_fd;
  const unsigned char* base_map = nullptr;  // the base file mapped, when it could be
  // MuPDF's incremental writer first reads the output back beside the document's file to
  // make sure the output starts with that file. Here it does by construction (the update is
  // written after a copy of the file, or appended to the file itself), so while that read-back
  // stream is open both it and the document's file answer "end of file": the check passes
  // without reading the whole file twice. Set while the read-back stream lives.
  bool checking_start = false;
  bool start_checked = false;
  bool base_read_here = false;  // the document reads its file through a BaseStream of this write
};

// The base file mapped read-only for the write: the writer reads all of it back, and a
// mapping serves those reads without copying (null when the file cannot be mapped; the
// streams then read it).
struct BaseMap {
  const unsigned char* data = nullptr;
  size_t size = 0;
  BaseMap(int fd, int64_t n) {
    if (n <= 0) return;
    void* p = ::mmap(nullptr, static_cast<size_t>(n), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return;
    ::madvise(p, static_cast<size_t>(n), MADV_SEQUENTIAL);
    data = static_cast<const unsigned char*>(p);
    size = static_cast<size_t>(n);
  }
  ~BaseMap() {
    if (data) ::munmap(const_cast<unsigned char*>(data), size);
  }
  BaseMap(const BaseMap&) = delete;
  BaseMap& operator=(const BaseMap&) = delete;
};

// The file as it will be after the write, as one run of bytes for the change analysis: the
// base file mapped privately at the start of an anonymous region (its pages are read, never
// copied, unless written), the update copied after it. Empty when it cannot be mapped.
struct JoinedFile {
  unsigned char* data = nullptr;
  size_t size = 0, region = 0;
  JoinedFile(int fd, int64_t base_size, const std::vector<unsigned char>& update) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t base = static_cast<size_t>(base_size), total = base + update.size();
    if (base == 0 || total == 0) return;
    const auto round_up = [&](size_t n) { return (n + page - 1) / page * page; };
    void* p = ::mmap(nullptr, round_up(total), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    region = round_up(total);
    // The file's last page is whole in memory (zeros past its end); the update starts there.
    if (::mmap(p, round_up(base), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
      ::munmap(p, region);
      return;
    }
    data = static_cast<unsigned char*>(p);
    std::memcpy(data + base, update.data(), update.size());
    size = total;
  }
  ~JoinedFile() {
    if (data) ::munmap(data, region);
  }
  JoinedFile(const JoinedFile&) = delete;
  JoinedFile& operator=(const JoinedFile&) = delete;
};

// Points the stream straight into the mapped file at pos (at most `limit`); EOF at the end.
// The pages well behind pos leave the process (they stay in the page cache): the writer
// reads the file once from start to end, and the process need not hold all of it.
// `released` is the stream's own mark of what it gave back.
void release_behind(const unsigned char* map, int64_t pos, int64_t* released) {
  constexpr int64_t kBehind = int64_t{8} << 20;
  const int64_t upto = (pos / kBehind - 1) * kBehind;
  if (upto > *released) {
    ::madvise(const_cast<unsigned char*>(map) + *released, static_cast<size_t>(upto - *released), MADV_DONTNEED);
    *released = upto;
  }
}

int map_next(fz_stream* stm, const unsigned char* map, int64_t pos, int64_t limit, int64_t* released) {
  if (pos >= limit) return EOF;
  release_behind(map, pos, released);
  const int64_t take = std::min<int64_t>(int64_t{1} << 20, limit - pos);
  stm->rp = const_cast<unsigned char*>(map) + pos;
  stm->wp = stm->rp + take;
  stm->pos = pos + take;
  return *stm->rp++;
}

// Reading back for the writer. MuPDF's incremental writer reads the whole original back (from
// the document and from the output) to make sure the output starts with it, and it reads
// objects at random; these streams keep a window of the file, serve seeks inside it without
// reading again, read small after a seek and large while reading on.
struct Window {
  int64_t start;  // file offset of block[0]
  size_t len;     // valid bytes in block
  size_t next;    // size of the next read
  unsigned char block[1 << 20];
};

// Fills the window at pos and points the stream at it.
template <class Read>
int window_next(fz_stream* stm, Window& w, int64_t pos, int64_t total, Read&& read) {
  if (pos >= total) return EOF;
  size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(w.next ? w.next : 65536), total - pos));
  ssize_t n = read(w.block, take, pos);
  if (n <= 0) return EOF;
  w.start = pos;
  w.len = static_cast<size_t>(n);
  w.next = sizeof w.block;  // reading on: large reads
  stm->rp = w.block;
  stm->wp = w.block + n;
  stm->pos = pos + n;
  return *stm->rp++;
}

void window_seek(fz_stream* stm, Window& w, int64_t target, int64_t total) {
  target = std::clamp<int64_t>(target, 0, total);
  if (w.len && target >= w.start && target < w.start + static_cast<int64_t>(w.len)) {
    stm->rp = w.block + (target - w.start);
    stm->wp = w.block + w.len;
    stm->pos = w.start + static_cast<int64_t>(w.len);
    return;
  }
  w.len = 0;
  w.start = target;
  w.next = 65536;  // after a jump: a small read
  stm->rp = stm->wp = w.block;
  stm->pos = target;
}

int64_t seek_target(fz_stream* stm, int64_t offset, int whence, int64_t total) {
  if (whence == SEEK_END) return total + offset;
  if (whence == SEEK_CUR) return stm->pos - (stm->wp - stm->rp) + offset;
  return offset;
}

struct BackStream {
  MemOut* out;
  int64_t released;  // mapped bytes before this were given back
  Window w;
};

int64_t back_total(const BackStream* s) { return s->out->base + static_cast<int64_t>(s->out->buf->size()); }

int back_next(fz_context*, fz_stream* stm, size_t) {
  auto* s = static_cast<BackStream*>(stm->state);
  if (s->out->checking_start) return EOF;
  if (s->out->base_map && stm->pos < s->out->base) {
    s->w.len = 0;  // the window no longer describes what the stream points at
    return map_next(stm, s->out->base_map, stm->pos, s->out->base, &s->released);
  }
  return window_next(stm, s->w, stm->pos, back_total(s), [&](unsigned char* dst, size_t len, int64_t off) -> ssize_t {
    if (off < s->out->base) {
      len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), s->out->base - off));
      return ::pread(s->out->base_fd, dst, len, off);
    }
    std::memcpy(dst, s->out->buf->data() + (off - s->out->base), len);
    return static_cast<ssize_t>(len);
  });
}

void back_seek(fz_context*, fz_stream* stm, int64_t offset, int whence) {
  auto* s = static_cast<BackStream*>(stm->state);
  if (s->out->checking_start) {
    stm->rp = stm->wp = nullptr;
    return;
  }
  const int64_t target = std::clamp<int64_t>(seek_target(stm, offset, whence, back_total(s)), 0, back_total(s));
  if (s->out->base_map && target < s->out->base) {
    // Straight to the mapped bytes: a read after the seek needs no refill.
    const int64_t end = std::min<int64_t>(s->out->base, target + (int64_t{1} << 20));
    release_behind(s->out->base_map, target, &s->released);
    s->w.len = 0;
    stm->rp = const_cast<unsigned char*>(s->out->base_map) + target;
    stm->wp = const_cast<unsigned char*>(s->out->base_map) + end;
    stm->pos = end;
    return;
  }
  window_seek(stm, s->w, seek_target(stm, offset, whence, back_total(s)), back_total(s));
}

// The document's own file, read through a window while the update is written.
struct BaseStream {
  const MemOut* out;  // its checking_start: see there
  int fd;
  int64_t size;
  const unsigned char* map;  // null: read through the window
  int64_t released;          // mapped bytes before this were given back
  Window w;
};

int base_next(fz_context*, fz_stream* stm, size_t) {
  auto* s = static_cast<BaseStream*>(stm->state);
  if (s->out->checking_start) return EOF;
  if (s->map) return map_next(stm, s->map, stm->pos, s->size, &s->released);
  return window_next(stm, s->w, stm->pos, s->size,
                     [&](unsigned char* dst, size_t len, int64_t off) { return ::pread(s->fd, dst, len, off); });
}

void base_seek(fz_context*, fz_stream* stm, int64_t offset, int whence) {
  auto* s = static_cast<BaseStream*>(stm->state);
  if (s->out->checking_start) {
    stm->rp = stm->wp = nullptr;
    return;
  }
  if (s->map) {
    // Straight to the mapped bytes: a read after the seek needs no refill.
    const int64_t target = std::clamp<int64_t>(seek_target(stm, offset, whence, s->size), 0, s->size);
    const int64_t end = std::min<int64_t>(s->size, target + (int64_t{1} << 20));
    release_behind(s->map, target, &s->released);
    stm->rp = const_cast<unsigned char*>(s->map) + target;
    stm->wp = const_cast<unsigned char*>(s->map) + end;
    stm->pos = end;
    return;
  }
  window_seek(stm, s->w, seek_target(stm, offset, whence, s->size), s->size);
}

void base_drop(fz_context* ctx, void* state) { fz_free(ctx, state); }

void mem_truncate(fz_context*, void* state) {
  auto* s = static_cast<MemOut*>(state);
  s->buf->resize(s->pos);
}

void back_drop(fz_context* ctx, void* state) {
  static_cast<BackStream*>(state)->out->checking_start = false;
  fz_free(ctx, state);
}

fz_stream* mem_as_stream(fz_context* ctx, void* state) {
  auto* st = static_cast<BackStream*>(fz_calloc(ctx, 1, sizeof(BackStream)));
  st->out = static_cast<MemOut*>(state);
  fz_stream* stm = fz_new_stream(ctx, st, back_next, back_drop);
  stm->seek = back_seek;
  // Only the first read-back is the check of the output's start, made before the update.
  st->out->checking_start = st->out->base_read_here && st->out->buf->empty() && !st->out->start_checked;
  st->out->start_checked = true;
  return stm;
}

void mem_write(fz_context*, void* state, const void* data, size_t n) {
  auto* s = static_cast<MemOut*>(state);
  if (s->pos + n > s->buf->size()) s->buf->resize(s->pos + n);
  std::memcpy(s->buf->data() + s->pos, data, n);
  s->pos += n;
}
void mem_seek(fz_context* ctx, void* state, int64_t off, int whence) {
  auto* s = static_cast<MemOut*>(state);
  int64_t target = 0;
  if (whence == SEEK_END)
    target = static_cast<int64_t>(s->buf->size()) + off;
  else if (whence == SEEK_CUR)
    target = static_cast<int64_t>(s->pos) + off;
  else
    target = off - s->base;
  if (target < 0 || target > static_cast<int64_t>(s->buf->size()))
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the incremental update");
  s->pos = static_cast<size_t>(target);
}
int64_t mem_tell(fz_context*, void* state) {
  auto* s = static_cast<MemOut*>(state);
  return s->base + static_cast<int64_t>(s->pos);
}

// ---------------------------------------------------------------- revisions of the document in memory
// MuPDF keeps the changes of an open document in incremental sections, newest first
// (xref_sections[0 .. num_incremental_sections - 1]), and its incremental writer writes each
// section as an update of its own, oldest first, recording where each one ends. A section that
// holds an unsaved signature takes no further change: the next change opens a new section, and
// an object changed again is copied there while the older section keeps it as it was. Each
// kernel seal is recorded as such an unsaved signature, with the mark below as its "signer",
// so that every seal is written as its own revision and its signature covers exactly that
// revision and the ones before it. The mark never signs: the writer below detaches the records
// while MuPDF writes and completes the signatures itself.
pdf_pkcs7_signer* mark_keep(fz_context*, pdf_pkcs7_signer* s) { return s; }
void mark_drop(fz_context*, pdf_pkcs7_signer*) {}
pdf_pkcs7_distinguished_name* mark_name(fz_context*, pdf_pkcs7_signer*) { return nullptr; }
size_t mark_size(fz_context*, pdf_pkcs7_signer*) { return 0; }
int mark_digest(fz_context* ctx, pdf_pkcs7_signer*, fz_stream*, unsigned char*, size_t) {
  fz_throw(ctx, FZ_ERROR_GENERIC, "a seal is signed by the kernel's own writer only");
}
pdf_pkcs7_signer g_revision_mark = {mark_keep, mark_drop, mark_name, mark_size, mark_digest};

// The entry that section s itself holds for object num (null: the section does not hold it).
pdf_xref_entry* section_entry(pdf_document* doc, int s, int num) {
  for (pdf_xref_subsec* sub = doc->xref_sections[s].subsec; sub; sub = sub->next)
    if (num >= sub->start && num < sub->start + sub->len) {
      pdf_xref_entry* e = &sub->table[num - sub->start];
      return e->type ? e : nullptr;
    }
  return nullptr;
}

// Calls f(num, entry) for every object that section s holds in memory.
template <class F>
void for_each_in_section(pdf_document* doc, int s, F&& f) {
  for (pdf_xref_subsec* sub = doc->xref_sections[s].subsec; sub; sub = sub->next)
    for (int i = 0; i < sub->len; ++i) {
      pdf_xref_entry* e = &sub->table[i];
      if (e->type && e->obj) f(sub->start + i, e);
    }
}

// A signature dictionary whose ByteRange is still the empty array of a new seal.
bool is_pending_signature(fz_context* ctx, pdf_obj* o) {
  bool hit = false;
  fz_guard(ctx, [&] {
    if (pdf_is_dict(ctx, o) && pdf_name_eq(ctx, pdf_dict_get(ctx, o, PDF_NAME(Type)), PDF_NAME(Sig))) {
      pdf_obj* br = pdf_dict_get(ctx, o, PDF_NAME(ByteRange));
      hit = pdf_is_array(ctx, br) && pdf_array_len(ctx, br) == 0;
    }
  });
  return hit;
}

// ---------------------------------------------------------------- the signature values awaiting completion
struct Pending {
  int num;                                   // object number of the signature dictionary
  pdf_obj* dict;                             // the dictionary as its own section holds it
  int64_t br_start, br_end, c_start, c_end;  // file offsets
};

// One section of changes: written as one incremental update, its new signatures completed
// over everything up to its end.
struct Revision {
  int section;               // index in xref_sections
  std::vector<Pending> sigs;
  int64_t start = 0, end = 0;  // file offsets of the update's bytes
};

// The incremental sections of the document, oldest first, each with its pending signatures.
std::vector<Revision> pending_revisions(fz_context* ctx, pdf_document* doc) {
  std::vector<Revision> revs;
  for (int s = doc->num_incremental_sections - 1; s >= 0; --s) {
    Revision r;
    r.section = s;
    for_each_in_section(doc, s, [&](int num, pdf_xref_entry* e) {
      if (is_pending_signature(ctx, e->obj)) r.sigs.push_back(Pending{num, e->obj, 0, 0, 0, 0});
    });
    revs.push_back(std::move(r));
  }
  return revs;
}

bool any_pending(fz_context* ctx, pdf_document* doc) {
  for (const Revision& r : pending_revisions(ctx, doc))
    if (!r.sigs.empty()) return true;
  return false;
}

// Writes the ByteRange of a signature dictionary where its own section holds it (an empty
// array when values is null). Like MuPDF's own completion, this is no change of the document:
// the dictionary stays in its section instead of being copied into the newest one.
void set_byte_range(fz_context* ctx, pdf_document* doc, pdf_obj* dict, const std::vector<int64_t>* values) {
  const int saving = doc->save_in_progress;
  doc->save_in_progress = 1;
  const char* volatile msg = nullptr;
  fz_try(ctx) {
    pdf_obj* arr = pdf_dict_put_array(ctx, dict, PDF_NAME(ByteRange), 4);
    if (values)
      for (int64_t v : *values) pdf_array_push_int(ctx, arr, v);
  }
  fz_catch(ctx) msg = fz_caught_message(ctx);
  doc->save_in_progress = saving;
  if (msg) throw vemo_seal::FzError(msg);
}

// The same for the signature's Contents string.
void set_contents(fz_context* ctx, pdf_document* doc, pdf_obj* dict, const unsigned char* data, size_t len) {
  const int saving = doc->save_in_progress;
  doc->save_in_progress = 1;
  const char* volatile msg = nullptr;
  fz_try(ctx) pdf_dict_put_string(ctx, dict, PDF_NAME(Contents), reinterpret_cast<const char*>(data), len);
  fz_catch(ctx) msg = fz_caught_message(ctx);
  doc->save_in_progress = saving;
  if (msg) throw vemo_seal::FzError(msg);
}

// The unsaved-signature records of every section, held aside while MuPDF writes (so that it
// does not try to sign them) and either put back (a failed write: the seals are still
// pending) or dropped (their signatures are complete).
struct HeldMarks {
  fz_context* ctx;
  pdf_document* doc;
  std::vector<std::pair<pdf_unsaved_sig*, pdf_unsaved_sig**>> lists;  // by section, newest first
  HeldMarks(fz_context* c, pdf_document* d) : ctx(c), doc(d) {
    for (int s = 0; s < doc->num_incremental_sections; ++s) {
      pdf_xref& x = doc->xref_sections[s];
      lists.emplace_back(x.unsaved_sigs, x.unsaved_sigs_end);
      x.unsaved_sigs = nullptr;
      x.unsaved_sigs_end = nullptr;
    }
  }
  void put_back() {
    for (size_t s = 0; s < lists.size(); ++s) {
      doc->xref_sections[s].unsaved_sigs = lists[s].first;
      doc->xref_sections[s].unsaved_sigs_end = lists[s].second;
    }
    lists.clear();
  }
  ~HeldMarks() {
    for (auto& l : lists)
      for (pdf_unsaved_sig* u = l.first; u;) {
        pdf_unsaved_sig* next = u->next;
        pdf_drop_obj(ctx, u->field);
        if (u->signer) u->signer->drop(ctx, u->signer);
        fz_free(ctx, u);
        u = next;
      }
  }
  HeldMarks(const HeldMarks&) = delete;
  HeldMarks& operator=(const HeldMarks&) = delete;
};

const unsigned char* find(const unsigned char* b, const unsigned char* e, const char* what) {
  size_t n = std::strlen(what);
  if (static_cast<size_t>(e - b) < n) return nullptr;
  auto* p = static_cast<const unsigned char*>(::memmem(b, static_cast<size_t>(e - b), what, n));
  return p;
}

// Locates "/ByteRange", "/Contents" and "/Filter" of object p.num in the revision's bytes of
// the update.
bool locate(const std::vector<unsigned char>& upd, int64_t base, const Revision& rev, Pending& p) {
  char head[40];
  std::snprintf(head, sizeof head, "%d 0 obj", p.num);
  const unsigned char* b = upd.data();
  const unsigned char* from = b + (rev.start - base);
  const unsigned char* e = b + (rev.end - base);
  const unsigned char* at = from;
  const unsigned char* obj = nullptr;
  while ((at = find(at, e, head)) != nullptr) {
    if (at == b || at[-1] == '\n' || at[-1] == '\r') {
      obj = at;
      break;
    }
    ++at;
  }
  if (!obj) return false;
  const unsigned char* end = find(obj, e, "endobj");
  if (!end) return false;
  const unsigned char* br = find(obj, end, "/ByteRange");
  const unsigned char* ct = find(obj, end, "/Contents");
  const unsigned char* ft = find(obj, end, "/Filter");
  if (!br || !ct || !ft || !(br < ct && ct < ft)) return false;
  p.br_start = base + (br - b) + 10;
  p.br_end = base + (ct - b);
  p.c_start = base + (ct - b) + 9;
  p.c_end = base + (ft - b);
  // The Contents region must be exactly "<" hex digits ">".
  if (p.c_end - p.c_start < 4 || b[p.c_start - base] != '<' || b[p.c_end - base - 1] != '>') return false;
  return true;
}

// MuPDF's writer prints an empty name glued to the token after it ("/ 6 0 R" becomes "/6 0 R",
// one name): the objects of the update that hold one are printed again as the streamed
// rewrite prints them, each in the revision that holds it, and the offsets after them moved:
// every row of the revisions' cross-reference tables, each startxref, each /Prev and the
// revisions' ends. An update with cross-reference streams is left as it is (with a warning).
void mend_empty_names(fz_context* ctx, pdf_document* doc, std::vector<unsigned char>& upd, int64_t base,
                      std::vector<Revision>& revs) {
  // A replacement of the update's text: at `at`, old_len bytes become `text`.
  struct Edit {
    size_t at, old_len;
    std::string text;
    int64_t value = -1;  // a file offset to move (then text is computed), else -1
    int width = 0;       // digits of a cross-reference row (0: as many as the number needs)
  };
  std::vector<Edit> edits;
  const std::string text(upd.begin(), upd.end());
  for (const Revision& rev : revs) {
    const size_t from = static_cast<size_t>(rev.start - base), to = static_cast<size_t>(rev.end - base);
    for_each_in_section(doc, rev.section, [&](int num, pdf_xref_entry* e) {
      if (e->stm_buf || e->stm_ofs || !vemo_holds_empty_name(ctx, e->obj)) return;
      pdf_obj* obj = e->obj;
      char* printed = nullptr;
      size_t n = 0;
      try {
        fz_guard(ctx, [&] { printed = pdf_sprint_obj(ctx, nullptr, 0, &n, obj, 1, 0); });
      } catch (const vemo_seal::FzError&) {
        return;
      }
      const std::string glued(printed, n);
      fz_free(ctx, printed);
      std::string fixed;
      try {
        fz_guard(ctx, [&] { fixed = vemo_print_tight(ctx, obj); });
      } catch (const vemo_seal::FzError&) {
        return;
      }
      if (glued == fixed) return;
      const std::string head = std::to_string(num) + " 0 obj\n";
      const std::string wanted = "\n" + head + glued;
      size_t at = to >= wanted.size() ? text.rfind(wanted, to - wanted.size()) : std::string::npos;
      if (at != std::string::npos && at + 1 >= from) {
        at += 1;
      } else if (from == 0 && text.compare(0, head.size() + glued.size(), head + glued) == 0) {
        at = 0;
      } else {
        return;
      }
      edits.push_back({at + head.size(), glued.size(), fixed});
    });
  }
  if (edits.empty()) return;
  // The numbers that name file offsets, revision by revision.
  for (const Revision& rev : revs) {
    const size_t from = static_cast<size_t>(rev.start - base), to = static_cast<size_t>(rev.end - base);
    const size_t xref = text.rfind("\nxref\n", to);
    const size_t startxref = text.rfind("\nstartxref\n", to);
    if (xref == std::string::npos || startxref == std::string::npos || xref < from || startxref < xref) {
      vemo_seal::log(Level::warning, "an empty name in the update could not be mended (no cross-reference table)");
      return;
    }
    // The table's rows: "0000000123 00000 n \n" after each "first count" line.
    size_t at = xref + 6;
    while (at < startxref && std::isdigit(static_cast<unsigned char>(text[at]))) {
      const size_t eol = text.find('\n', at);
      int first = 0, count = 0;
      if (eol == std::string::npos || std::sscanf(text.c_str() + at, "%d %d", &first, &count) != 2 || count < 0) return;
      at = eol + 1;
      for (int k = 0; k < count; ++k, at += 20) {
        if (at + 20 > text.size() || text[at + 17] != 'n') continue;
        edits.push_back({at, 10, {}, std::atoll(text.substr(at, 10).c_str()), 10});
      }
    }
    const size_t prev = text.find("/Prev", xref);
    if (prev != std::string::npos && prev < startxref) {
      size_t d = prev + 5;
      while (d < startxref && (text[d] == ' ' || text[d] == '\n' || text[d] == '\r')) ++d;
      size_t e = d;
      while (e < startxref && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
      if (e > d) edits.push_back({d, e - d, {}, std::atoll(text.substr(d, e - d).c_str())});
    }
    const size_t sx = startxref + 11;
    const size_t sx_end = text.find('\n', sx);
    if (sx_end == std::string::npos || sx_end > to) return;
    edits.push_back({sx, sx_end - sx, {}, std::atoll(text.substr(sx, sx_end - sx).c_str())});
  }
  // Every offset names a place before the number itself, so going through the edits from the
  // front, each number is moved by the edits already made before the place it names.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  std::vector<std::pair<size_t, int64_t>> growth;  // (where, by how much) of the edits so far
  auto moved = [&](int64_t off) {
    int64_t shift = 0;
    for (const auto& g : growth)
      if (off > base + static_cast<int64_t>(g.first)) shift += g.second;
    return off + shift;
  };
  for (Edit& e : edits) {
    if (e.value >= 0) {
      e.text = std::to_string(moved(e.value));
      if (e.width) e.text.insert(0, static_cast<size_t>(std::max<int>(0, e.width - static_cast<int>(e.text.size()))), '0');
    }
    growth.emplace_back(e.at, static_cast<int64_t>(e.text.size()) - static_cast<int64_t>(e.old_len));
  }
  for (Revision& rev : revs) {
    rev.start = moved(rev.start);
    rev.end = moved(rev.end);
  }
  std::string out = text;
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) out.replace(e->at, e->old_len, e->text);
  upd.assign(out.begin(), out.end());
}

std::string dirname_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes the covered bytes into a new temporary file; its path, or empty on failure.
std::string covered_to_file(const VirtualFile& vf, const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  std::string path = vemo_ind_tmp_file();
  if (path.empty()) return path;
  Fd out(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  bool ok = out.fd >= 0;
  std::vector<unsigned char> block(4 << 20);
  int64_t at = 0;
  for (auto& r : ranges) {
    int64_t done = 0;
    // The part that lies in the base file is copied inside the kernel.
    while (ok && r.first + done < vf.base_size && done < r.second) {
      loff_t in = r.first + done, outo = at;
      size_t want = static_cast<size_t>(std::min<int64_t>(r.second - done, vf.base_size - (r.first + done)));
      ssize_t n = ::copy_file_range(vf.base_fd, &in, out.fd, &outo, std::min<size_t>(want, 1u << 30), 0);
      if (n <= 0) break;  // not supported here: the block copy below takes over
      done += n;
      at += n;
    }
    for (; ok && done < r.second;) {
      int64_t take = std::min<int64_t>(static_cast<int64_t>(block.size()), r.second - done);
      ok = vf.read(block.data(), r.first + done, take) && pwrite_all(out.fd, block.data(), static_cast<size_t>(take), at);
      done += take;
      at += take;
    }
  }
  if (!ok) {
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

// Copies the whole file src into fd dst (from offset 0).
bool copy_file(int src, int dst, int64_t size) {
  int64_t done = 0;
  while (done < size) {
    loff_t in = done, outo = done;
    ssize_t n = ::copy_file_range(src, &in, dst, &outo, static_cast<size_t>(std::min<int64_t>(size - done, 1 << 30)), 0);
    if (n <= 0) break;
    done += n;
  }
  if (done == size) return true;
  std::vector<unsigned char> block(4 << 20);
  while (done < size) {
    size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), size - done));
    if (!pread_all(src, block.data(), take, done) || !pwrite_all(dst, block.data(), take, done)) return false;
    done += static_cast<int64_t>(take);
  }
  return true;
}

}  // namespace

void vemo_end_sealed_revision(fz_context* ctx, pdf_document* doc) {
  if (!ctx || !doc || doc->num_incremental_sections == 0) return;
  std::vector<int> sigs;
  for_each_in_section(doc, 0, [&](int num, pdf_xref_entry* e) {
    if (is_pending_signature(ctx, e->obj)) sigs.push_back(num);
  });
  for (int num : sigs) {
    // Recorded under its field, the widget whose value it is (as MuPDF records the signatures
    // it makes); under the dictionary itself when no field of the revision names it.
    pdf_obj* field = nullptr;
    for_each_in_section(doc, 0, [&](int, pdf_xref_entry* e) {
      if (!field && pdf_is_dict(ctx, e->obj) && pdf_to_num(ctx, pdf_dict_get(ctx, e->obj, PDF_NAME(V))) == num)
        field = e->obj;
    });
    if (!field) field = section_entry(doc, 0, num)->obj;
    if (pdf_xref_obj_is_unsaved_signature(doc, field)) continue;
    fz_guard(ctx, [&] { pdf_xref_store_unsaved_signature(ctx, doc, field, &g_revision_mark); });
  }
}

int vemo_signer::sign_file_and_pieces(const std::string& path, int64_t file_bytes, const std::vector<Piece>& pieces,
                                      const std::string& byte_range, std::vector<unsigned char>& sig) {
  std::vector<unsigned char> all(static_cast<size_t>(file_bytes));
  if (file_bytes > 0) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0 || !pread_all(fd.fd, all.data(), all.size(), 0)) return VEMO_WRITE_FAILED;
  }
  for (const Piece& p : pieces) all.insert(all.end(), p.first, p.first + p.second);
  return sign_data(all.data(), static_cast<int64_t>(all.size()), byte_range, sig);
}

int64_t vemo_prepared_contents_offset() { return g_prepared_offset; }
void vemo_set_big_file_threshold(int64_t bytes) { g_big_file = bytes > 0 ? bytes : VEMO_BIG_FILE; }
void vemo_set_prepared_contents_offset(int64_t off) { g_prepared_offset = off; }

int64_t vemo_get_file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string vemo_ind_tmp_file() {
  std::string dir = vw::PrivateTempDir("vmouserpath");
  if (dir.empty()) return {};
  return vw::CreateUniqueFile(dir, "vmo", ".tmp");
}

namespace {

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The note of a part file in the private folder: named by the file's device and inode,
// holding the part file's name.
std::string part_note_path(const std::string& notes, const struct stat& st) {
  return notes + "/" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool read_small(const std::string& path, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.fd < 0) return false;
  char buf[512];
  ssize_t n;
  do n = ::read(fd.fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  out.assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

int vemo_remove_abandoned_parts(const std::string& folder) {
  const std::string notes = vw::PrivateTempDir("vmoparts");
  if (notes.empty()) return 0;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  const std::string prefix = kOutputPartPrefix, suffix = kOutputPartSuffix;
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string path = folder + "/" + name;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // Ours: noted under this very file and name.
    const std::string note = part_note_path(notes, st);
    std::string noted;
    if (!read_small(note, noted) || noted != name) continue;
    // Abandoned: no writer holds it (a writer's lock goes with its process).
    if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
    struct stat now;
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) continue;
    if (::unlink(path.c_str()) == 0) {
      ++removed;
      ::unlink(note.c_str());
    }
  }
  ::closedir(d);
  return removed;
}

namespace {
thread_local int t_output_errno = 0;
}  // namespace

int vemo_output_errno() { return t_output_errno; }
void vemo_clear_output_errno() { t_output_errno = 0; }
void vemo_note_output_errno() { t_output_errno = errno; }

bool OutputPart::begin(const std::string& out, const std::string& made_from) {
  // Through a symbolic link the file it leads to is replaced: a rename over the link itself
  // would leave that file as it was and put a new file in the link's place.
  const vemo_output_place place = vemo_output_place_of(out);
  out_path = place.file;
  if (place.error != 0) {
    // Only a regular file (or none) is replaced: never a device, a FIFO, a socket or a folder,
    // and nothing where the links loop.
    errno = place.error;
    vemo_note_output_errno();
    vemo_seal::log(Level::error, "%s", vemo_output_refusal(out, place.error).c_str());
    return false;
  }
  // A run that was killed on the way leaves its part file; the next write into the same
  // folder removes the part files that their writers abandoned.
  const std::string folder = dirname_of(out_path);
  vemo_remove_abandoned_parts(folder);
  part = vw::CreateUniqueFile(folder, kOutputPartPrefix, kOutputPartSuffix);
  if (part.empty()) {
    vemo_note_output_errno();
    vemo_seal::log(Level::error, "cannot create a temporary file beside %s", out_path.c_str());
    return false;
  }
  fd = ::open(part.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st;
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 ||
      ::fchmod(fd, vemo_output_mode(out_path, made_from)) != 0) {
    vemo_note_output_errno();
    abandon();
    return false;
  }
  // Noted once locked: a cleaner that finds the note finds the lock held until we are done.
  const std::string notes = vw::PrivateTempDir("vmoparts");
  if (!notes.empty()) {
    const std::string path = part_note_path(notes, st), name = base_name(part);
    Fd nfd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (nfd.fd >= 0 && vemo_io::write_all(nfd.fd, name.data(), name.size())) note = path;
    else if (nfd.fd >= 0) ::unlink(path.c_str());
  }
  return true;
}

void OutputPart::start_writeback(int64_t bytes) const {
  if (fd >= 0 && bytes > 0) ::sync_file_range(fd, 0, bytes, SYNC_FILE_RANGE_WRITE);
}

bool OutputPart::commit() {
  // The part file stays locked until it has its new name: no cleaner takes it on the way.
  bool ok = fd >= 0 && ::fsync(fd) == 0;
  // What stands at the output may have been swapped since begin looked at it.
  bool refused = false;
  if (ok && !vemo_output_still_replaceable(out_path)) {
    ok = false;
    refused = true;
  }
  if (ok) ok = ::rename(part.c_str(), out_path.c_str()) == 0;
  if (!ok) {
    vemo_note_output_errno();
    if (refused) vemo_seal::log(Level::error, "%s", vemo_output_refusal(out_path, errno).c_str());
    abandon();
    return false;
  }
  part.clear();
  if (!note.empty()) ::unlink(note.c_str());
  note.clear();
  if (::close(fd) != 0) vemo_seal::log(Level::warning, "closing %s failed", out_path.c_str());
  fd = -1;
  if (!vemo_sync_parent_folder(out_path))
    vemo_seal::log(Level::warning, "cannot sync the folder of %s", out_path.c_str());
  return true;
}

void OutputPart::abandon() {
  if (!part.empty()) ::unlink(part.c_str());
  part.clear();
  if (!note.empty()) ::unlink(note.c_str());
  note.clear();
  if (fd >= 0) ::close(fd);
  fd = -1;
}

namespace {

std::mutex g_road_mutex;
std::map<const void*, std::vector<int>> g_road_locks;

enum class LockResult { locked, missing, busy, unlockable };

// Locks the file path names (shared or exclusive), waiting until deadline. A file that was
// replaced (renamed over) while we waited is not the one the path names any more: the lock
// is taken again on the new one.
LockResult lock_path(const std::string& path, bool exclusive, std::chrono::steady_clock::time_point deadline,
                     int* out) {
  *out = -1;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? LockResult::missing : LockResult::unlockable;
    while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        ::close(fd);
        return LockResult::unlockable;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        ::close(fd);
        return LockResult::busy;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      *out = fd;
      return LockResult::locked;
    }
    ::close(fd);
  }
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

int vemo_lock_file_road(const void* owner, const std::string& in, const std::string& out, int wait_ms) {
  vemo_unlock_file_road(owner);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  const bool same = same_file(in, out);
  std::vector<int> held;
  struct Want {
    const std::string* path;
    bool exclusive;
  };
  std::vector<Want> wants{{&in, same}};
  // An output that is not a regular file is never opened (a device may act on an open) and is
  // refused when it would be written.
  if (!same && vemo_output_place_of(out).error == 0) wants.push_back({&out, true});
  for (const Want& w : wants) {
    int fd = -1;
    const LockResult r = lock_path(*w.path, w.exclusive, deadline, &fd);
    if (r == LockResult::locked) {
      held.push_back(fd);
    } else if (r == LockResult::busy) {
      for (int h : held) ::close(h);
      vemo_seal::log(Level::error, "file is occupied, file name = %s", w.path->c_str());
      return VEMO_ERR_IN_USE;
    } else if (r == LockResult::unlockable) {
      // A file system without locks: the file is used as before, unguarded.
      vemo_seal::log(Level::warning, "cannot lock %s: %s", w.path->c_str(), std::strerror(errno));
    }
    // A missing output is made by the rename at the end: nothing to hold.
  }
  std::lock_guard<std::mutex> g(g_road_mutex);
  g_road_locks[owner] = std::move(held);
  return 0;
}

void vemo_unlock_file_road(const void* owner) {
  std::lock_guard<std::mutex> g(g_road_mutex);
  auto it = g_road_locks.find(owner);
  if (it == g_road_locks.end()) return;
  for (int fd : it->second) ::close(fd);
  g_road_locks.erase(it);
}

bool vemo_replace_output(const std::string& out_path, const std::string& made_from,
                         const std::function<bool(int fd)>& fill) {
  OutputPart part;
  if (!part.begin(out_path, made_from)) return false;
  if (!fill(part.fd)) {
    vemo_note_output_errno();
    part.abandon();
    return false;
  }
  return part.commit();
}

bool vemo_get_file_ind(const std::string& path, const std::vector<std::pair<int64_t, int64_t>>& ranges,
                       std::vector<unsigned char>& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return false;
  struct stat st;
  if (::fstat(fd.fd, &st) != 0) return false;
  int64_t total = 0;
  for (auto& r : ranges) {
    if (r.first < 0 || r.second < 0 || r.first + r.second > st.st_size) return false;
    total += r.second;
  }
  out.assign(static_cast<size_t>(total), 0);
  int64_t at = 0;
  for (auto& r : ranges) {
    if (!pread_all(fd.fd, out.data() + at, static_cast<size_t>(r.second), r.first)) return false;
    at += r.second;
  }
  return true;
}

bool vemo_get_sig_contents_hex(const std::string& path, const std::vector<std::pair<int64_t, int64_t>>& ranges,
                               std::string& out) {
  if (ranges.size() < 2) return false;
  int64_t start = ranges[0].first + ranges[0].second + 1;
  int64_t len = ranges[1].first - start - 1;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0 || len < 0) return false;
  struct stat st;
  if (::fstat(fd.fd, &st) != 0 || start + len > st.st_size) return false;
  out.assign(static_cast<size_t>(len), '\0');
  return pread_all(fd.fd, reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(len), start);
}

int vemo_pack_contents_hex(const std::string& path, const unsigned char* sig, int len) {
  if (g_prepared_offset == 0 || !sig || len < 0) return -1;
  Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.fd < 0) return -1;
  // The reserved digits run up to the next ">": never write past them.
  std::vector<unsigned char> window(2 * 131072 + 4);
  ssize_t got = ::pread(fd.fd, window.data(), window.size(), g_prepared_offset);
  if (got < 2 || window[0] != '<') return -1;
  auto* close = static_cast<unsigned char*>(std::memchr(window.data(), '>', static_cast<size_t>(got)));
  if (!close) return -1;
  int64_t room = (close - window.data()) - 1;
  if (2 * static_cast<int64_t>(len) > room) return -1;
  static const char hex[] = "0123456789abcdef";
  std::string text(static_cast<size_t>(len) * 2, '0');
  for (int i = 0; i < len; ++i) {
    text[2 * i] = hex[sig[i] >> 4];
    text[2 * i + 1] = hex[sig[i] & 15];
  }
  if (!pwrite_all(fd.fd, reinterpret_cast<const unsigned char*>(text.data()), text.size(), g_prepared_offset + 1))
    return -1;
  g_prepared_offset = 0;
  return 0;
}

vemo_write_result vemo_write_incremental(fz_context* ctx, pdf_document* doc, const std::string& base_path,
                                         const std::string& out_path, int org_hash_mode, vemo_signer& signer,
                                         const vemo_output_target* target) {
  vemo_write_result res;
  // A user's output is always written whole and renamed into place, even over the document's
  // own file; only the kernel's working copies take the update in place.
  const bool whole = target != nullptr;
  const std::string made_from = target ? target->made_from : std::string();
  int repaired = 0, changed = 0;
  try {
    fz_guard(ctx, [&] {
      repaired = pdf_was_repaired(ctx, doc);
      changed = pdf_has_unsaved_changes(ctx, doc);
    });
  } catch (const vemo_seal::FzError& e) {
    vemo_seal::log(Level::error, "incremental write failed: %s", e.what());
    res.code = VEMO_WRITE_FAILED;
    return res;
  }
  if (repaired) {
    // A repaired file has no trustworthy cross-reference to append to; signing it would need a
    // full rewrite, which is no longer the document as opened.
    vemo_seal::log(Level::error, "Can't do incremental writes on a repaired file");
    res.code = VEMO_WRITE_FAILED;
    return res;
  }
  if (!changed) return res;
  if (vemo::verify::certification_level(ctx, doc) == 1) {
    // The certifying signature allows no change at all: a seal would break it.
    vemo_seal::log(Level::error, "the document is certified with no changes allowed (DocMDP P=1): not sealed, error = %d",
                   static_cast<int>(VEMO_ERR_NO_WRITE));
    res.code = VEMO_ERR_NO_WRITE;
    return res;
  }

  Fd base(::open(base_path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (base.fd < 0 || ::fstat(base.fd, &st) != 0) {
    vemo_seal::log(Level::error, "cannot open %s for the incremental write", base_path.c_str());
    res.code = VEMO_WRITE_FAILED;
    return res;
  }
  const int64_t base_size = st.st_size;
  int64_t opened_size = 0;
  int xref_len = 0;
  fz_guard(ctx, [&] {
    opened_size = doc->file_size;
    xref_len = pdf_xref_len(ctx, doc);
  });
  if (base_size != opened_size) {
    auto it = g_saved.find(doc);
    const bool ours = it != g_saved.end() && it->second.path == base_path && it->second.size == base_size;
    if (ours && it->second.xref_len == xref_len && !any_pending(ctx, doc)) {
      // Written before and nothing new since: the file already holds the document.
      if (out_path != base_path &&
          !vemo_replace_output(out_path, made_from, [&](int fd) { return copy_file(base.fd, fd, base_size); }))
        res.code = VEMO_WRITE_FAILED;
      return res;
    }
    vemo_seal::log(Level::error, "%s changed since the document was opened; it must be opened again",
                   base_path.c_str());
    res.code = VEMO_WRITE_FAILED;
    return res;
  }

  const BaseMap base_map(base.fd, base_size);
  std::vector<unsigned char> update;
  std::vector<Revision> revs;
  const int64_t startxref = doc->startxref;
  // Takes every completed value back out, so that the seals are pending again as they were.
  auto reset = [&] {
    doc->startxref = startxref;  // the writer moved it to a file that was never written
    for (Revision& r : revs)
      for (Pending& p : r.sigs) try { set_byte_range(ctx, doc, p.dict, nullptr); } catch (...) {}
  };
  std::optional<HeldMarks> marks;
  try {
    revs = pending_revisions(ctx, doc);
    // Room for the real numbers: 2(n + 1) copies of the widest 32-bit value for the n new
    // signatures of a revision, never narrower than the numbers written later (the first is
    // always 0).
    for (Revision& r : revs) {
      const std::vector<int64_t> wide(2 * (r.sigs.size() + 1), INT_MAX);
      for (Pending& p : r.sigs) set_byte_range(ctx, doc, p.dict, &wide);
    }
    marks.emplace(ctx, doc);

    MemOut state{&update, base_size, 0, base.fd, base_map.data};
    fz_guard(ctx, [&] {
      fz_output* out = fz_new_output(ctx, 0, &state, mem_write, nullptr, nullptr);
      out->seek = mem_seek;
      out->tell = mem_tell;
      out->as_stream = mem_as_stream;
      out->truncate = mem_truncate;
      // The document reads the same bytes through a faster stream while it is written.
      fz_stream* original = doc->file;
      fz_stream* fast = nullptr;
      fz_var(fast);
      fz_try(ctx) {
        auto* bs = static_cast<BaseStream*>(fz_calloc(ctx, 1, sizeof(BaseStream)));
        bs->out = &state;
        bs->fd = base.fd;
        bs->size = base_size;
        bs->map = base_map.data;
        fast = fz_new_stream(ctx, bs, base_next, base_drop);
        fast->seek = base_seek;
        doc->file = fast;
        state.base_read_here = true;
      }
      fz_catch(ctx) {
        fast = nullptr;
      }
      fz_try(ctx) {
        pdf_write_options opts = pdf_default_write_options;
        opts.do_incremental = 1;
        opts.do_compress = 1;
        opts.do_compress_images = 1;
        opts.do_compress_fonts = 1;
        opts.dont_regenerate_id = 1;
        pdf_write_document(ctx, doc, out, &opts);
        fz_close_output(ctx, out);
      }
      fz_always(ctx) {
        if (fast) {
          doc->file = original;
          fz_drop_stream(ctx, fast);
        }
        fz_drop_output(ctx, out);
      }
      fz_catch(ctx) fz_rethrow(ctx);
    });
    // Each section ends where the writer says; the first starts after the document's file.
    int64_t from = base_size;
    for (Revision& r : revs) {
      r.start = from;
      r.end = doc->xref_sections[r.section].end_ofs;
      if (r.end < r.start || r.end > base_size + static_cast<int64_t>(update.size()))
        throw vemo_seal::FzError("a revision of the update ends outside it");
      from = r.end;
    }
    if (from != base_size + static_cast<int64_t>(update.size()))
      throw vemo_seal::FzError("the update does not end with its last revision");
    mend_empty_names(ctx, doc, update, base_size, revs);
    for (Revision& r : revs)
      for (Pending& p : r.sigs)
        if (!locate(update, base_size, r, p)) throw vemo_seal::FzError("signature dictionary not found in the update");
  } catch (const vemo_seal::FzError& e) {
    vemo_seal::log(Level::error, "incremental write failed: %s", e.what());
    if (marks) marks->put_back();
    reset();
    res.code = VEMO_WRITE_FAILED;
    return res;
  }

  auto fail = [&](int code) {
    marks->put_back();
    reset();
    res.code = code;
    return res;
  };

  int with_sigs = 0;
  for (const Revision& r : revs) with_sigs += r.sigs.empty() ? 0 : 1;
  if (org_hash_mode == 1 && with_sigs > 1) {
    // The original-document hash is held for one signature at a time.
    vemo_seal::log(Level::error, "two-phase signing prepares one seal at a time, %d are pending", with_sigs);
    return fail(VEMO_WRITE_FAILED);
  }

  // A whole output starts as a copy of the document's file before anything is signed, and
  // the disk starts writing it at once: it then writes while the covered bytes are hashed, and
  // the sync before the rename has little left to wait for.
  const bool replace = !(out_path == base_path && !whole);
  OutputPart part;
  if (replace) {
    if (!part.begin(out_path, made_from)) {
      vemo_seal::log(Level::error, "writing %s failed", out_path.c_str());
      return fail(VEMO_WRITE_FAILED);
    }
    if (!copy_file(base.fd, part.fd, base_size)) {
      vemo_note_output_errno();
      part.abandon();
      vemo_seal::log(Level::error, "writing %s failed", out_path.c_str());
      return fail(VEMO_WRITE_FAILED);
    }
    part.start_writeback(base_size);
  }

  // The revisions are completed in order: each signature covers its own revision and every
  // one before it, their signatures included.
  VirtualFile vf{base.fd, base_size, update};
  const int64_t L = vf.size();
  std::vector<std::vector<int64_t>> values(revs.size());
  int signatures = 0;
  for (size_t k = 0; k < revs.size(); ++k) {
    Revision& rev = revs[k];
    if (rev.sigs.empty()) continue;
    std::sort(rev.sigs.begin(), rev.sigs.end(), [](const Pending& a, const Pending& b) { return a.c_start < b.c_start; });
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int64_t last = 0;
    for (auto& p : rev.sigs) {
      ranges.emplace_back(last, p.c_start - last);
      last = p.c_end;
    }
    ranges.emplace_back(last, rev.end - last);
    std::string text = "[";
    std::string br_text;
    for (const auto& r : ranges)
      for (int64_t v : {r.first, r.second}) {
        if (!values[k].empty()) {
          text += ' ';
          br_text += ',';
        }
        values[k].push_back(v);
        text += std::to_string(v);
        br_text += std::to_string(v);
      }
    text += ']';
    for (auto& p : rev.sigs) {
      int64_t room = p.br_end - p.br_start;
      if (static_cast<int64_t>(text.size()) > room) {
        vemo_seal::log(Level::error, "ByteRange does not fit its reserved room");
        return fail(VEMO_WRITE_FAILED);
      }
      unsigned char* dst = update.data() + (p.br_start - base_size);
      std::memset(dst, ' ', static_cast<size_t>(room));
      std::memcpy(dst, text.data(), text.size());
    }

    // Sign (or hash) the covered bytes once per new signature: every signature of the
    // revision covers the same bytes.
    for (auto& p : rev.sigs) {
      std::vector<unsigned char> sig;
      int rc = 0;
      if (org_hash_mode != 1 && ranges.front().first == 0 && ranges.front().second >= base_size) {
        // The covered bytes where they lie: the whole base file (every new signature sits in
        // the update), read in blocks by the signer, then the covered parts of the update.
        std::vector<vemo_signer::Piece> pieces;
        for (const auto& r : ranges) {
          const int64_t off = std::max(r.first, base_size), end = r.first + r.second;
          if (end > off) pieces.emplace_back(update.data() + (off - base_size), end - off);
        }
        rc = signer.sign_file_and_pieces(base_path, base_size, pieces, br_text, sig);
      } else if (rev.end <= g_big_file) {
        std::vector<unsigned char> covered;
        int64_t total = 0;
        for (auto& r : ranges) total += r.second;
        covered.resize(static_cast<size_t>(total));
        int64_t at = 0;
        for (auto& r : ranges) {
          if (!vf.read(covered.data() + at, r.first, r.second)) return fail(VEMO_WRITE_FAILED);
          at += r.second;
        }
        rc = org_hash_mode == 1 ? signer.hash_data(covered.data(), total) : signer.sign_data(covered.data(), total, br_text, sig);
      } else {
        std::string tmp = covered_to_file(vf, ranges);
        if (tmp.empty()) {
          vemo_seal::log(Level::error, "cannot write the covered bytes to a temporary file");
          return fail(VEMO_WRITE_FAILED);
        }
        rc = org_hash_mode == 1 ? signer.hash_file(tmp) : signer.sign_file(tmp, br_text, sig);
        ::unlink(tmp.c_str());
      }
      if (rc != 0) {
        vemo_seal::log(Level::error, "signing the covered bytes failed, error = %d", rc);
        return fail(rc);
      }
      ++signatures;
      res.contents_offset = p.c_start;
      if (org_hash_mode == 1) continue;
      int64_t room = p.c_end - p.c_start - 2;
      if (sig.empty() || 2 * static_cast<int64_t>(sig.size()) > room) {
        vemo_seal::log(Level::error, "signature of %zu bytes does not fit Contents", sig.size());
        return fail(VEMO_WRITE_FAILED);
      }
      static const char hex[] = "0123456789abcdef";
      unsigned char* dst = update.data() + (p.c_start + 1 - base_size);
      for (size_t i = 0; i < sig.size(); ++i) {
        dst[2 * i] = static_cast<unsigned char>(hex[sig[i] >> 4]);
        dst[2 * i + 1] = static_cast<unsigned char>(hex[sig[i] & 15]);
      }
    }
  }

  // Sealing and verifying must agree: the update is judged by the analysis that verifies
  // the document, and a seal that would make an earlier signature changed after signing
  // (its field lock, or its certification, forbids what the seal adds) is not written.
  {
    std::vector<int64_t> signed_ends;
    for (const vemo::verify::SigField& f : vemo::verify::list_signature_fields(ctx, doc))
      if (!f.empty && f.covered_end > 0 && f.covered_end <= base_size) signed_ends.push_back(f.covered_end);
    if (!signed_ends.empty()) {
      const JoinedFile joined(base.fd, base_size, update);
      if (!joined.data) {
        vemo_seal::log(Level::error, "cannot read the sealed document back to check its earlier signatures");
        if (replace) part.abandon();
        return fail(VEMO_WRITE_FAILED);
      }
      std::string why;
      if (vemo::verify::update_breaks_signature(ctx, {joined.data, joined.size}, base_size, signed_ends, &why)) {
        vemo_seal::log(Level::error, "the seal would break an earlier signature (%s): not sealed, error = %d",
                       why.c_str(), static_cast<int>(VEMO_ERR_NO_WRITE));
        if (replace) part.abandon();
        return fail(VEMO_ERR_NO_WRITE);
      }
    }
  }

  // The completed update reaches the output only now.
  if (out_path == base_path && !whole) {
    Fd out(::open(out_path.c_str(), O_WRONLY | O_CLOEXEC));
    struct stat ost;
    if (out.fd < 0 || ::fstat(out.fd, &ost) != 0 || ost.st_size != base_size) {
      vemo_seal::log(Level::error, "cannot append to %s", out_path.c_str());
      return fail(VEMO_WRITE_FAILED);
    }
    if (!pwrite_all(out.fd, update.data(), update.size(), base_size) || ::fsync(out.fd) != 0) {
      if (::ftruncate(out.fd, base_size) != 0) vemo_seal::log(Level::error, "cannot cut back %s", out_path.c_str());
      vemo_seal::log(Level::error, "writing the update to %s failed", out_path.c_str());
      return fail(VEMO_WRITE_FAILED);
    }
  } else {
    if (!pwrite_all(part.fd, update.data(), update.size(), base_size)) {
      vemo_note_output_errno();
      part.abandon();
      vemo_seal::log(Level::error, "writing %s failed", out_path.c_str());
      return fail(VEMO_WRITE_FAILED);
    }
    if (!part.commit()) {
      vemo_seal::log(Level::error, "writing %s failed", out_path.c_str());
      return fail(VEMO_WRITE_FAILED);
    }
  }
  if (replace && target && target->keep_in_base && out_path != base_path) {
    Fd copy(::open(base_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (copy.fd >= 0 && pwrite_all(copy.fd, update.data(), update.size(), base_size))
      g_saved[doc] = SavedInPlace{base_path, L, xref_len};
    else if (copy.fd >= 0 && ::ftruncate(copy.fd, base_size) != 0)
      vemo_seal::log(Level::error, "cannot cut back %s", base_path.c_str());
  }
  // The document in memory takes the completed values too, so that writing it again repeats
  // the signature as it stands in the file instead of an empty one. Its seals are no longer
  // pending: their records go (HeldMarks).
  for (size_t k = 0; k < revs.size(); ++k) {
    for (auto& p : revs[k].sigs) {
      try {
        set_byte_range(ctx, doc, p.dict, &values[k]);
        if (org_hash_mode != 1) {
          const size_t reserved = static_cast<size_t>((p.c_end - p.c_start - 2) / 2);
          std::vector<unsigned char> contents(reserved, 0);
          const unsigned char* hex = update.data() + (p.c_start + 1 - base_size);
          auto nib = [](unsigned char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
          for (size_t i = 0; i < reserved; ++i)
            contents[i] = static_cast<unsigned char>(nib(hex[2 * i]) << 4 | nib(hex[2 * i + 1]));
          set_contents(ctx, doc, p.dict, contents.data(), reserved);
        }
      } catch (...) {
      }
    }
  }
  // Written over the document's own file (appended, or renamed over it): its file now holds
  // the document as saved.
  if (out_path == base_path) g_saved[doc] = SavedInPlace{base_path, L, xref_len};
  res.signatures = signatures;
  if (org_hash_mode == 1 && signatures > 0) g_prepared_offset = res.contents_offset;
  return res;
}
