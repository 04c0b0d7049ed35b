// The app record: one open document with its own MuPDF context, the current page with its
// display lists and rendered image, the view (resolution, rotation, pan, window size), the
// input and search state. Every export takes a pointer to one as its handle.
//
// View state that a process used to share between documents (the page heights, the wheel's
// scroll state, the selection-shown flag) lives here, so two open documents never see each
// other's values.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "orbisk/orbisk.h"  // vemo_outline

#define PDFAPP_MAX_HITS 512
#define PDFAPP_SEARCH_MAX 512
#define PDFAPP_HISTORY_MAX 256
#define PDFAPP_NUMBER_MAX 256

// Largest page image side in pixels; larger pages are refused with -2047.
#define PDFAPP_MAX_IMAGE_SIDE 100000

// A document prepared by the first phase of two-phase signing: the file whose covered bytes
// the certificate library hashed, where its reserved Contents lies and the hash it keeps. The
// packing step checks a signature against it before writing anything.
namespace vemo {
class PageIndex;
}

struct vemo_prepared_state {
  std::string path;              // UTF-8 path of the prepared file
  int64_t contents_offset = 0;   // offset of "<" of the reserved Contents (0: nothing prepared)
  int64_t contents_room = 0;     // hexadecimal digits between "<" and ">"
  int64_t file_size = 0;         // size of the prepared file
  std::string digest;            // the certificate library's hash text (Base64)
};

struct pdfapp_t {
  fz_document* doc = nullptr;
  char* docpath = nullptr;   // UTF-8, owned
  char* doctitle = nullptr;  // last path component, owned
  vemo_outline* outline = nullptr;  // built on first request, owned by the record
  int outline_deferred = 0;

  float layout_w = 0, layout_h = 0, layout_em = 0;
  char* layout_css = nullptr;

  int pagecount = 0;
  int resolution = 0;
  int rotate = 0;
  fz_pixmap* image = nullptr;
  int grayscale = 0;
  fz_colorspace* colorspace = nullptr;
  int invert = 0;
  int tint = 0, tint_r = 0, tint_g = 0, tint_b = 0;

  int presentation_mode = 0;
  int transitions_enabled = 0;
  fz_pixmap* old_image = nullptr;
  fz_pixmap* new_image = nullptr;
  clock_t start = 0;
  int in_transit = 0;
  float duration = 0;
  fz_transition transition{};

  int pageno = 0;  // 1-based
  fz_page* page = nullptr;
  fz_rect page_bbox{};
  fz_display_list* page_list = nullptr;
  fz_display_list* annotations_list = nullptr;
  fz_stext_page* page_text = nullptr;
  fz_link* page_links = nullptr;
  int errored = 0;
  int incomplete = 0;

  int hist[PDFAPP_HISTORY_MAX] = {};
  int histlen = 0;
  int marks[10] = {};

  int winw = 0, winh = 0;
  int scrw = 0, scrh = 0;
  int shrinkwrap = 0;
  int fullscreen = 0;

  char number[PDFAPP_NUMBER_MAX] = {};
  int numberlen = 0;

  int ispanning = 0;
  int panx = 0, pany = 0;
  int iscopying = 0;
  int selx = 0, sely = 0;  // last pointer position
  int beyondy = 0;         // over-scroll accumulator
  fz_rect selr{};
  int nowaitcursor = 0;

  int issearching = 0;
  int searchdir = 0;
  char search[PDFAPP_SEARCH_MAX] = {};
  int searchpage = 0;
  fz_rect hit_bbox[PDFAPP_MAX_HITS] = {};
  int hit_count = 0;

  void* userdata = nullptr;
  fz_context* ctx = nullptr;
  int pic_dpi = 0;  // seal picture resolution, set by WIN_SetPicDPI
  // The page is loaded but its image not drawn yet (see pdfapp_image).
  bool draw_pending = false;

  // ---- kernel state kept per record
  // The file road (PDF_Client_OpenFile with another output): the private working copy the
  // document was opened from (removed when the record opens another file or is freed) and
  // the caller's input, whose mode a new output takes.
  std::string file_copy;
  std::string file_input;
  std::vector<float> page_heights;  // media box height of each page, points
  // The pages of the open PDF document, from one walk of its page tree (see pdfapp_pages);
  // dropped with the document.
  std::shared_ptr<const vemo::PageIndex> page_index;
  int scroll_state = 0;             // 0 none, 1 top edge, 2 bottom edge, 3 inside the page
  int selection_shown = 0;
  // Focused widget and the hotspot of the last pointer press (own focus state; no document
  // script ever runs on these).
  pdf_obj* focus_obj = nullptr;  // kept referenced
  int hot_num = 0, hot_gen = 0, hot_state = 0;
  // A document opened from memory reads this private copy of the caller's bytes.
  std::vector<unsigned char> stream_copy;
  // Two-phase signing (kept across closing and reopening the document).
  vemo_prepared_state prepared;

  // What the page image shows. Showing the page again with nothing changed (the same display
  // lists, view and field marks) keeps the image instead of drawing it again.
  uint64_t list_generation = 0;  // counts every rebuild of the page's display lists
  struct drawn_view {
    fz_pixmap* image = nullptr;  // the image drawn; anything else in app->image is drawn again
    uint64_t list_generation = 0;
    int resolution = 0, rotate = 0, grayscale = 0, invert = 0, tint = 0, tint_r = 0, tint_g = 0, tint_b = 0;
    fz_colorspace* colorspace = nullptr;
    float page_bbox[4] = {};  // x0 y0 x1 y1
    std::vector<int> marks;  // per signature widget: its rectangle in the image, empty, focused
    bool operator==(const drawn_view&) const = default;
  } drawn;
};

