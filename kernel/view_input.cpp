// Viewer input: the key handler, the mouse handlers with their wheel variants, and the
// kernel's own pointer dispatch for signature widgets (hit test and focus; no document
// script ever runs).
#include <algorithm>
#include <climits>
#include <cstring>

#include "pdfapp.h"
#include "vemo_widgets.h"
#include "view_trace.h"

namespace {

// Turns key presses, pointer events and wheel steps into changes of the view state in pdfapp_t,
// then asks pdfapp_showpage or pdfapp_panview to show the result. A key goes to the search text
// while one is being typed; otherwise it changes the page number, pan or a view option, and one
// common step at the end clamps the page number and shows a new page. A pointer event is offered
// to signature widgets first, then to links, then to panning, selection and the wheel. Typed
// digits, the drag start point and the focused widget carry over between calls, so a drag needs
// its press before its moves.
enum PanTo { DONT_PAN, PAN_TO_TOP, PAN_TO_BOTTOM };

// pdfapp_view_ctm divides the resolution by 72, so the wheel zoom stays between 0.25 and 16 times.
const int kMinRes = 18;
const int kMaxRes = 1152;
// Leaves room in a 32-bit int for adding the number to a page number before the page is clamped.
const int kMaxTypedNumber = 1000000000;

// Measured through pdfapp_image_bbox, which knows the size of a view still waiting to be drawn, so
// measuring does not force a drawing.
int image_w(pdfapp_t* app) {
  const fz_irect box = pdfapp_image_bbox(app);
  return box.x1 - box.x0;
}
int image_h(pdfapp_t* app) {
  const fz_irect box = pdfapp_image_bbox(app);
  return box.y1 - box.y0;
}

// The typed number, saturated so that a long run of digits cannot overflow.
int typed_number(const pdfapp_t* app) {
  // No digits count as 1, so a plain 'b' goes back one page.
  if (app->numberlen <= 0) return 1;
  long v = 0;
  for (int i = 0; i < app->numberlen; ++i) {
    v = v * 10 + (app->number[i] - '0');
    // Tested after each digit: 12345678901 stops at its tenth digit, 1234567890, and returns the
    // limit.
    if (v > kMaxTypedNumber) return kMaxTypedNumber;
  }
  return static_cast<int>(v);
}

// Edits the search text by one character. Enter ends the input and searches, Escape ends it and
// leaves the text as it is, and other control codes are ignored.
void search_key(pdfapp_t* app, int c) {
  const size_t n = std::strlen(app->search);
  if (c == 8) {
    if (n > 0) app->search[n - 1] = 0;
  } else if (c == 10 || c == 13) {
    // Cleared before pdfapp_onkey is called below; otherwise the 'n' would come back here and be
    // added to the search text.
    app->issearching = 0;
    if (n > 0) {
      // A backward search starts on the page before this one, wrapping from page 1 to the last.
      // That page is loaded now so that its text is there to search.
      if (app->searchdir < 0) {
        app->pageno = app->pageno == 1 ? app->pagecount : app->pageno - 1;
        pdfapp_showpage(app, 1, 1, 0, 0, 1);
      }
      pdfapp_onkey(app, 'n', 0);
    }
  } else if (c == 27) {
    app->issearching = 0;
  } else if (c >= 32) {
    // Keeps room for the new character and the closing NUL.
    if (n < PDFAPP_SEARCH_MAX - 2) {
      app->search[n] = static_cast<char>(c);
      app->search[n + 1] = 0;
    }
  }
}

void push_history(pdfapp_t* app) {
  // The list holds at most PDFAPP_HISTORY_MAX - 1 pages. When it is full the oldest is shifted
  // out: with a maximum of 4, entries 5 6 7 become 6 7 before the new page is added.
  if (app->histlen + 1 == PDFAPP_HISTORY_MAX) {
    std::memmove(app->hist, app->hist + 1, sizeof(int) * (PDFAPP_HISTORY_MAX - 2));
    app->histlen--;
  }
  app->hist[app->histlen++] = app->pageno;
}

// Point of the window in page space.
fz_point window_to_page(pdfapp_t* app, int x, int y) {
  const fz_matrix inv = fz_invert_matrix(pdfapp_view_ctm(app));
  const fz_irect box = pdfapp_image_bbox(app);
  // Taking off the pan gives the pixel in the image, and adding the box origin gives the view
  // matrix's coordinates, which can be negative on a rotated page. Window x 60 with pan 50 and
  // origin -800 becomes -790.
  const fz_point p = fz_make_point(static_cast<float>(x - app->panx + box.x0), static_cast<float>(y - app->pany + box.y0));
  return fz_transform_point(p, inv);
}

bool contains(fz_rect r, fz_point p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

void to_previous_page(pdfapp_t* app) {
  if (app->pageno > 1) {
    app->pageno--;
    // Going back enters the page at its bottom, so the pan is set to the far negative end before
    // pdfapp_showpage hands it to pdfapp_panview.
    app->pany = INT_MIN;
    pdfapp_showpage(app, 1, 1, 1, 0, 0);
  }
}

void to_next_page(pdfapp_t* app) {
  if (app->pageno < app->pagecount) {
    app->pageno++;
    app->pany = 0;
    pdfapp_showpage(app, 1, 1, 1, 0, 0);
  }
}

// Page (0-based) a link leads to in this document, -1 for other links.
int link_target_page(pdfapp_t* app, fz_link* link) {
  fz_context* ctx = app->ctx;
  int n = -1;
  // fz_try is built on setjmp, so a local changed inside it and read afterwards has to be marked.
  fz_var(n);
  fz_try(ctx) {
    if (link->uri && !fz_is_external_link(ctx, link->uri)) {
      float lx, ly;
      fz_location loc = fz_resolve_link(ctx, app->doc, link->uri, &lx, &ly);
      n = fz_page_number_from_location(ctx, app->doc, loc);
    }
  }
  // A link that cannot be resolved is treated like an external one: no jump.
  fz_catch(ctx) { n = -1; }
  return n;
}

void relayout(pdfapp_t* app) {
  fz_try(app->ctx) {
    fz_layout_document(app->ctx, app->doc, app->layout_w, app->layout_h, app->layout_em);
    // A PDF's pages do not depend on the layout: its count stays the page index's.
    if (!pdfapp_pdf(app)) app->pagecount = fz_count_pages(app->ctx, app->doc);
  }
  fz_catch(app->ctx) { pdfapp_warn(app, "cannot lay out the document"); }
}

// Plain turns the page at the ends and records scroll_state, Ex records it but stays on the page,
// and New turns the page without recording.
enum class Wheel { Plain, Ex, New };

// Modifier bit 4 zooms, bit 1 moves sideways, and otherwise the step is vertical. A positive dir
// moves towards the top or left. Any drag in progress is ended first.
void wheel(pdfapp_t* app, int modifiers, int dir, int xstep, int ystep, Wheel variant) {
  app->ispanning = 0;
  app->iscopying = 0;
  if (modifiers & 4) {
    int res = dir >= 0 ? pdfapp_zoom_out(app->resolution) : pdfapp_zoom_in(app->resolution);
    app->resolution = std::min(std::max(res, kMinRes), kMaxRes);
    pdfapp_showpage(app, 0, 1, 1, 0, 0);
    return;
  }
  const int w = image_w(app), h = image_h(app);
  if (modifiers & 1) {
    // The right edge is in view once panx reaches window width minus image width: -400 for a 1200
    // pixel image in an 800 pixel window. An image narrower than the window can meet both tests,
    // so each step turns a page.
    if (dir > 0 && app->panx >= 0)
      to_previous_page(app);
    else if (dir < 0 && app->panx <= app->winw - w)
      to_next_page(app);
    else
      pdfapp_panview(app, app->panx + dir * xstep, app->pany);
    return;
  }
  // scroll_state becomes 1 at the top, 2 at the bottom and 3 after a step within the page.
  const bool write_state = variant != Wheel::New;
  if (dir > 0 && app->pany >= 0) {
    if (write_state) app->scroll_state = 1;
    if (variant == Wheel::Ex)
      pdfapp_panview(app, app->panx, app->pany);
    else
      to_previous_page(app);
  } else if (dir < 0 && app->pany <= app->winh - h) {
    if (write_state) app->scroll_state = 2;
    if (variant == Wheel::Ex)
      pdfapp_panview(app, app->panx, app->pany);
    else
      to_next_page(app);
  } else {
    if (write_state) app->scroll_state = 3;
    pdfapp_panview(app, app->panx, app->pany + dir * ystep);
  }
}

// Button 1 pans, 3 selects and 4 to 7 are wheel steps; state 1 is a press, -1 a release and 0 a
// move.
void mouse(pdfapp_t* app, int x, int y, int btn, int modifiers, int state, float scale, Wheel variant) {
  // pdfapp_image carries out a waiting drawing first, so the point is tested against the view the
  // user gets.
  if (!app->doc || !pdfapp_image(app)) return;
  const fz_point p = window_to_page(app, x, y);
  bool processed = false;

  if (btn == 1 && (state == 1 || state == -1) && pdfapp_pdf(app) && app->page) {
    // A nonzero result means that the widget state changed: the annotations are redrawn, and the
    // press can no longer follow a link or start a drag.
    if (vemo_pass_event(app, state == 1 ? 0 : 1, p)) {
      pdfapp_updatepage(app);
      processed = true;
    }
  }

  fz_link* link = nullptr;
  for (fz_link* l = app->page_links; l; l = l->next) {
    if (contains(l->rect, p)) {
      link = l;
      break;
    }
  }
  bool release_path = false;
  if (link) {
    if (btn == 1 && state == 1 && !processed) {
      const int n = link_target_page(app, link);
      // Widget and link pages count from 0 here but pdfapp_gotopage counts from 1. The jump frees
      // app->page_links, so link must not be used after it.
      if (n >= 0) pdfapp_gotopage(app, n + 1);
      return;
    }
    if (btn == 1 && (state == -1 || state == 0)) release_path = true;
  }

  if (!release_path && state == 1 && !processed) {
    // Panning and selecting exclude each other; the button pressed first wins until its release.
    if (btn == 1 && !app->iscopying) {
      app->ispanning = 1;
      app->selx = x;
      app->sely = y;
      app->beyondy = 0;
    }
    if (btn == 3 && !app->ispanning) {
      app->iscopying = 1;
      app->selx = x;
      app->sely = y;
      app->selr = fz_make_rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x),
                               static_cast<float>(y));
    }
    if (btn == 4 || btn == 5) {
      const int dir = btn == 4 ? 1 : -1;
      // For Plain, the event's x and y serve as the step sizes, with 0 meaning 20. The other
      // variants scale a fixed step: at scale 1.5, Ex moves 49 pixels and New 30.
      if (variant == Wheel::Plain)
        wheel(app, modifiers, dir, x ? x : 20, y ? y : 20, Wheel::Plain);
      else if (variant == Wheel::Ex)
        wheel(app, modifiers, dir, 20, static_cast<int>(33 * scale), Wheel::Ex);
      else
        wheel(app, modifiers, dir, 20, static_cast<int>(20 * scale), Wheel::New);
    }
    // Flipping bit 1 makes these buttons scroll sideways, or vertically when the caller had
    // already set the bit.
    if (btn == 6 || btn == 7)
      wheel(app, modifiers ^ 1, btn == 6 ? 1 : -1, x ? x : 20, y ? y : 20, Wheel::Plain);
    if (app->presentation_mode) {
      if (btn == 1 && app->pageno < app->pagecount) {
        app->pageno++;
        pdfapp_showpage(app, 1, 1, 1, 0, 0);
      }
      if (btn == 3 && app->pageno > 1) {
        app->pageno--;
        pdfapp_showpage(app, 1, 1, 1, 0, 0);
      }
    }
    return;
  }

