// The signing kernel's exports that the control calls (libOrbisk.so).
#pragma once

extern "C" {
int WIN_GetEsealMode(void);
int WIN_GetSealPicSize(int* width, int* height);
void WIN_SetPicDPI(void* app, int dpi);
}
