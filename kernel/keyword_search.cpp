/*
 * Walks the pages of an open document for the keyword in app->search, turns each match into the
 * centre of its box, and seals at those centres. The walk also moves the page shown and rewrites
 * the hit fields of the app record, so callers share that state with it. A single seal goes to one
 * chosen hit through the file sealing exports. Several hits go through the batch path, which
 * decodes the picture, asks for the certificate type, then places one signature and an information
 * object for each further hit under one undo record.
 */
#include "keyword_search.h"

#include "exports_batch_common.h"
#include "kernel_codes.h"
#include "seal_appearance.h"
#include "seal_exports.h"
#include "sign_dict.h"
#include "view_search.h"
#include "view_trace.h"
#include "win32/win32.h"

#include <cryptane.h>

using vemo_seal::fz_guard;

namespace {

// Hit rectangles of the needle in the page text: one per text line that a match spans (the
// page text ends every line with a space that has no box), whatever the direction the line
// runs in on the page as shown.
int keyword_hits(const std::vector<vemo_text_char>& text, const std::u32string& needle, fz_rect* hits, int max_hits) {
  int count = 0;
  const int len = static_cast<int>(text.size());
  // p advances by one character on a miss and by the whole match on a hit, so matches never
  // overlap: a two-character match at 0 makes the next try start at 2.
  for (int p = 0; p < len && count < max_hits;) {
    const int L = vemo_match_needle(text, needle, p);
    if (L <= 0) {
      ++p;
      continue;
    }
    fz_rect line = fz_empty_rect;
    for (int k = p; k < p + L && k < len; ++k) {
      const fz_rect box = text[static_cast<size_t>(k)].box;
      // A character without a box closes the current line's rectangle. A match over characters 10
      // to 15 with no box at 13 gives two hits, 10-12 and 14-15. Several such characters in a row
      // add nothing, because the line is then already empty.
      if (fz_is_empty_rect(box)) {
        if (!fz_is_empty_rect(line) && count < max_hits) hits[count++] = line;
        line = fz_empty_rect;
        continue;
      }
      line = fz_is_empty_rect(line) ? box : fz_union_rect(line, box);
    }
    if (!fz_is_empty_rect(line) && count < max_hits) hits[count++] = line;
    p += L;
  }
  return count;
}

}  // namespace

// The page number one step past the walk, never a real page: with 10 pages, 11 for direction 1 and
// 0 for any other value. It ends the loop below and marks a failed search or sealing in
// app->pageno.
int vemo_keyword_end_page(const pdfapp_t* app, int direction) { return direction == 1 ? app->pagecount + 1 : 0; }

std::vector<vemo_keyword_hit> vemo_keyword_walk(pdfapp_t* app, int direction, bool multi) {
  std::vector<vemo_keyword_hit> hits;
  const std::u32string needle = vemo_decode_needle(app->search);
  const int step = direction == 1 ? 1 : -1;
  const int first = direction == 1 ? 1 : app->pagecount;
  const int end = vemo_keyword_end_page(app, direction);
  for (int page = first; page != end; page += step) {
    app->pageno = page;
    pdfapp_showpage(app, 1, 0, 0, 0, 1);
    app->hit_count = 0;
    // An empty needle still shows every page but finds nothing. hit_count belongs to the last page
    // walked, while searchpage keeps the last page that had hits, so the two may describe
    // different pages.
    if (app->page_text && !needle.empty())
      app->hit_count =
          keyword_hits(vemo_page_chars(app->ctx, app->page_text), needle, app->hit_bbox, PDFAPP_MAX_HITS);
    if (app->hit_count <= 0) continue;
    app->searchpage = page;
    auto centre = [&](int i) {
      const fz_rect& r = app->hit_bbox[i];
      return vemo_keyword_hit{page, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    };
    if (multi) {
      for (int i = 0; i < app->hit_count; ++i) hits.push_back(centre(i));
    } else {
      // Each page with hits replaces the previous choice, so the page nearest the end of the walk
      // wins. With hits on pages 2 and 5, direction 1 returns the last stored hit of page 5, any
      // other direction the first hit of page 2.
      hits.assign(1, centre(direction == 1 ? app->hit_count - 1 : 0));
    }
  }
  return hits;
}

int vemo_keyword_place(pdfapp_t* app, vemo_picture* pic, const vemo_keyword_hit* hits, int count, int rsa,
                       int seal_mode, vemo_seal_undo* undo, int* sig_page, std::string* sig_name) {
  fz_context* ctx = app->ctx;
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) {
    VLOG_ERROR("idoc is null");
    return VEMO_ERR_NOT_PDF;
  }
  // Information objects first, then the signature, so that the signature covers them.
  for (int k = 1; k <= count; ++k) {
    // hits[0] is held back for the last round, where the signature is made. With count 3 the order
    // is hits[1], hits[2], hits[0]; with count 1 the only round signs hits[0].
    const vemo_keyword_hit& h = hits[k == count ? 0 : k];
    const bool signed_one = k == count;
    const int index = h.page - 1;
    if (index < 0 || index >= app->pagecount) return VEMO_ERR_PAGE;
    // Starts negative so that a rotation left unset is refused like a failed one.
    int code = -1;
    vbatch::page_rotation(ctx, doc, index, &code);
    if (code < 0) return VEMO_ERR_ROTATION;
    // Hits carry page space coordinates, and the placing calls below take the converted point.
    const fz_point at = vbatch::page_space_to_user(ctx, doc, index, h.x, h.y);
    vemo_page_geom geom = vemo_page_geometry(ctx, doc, index);
    const std::string name = vbatch::field_name();
    pdf_obj* annot = signed_one ? vemo_pdf_create_widget(ctx, doc, geom.page, name.c_str(), rsa, seal_mode, undo)
                                : vemo_pdf_create_inform(ctx, doc, geom.page, name.c_str(), undo);
    try {
      fz_guard(ctx, [&] { pdf_dict_put(ctx, annot, PDF_NAME(P), geom.page); });
      if (!pic) {
        // The return does not pass through the catch block, so the reference is dropped here; each
        // way out of the loop body drops it once.
        pdf_drop_obj(ctx, annot);
        vbatch::box("签章图片为空！", vbatch::kErrorCaption, vw::MB_OKCANCEL);
        return VEMO_ERR_NO_PICTURE;
      }
      vbatch::display_size(app, *pic, code);
      if (signed_one)
        vemo_pdf_sign_signature(ctx, doc, geom, annot, at.x, at.y, *pic, rsa, seal_mode);
      else
        vemo_pdf_add_image(ctx, doc, geom, annot, at.x, at.y, *pic, 0);
    } catch (...) {
      pdf_drop_obj(ctx, annot);
      throw;
    }
    pdf_drop_obj(ctx, annot);
    if (signed_one && sig_page) *sig_page = index;
    if (signed_one && sig_name) *sig_name = name;
  }
  return 0;
}

