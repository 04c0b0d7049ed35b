// The signing kernel's exports the left-bar panels share, and the sign list's layout, read in
// place. The outline and attachment layouts stay with the one panel that reads each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
}
