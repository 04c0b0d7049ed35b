#include "seal_rewrite.h"

#include "file_io.h"
#include "page_index.h"
#include "seal_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

using vemo_seal::fz_guard;

namespace {

// Bytes handed from the file to the output in one go.
constexpr size_t kPiece = size_t{1} << 16;

// A stream's indirect /Length is taken into the stream's dictionary (the writer gives every
// stream its real length anyway). The length's own object stays as it is: it is written when
// something else refers to it too (a number may be a length and a page size at once), and
// dropped as unused otherwise. A length that cannot be read stays as it is.
void bake_length(fz_context* ctx, pdf_document* doc, int num, pdf_obj* ref) {
  fz_try(ctx) {
    if (pdf_obj_num_is_stream(ctx, doc, num)) {
      pdf_obj* length = pdf_dict_get(ctx, ref, PDF_NAME(Length));
      if (pdf_is_indirect(ctx, length)) pdf_dict_put(ctx, ref, PDF_NAME(Length), pdf_resolve_indirect(ctx, length));
    }
  }
  fz_catch(ctx) {}
}

// MuPDF's compact printing of objects (pdf_print_obj with tight set), token by token: two
// tokens are separated by a space only where neither side is a delimiter. One form differs:
// an empty name ("/") is always followed by a space, since "/" glued to the next token reads
// back as one name ("/6 0 R" for the key "/" and the value 6 0 R). The nesting is walked with
// a work list, as in the marking.
class TightPrinter {
 public:
  TightPrinter(fz_context* ctx, fz_output* out) : ctx_(ctx), out_(out) {}

  void print(pdf_obj* obj) {
    struct Frame {
      pdf_obj* obj;
      int next;  // dictionary: 2 * entry + (0 key, 1 value); array: item
      bool dict;
    };
    std::vector<Frame> stack;
    auto open = [&](pdf_obj* o) {
      if (pdf_is_indirect(ctx_, o) || !(pdf_is_dict(ctx_, o) || pdf_is_array(ctx_, o))) {
        leaf(o);
        return;
      }
      const bool dict = pdf_is_dict(ctx_, o);
      put(dict ? "<<" : "[", dict ? 2 : 1);
      stack.push_back({o, 0, dict});
    };
    open(obj);
    while (!stack.empty()) {
      Frame& f = stack.back();
      const int n = f.dict ? 2 * pdf_dict_len(ctx_, f.obj) : pdf_array_len(ctx_, f.obj);
      if (f.next >= n) {
        const bool dict = f.dict;
        stack.pop_back();
        put(dict ? ">>" : "]", dict ? 2 : 1);
        continue;
      }
      const int i = f.next++;
      pdf_obj* child = !f.dict ? pdf_array_get(ctx_, f.obj, i)
                       : i % 2 ? pdf_dict_get_val(ctx_, f.obj, i / 2)
                               : pdf_dict_get_key(ctx_, f.obj, i / 2);
      open(child);  // may grow the stack: f is not used after this
      sep_ = true;
    }
  }

 private:
  static bool delim(int c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
  }

  void put(const char* s, size_t n) {
    if (n == 0) return;
    const bool closing = s[0] == ']' || s[0] == '>';
    if ((empty_name_ && !closing) || (sep_ && !delim(last_) && !delim(s[0]))) fz_write_byte(ctx_, out_, ' ');
    fz_write_data(ctx_, out_, s, n);
    last_ = static_cast<unsigned char>(s[n - 1]);
    sep_ = false;
    empty_name_ = false;
  }

  // The leaves most objects are made of, as MuPDF prints them, without its formatter: a
  // reference, a number that fits an int, a name of letters, digits, '.', '-' and '_'.
  bool plain_leaf(pdf_obj* o) {
    char buf[64];
    int n = 0;
    if (pdf_is_indirect(ctx_, o)) {
      n = std::snprintf(buf, sizeof buf, "%d %d R", pdf_to_num(ctx_, o), pdf_to_gen(ctx_, o));
    } else if (pdf_is_int(ctx_, o)) {
      const int64_t v = pdf_to_int64(ctx_, o);
      if (v < INT_MIN || v > INT_MAX) return false;
      n = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
    } else if (pdf_is_name(ctx_, o)) {
      const char* name = pdf_to_name(ctx_, o);
      const size_t len = std::strlen(name);
      if (len == 0 || len >= sizeof buf - 1) return false;
      for (size_t i = 0; i < len; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
          return false;
      }
      buf[0] = '/';
      std::memcpy(buf + 1, name, len);
      n = static_cast<int>(len + 1);
    } else {
      return false;
    }
    put(buf, static_cast<size_t>(n));
    empty_name_ = false;
    return true;
  }

