// Paging seals: one seal picture cut into vertical slices that sit on the edges of a run of
// pages, so that the stacked pages together show the seal. The first slice is the signed
// widget on the first page; the slices on the following pages are information objects.
#pragma once

#include "pdfapp.h"
#include "seal_picture.h"
#include "seal_widget.h"

#include <vector>

// One slice of the sequence layout: the page (0-based index) and the part of the picture's
// width it shows, in percent.
struct vemo_slice_plan {
  int page_index;
  float start;
  float width;
};

// The slices of the sequence layout for the pages after the first: pages with index s to
// E - 1 (E is the 1-based last page), A the share of the first page's slice. Empty when no
// page follows the first.
std::vector<vemo_slice_plan> vemo_paging_sequence_plan(int s, int E, int A);

// Centre of a slice of display size W x H (PDF units, already exchanged for 90/270) on a page
// whose box reaches to PW, PH, for the page rotation in degrees: V percent along the edge
// from the top as shown, O points from the edge; flag 0 the right edge as shown, else the
// left. 0, or -2009 for a rotation that is not a quarter turn.
int vemo_paging_centre(int rotation, float W, float H, float PW, float PH, int V, int O, int flag, float* x,
                       float* y);

// Cuts the slice [start, start + width) percent of the picture's width with the picture
// library and decodes it. 0 with *out set, else -2004 (no picture or the cut failed).
int vemo_paging_cut_slice(pdfapp_t* app, const unsigned char* pic, int len, float start, float width,
                          vemo_picture_ptr* out);

// Sets the slice's display size for the page and computes its centre in PDF user space.
// page_index is 0-based; rotation in degrees. 0 or -2009.
int vemo_rotate_translate_pos(pdfapp_t* app, int page_index, vemo_picture& slice, int rotation, int V, int O,
                              int flag, float* x, float* y, int* code);

// Sequence layout: the slices after the first on pages s .. E - 1 (0-based), as information
// objects. 0, -2043, -2004 or -2009.
// With undo null, a failure takes the slices placed so far back out; otherwise the caller's
// undo record collects them.
int vemo_batch_add_inform(pdfapp_t* app, const unsigned char* pic, int len, int s, int E, int A, int V, int O,
                          vemo_seal_undo* undo = nullptr);
// Middle layout: the right half at the left edge and the left half at the right edge of every
// page from index s on, page E only the right half. 0, -2043, -2004 or -2009.
int vemo_batch_add_inform_mid(pdfapp_t* app, const unsigned char* pic, int len, int s, int E, int V, int O,
                              vemo_seal_undo* undo = nullptr);
