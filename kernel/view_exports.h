// The kernel's lifecycle, view, search, print, attachment and coordinate exports.
// Paths are UTF-16 (char16_t); texts are UTF-8, or GB18030 where they are not valid UTF-8.
#pragma once

#include "gdi/gdi.h"
#include "pdfapp.h"
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#define ORBISK_API extern "C" __attribute__((visibility("default")))

// ---- lifecycle
ORBISK_API int PDF_Client_Init(void);
ORBISK_API int PDF_Client_UnInit(void);
ORBISK_API int PDF_Client_InitFile(void** out);
ORBISK_API int PDF_Client_CloseFile(void* app);
ORBISK_API int WIN_Open(void** out);
ORBISK_API void WIN_Close(void* app);
ORBISK_API int PDF_Client_OpenFile(void* app, const char16_t* input, const char16_t* output);
ORBISK_API int WIN_OpenStream(void* app, const char* data, int length);
ORBISK_API int WIN_OpenFile(void* app, const char16_t* path);
ORBISK_API int WIN_CloseFile(void* app);
ORBISK_API int WIN_IsClose(void* app);
ORBISK_API int PDF_Client_RewritePDF(const char16_t* path);
ORBISK_API int WIN_GetSealCount(const char16_t* path);
ORBISK_API int PDF_Client_Seal_GetCount(void* app);

// ---- view
ORBISK_API void WIN_Blit(void* app, vg::HDC hdc, int yoffset, vg::BITMAPINFO* info, vg::HBRUSH bg, vg::HBRUSH shadow);
ORBISK_API void WIN_blitEx_WaterMark(void* app, vg::HDC hdc, vg::HDC watermark, int width, int height, int yoffset,
                                     vg::BITMAPINFO* info, vg::HBRUSH bg, vg::HBRUSH shadow);
ORBISK_API void WIN_SetWinSize(void* app, int width, int height);
ORBISK_API void WIN_ShowPage(void* app);
ORBISK_API void WIN_InitSize(void* app);
ORBISK_API void WIN_InitResolution(void* app, int resolution, int fit);
ORBISK_API int WIN_SetResolution(void* app, int resolution);
ORBISK_API void WIN_GetResolution(void* app, int* out);
ORBISK_API int WIN_RotateAdd(void* app);
ORBISK_API int WIN_RotateMinus(void* app);
ORBISK_API int WIN_GetPageCount(void* app);
ORBISK_API int WIN_GetPageNum(void* app);
ORBISK_API void WIN_PdfRect(void* app, int* left, int* top, int* right, int* bottom);
ORBISK_API void WIN_GetImageWH(void* app, int* width, int* height);
ORBISK_API void WIN_GetImageWHEx(void* app, int* width, int* height, int* offset, int page);
ORBISK_API void WIN_GetPan(void* app, int* x, int* y);
ORBISK_API int WIN_GetScrollState(void* app);
ORBISK_API void WIN_GoPosition(void* app, int page, int y, float scale, int base);
ORBISK_API void WIN_OnKey(void* app, int c, int modifiers);
ORBISK_API void WIN_OnMouse(void* app, int x, int y, int button, int modifiers, int state);
ORBISK_API void WIN_OnMouseEx(void* app, int x, int y, int button, int modifiers, int state, float scale);
ORBISK_API void WIN_OnMouseNew(void* app, int x, int y, int button, int modifiers, int state, float scale);

ORBISK_API vemo_outline* WIN_GetOutline(void* app);

// ---- search, position, page size, print
ORBISK_API int WIN_SearchText(void* app, const char* text, char* out, int* size);
ORBISK_API int WIN_ExportPosition(void* app, float x, float y, float* outX, float* outY);
ORBISK_API int Win_GetPageSize(void* app, int page, int* width, int* height);
ORBISK_API int PDF_Client_Print(void* app, vg::HDC printer, int first, int last, int orientation, int mode,
                                int resolution);

// ---- attachments
// One embedded file: its name as UTF-8 (name_len bytes, NUL-terminated, no folder part) and
// the embedded stream object, both valid until the document is closed.
struct vemo_attachment {
  char* name;
  pdf_obj* stream;
  int name_len;
};
ORBISK_API vemo_attachment* WIN_GetFileAttachments(void* app, int* count);
ORBISK_API void WIN_ReleaseFileAttachmentData(vemo_attachment* items);
ORBISK_API void WIN_SaveEmbeddedFile(void* app, pdf_obj* stream, const char* path);

// ---- coordinates
ORBISK_API void PDF_Client_Coodinate_Scale(void* app, float x, float y, float* outX, float* outY);
ORBISK_API void PDF_Client_Coodinate_Trans(void* app, float x, float y, float* outX, float* outY, int rotation,
                                           int noFlip);
ORBISK_API void WIN_Client_Coodinate_Trans(void* app, float x, float y, float* outX, float* outY, int rotation,
                                           int noFlip);
// The page image as a 32-bit top-down bitmap for a device context (null on failure).
vg::HBITMAP vemo_pixmap_to_dib(vg::HDC hdc, fz_context* ctx, fz_pixmap* image);
// Page n (1-based) rendered at a resolution onto a white RGB image, or null.
fz_pixmap* vemo_getImageByDpi(void* app, int page, int resolution);

// Internal forms used by the window sealing exports.
void PDF_Client_Coodinate_ScaleEx(void* app, float x, float y, float* outX, float* outY);
void PDF_Client_Coodinate_TransEx(void* app, float x, float y, float* outX, float* outY, int rotation, int noFlip);