  void leaf(pdf_obj* o) {
    if (plain_leaf(o)) return;
    char buf[256];
    size_t n = 0;
    char* text = pdf_sprint_obj(ctx_, buf, sizeof buf, &n, o, 1, 0);
    fz_try(ctx_) put(text, n);
    fz_always(ctx_) {
      if (text != buf) fz_free(ctx_, text);
    }
    fz_catch(ctx_) fz_rethrow(ctx_);
    // Asked of the object itself: pdf_is_name would read the object a reference points to.
    empty_name_ = !pdf_is_indirect(ctx_, o) && pdf_is_name(ctx_, o) && n == 1;
  }

  fz_context* ctx_;
  fz_output* out_;
  int last_ = 0;
  bool sep_ = false;
  bool empty_name_ = false;
};

void print_obj(fz_context* ctx, fz_output* out, pdf_obj* obj) { TightPrinter(ctx, out).print(obj); }

// Length of a stream's raw (still encoded) bytes, read through once in pieces.
int64_t raw_length(fz_context* ctx, pdf_document* doc, int num) {
  fz_stream* stm = pdf_open_raw_stream_number(ctx, doc, num);
  int64_t total = 0;
  fz_try(ctx) {
    for (size_t n; (n = fz_skip(ctx, stm, kPiece)) > 0;) total += static_cast<int64_t>(n);
  }
  fz_always(ctx) fz_drop_stream(ctx, stm);
  fz_catch(ctx) fz_rethrow(ctx);
  return total;
}

// Copies a stream's raw bytes to out in pieces; throws when they are not `expected` bytes (the
// file changed between the two readings).
void copy_raw(fz_context* ctx, pdf_document* doc, int num, fz_output* out, int64_t expected) {
  fz_stream* stm = pdf_open_raw_stream_number(ctx, doc, num);
  int64_t total = 0;
  fz_try(ctx) {
    for (size_t n; (n = fz_available(ctx, stm, kPiece)) > 0;) {
      fz_write_data(ctx, out, stm->rp, n);
      stm->rp += n;
      total += static_cast<int64_t>(n);
    }
  }
  fz_always(ctx) fz_drop_stream(ctx, stm);
  fz_catch(ctx) fz_rethrow(ctx);
  if (total != expected) fz_throw(ctx, FZ_ERROR_GENERIC, "stream %d changed while it was copied", num);
}

// Whether MuPDF's writer would treat a used object other than by printing it (or copying its
// stream): object and cross-reference streams are dropped by it, a stream without a place
// in the file is written empty, an object that cannot be read becomes null.
bool needs_general_save(fz_context* ctx, pdf_document* doc, int num) {
  bool general = false;
  pdf_obj* obj = nullptr;
  fz_var(obj);
  fz_var(general);
  fz_try(ctx) {
    obj = pdf_load_object(ctx, doc, num);
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(ObjStm)) || pdf_name_eq(ctx, type, PDF_NAME(XRef))) general = true;
    if (pdf_obj_num_is_stream(ctx, doc, num)) {
      const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
      if (entry->stm_ofs < 0 || entry->stm_buf) general = true;
    }
  }
  fz_always(ctx) pdf_drop_obj(ctx, obj);
  fz_catch(ctx) general = true;
  return general;
}

// Whether a dictionary holds a signature value of its own: a seal's SigValue, or a value that
// is a signature dictionary (one with Contents, or typed Sig or DocTimeStamp). Asked of every
// dictionary the sweep reaches, so it takes in whatever the form's field tree, the widgets of
// the pages and the verification's list of signatures would lead to.
bool holds_signature_value(fz_context* ctx, pdf_obj* dict) {
  if (pdf_dict_gets(ctx, dict, "SigValue")) return true;
  pdf_obj* v = pdf_dict_get(ctx, dict, PDF_NAME(V));
  if (!pdf_is_dict(ctx, v)) return false;
  if (pdf_dict_get(ctx, v, PDF_NAME(Contents))) return true;
  pdf_obj* type = pdf_dict_get(ctx, v, PDF_NAME(Type));
  return pdf_name_eq(ctx, type, PDF_NAME(Sig)) || std::strcmp(pdf_to_name(ctx, type), "DocTimeStamp") == 0;
}

