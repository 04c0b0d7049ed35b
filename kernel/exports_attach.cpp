// Attachment exports: the embedded files of the open document and saving one to disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_io.h"
#include "orbisk/orbisk.h"
#include "page_index.h"
#include "pdfapp.h"
#include "sign_write.h"
#include "vemo_widgets.h"
#include "view_exports.h"
#include "view_trace.h"
#include "view_util.h"
#include "win32/win32.h"

namespace {

pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }

// A file name as the panel shows it: UTF-8, without any folder part.
std::string plain_name(const std::string& name) {
  // Cuts after the last slash or backslash: "a/b\c.pdf" gives "c.pdf". A name that ends in a
  // separator gives an empty string, as "." and ".." do.
  const size_t cut = name.find_last_of("/\\");
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  if (base == "." || base == "..") base.clear();
  return base;
}

// The stream is borrowed from the document. No reference is kept here, so the pointer is good only
// as long as the document holds the object.
struct Found {
  std::string name;
  pdf_obj* stream;
};

// F is preferred to UF. An entry without either name, or without an embedded stream under EF/F, is
// skipped; a name that is no string still lists the file, with an empty text. MuPDF errors leave
// through ctx, so calls belong inside a guard.
void add_attachment(fz_context* ctx, pdf_obj* fs, std::vector<Found>& out) {
  pdf_obj* name = pdf_dict_get(ctx, fs, PDF_NAME(F));
  if (!name || pdf_is_null(ctx, name)) name = pdf_dict_get(ctx, fs, PDF_NAME(UF));
  if (!name || pdf_is_null(ctx, name)) return;
  pdf_obj* ef = pdf_dict_get(ctx, fs, PDF_NAME(EF));
  pdf_obj* stream = ef ? pdf_dict_get(ctx, ef, PDF_NAME(F)) : nullptr;
  if (!ef || !stream) return;
  std::string text = pdf_is_string(ctx, name) ? pdf_to_text_string(ctx, name) : "";
  out.push_back({plain_name(text), stream});
}

}  // namespace

// Lists the name tree's files first, then those of the pages' file attachment annotations. A null
// answer leaves count untouched, so look at the pointer before the number. The array goes back
// through WIN_ReleaseFileAttachmentData.
ORBISK_API vemo_attachment* WIN_GetFileAttachments(void* p, int* count) {
  try {
    VLOG_TRACE("[WIN_GetFileAttachments]: %s", "begin");
    pdfapp_t* app = as_app(p);
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc) return nullptr;
    fz_context* ctx = app->ctx;
    std::vector<Found> found;
    bool have_tree = false;
    const vemo::PageIndex pages(ctx, doc);
    const bool ok = vview::guard(ctx, [&] {
      pdf_obj* names = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Names/EmbeddedFiles/Names");
      if (!pdf_is_array(ctx, names)) return;
      have_tree = true;
      const int len = pdf_array_len(ctx, names);
      // The array alternates key and file specification, so the values sit at the odd indexes 1,
      // 3, 5.
      for (int i = 1; i < len; i += 2) {
        pdf_obj* fs = pdf_array_get(ctx, names, i);
        if (pdf_is_dict(ctx, fs) && pdf_name_eq(ctx, pdf_dict_get(ctx, fs, PDF_NAME(Type)), PDF_NAME(Filespec)))
          add_attachment(ctx, fs, found);
      }
      for (int i = 0; i < pages.count(); ++i) {
        pdf_obj* annots = pdf_dict_get(ctx, pages.page(i), PDF_NAME(Annots));
        const int n = pdf_array_len(ctx, annots);
        for (int k = 0; k < n; ++k) {
          pdf_obj* a = pdf_array_get(ctx, annots, k);
          if (vemo_annot_obj_type(ctx, a) != VEMO_ANNOT_FILEATTACHMENT) continue;
          pdf_obj* fs = pdf_dict_get(ctx, a, PDF_NAME(FS));
          if (fs) add_attachment(ctx, fs, found);
        }
      }
    });
    if (!ok || !have_tree) return nullptr;
    // One more element than the count, all zero, ends the array for the release.
    auto* items = new vemo_attachment[found.size() + 1]();
    for (size_t i = 0; i < found.size(); ++i) {
      // The copy includes the closing zero, which name_len leaves out.
      items[i].name = new char[found[i].name.size() + 1];
      std::memcpy(items[i].name, found[i].name.c_str(), found[i].name.size() + 1);
      items[i].name_len = static_cast<int>(found[i].name.size());
      items[i].stream = found[i].stream;
    }
    if (count) *count = static_cast<int>(found.size());
    VLOG_TRACE("[WIN_GetFileAttachments]: %s", "end");
    return items;
  } catch (...) {
    return nullptr;
  }
}

ORBISK_API void WIN_ReleaseFileAttachmentData(vemo_attachment* items) {
  if (!items) return;
  // Stops at the first null name. An attachment with an empty name still owns a one-byte string
  // and so does not end the walk early.
  for (vemo_attachment* it = items; it->name; ++it) delete[] it->name;
  delete[] items;
}

ORBISK_API void WIN_SaveEmbeddedFile(void* p, pdf_obj* stream, const char* path) {
  try {
    pdfapp_t* app = as_app(p);
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc || !stream || !path || !*path) return;
    fz_context* ctx = app->ctx;
    fz_buffer* buf = nullptr;
    vview::guard(ctx, [&] {
      // Number 0 stands for a direct object, which has no number to load by.
      const int num = pdf_is_indirect(ctx, stream) ? pdf_to_num(ctx, stream) : 0;
      buf = num > 0 ? pdf_load_stream_number(ctx, doc, num) : pdf_load_stream(ctx, stream);
    });
    if (!buf) return;
    unsigned char* data = nullptr;
    const size_t len = fz_buffer_storage(ctx, buf, &data);
    // Written beside the target, synced and renamed over it: whole or not at all, with the
    // mode of a user's file (the replaced file's, else 0666 less the umask).
    const std::string target = vw::AnsiToUtf8(path);
    if (!vemo_replace_output(target, {}, [&](int fd) { return vemo_io::write_all(fd, data, len); }))
      VLOG_ERROR("cannot write the attachment to %s", target.c_str());
    // Dropped only after the write, since data points into this buffer.
    fz_drop_buffer(ctx, buf);
  } catch (...) {
  }
}
