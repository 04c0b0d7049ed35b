// The kernel's record and verification exports that the tests use to show a document and
// to judge a packed seal.
#pragma once

extern "C" {
int WIN_Open(void** out);
void WIN_Close(void* app);
int WIN_OpenFile(void* app, const char16_t* path);
int WIN_IsClose(void* app);
int PDF_Client_Verify(void* app, int n, int* count);
}