// Whether a field of the form's tree (AcroForm/Fields and their Kids) holds a signature
// value. A signed file nearly always says so there, and then the answer comes from a few
// objects instead of a sweep of the whole document; a signature found only elsewhere (a
// widget on a page alone) is still found by the sweep. Errors answer false: the sweep judges.
bool form_holds_signature(fz_context* ctx, pdf_document* doc, int len) {
  bool hit = false;
  std::vector<char> seen(static_cast<size_t>(len), 0);
  std::vector<pdf_obj*> todo;
  fz_var(hit);
  fz_try(ctx) {
    pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
    todo.push_back(fields);
    while (!todo.empty() && !hit) {
      pdf_obj* o = todo.back();
      todo.pop_back();
      if (pdf_is_indirect(ctx, o)) {
        const int n = pdf_to_num(ctx, o);
        if (n <= 0 || n >= len || seen[static_cast<size_t>(n)]) continue;
        seen[static_cast<size_t>(n)] = 1;
        o = pdf_resolve_indirect(ctx, o);
      }
      if (pdf_is_array(ctx, o)) {
        for (int i = pdf_array_len(ctx, o) - 1; i >= 0; --i) todo.push_back(pdf_array_get(ctx, o, i));
      } else if (pdf_is_dict(ctx, o)) {
        hit = holds_signature_value(ctx, o);
        todo.push_back(pdf_dict_get(ctx, o, PDF_NAME(Kids)));
      }
    }
  }
  fz_catch(ctx) { hit = false; }
  return hit;
}

// The sweep of MuPDF's writer in one pass: what the trailer reaches is used, a reference to
// nothing becomes null, a stream's indirect length is taken in. Each object is printed as soon
// as everything below it has been reached (its references to nothing are nulls by then) and
// then leaves MuPDF's cache, so the pass holds the printed text and the objects on the way
// down to the one it reads, never the parsed document: a parsed object takes several times
// the bytes of its text, and fresh memory was most of what reading a large document cost.
// Depth first with a work list, not by recursion: a file may nest far deeper than a thread's
// stack allows.
class Sweep {
 public:
  Sweep(fz_context* ctx, pdf_document* doc, int len)
      : used(static_cast<size_t>(len), 0),
        ctx_(ctx),
        doc_(doc),
        len_(len),
        at_(static_cast<size_t>(len), 0),
        size_(static_cast<size_t>(len), 0),
        stream_(static_cast<size_t>(len), -1) {}
  ~Sweep() {
    fz_drop_output(ctx_, out_);
    fz_drop_buffer(ctx_, text_);
  }
  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;

  // Sweeps from the trailer. Throws MuPDF errors.
  void run(pdf_obj* trailer) {
    text_ = fz_new_buffer(ctx_, 1 << 16);
    out_ = fz_new_output_with_buffer(ctx_, text_);
    stack_.push_back({trailer, 0, 0, true, false, false});
    // A signature value ends the sweep: the document is not written then.
    while (!stack_.empty() && !signature) {
      Frame& f = stack_.back();
      const int n = f.dict ? pdf_dict_len(ctx_, f.obj) : pdf_array_len(ctx_, f.obj);
      if (f.next >= n) {
        const Frame done = f;
        stack_.pop_back();
        if (done.top) finish(done.owner);
        continue;
      }
      // f may move when the stack grows: what is needed of it is taken now.
      const int i = f.next++;
      pdf_obj* holder = f.obj;
      const bool dict = f.dict;
      const int owner = f.owner;
      const bool kids = dict ? pdf_name_eq(ctx_, pdf_dict_get_key(ctx_, holder, i), PDF_NAME(Kids)) : f.kids;
      pdf_obj* child = dict ? pdf_dict_get_val(ctx_, holder, i) : pdf_array_get(ctx_, holder, i);
      pdf_obj* target = nullptr;
      int num = 0;
      if (!follow(child, &target, &num)) {
        // The page is gone from what would be written when a page tree's Kids lose it.
        lost_page = lost_page || kids;
        if (dict) pdf_dict_put_val_null(ctx_, holder, i);
        else pdf_array_put(ctx_, holder, i, PDF_NULL);
        continue;
      }
      if (!target) continue;
      const bool is_dict = pdf_is_dict(ctx_, target);
      if (is_dict || pdf_is_array(ctx_, target)) {
        if (is_dict && !signature) signature = holds_signature_value(ctx_, target);
        stack_.push_back({target, 0, num > 0 ? num : owner, is_dict, kids, num > 0});
      } else if (num > 0) {
        finish(num);
      }
    }
  }

