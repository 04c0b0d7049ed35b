// The signing kernel's exports that the toolbar commands and the sealing variants call
// (libOrbisk.so).
#pragma once

extern "C" {
int PDF_Client_Verify(void* app, int n, int* count);
int WIN_GetStampPicEx(unsigned char* out, int* length);
int WIN_PagingSealEx(void* app, int start, int end, int share, int vpos, int offset, int placement,
                     const unsigned char* pic, int len);
// The nine picture settings after the text go to the certificate library in this order:
// colorType, frameThick, font name, its length in bytes, bFrame, fontSpace, fontSize,
// fontThickType, nArrangement.
int WIN_GetContentPic(const char* text, unsigned char* out, int* length, int colorType, int frameThick,
                      const char* fontName, int fontNameLength, int bFrame, int fontSpace, int fontSize,
                      int fontThickType, int nArrangement);
int WIN_ResetEsealData(void);
int WIN_IsClose(void* app);
int PDF_Client_ClearCertID_ForJS(void);
void WIN_OnKey(void* app, int c, int modifiers);
}