  const fz_irect view = pdfapp_image_bbox(app);
  const int ox = view.x0, oy = view.y0;
  // Ordering the corners with min and max gives a proper rectangle for a drag in any direction.
  // The shift is the one window_to_page makes before its matrix, so the result is in image
  // coordinates.
  auto selection = [&]() {
    return fz_make_rect(static_cast<float>(std::min(app->selx, x) - app->panx + ox),
                        static_cast<float>(std::min(app->sely, y) - app->pany + oy),
                        static_cast<float>(std::max(app->selx, x) - app->panx + ox),
                        static_cast<float>(std::max(app->sely, y) - app->pany + oy));
  };
  if (state == -1) {
    if (app->iscopying) {
      app->iscopying = 0;
      app->selr = selection();
    }
    app->ispanning = 0;
  } else if (app->ispanning) {
    // selx and sely are moved to the pointer after each pan, so this adds just the distance since
    // the last event.
    int newx = app->panx + x - app->selx;
    int newy = app->pany + y - app->sely;
    // True when the drag would show blank space below or above the image.
    if (newy + image_h(app) < app->winh || newy > 0) {
      const int dy = y - app->sely;
      // A change of direction starts the count again.
      if (app->beyondy != 0 && ((app->beyondy < 0) != (dy < 0))) {
        app->beyondy = 0;
      } else {
        app->beyondy += dy;
        // Turning the page takes more than 40 pixels of pull past the edge: moves of 15, 15 and 15
        // add up to 45 and go back a page.
        if (app->beyondy > 40) {
          if (app->pageno > 1) {
            app->pageno--;
            pdfapp_showpage(app, 1, 1, 1, 0, 0);
            // Read after the page was shown, so it is the new page's height and the drag continues
            // from its bottom.
            newy = -image_h(app);
          }
          app->beyondy = 0;
        } else if (app->beyondy < -40) {
          if (app->pageno < app->pagecount) {
            app->pageno++;
            pdfapp_showpage(app, 1, 1, 1, 0, 0);
            newy = 0;
          }
          app->beyondy = 0;
        }
      }
    }
    pdfapp_panview(app, newx, newy);
    app->selx = x;
    app->sely = y;
  } else if (app->iscopying) {
    app->selr = selection();
  }
}

}  // namespace