  // The printed body of a used object (a stream's dictionary with its real length).
  const unsigned char* text(int num) const { return text_->data + at_[static_cast<size_t>(num)]; }
  size_t text_size(int num) const { return size_[static_cast<size_t>(num)]; }
  // The raw length of a used stream object; -1 for any other object.
  int64_t stream_length(int num) const { return stream_[static_cast<size_t>(num)]; }

  // Lets MuPDF's cache drop object num again (the document is the rewrite's own: nothing but
  // the sweep read its objects).
  void release(int num) { vemo::release_cached_object(ctx_, doc_, num); }

  std::vector<char> used;
  bool lost_page = false;  // a page tree's Kids lost an entry
  bool general = false;    // a used object only MuPDF's writer handles
  bool signature = false;  // a dictionary holds a signature value

 private:
  struct Frame {
    pdf_obj* obj;
    int next;    // dictionary entry or array item
    int owner;   // the object the container belongs to (0: the trailer)
    bool dict;
    bool kids;   // the /Kids array of a page tree node, or an array inside it
    bool top;    // the object itself, not a container inside it
  };

  // Follows a reference (and a reference to a reference) and marks what it passes as used.
  // The object reached is *target, numbered *num (0 when child is direct), or null when it
  // was marked before; false for a reference to nothing (out of range, free, null,
  // unreadable), whose holder takes null. An object whose body is a reference is done once
  // passed.
  bool follow(pdf_obj* obj, pdf_obj** target, int* num) {
    *target = nullptr;
    *num = 0;
    passed_.clear();
    bool found = true, fresh = true;
    while (pdf_is_indirect(ctx_, obj)) {
      const int n = pdf_to_num(ctx_, obj);
      if (n <= 0 || n >= len_) {
        found = false;
        break;
      }
      if (used[static_cast<size_t>(n)]) {
        fresh = false;
        break;
      }
      used[static_cast<size_t>(n)] = 1;
      bake_length(ctx_, doc_, n, obj);
      obj = pdf_resolve_indirect(ctx_, obj);
      if (!obj || pdf_is_null(ctx_, obj)) {
        used[static_cast<size_t>(n)] = 0;
        found = false;
        break;
      }
      if (needs_general_save(ctx_, doc_, n)) general = true;
      passed_.push_back(n);
    }
    const bool reached = found && fresh;
    if (reached) {
      *target = obj;
      if (!passed_.empty()) {
        *num = passed_.back();
        passed_.pop_back();  // the caller finishes it
      }
    }
    for (int n : passed_) finish(n);
    return found;
  }

  // Prints used object num, once everything below it was reached, and lets it go.
  void finish(int num) {
    // A document that goes to MuPDF's writer is only swept, not printed.
    if (general) {
      release(num);
      return;
    }
    pdf_obj* obj = pdf_load_object(ctx_, doc_, num);
    pdf_obj* copy = nullptr;
    fz_var(copy);
    const size_t start = text_->len;
    fz_try(ctx_) {
      if (!pdf_obj_num_is_stream(ctx_, doc_, num)) {
        print_obj(ctx_, out_, obj);
      } else {
        const int64_t len = raw_length(ctx_, doc_, num);
        copy = pdf_copy_dict(ctx_, obj);
        pdf_dict_put_int(ctx_, copy, PDF_NAME(Length), len);
        print_obj(ctx_, out_, copy);
        stream_[static_cast<size_t>(num)] = len;
      }
    }
    fz_always(ctx_) {
      pdf_drop_obj(ctx_, copy);
      pdf_drop_obj(ctx_, obj);
    }
    fz_catch(ctx_) fz_rethrow(ctx_);
    at_[static_cast<size_t>(num)] = start;
    size_[static_cast<size_t>(num)] = text_->len - start;
    release(num);
  }