// ---------------------------------------------------------------- lifecycle
void pdfapp_init(fz_context* ctx, pdfapp_t* app);
// 0, -2045 (cannot open / no pages), -2046 (password), -2047 (page too large).
int pdfapp_open_progressive(pdfapp_t* app, const char* filename, int reload, int bps);
// The same; with draw false the first page is neither loaded nor drawn (for callers that only
// read the document's objects), and its size is still checked (-2047).
int pdfapp_open_file(pdfapp_t* app, const char* filename, int reload, int bps, bool draw);
// Shows the document that pdfapp_open_file opened without drawing (draw false), as the open
// with drawing would have: the page count of a shown document, the first page to be drawn.
int pdfapp_show_opened(pdfapp_t* app);
// Opens a PDF from memory; the bytes are copied into the record first. 0, -2045 or -2046.
int pdfapp_open_stream(pdfapp_t* app, const unsigned char* data, int len, int reload);
void pdfapp_reloadfile(pdfapp_t* app);
void pdfapp_close(pdfapp_t* app);
// 1 saved (or nothing to save), 0 not saved.
int pdfapp_save(pdfapp_t* app);
void pdfapp_panview(pdfapp_t* app, int newx, int newy);
int pdfapp_zoom_in(int res);
int pdfapp_zoom_out(int res);
void pdfapp_warn(pdfapp_t* app, const char* fmt, ...);
int pdfapp_placeholder_doc(pdfapp_t* app);
void vemo_drop_outline(pdfapp_t* app);
// The PDF document of the record, or null when none or not a PDF.
pdf_document* pdfapp_pdf(pdfapp_t* app);
// The page index of the record's PDF document, walked on first use and kept until the
// document is closed; an empty index when no PDF document is open. Never throws.
const vemo::PageIndex& pdfapp_pages(pdfapp_t* app);

// ---------------------------------------------------------------- pages and rendering
struct pdfapp_irect {
  int x0, y0, x1, y1;
};
void pdfapp_loadpage(pdfapp_t* app, int no_cache);
void pdfapp_runpage(pdfapp_t* app);
void pdfapp_updatepage(pdfapp_t* app);
void pdfapp_draw_focus_frame(pdfapp_t* app, pdfapp_irect r);
// 0, or -2047 when the image would exceed PDFAPP_MAX_IMAGE_SIDE pixels a side.
// drawpage PDFAPP_DRAW_LATER leaves the image to its first reader (pdfapp_image), which draws
// it at the view it then has; the page size is still checked (-2047).
int pdfapp_showpage(pdfapp_t* app, int loadpage, int drawpage, int repaint, int transition, int searching,
                    const pdfapp_irect* focus = nullptr);
#define PDFAPP_DRAW_LATER 2
// Drawing on demand: opening a document and going to a page load the page without drawing it.
// The page image, drawn first when it is due; null when there is none.
fz_pixmap* pdfapp_image(pdfapp_t* app);
// Where the page image lies (pixel box of the view), without drawing it; empty when none.
fz_irect pdfapp_image_bbox(pdfapp_t* app);
int pdfapp_gotopage(pdfapp_t* app, int number);
void pdfapp_invert_hits(pdfapp_t* app);
int pdfapp_fit_height(pdfapp_t* app);
int pdfapp_fit_width(pdfapp_t* app);
// The view transform: scale resolution/72, then the view rotation.
fz_matrix pdfapp_view_ctm(const pdfapp_t* app);
// Print page transform: translate (0, -y1), scale s, rotate by the page rotation.
fz_matrix vemo_page_ctm(fz_context* ctx, pdf_page* page, float s);
// The kernel's tint: sets the colour bytes of RGB/BGR pixmaps, multiplies grey ones.
void vemo_tint_pixmap(fz_context* ctx, fz_pixmap* pix, int r, int g, int b);

// ---------------------------------------------------------------- input
void pdfapp_onkey(pdfapp_t* app, int c, int modifiers);
void pdfapp_onmouse(pdfapp_t* app, int x, int y, int btn, int modifiers, int state);
void pdfapp_onmouse_ex(pdfapp_t* app, int x, int y, int btn, int modifiers, int state, float scale);
void pdfapp_onmouse_new(pdfapp_t* app, int x, int y, int btn, int modifiers, int state, float scale);
void pdfapp_onwheel(pdfapp_t* app, int modifiers, int dir, int xstep, int ystep);
void pdfapp_onwheel_ex(pdfapp_t* app, int modifiers, int dir, float scale);
void pdfapp_onwheel_new(pdfapp_t* app, int modifiers, int dir, float scale);
// Pointer event for the current page: type 0 down, 1 up; point in page space.
// 1 when the widget state changed (the page must be updated), else 0.
int vemo_pass_event(pdfapp_t* app, int pointer_type, fz_point p);
// Drops the focused widget (pdfapp_close does it too).
void vemo_clear_focus(pdfapp_t* app);

// ---------------------------------------------------------------- search
struct vemo_needle;  // a search text decoded into code points
int vemo_search_page(fz_context* ctx, fz_stext_page* text, const char* needle, fz_rect* hits, int max_hits);
void pdfapp_search_in_direction(pdfapp_t* app, int* panto, int dir);
