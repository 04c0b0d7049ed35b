// Signature widgets and information objects of seals, and the undo record that takes a
// failed seal back out of the open document.
#pragma once

#include "seal_common.h"

#include <vector>

// What a seal changes in the catalog and pages, so that a failure can restore it.
struct vemo_seal_undo {
  bool armed = false;
  int xref_len = 0;                     // objects numbered from here on are the seal's own
  bool had_acroform = false, had_fields = false, had_sigflags = false;
  int sigflags = 0;
  pdf_obj* xrefstm = nullptr;           // trailer XRefStm taken out (kept)
  struct PageAnnot {
    pdf_obj* page;     // kept
    pdf_obj* annot;    // kept
    bool created_annots;
  };
  std::vector<PageAnnot> annots;
  std::vector<pdf_obj*> fields;         // widgets appended to AcroForm/Fields (kept)
};

// Records the state before a seal begins. A seal placed before it in the same session ends
// its revision here (vemo_end_sealed_revision): each seal is written and signed as its own
// incremental update.
void vemo_seal_undo_begin(fz_context* ctx, pdf_document* doc, vemo_seal_undo& undo);
// Takes every change recorded since begin back out of the document (never raises).
void vemo_seal_undo_rollback(fz_context* ctx, pdf_document* doc, vemo_seal_undo& undo);
// Forgets the record after a seal that succeeded.
void vemo_seal_undo_commit(fz_context* ctx, vemo_seal_undo& undo);

// Rotation of a page in degrees as the kernel reads it: /Rotate (inherited) taken into 0..359
// and rounded to the nearest quarter turn, so 315..359 give 360 (which no sealing accepts).
int vemo_page_rotation(fz_context* ctx, pdf_obj* page_obj);
// Rotation code 0..3 for 0, 90, 180, 270 degrees; -1 for anything else.
int vemo_rotation_code(int degrees);

// Creates a seal widget on the page (Subtype Widget when seal_mode is 2 or rsa is set, else
// VEMO:Annot) and returns it (a new reference). Raises FzError; on error nothing stays.
pdf_obj* vemo_pdf_create_widget(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, const char* name, int rsa,
                                int seal_mode, vemo_seal_undo* undo);
// As above, and also listed in the Annots of pages first <= i < end.
pdf_obj* vemo_pdf_create_widgetEx(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, int first, int end,
                                  const char* name, int rsa, int seal_mode, vemo_seal_undo* undo);
// Creates an information object (Subtype VEMO:Inform) on the page.
pdf_obj* vemo_pdf_create_inform(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, const char* name,
                                vemo_seal_undo* undo);