  fz_context* ctx_;
  pdf_document* doc_;
  int len_;
  fz_buffer* text_ = nullptr;  // the printed bodies, one after the other
  fz_output* out_ = nullptr;   // appends to text_
  std::vector<size_t> at_, size_;
  std::vector<int64_t> stream_;
  std::vector<Frame> stack_;
  std::vector<int> passed_;
};

// ---------------------------------------------------------------- files in large blocks
constexpr size_t kBlock = size_t{1} << 20;
constexpr size_t kAfterJump = size_t{1} << 16;

struct BlockReader {
  int fd;
  int64_t start;  // file offset of buf[0]
  size_t len;     // valid bytes in buf
  size_t next;    // size of the next read
  unsigned char buf[kBlock];
};

int blocks_next(fz_context* ctx, fz_stream* stm, size_t) {
  auto* r = static_cast<BlockReader*>(stm->state);
  ssize_t n;
  do n = ::pread(r->fd, r->buf, r->next, stm->pos);
  while (n < 0 && errno == EINTR);
  if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the document: %s", strerror(errno));
  if (n == 0) return EOF;
  r->start = stm->pos;
  r->len = static_cast<size_t>(n);
  r->next = kBlock;  // reading on: large reads
  stm->rp = r->buf;
  stm->wp = r->buf + n;
  stm->pos += n;
  return *stm->rp++;
}

