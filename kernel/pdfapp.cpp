// App record lifecycle: defaults, opening from a file or from memory, reload, close, save,
// the placeholder document, zoom steps and the pan clamp.
#include "pdfapp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_io.h"
#include "kernel_codes.h"
#include "open_xref.h"
#include "page_index.h"
#include "seal_rewrite.h"
#include "sign_write.h"
#include "Util/vemo_log.h"
#include "verify_core.h"
#include "view_trace.h"

namespace {

const int kZoomList[] = {18, 24, 36, 54, 72, 96, 120, 144, 180, 216, 288};
const int kZoomCount = sizeof(kZoomList) / sizeof(kZoomList[0]);
const int kMinRes = 18;
const int kMaxRes = 1152;

char* dup_string(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s);
  char* d = new char[n + 1];
  std::memcpy(d, s, n + 1);
  return d;
}

void free_string(char*& s) {
  delete[] s;
  s = nullptr;
}

const char* last_component(const char* path) {
  const char* p = std::strrchr(path, '\\');
  p = p ? p + 1 : path;
  const char* q = std::strrchr(p, '/');
  return q ? q + 1 : p;
}

// The viewer core's open, page-load and page-show steps go to the simple log.
void simple_log(const char* msg) { vemo_log_simple(__FILE__, __LINE__, 0, 0, "%s", msg); }

// Warnings of the library go to the trace log instead of standard error.
void warning_to_log(void*, const char* message) { vtrace::log(nullptr, 0, vtrace::kWarn, "mupdf: %s", message); }
void error_to_log(void*, const char* message) { vtrace::log(nullptr, 0, vtrace::kTrace, "mupdf error: %s", message); }

void pdfapp_event_cb(fz_context*, pdf_document*, pdf_doc_event* event, void* data) {
  auto* app = static_cast<pdfapp_t*>(data);
  // Document scripts never run in this kernel, so no event reaches here in practice;
  // what the library might still report is answered like the viewer always did: ignored.
  if (event && event->type == PDF_DOCUMENT_EVENT_LAUNCH_URL)
    pdfapp_warn(app, "The document attempted to open url. (Not supported by app)");
}

// What drawing the first page at open would answer about its size, without drawing it:
// VEMO_ERR_PAGE_SIZE when the page image would be too large, else 0 (a page that cannot be
// loaded is drawn blank, so it answers 0 as well).
int first_page_size_check(pdfapp_t* app) {
  fz_context* ctx = app->ctx;
  fz_rect bounds = fz_make_rect(0, 0, 100, 100);
  fz_page* page = nullptr;
  fz_var(page);
  fz_try(ctx) {
    page = fz_load_page(ctx, app->doc, app->pageno - 1);
    bounds = fz_bound_page(ctx, page);
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { return 0; }
  const fz_irect box = fz_round_rect(fz_transform_rect(bounds, pdfapp_view_ctm(app)));
  if (static_cast<long>(box.x1) - box.x0 > PDFAPP_MAX_IMAGE_SIDE ||
      static_cast<long>(box.y1) - box.y0 > PDFAPP_MAX_IMAGE_SIDE)
    return VEMO_ERR_PAGE_SIZE;
  return 0;
}

// The number of pages of the open document: for a PDF to be shown the pages its page tree
// holds (a root that claims more than exist does not make more); otherwise, and for an open
// that only reads the document's objects, the count the document states.
int count_pages(pdfapp_t* app, bool shown) {
  if (shown && pdfapp_pdf(app)) return pdfapp_pages(app).count();
  return fz_count_pages(app->ctx, app->doc);
}

// Steps shared by the file and the memory open after the document was made; `draw` false
// leaves the first page unloaded and undrawn.
int finish_open(pdfapp_t* app, const char* path, int reload, bool draw = true) {
  fz_context* ctx = app->ctx;
  int code = 0;
  fz_var(code);
  fz_try(ctx) {
    pdf_document* pdf = pdf_specifics(ctx, app->doc);
    if (pdf) pdf_set_doc_event_callback(ctx, pdf, pdfapp_event_cb, nullptr, app);
    if (fz_needs_password(ctx, app->doc)) {
      simple_log("[pdfapp_open_progressive] need password");
      code = VEMO_ERR_PASSWORD;
      break;
    }
    free_string(app->docpath);
    free_string(app->doctitle);
    app->docpath = dup_string(path);
    app->doctitle = dup_string(last_component(path));
    fz_layout_document(ctx, app->doc, app->layout_w, app->layout_h, app->layout_em);
    app->pagecount = count_pages(app, draw);
    if (app->pagecount < 1) {
      simple_log("[pdfapp_open_progressive] No pages in document");
      code = VEMO_ERR_OPEN;
      break;
    }
  }
  fz_catch(ctx) {
    simple_log("[pdfapp_open_progressive] cannot open document");
    code = VEMO_ERR_OPEN;
  }
  if (code != 0) return code;

  app->pageno = std::min(std::max(app->pageno, 1), app->pagecount);
  app->resolution = std::min(std::max(app->resolution, kMinRes), kMaxRes);
  if (!reload) {
    app->shrinkwrap = 1;
    app->rotate = 0;
    app->panx = 0;
    app->pany = 0;
    app->resolution = 96;
  }
  if (!draw) return first_page_size_check(app);
  return pdfapp_showpage(app, 1, PDFAPP_DRAW_LATER, 1, 0, 0);
}

}  // namespace