// Gives back the reference taken by vemo_pass_event; pdf_drop_obj accepts null, so no focus is
// needed.
void vemo_clear_focus(pdfapp_t* app) {
  if (!app || !app->ctx) return;
  pdf_drop_obj(app->ctx, app->focus_obj);
  app->focus_obj = nullptr;
  app->hot_num = app->hot_gen = app->hot_state = 0;
}

// Takes a point in page space; pointer_type 0 is a press and other values a release. Returns 1
// when the widget state changed.
int vemo_pass_event(pdfapp_t* app, int pointer_type, fz_point p) {
  fz_context* ctx = app->ctx;
  pdf_page* page = app->page ? pdf_page_from_fz_page(ctx, app->page) : nullptr;
  if (!page) return 0;
  pdf_obj* hit = nullptr;
  fz_try(ctx) {
    for (const vemo_widget& w : vemo_page_widgets(ctx, page)) {
      if (!contains(w.rect, p)) continue;
      if (w.kind != PDF_WIDGET_TYPE_SIGNATURE_KIND && w.kind != PDF_WIDGET_TYPE_SEAL &&
          w.kind != PDF_WIDGET_TYPE_PARALLEL_SIG)
        continue;
      // A widget with either flag bit set is no hit, but it still ends the search, so a widget
      // behind it is not picked.
      if (!(w.flags & (2 | 32))) hit = w.obj;
      break;
    }
  }
  fz_catch(ctx) { hit = nullptr; }
  if (pointer_type == 0) {
    // A press takes the focus from the previous widget; its actions are not run.
    pdf_drop_obj(ctx, app->focus_obj);
    app->focus_obj = nullptr;
    if (!hit) return 0;
    // The focus outlives this call, so it holds its own reference.
    app->focus_obj = pdf_keep_obj(ctx, hit);
    app->hot_num = pdf_to_num(ctx, hit);
    app->hot_gen = pdf_to_gen(ctx, hit);
    app->hot_state = 1;
    return 1;
  }
  // A release reports a change only after a press on a widget; the focus itself stays.
  const int changed = app->hot_state != 0 ? 1 : 0;
  app->hot_num = app->hot_gen = app->hot_state = 0;
  return changed;
}