void blocks_seek(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
  auto* r = static_cast<BlockReader*>(stm->state);
  int64_t target = offset;
  if (whence == SEEK_CUR) target = stm->pos - (stm->wp - stm->rp) + offset;
  if (whence == SEEK_END) {
    struct stat st;
    if (::fstat(r->fd, &st) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek in the document");
    target = static_cast<int64_t>(st.st_size) + offset;
  }
  target = std::max<int64_t>(target, 0);
  if (r->len && target >= r->start && target < r->start + static_cast<int64_t>(r->len)) {
    // Inside what was read: no new read.
    stm->rp = r->buf + (target - r->start);
    stm->wp = r->buf + r->len;
    stm->pos = r->start + static_cast<int64_t>(r->len);
    return;
  }
  r->len = 0;
  r->next = kAfterJump;
  stm->rp = stm->wp = r->buf;
  stm->pos = target;
}

void blocks_drop(fz_context* ctx, void* state) {
  auto* r = static_cast<BlockReader*>(state);
  ::close(r->fd);
  fz_free(ctx, r);
}

struct BlockWriter {
  int fd;
  int64_t written;
};

void out_write(fz_context* ctx, void* state, const void* data, size_t n) {
  auto* w = static_cast<BlockWriter*>(state);
  if (!vemo_io::write_all(w->fd, data, n)) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write: %s", strerror(errno));
  w->written += static_cast<int64_t>(n);
}

int64_t out_tell(fz_context*, void* state) { return static_cast<BlockWriter*>(state)->written; }

void out_close(fz_context* ctx, void* state) {
  auto* w = static_cast<BlockWriter*>(state);
  const int fd = w->fd;
  w->fd = -1;
  if (fd >= 0 && ::close(fd) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot close the output: %s", strerror(errno));
}

void out_drop(fz_context* ctx, void* state) {
  auto* w = static_cast<BlockWriter*>(state);
  if (w->fd >= 0) ::close(w->fd);
  fz_free(ctx, w);
}

}  // namespace

fz_stream* vemo_open_file_blocks(fz_context* ctx, const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open %s: %s", path, strerror(errno));
  BlockReader* r = nullptr;
  fz_var(r);
  fz_try(ctx) {
    r = static_cast<BlockReader*>(fz_malloc(ctx, sizeof(BlockReader)));
    r->fd = fd;
    r->start = 0;
    r->len = 0;
    r->next = kAfterJump;
  }
  fz_catch(ctx) {
    ::close(fd);
    fz_rethrow(ctx);
  }
  fz_stream* stm = fz_new_stream(ctx, r, blocks_next, blocks_drop);
  stm->seek = blocks_seek;
  return stm;
}

fz_output* vemo_new_file_output(fz_context* ctx, const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot create %s: %s", path, strerror(errno));
  BlockWriter* w = nullptr;
  fz_var(w);
  fz_try(ctx) {
    w = static_cast<BlockWriter*>(fz_malloc(ctx, sizeof(BlockWriter)));
    w->fd = fd;
    w->written = 0;
  }
  fz_catch(ctx) {
    ::close(fd);
    fz_rethrow(ctx);
  }
  fz_output* out = fz_new_output(ctx, static_cast<int>(kBlock), w, out_write, out_close, out_drop);
  out->tell = out_tell;
  return out;
}

bool vemo_form_holds_signature(fz_context* ctx, pdf_document* doc) {
  if (!doc) return false;
  int len = 0;
  fz_var(len);
  fz_try(ctx) { len = pdf_xref_len(ctx, doc); }
  fz_catch(ctx) { len = 0; }
  return len > 0 && form_holds_signature(ctx, doc, len);
}

vemo_rewrite_road vemo_rewrite_streamed(fz_context* ctx, pdf_document* doc, fz_output* out) {
  bool general = false;
  int len = 0;
  int repaired_before = 0;
  fz_guard(ctx, [&] {
    general = doc->crypt != nullptr || pdf_has_unsaved_changes(ctx, doc);
    repaired_before = pdf_was_repaired(ctx, doc);
    len = pdf_xref_len(ctx, doc);
  });
  if (general || len <= 0) return vemo_rewrite_road::general_save;
  // A rewrite would break every signature in the file.
  if (form_holds_signature(ctx, doc, len)) return vemo_rewrite_road::holds_signature;

  Sweep sweep(ctx, doc, len);
  std::vector<int64_t> ofs(static_cast<size_t>(len), 0);
  std::vector<int> gen(static_cast<size_t>(len), 0);
  int* g = gen.data();
  fz_guard(ctx, [&] {
    // Objects inside object streams are loaded first, as the writer does, so that they are
    // written as objects of their own.
    pdf_ensure_solid_xref(ctx, doc, len);
    for (int num = 0; num < len; ++num) {
      if (pdf_get_xref_entry_no_null(ctx, doc, num)->type == 'o') pdf_drop_obj(ctx, pdf_load_object(ctx, doc, num));
    }
    // An object from an object stream is written with generation 0 (its entry's number is
    // its place in the object stream).
    for (int num = 0; num < len; ++num) {
      const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
      g[num] = entry->type == 'o' ? 0 : entry->gen;
    }
    sweep.run(pdf_trailer(ctx, doc));
    // A repair on the way renumbers what was read before it.
    if (pdf_was_repaired(ctx, doc) != repaired_before || pdf_xref_len(ctx, doc) != len) general = true;
  });
  // A rewrite would break every signature in the file.
  if (sweep.signature) return vemo_rewrite_road::holds_signature;
  // A page that cannot be read would be written as null in its page tree: the file written
  // would not be the document, whichever writer wrote it.
  if (sweep.lost_page) return vemo_rewrite_road::damaged;
  if (general || sweep.general) return vemo_rewrite_road::general_save;

  const char* u = sweep.used.data();
  int64_t* o = ofs.data();
  fz_guard(ctx, [&] {
    const int version = doc->version;
    fz_write_printf(ctx, out, "%%PDF-%d.%d\n", version / 10, version % 10);
    fz_write_string(ctx, out, "%\xC2\xB5\xC2\xB6\n\n");
    for (int num = 1; num < len; ++num) {
      if (!u[num]) continue;
      o[num] = fz_tell_output(ctx, out);
      fz_write_printf(ctx, out, "%d %d obj\n", num, g[num]);
      fz_write_data(ctx, out, sweep.text(num), sweep.text_size(num));
      const int64_t length = sweep.stream_length(num);
      if (length < 0) {
        fz_write_string(ctx, out, "\nendobj\n\n");
        continue;
      }
      fz_write_string(ctx, out, "\nstream\n");
      copy_raw(ctx, doc, num, out, length);
      sweep.release(num);
      fz_write_string(ctx, out, "\nendstream\nendobj\n\n");
    }
    // Free entries form a chain from entry 0, each one's generation one higher (at most
    // 65535: such an entry is never used again). Entry 0 heads the chain at 65535.
    int last_free = 0;
    g[0] = 65535;
    for (int num = 0; num < len; ++num) {
      if (u[num]) continue;
      if (num > 0 && g[num] < 65535) ++g[num];
      o[last_free] = num;
      last_free = num;
    }
    const int64_t xref_at = fz_tell_output(ctx, out);
    fz_write_printf(ctx, out, "xref\n0 %d\n", len);
    char line[64];
    for (int num = 0; num < len; ++num) {
      std::snprintf(line, sizeof line, "%010" PRId64 " %05d %c \n", o[num], g[num], u[num] ? 'n' : 'f');
      fz_write_string(ctx, out, line);
    }
    fz_write_string(ctx, out, "\n");
    pdf_obj* old = pdf_trailer(ctx, doc);
    // A written file is a new version of the document: the second half of its identifier
    // changes, the first stays.
    pdf_obj* id = pdf_dict_get(ctx, old, PDF_NAME(ID));
    if (pdf_array_len(ctx, id) >= 2) {
      unsigned char fresh[16];
      fz_memrnd(ctx, fresh, sizeof fresh);
      pdf_array_put_drop(ctx, id, 1, pdf_new_string(ctx, reinterpret_cast<const char*>(fresh), sizeof fresh));
    }
    pdf_obj* trailer = pdf_new_dict(ctx, doc, 5);
    fz_try(ctx) {
      pdf_dict_put_int(ctx, trailer, PDF_NAME(Size), len);
      for (pdf_obj* key : {PDF_NAME(Info), PDF_NAME(Root), PDF_NAME(ID)}) {
        if (pdf_obj* val = pdf_dict_get(ctx, old, key)) pdf_dict_put(ctx, trailer, key, val);
      }
      fz_write_string(ctx, out, "trailer\n");
      print_obj(ctx, out, trailer);
      fz_write_string(ctx, out, "\n");
    }
    fz_always(ctx) pdf_drop_obj(ctx, trailer);
    fz_catch(ctx) fz_rethrow(ctx);
    std::snprintf(line, sizeof line, "startxref\n%" PRId64 "\n%%%%EOF\n", xref_at);
    fz_write_string(ctx, out, line);
  });
  return vemo_rewrite_road::streamed;
}

std::string vemo_print_tight(fz_context* ctx, pdf_obj* obj) {
  fz_buffer* buf = fz_new_buffer(ctx, 256);
  fz_output* out = nullptr;
  std::string text;
  fz_var(out);
  fz_try(ctx) {
    out = fz_new_output_with_buffer(ctx, buf);
    print_obj(ctx, out, obj);
    fz_close_output(ctx, out);
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(ctx, buf, &data);
    text.assign(reinterpret_cast<const char*>(data), n);
  }
  fz_always(ctx) {
    fz_drop_output(ctx, out);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return text;
}

bool vemo_holds_empty_name(fz_context* ctx, pdf_obj* obj) {
  std::vector<pdf_obj*> todo{obj};
  while (!todo.empty()) {
    pdf_obj* o = todo.back();
    todo.pop_back();
    if (pdf_is_indirect(ctx, o)) continue;
    if (pdf_is_name(ctx, o) && !*pdf_to_name(ctx, o)) return true;
    if (pdf_is_dict(ctx, o)) {
      for (int i = 0, n = pdf_dict_len(ctx, o); i < n; ++i) {
        todo.push_back(pdf_dict_get_key(ctx, o, i));
        todo.push_back(pdf_dict_get_val(ctx, o, i));
      }
    } else if (pdf_is_array(ctx, o)) {
      for (int i = 0, n = pdf_array_len(ctx, o); i < n; ++i) todo.push_back(pdf_array_get(ctx, o, i));
    }
  }
  return false;
}

pdf_write_options vemo_full_rewrite_options() {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_incremental = 0;
  opts.do_ascii = 0;
  opts.do_compress = 0;
  opts.do_decompress = 0;
  opts.do_garbage = 1;
  opts.do_linear = 0;
  opts.do_clean = 0;
  return opts;
}
