// The signing kernel's exports that the window, the document layer and the placement call
// (libOrbisk.so). Paths are UTF-16 where the kernel takes them so, else narrow UTF-8.
#pragma once

#include "core/SignListRecord.h"
#include "gdi/gdi.h"

extern "C" {
// The handle comes back through out and is the app argument of the calls below. With C linkage the
// symbols carry no parameter types, so a declaration that differs from the library still links and
// fails only at run time.
int WIN_Open(void** out);
// Takes the handle by value, so the caller's own copy is not cleared.
void WIN_Close(void* app);
// Elements are 16 bits wide, unlike wchar_t on Linux. No length is passed, so the text must carry
// its own terminator.
int WIN_OpenFile(void* app, const char16_t* path);
int WIN_CloseFile(void* app);
int WIN_IsClose(void* app);
void WIN_Blit(void* app, vg::HDC hdc, int yoffset, vg::BITMAPINFO* info, vg::HBRUSH bg, vg::HBRUSH shadow);
// The extra arguments sit in the middle: yoffset is third in WIN_Blit but sixth here.
void WIN_blitEx_WaterMark(void* app, vg::HDC hdc, vg::HDC watermark, int width, int height, int yoffset,
                          vg::BITMAPINFO* info, vg::HBRUSH bg, vg::HBRUSH shadow);
void WIN_SetWinSize(void* app, int width, int height);
void WIN_ShowPage(void* app);
void WIN_InitSize(void* app);
int WIN_RotateAdd(void* app);
int WIN_RotateMinus(void* app);
int WIN_GetPageCount(void* app);
int WIN_GetPageNum(void* app);
// Nothing is returned, so results come only through the four pointers.
void WIN_PdfRect(void* app, int* left, int* top, int* right, int* bottom);
void WIN_GetImageWH(void* app, int* width, int* height);
void WIN_GetImageWHEx(void* app, int* width, int* height, int* offset, int page);
void WIN_GetPan(void* app, int* x, int* y);
int WIN_GetScrollState(void* app);
void WIN_GoPosition(void* app, int page, int y, float scale, int base);
void WIN_OnKey(void* app, int c, int modifiers);
void WIN_OnMouse(void* app, int x, int y, int button, int modifiers, int state);
void WIN_OnMouseEx(void* app, int x, int y, int button, int modifiers, int state, float scale);
int WIN_ExportPosition(void* app, float x, float y, float* outX, float* outY);

void WIN_InitSignList(void* app, const char* path, int* count, void** signs, void** empties);
// Takes the two lists as plain pointers, where WIN_InitSignList takes the addresses of the
// caller's pointers.
void WIN_UpdateSignList(void* app, const char* path, int* count, void* signs, void* empties);
void WIN_ReleaseSignList(void* list);
int WIN_IsLastSeal(void* app, int x, int y, void* signs, int n);

int WIN_FocusType(void* app, int x, int y, char* url);
int WIN_SignEmptySeal(void* app, int x, int y);
int WIN_SubmitPdf(void* app, const char* url, const char* inPath, const char* outPath);
// The picture is binary and may contain zero bytes, hence the explicit len. The position is in
// floats, while WIN_IsLastSeal takes ints.
int WIN_SealByCoordinate(void* app, const unsigned char* pic, int len, int page, float x, float y, int type);
int WIN_SealByCoordinateInka(void* app, const unsigned char* pic, int len, int page, float x, float y, int type,
                             int picWidth, int picHeight, const unsigned char* evidence, int evidenceLen);
int WIN_BatchSameSealByCoordinate(void* app, const unsigned char* pic, int len, int start, int end, float x, float y,
                                  int type);
int WIN_SealByCoordinate_GenOrgPdf(void* app, const unsigned char* pic, int len, int page, float x, float y, int type,
                                   const char* certType, const unsigned char* cert, int certLen);
// Three page-like ints stand in a row here; swapping them compiles without a warning.
int WIN_BatchSealByCoordinate_GenOrgPdf(void* app, const unsigned char* pic, int len, int start, int end,
                                        int signPage, float x, float y, int type, const char* certType,
                                        const unsigned char* cert, int certLen);
int WIN_GetStampPicEx(unsigned char* out, int* length);
int PDF_Client_ClearCertID_ForJS(void);
int PDF_Client_SetServerUrl_ForJS(void);
}