// Digits gather in app->number and become the count of the next key: 1, 2 and '.' go twelve pages
// forward.
void pdfapp_onkey(pdfapp_t* app, int c, int modifiers) {
  if (!app || !app->doc) return;
  if (app->issearching) {
    search_key(app, c);
    return;
  }
  const int oldpage = app->pageno;
  PanTo panto = PAN_TO_TOP;
  int loadpage = 1;

  if (c >= '0' && c <= '9') {
    if (app->numberlen < PDFAPP_NUMBER_MAX - 1) {
      app->number[app->numberlen++] = static_cast<char>(c);
      app->number[app->numberlen] = 0;
    }
  }

  const int n = typed_number(app);
  const bool has_number = app->numberlen > 0;
  switch (c) {
    case 8:
    case 'b':
      // Keeps the scroll position, so the new page opens at the same height.
      panto = DONT_PAN;
      app->pageno -= n;
      break;
    case ' ':
      panto = DONT_PAN;
      if (modifiers & 1)
        app->pageno -= n;
      else
        app->pageno += n;
      break;
    case ',':
      panto = PAN_TO_BOTTOM;
      app->pageno -= n;
      break;
    case '.':
      panto = PAN_TO_TOP;
      app->pageno += n;
      break;
    case '<':
      app->pageno -= 10;
      break;
    case '>':
      app->pageno += 10;
      break;
    case 10:
    case 13:
    case 'g':
      // Records the history and loads the page itself, hence loadpage 0 for the common step below.
      pdfapp_gotopage(app, has_number ? n : 1);
      loadpage = 0;  // loaded by the jump
      break;
    case 'G':
      pdfapp_gotopage(app, app->pagecount);
      loadpage = 0;
      break;
    case 'j':
      // With a 1000 pixel image in a 600 pixel window and pany -300, the bottom lies at 700, so
      // the view scrolls to -400. The bottom is then at 600 and the next 'j' takes the next page.
      if (image_h(app) > app->winh && app->pany + image_h(app) > app->winh) {
        app->pany -= image_h(app) / 10;
        pdfapp_showpage(app, 0, 0, 1, 0, 0);
      } else {
        app->pageno++;
      }
      break;
    case 'k':
      if (image_h(app) > app->winh && app->pany != 0) {
        app->pany += image_h(app) / 10;
        pdfapp_showpage(app, 0, 0, 1, 0, 0);
      } else {
        panto = PAN_TO_BOTTOM;
        app->pageno--;
      }
      break;
    case 'h':
      app->panx += image_w(app) / 10;
      pdfapp_showpage(app, 0, 0, 1, 0, 0);
      break;
    case 'l':
      app->panx -= image_w(app) / 10;
      pdfapp_showpage(app, 0, 0, 1, 0, 0);
      break;
    case '+':
    case '=':
      // The display lists are in page units, so zoom, rotation and colour options need a new
      // drawing but no reload.
      app->resolution = pdfapp_zoom_in(app->resolution);
      pdfapp_showpage(app, 0, 1, 1, 0, 0);
      break;
    case '-':
      app->resolution = pdfapp_zoom_out(app->resolution);
      pdfapp_showpage(app, 0, 1, 1, 0, 0);
      break;
    case 'W':
      pdfapp_fit_width(app);
      break;
    case 'H':
      pdfapp_fit_height(app);
      break;
    case 'Z':
      // Fits the whole page: a 1200 by 600 image is relatively wider than an 800 by 600 window, so
      // its width decides. The height tests prevent a division by zero.
      if (image_h(app) > 0 && app->winh > 0 &&
          static_cast<float>(image_w(app)) / image_h(app) > static_cast<float>(app->winw) / app->winh)
        pdfapp_fit_width(app);
      else
        pdfapp_fit_height(app);
      break;
    case 'L':
      app->rotate -= 90;
      pdfapp_showpage(app, 0, 1, 1, 0, 0);
      break;
    case 'R':
      app->rotate += 90;
      pdfapp_showpage(app, 0, 1, 1, 0, 0);
      break;
    case 'C':
      app->tint ^= 1;
      pdfapp_showpage(app, 0, 1, 1, 0, 0);
      break;
    case 'c':
      app->grayscale ^= 1;
      pdfapp_showpage(app, 0, 1, 1, 0, 0);
      break;
    case 'i':
      app->invert ^= 1;
      pdfapp_showpage(app, 0, 1, 1, 0, 0);
      break;
    case 'f':
      app->shrinkwrap = 0;
      app->fullscreen = !app->fullscreen;
      break;
    case 'w':
      app->fullscreen = 0;
      app->shrinkwrap = 1;
      app->panx = app->pany = 0;
      pdfapp_showpage(app, 0, 0, 1, 0, 0);
      break;
    case 'p':
      app->presentation_mode = !app->presentation_mode;
      break;
    case 'm':
      // "3m" stores the page in mark 3 and "3t" returns to it; without a number, 'm' and 't' push
      // and pop the history.
      if (!has_number) {
        push_history(app);
      } else if (n >= 0 && n < 10) {
        app->marks[n] = app->pageno;
      }
      break;
    case 't':
      if (has_number) {
        if (n >= 0 && n < 10 && app->marks[n] > 0) app->pageno = app->marks[n];
      } else if (app->histlen > 0) {
        app->pageno = app->hist[--app->histlen];
      }
      break;
    case '/':
    case '?':
      // From here on, keys go to search_key until Enter or Escape.
      app->issearching = 1;
      app->searchdir = c == '/' ? 1 : -1;
      app->search[0] = 0;
      app->hit_count = 0;
      app->searchpage = -1;
      break;
    case 'n':
    case 'N': {
      int pan = -1;
      pdfapp_search_in_direction(app, &pan, c == 'n' ? app->searchdir : -app->searchdir);
      loadpage = 0;
      panto = pan == 1 ? PAN_TO_TOP : pan == 2 ? PAN_TO_BOTTOM : DONT_PAN;
      break;
    }
    case 'r':
      panto = DONT_PAN;
      pdfapp_reloadfile(app);
      break;
    case 'S':
      pdfapp_save(app);
      break;
    case '[':
    case ']': {
      const bool smaller = c == '[';
      if ((smaller && app->layout_em > 8) || (!smaller && app->layout_em < 36)) {
        // Keeps the relative place: page 50 of 200 becomes page 60 of 240. The 0.1 stops rounding
        // noise such as 59.999 from losing a page.
        const double fraction = app->pagecount > 0 ? static_cast<double>(app->pageno) / app->pagecount : 0;
        app->layout_em += smaller ? -2 : 2;
        relayout(app);
        app->pageno = static_cast<int>(app->pagecount * fraction + 0.1);
        pdfapp_showpage(app, 1, 1, 1, 0, 0);
      }
      break;
    }
    default:
      break;
  }

  if (c < '0' || c > '9') {
    app->numberlen = 0;
    app->number[0] = 0;
  }
  // The keys above add and subtract freely; '<' on page 3 gives -7, which becomes 1 here.
  if (app->pageno < 1) app->pageno = 1;
  if (app->pageno > app->pagecount) app->pageno = app->pagecount;

  if (app->pageno != oldpage || c == 'r') {
    switch (panto) {
      case PAN_TO_TOP: app->pany = 0; break;
      case PAN_TO_BOTTOM: app->pany = -2000; break;
      case DONT_PAN: break;
    }
    // The drawing is put off until pdfapp_image is asked for it, so pages passed quickly need not
    // be drawn.
    pdfapp_showpage(app, loadpage, PDFAPP_DRAW_LATER, 1, 1, 0);
  }
}