void pdfapp_init(fz_context* ctx, pdfapp_t* app) {
  *app = pdfapp_t{};
  app->ctx = ctx;
  app->scrw = 640;
  app->scrh = 480;
  app->resolution = 72;
  app->layout_w = 450;
  app->layout_h = 600;
  app->layout_em = 12;
  app->transition.type = FZ_TRANSITION_FADE;
  app->transition.duration = 0.25f;
  app->colorspace = fz_device_bgr(ctx);
  app->tint_r = 255;
  app->tint_g = 250;
  app->tint_b = 240;
  fz_set_warning_callback(ctx, warning_to_log, nullptr);
  fz_set_error_callback(ctx, error_to_log, nullptr);
}

pdf_document* pdfapp_pdf(pdfapp_t* app) {
  if (!app || !app->ctx || !app->doc) return nullptr;
  return pdf_specifics(app->ctx, app->doc);
}

const vemo::PageIndex& pdfapp_pages(pdfapp_t* app) {
  static const vemo::PageIndex none(nullptr, nullptr);
  if (!app || !app->ctx) return none;
  if (!app->page_index) {
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc) return none;
    // The pages read for the index leave MuPDF's cache again: a document of many pages is not
    // kept parsed whole for its page count.
    app->page_index = std::make_shared<const vemo::PageIndex>(app->ctx, doc, vemo::PageIndex::Release::loaded);
  }
  return *app->page_index;
}

int pdfapp_open_progressive(pdfapp_t* app, const char* filename, int reload, int bps) {
  return pdfapp_open_file(app, filename, reload, bps, true);
}

int pdfapp_open_file(pdfapp_t* app, const char* filename, int reload, int, bool draw) {
  fz_context* ctx = app->ctx;
  simple_log("pdfapp_open_progressive begin");
  // Opening over an open document closes it first.
  if (app->doc) pdfapp_close(app);
  bool opened = true;
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    simple_log("fz_open_document begin");
    // Read in blocks: walking the pages reads object after object, each of which would
    // otherwise be a seek and a small read of the file.
    fz_stream* file = vemo_open_file_blocks(ctx, filename);
    fz_try(ctx) { app->doc = vemo::open::open_document(ctx, filename, file); }
    fz_always(ctx) { fz_drop_stream(ctx, file); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    simple_log("fz_open_document end");
  }
  fz_catch(ctx) { opened = false; }
  if (!opened) {
    if (!reload || pdfapp_placeholder_doc(app) != 0) {
      simple_log("[pdfapp_open_progressive] cannot open document");
      return VEMO_ERR_OPEN;
    }
  }
  int code = finish_open(app, filename, reload, draw);
  simple_log("pdfapp_open_progressive end");
  return code;
}

