// The signing kernel's exports the left-bar panels call, and the layouts they read in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct pdf_obj;

// One outline node as the kernel hands it out: valid while the document stays open. page is
// counted from 1 (0: no target inside the document); x and y are the target point on the page
// image (y measured downwards from the top of the page).
struct vemo_outline {
  char* title;
  int page;
  float x, y;
  char* uri;
  vemo_outline* next;
  vemo_outline* down;
  int is_open;
};

// One embedded file: its UTF-8 name and the stream object, valid while the document is open.
struct vemo_attachment {
  char* name;
  pdf_obj* stream;
  int name_len;
};

// One sign-list entry, in the kernel's layout (the control reads the kernel's list in place).
struct SignListEntry {
  std::int32_t present;
  char signer[256];
  char name[512];
  std::int32_t page;
  char time[3200];
  std::int32_t status;
  std::int32_t certFailed;
  std::int32_t kindFlag;
  std::int32_t rect[4];
};
static_assert(sizeof(SignListEntry) == 4004);
static_assert(offsetof(SignListEntry, page) == 772);
static_assert(offsetof(SignListEntry, status) == 3976);
static_assert(offsetof(SignListEntry, rect) == 3988);
using SignList = std::vector<SignListEntry>;

extern "C" {
int WIN_IsClose(void* app);
void WIN_GetImageWHEx(void* app, int* width, int* height, int* offset, int page);
void WIN_GoPosition(void* app, int page, int y, float scale, int base);
void WIN_SetFocusWidgetRect(void* app, int pageIndex, int* rect);
vemo_outline* WIN_GetOutline(void* app);
vemo_attachment* WIN_GetFileAttachments(void* app, int* count);
void WIN_ReleaseFileAttachmentData(vemo_attachment* items);
void WIN_SaveEmbeddedFile(void* app, pdf_obj* stream, const char* path);
int Win_GetPageSize(void* app, int page, int* width, int* height);
}