void pdfapp_onmouse(pdfapp_t* app, int x, int y, int btn, int modifiers, int state) {
  if (app) mouse(app, x, y, btn, modifiers, state, 1.0f, Wheel::Plain);
}

void pdfapp_onmouse_ex(pdfapp_t* app, int x, int y, int btn, int modifiers, int state, float scale) {
  if (app) mouse(app, x, y, btn, modifiers, state, scale, Wheel::Ex);
}

void pdfapp_onmouse_new(pdfapp_t* app, int x, int y, int btn, int modifiers, int state, float scale) {
  if (app) mouse(app, x, y, btn, modifiers, state, scale, Wheel::New);
}

void pdfapp_onwheel(pdfapp_t* app, int modifiers, int dir, int xstep, int ystep) {
  wheel(app, modifiers, dir, xstep ? xstep : 20, ystep ? ystep : 20, Wheel::Plain);
}

void pdfapp_onwheel_ex(pdfapp_t* app, int modifiers, int dir, float scale) {
  wheel(app, modifiers, dir, 20, static_cast<int>(33 * scale), Wheel::Ex);
}

void pdfapp_onwheel_new(pdfapp_t* app, int modifiers, int dir, float scale) {
  wheel(app, modifiers, dir, 20, static_cast<int>(20 * scale), Wheel::New);
}
