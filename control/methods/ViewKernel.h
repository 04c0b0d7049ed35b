// The signing kernel's exports that the methods on the shown document call (libOrbisk.so),
// declared as the kernel exports them: paths UTF-16, texts UTF-8.
#pragma once

extern "C" {

// One outline item as the kernel hands it out; the tree is the kernel's and stays valid
// until the document is closed. page is from 1 (0: no page in the document); x and y are
// the destination in page pixels at 72 dpi, y counted from the top; uri is the link text.
struct vemo_outline {
  char* title;
  int page;
  float x, y;
  char* uri;
  vemo_outline* next;
  vemo_outline* down;
  int is_open;
};

int WIN_OpenFile(void* app, const char16_t* path);
int WIN_CloseFile(void* app);
int WIN_GetPageCount(void* app);
int WIN_GetPageNum(void* app);
int WIN_GetSealCount(const char16_t* path);
int WIN_SearchText(void* app, const char* text, char* out, int* size);
int Win_GetPageSize(void* app, int page, int* width, int* height);
vemo_outline* WIN_GetOutline(void* app);
void WIN_GetImageWHEx(void* app, int* width, int* height, int* offset, int page);
void WIN_GoPosition(void* app, int page, int y, float scale, int base);
void WIN_OnKey(void* app, int c, int modifiers);
int PDF_Client_ClearCertID_ForJS(void);
int PDF_Client_Verify(void* app, int n, int* count);
int Win_GetLastSign(void* app, int* page, int* y);
int WIN_RemoveSeal(void* app, const char* path);
int PDF_Client_BatchSameSealByCoordinate(void* app, int start, int end, float x, float y, int type);
int WIN_SaveReload(void* app);
int Win_SaveFileAfterReload(void* app, const char16_t* path);
int WIN_IsClose(void* app);
}
