// The signing kernel's exports that the handwriting parts call (libOrbisk.so).
#pragma once

#include <cstdint>

#include "gdi/gdi.h"

extern "C" {
// With C linkage the linker matches these functions by name alone, so a parameter whose type or
// order differs from the library's still links and goes wrong only at run time.
int WIN_HashFile(const char* algorithm, const char* path, const unsigned char* cert, int certLength, unsigned char* out,
                 int* outLength);
int PDF_Client_SelectKey_ForJS(int* isRsa);
int PDF_Client_ClearCertID_ForJS(void);
int WIN_SealByCoordinate(void* app, const unsigned char* pic, int len, int page, float x, float y, int type);
// The first seven parameters match WIN_SealByCoordinate. Both buffers travel as a pointer and an
// int length, so a size held in size_t must fit int before the call.
int WIN_SealByCoordinateInka(void* app, const unsigned char* pic, int len, int page, float x, float y, int type,
                             int picWidth, int picHeight, const unsigned char* evidence, int evidenceLen);
int WIN_IsClose(void* app);
int WIN_SetResolution(void* app, int resolution);
void WIN_ShowPage(void* app);
void WIN_SetWinSize(void* app, int width, int height);
void WIN_InitSize(void* app);
int WIN_Open(void** out);
int PDF_Client_CloseFile(void* app);
// This path is UTF-16, while WIN_HashFile takes its path as char text, so one string cannot serve
// both without conversion.
int WIN_OpenFile(void* app, const char16_t* path);
int WIN_CloseFile(void* app);
int WIN_GetPageNum(void* app);
int WIN_GetPageCount(void* app);
void WIN_InitResolution(void* app, int resolution, int fit);
void WIN_GetResolution(void* app, int* out);
void WIN_GetImageWH(void* app, int* width, int* height);
void WIN_GetPan(void* app, int* x, int* y);
void WIN_GoPosition(void* app, int page, int y, float scale, int base);
void WIN_OnKey(void* app, int c, int modifiers);
void WIN_OnMouse(void* app, int x, int y, int button, int modifiers, int state);
void WIN_OnMouseEx(void* app, int x, int y, int button, int modifiers, int state, float scale);
// The parameter list equals that of WIN_OnMouseEx, so the compiler cannot notice if one is called
// in place of the other.
void WIN_OnMouseNew(void* app, int x, int y, int button, int modifiers, int state, float scale);
void WIN_Blit(void* app, vg::HDC hdc, int yoffset, vg::BITMAPINFO* info, vg::HBRUSH bg, vg::HBRUSH shadow);
}
