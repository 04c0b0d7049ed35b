// The signing kernel's exports the left-bar panels share, and its sign lists. The outline and
// attachment layouts stay with the one panel that reads each.
#pragma once

#include "core/SignListRecord.h"

extern "C" {
int WIN_IsClose(void* app);
void WIN_GetImageWHEx(void* app, int* width, int* height, int* offset, int page);
void WIN_GoPosition(void* app, int page, int y, float scale, int base);
void WIN_SetFocusWidgetRect(void* app, int pageIndex, int* rect);
}