namespace {

// Certificate flag through the device, with the kernel's messages; -2003 on failure.
int device_cert_flag(int* rsa) {
  if (vbatch::cert_type(rsa, true) != 0) return VEMO_ERR_CERT_TYPE;
  return 0;
}

// Seals the hits with the picture under one undo record: all of it or nothing.
int seal_hits(pdfapp_t* app, vemo_picture* pic, const vemo_keyword_hit* hits, int count, int rsa) {
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) {
    VLOG_ERROR("idoc is null");
    return VEMO_ERR_NOT_PDF;
  }
  vbatch::Rollback rb(app->ctx, doc);
  const int rc = vemo_keyword_place(app, pic, hits, count, rsa, vbatch::seal_mode(), &rb.undo, nullptr);
  // An error code or an exception skips the commit, leaving the record to be undone when rb goes
  // out of scope. Objects already placed for earlier hits depend on this.
  if (rc == 0) rb.commit();
  return rc;
}

// One seal at the hit through the file sealing exports: page space (type 2) on the hit's own
// page, a generated field name.
int single_seal(pdfapp_t* app, const vemo_keyword_hit& hit, const unsigned char* pic, int len, bool device) {
  if (device) return PDF_Client_SealByCoordinate(app, hit.page, hit.x, hit.y, 2, u"");
  return PDF_Client_SealByCoordinateEx(app, hit.page, hit.x, hit.y, 2, u"", pic, len);
}

int walk_and_seal(pdfapp_t* app, int direction, unsigned char multi, const unsigned char* pic, int len,
                  bool device) {
  const std::vector<vemo_keyword_hit> hits = vemo_keyword_walk(app, direction, multi != 0);
  if (hits.empty()) {
    app->pageno = vemo_keyword_end_page(app, direction);
    VLOG_ERROR("not find keyword, keyword = %s", app->search);
    return VEMO_ERR_KEYWORD;
  }
  int rc = 0;
  if (multi) {
    // The batch signs at hits[0], the first hit met on the walk, whereas a single seal uses the
    // one hit the walk kept. This path always uses the given picture, whatever device says.
    rc = vemo_pdfapp_batch_keyword_sign(app, 2, pic, len, hits.data(), static_cast<int>(hits.size()));
    if (rc != 0) VLOG_ERROR("PDF_KeywordBatchSeal failed, rv = %d", rc);
  } else {
    rc = single_seal(app, hits[0], pic, len, device);
    if (rc != 0) VLOG_ERROR("PDF_Client_SealByCoordinate failed, rv = %d", rc);
  }
  if (rc != 0) app->pageno = vemo_keyword_end_page(app, direction);
  return rc;
}

}  // namespace

int vemo_pdfapp_search_keywords_and_sign(pdfapp_t* app, int*, int direction, unsigned char multi) {
  // Refused before the walk, so the page shown and the hit fields stay as they were.
  if (multi) {
    vbatch::box("暂不支持多签章！", vbatch::kErrorCaption, vw::MB_OK);
    VLOG_ERROR("not support multi signature temporilly");
    return VEMO_ERR_SEVERAL_SEALS;
  }
  return walk_and_seal(app, direction, 0, nullptr, 0, true);
}

int vemo_pdfapp_search_keywords_and_signEx(pdfapp_t* app, int*, int direction, unsigned char multi,
                                           const unsigned char* pic, int len) {
  return walk_and_seal(app, direction, multi, pic, len, false);
}

int vemo_pdfapp_batch_keyword_sign(pdfapp_t* app, int, const unsigned char* pic, int len,
                                   const vemo_keyword_hit* hits, int count) {
  VLOG_TRACE("[PDF_Client_BatchSealByCoordinate]: %s", "begin");
  if (!app) return VEMO_ERR_ARGUMENT;
  if (!hits || count <= 0) return VEMO_ERR_ARGUMENT;
  // The picture is decoded and the certificate type read before the document is touched, so a
  // failure of either needs no undo. The pointer held here owns the picture while seal_hits
  // borrows it.
  vemo_picture_ptr picture = vbatch::decode_picture(app, pic, len);
  if (!picture) {
    VLOG_ERROR("vemo_pdf_get_Pic return failed, error = %d", VEMO_ERR_NO_PICTURE);
    return VEMO_ERR_NO_PICTURE;
  }
  int rsa = 0;
  if (const int rc = device_cert_flag(&rsa)) return rc;
  const int rc = seal_hits(app, picture.get(), hits, count, rsa);
  if (rc == 0) VLOG_TRACE("[PDF_Client_BatchSealByCoordinate]: %s", "ok");
  return rc;
}