int pdfapp_show_opened(pdfapp_t* app) {
  fz_context* ctx = app->ctx;
  int count = 0;
  fz_var(count);
  fz_try(ctx) { count = count_pages(app, true); }
  fz_catch(ctx) { count = 0; }
  if (count < 1) {
    simple_log("[pdfapp_open_progressive] No pages in document");
    return VEMO_ERR_OPEN;
  }
  app->pagecount = count;
  app->pageno = std::min(std::max(app->pageno, 1), app->pagecount);
  return pdfapp_showpage(app, 1, PDFAPP_DRAW_LATER, 1, 0, 0);
}

int pdfapp_open_stream(pdfapp_t* app, const unsigned char* data, int len, int reload) {
  fz_context* ctx = app->ctx;
  if (app->doc) pdfapp_close(app);
  if (!data || len <= 0) return VEMO_ERR_OPEN;
  // The document reads a private copy, so the caller may reuse its buffer at once.
  app->stream_copy.assign(data, data + len);
  fz_stream* stm = nullptr;
  bool opened = true;
  fz_var(stm);
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    stm = fz_open_memory(ctx, app->stream_copy.data(), app->stream_copy.size());
    fz_seek(ctx, stm, 0, SEEK_SET);
    app->doc = vemo::open::open_document(ctx, "pdf", stm);
  }
  fz_always(ctx) { fz_drop_stream(ctx, stm); }
  fz_catch(ctx) { opened = false; }
  if (!opened) {
    if (!reload || pdfapp_placeholder_doc(app) != 0) {
      app->stream_copy.clear();
      app->stream_copy.shrink_to_fit();
      return VEMO_ERR_OPEN;
    }
  }
  return finish_open(app, "", reload);
}

void pdfapp_reloadfile(pdfapp_t* app) {
  if (!app || !app->docpath) return;
  std::string path = app->docpath;
  if (path.empty()) return;  // a document from memory cannot be read again
  pdfapp_close(app);
  pdfapp_open_progressive(app, path.c_str(), 1, 0);
}

void pdfapp_close(pdfapp_t* app) {
  if (!app || !app->ctx) return;
  fz_context* ctx = app->ctx;
  vemo_clear_focus(app);
  fz_drop_display_list(ctx, app->page_list);
  app->page_list = nullptr;
  fz_drop_display_list(ctx, app->annotations_list);
  app->annotations_list = nullptr;
  fz_drop_stext_page(ctx, app->page_text);
  app->page_text = nullptr;
  fz_drop_link(ctx, app->page_links);
  app->page_links = nullptr;
  free_string(app->doctitle);
  free_string(app->docpath);
  fz_drop_pixmap(ctx, app->image);
  app->image = nullptr;
  app->draw_pending = false;
  fz_drop_pixmap(ctx, app->new_image);
  app->new_image = nullptr;
  fz_drop_pixmap(ctx, app->old_image);
  app->old_image = nullptr;
  vemo_drop_outline(app);
  fz_drop_page(ctx, app->page);
  app->page = nullptr;
  app->page_index.reset();  // it holds page objects of the document
  vemo::verify::forget_document_file(pdfapp_pdf(app));  // its file and change analysis
  fz_drop_document(ctx, app->doc);
  app->doc = nullptr;
  app->stream_copy.clear();
  app->stream_copy.shrink_to_fit();
  app->hit_count = 0;
  app->page_heights.clear();  // they describe the document that is gone
  fz_flush_warnings(ctx);
  app->scroll_state = 0;
}

