// The view's internals that other kernel parts share: page images for device contexts and
// at a resolution, the internal coordinate forms. The exports are in orbisk/orbisk.h.
#pragma once

#include "gdi/gdi.h"
#include "orbisk/orbisk.h"
#include "pdfapp.h"
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// The page image as a 32-bit top-down bitmap for a device context (null on failure).
vg::HBITMAP vemo_pixmap_to_dib(vg::HDC hdc, fz_context* ctx, fz_pixmap* image);
// Page n (1-based) rendered at a resolution onto a white RGB image, or null.
fz_pixmap* vemo_getImageByDpi(void* app, int page, int resolution);

// Internal forms used by the window sealing exports.
void PDF_Client_Coodinate_ScaleEx(void* app, float x, float y, float* outX, float* outY);
void PDF_Client_Coodinate_TransEx(void* app, float x, float y, float* outX, float* outY, int rotation, int noFlip);