int pdfapp_save(pdfapp_t* app) {
  pdf_document* pdf = pdfapp_pdf(app);
  if (!pdf) return 1;
  fz_context* ctx = app->ctx;
  if (!pdf_has_unsaved_changes(ctx, pdf)) return 1;
  if (!app->docpath || !*app->docpath) return 0;  // nowhere to write a document from memory
  const std::string path = app->docpath;
  // The file road's own output: written beside the document under a part name, synced and
  // renamed over it, so the document is never left half-written; through a link the document
  // it leads to is replaced and the link stays, and what is no longer a regular file (a loop of
  // links, a node swapped in) is never replaced. A refusal is logged by the part.
  OutputPart part;
  if (!part.begin(path, path)) return 0;
  bool ok = true;
  const bool incremental = pdf_can_be_saved_incrementally(ctx, pdf);
  // An incremental save appends to the file it writes: start from a copy of the document.
  if (incremental) ok = vemo_io::copy_file_into(path.c_str(), part.fd);
  fz_var(ok);
  if (ok) {
    pdf_write_options opts = pdf_default_write_options;
    opts.do_incremental = incremental ? 1 : 0;
    opts.do_compress = 1;
    fz_try(ctx) { pdf_save_document(ctx, pdf, part.part.c_str(), &opts); }
    fz_catch(ctx) { ok = false; }
  }
  if (!ok || !part.commit()) {
    VLOG_ERROR("the document cannot be saved to %s: %s", path.c_str(), strerror(errno));
    return 0;
  }
  pdfapp_close(app);
  pdfapp_open_progressive(app, path.c_str(), 1, 0);
  return 1;
}

void pdfapp_panview(pdfapp_t* app, int newx, int newy) {
  const fz_irect box = pdfapp_image_bbox(app);
  int image_w = box.x1 - box.x0;
  int image_h = box.y1 - box.y0;
  if (newx > 0) newx = 0;
  if (newy > 0) newy = 0;
  if (newx + image_w < app->winw) newx = app->winw - image_w;
  if (newy + image_h < app->winh) newy = app->winh - image_h;
  if (app->winw >= image_w) newx = (app->winw - image_w) / 2;
  if (app->winh >= image_h) newy = (app->winh - image_h) / 2;
  app->panx = newx;
  app->pany = newy;
}

int pdfapp_zoom_in(int res) {
  for (int i = 0; i < kZoomCount - 1; ++i)
    if (kZoomList[i] <= res && res < kZoomList[i + 1]) return kZoomList[i + 1];
  return kZoomList[kZoomCount - 1];
}

int pdfapp_zoom_out(int res) {
  for (int i = 0; i < kZoomCount - 1; ++i)
    if (kZoomList[i] < res && res <= kZoomList[i + 1]) return kZoomList[i];
  return kZoomList[0];
}

void pdfapp_warn(pdfapp_t*, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  vtrace::log(nullptr, 0, vtrace::kWarn, "%s", buf);
}

int pdfapp_placeholder_doc(pdfapp_t* app) {
  fz_context* ctx = app->ctx;
  pdf_document* pdf = nullptr;
  fz_buffer* contents = nullptr;
  pdf_obj* page = nullptr;
  int result = 0;
  fz_var(result);
  fz_var(pdf);
  fz_var(contents);
  fz_var(page);
  fz_try(ctx) {
    const float w = static_cast<float>(std::max(app->winw, 1));
    const float h = static_cast<float>(std::max(app->winh, 1));
    pdf = pdf_create_document(ctx);
    contents = fz_new_buffer(ctx, 256);
    fz_append_printf(ctx, contents, "1 0 0 RG %g w 0 0 m %g %g l S 0 %g m %g 0 l S\n", std::min(w, h) / 4, w, h, h,
                     w);
    page = pdf_add_page(ctx, pdf, fz_make_rect(0, 0, w, h), 0, nullptr, contents);
    const int n = std::max(app->pagecount, 1);
    for (int i = 0; i < n; ++i) pdf_insert_page(ctx, pdf, -1, page);
    app->page_index.reset();
    vemo::verify::forget_document_file(pdfapp_pdf(app));
    fz_drop_document(ctx, app->doc);
    app->doc = &pdf->super;
    pdf = nullptr;
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, page);
    fz_drop_buffer(ctx, contents);
  }
  fz_catch(ctx) { result = 1; }
  if (pdf) fz_drop_document(ctx, &pdf->super);
  return result;
}
