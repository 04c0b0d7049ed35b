// The signing kernel's file exports that the control's file methods call (libOrbisk.so).
// Paths and names are UTF-16; pictures are bytes with their length.
#pragma once

extern "C" {
// Stores the record that the other calls take as app. FileJob pairs each successful call with one
// PDF_Client_CloseFile.
int PDF_Client_InitFile(void** out);
int PDF_Client_CloseFile(void* app);
// FileJob passes its working file as both input and output, so the caller's file is not opened
// here.
int PDF_Client_OpenFile(void* app, const char16_t* input, const char16_t* output);
int PDF_Client_OutFile(void* app, const char16_t* path);
int PDF_Client_Seal_GetCount(void* app);
// FileVerify passes n as 0 to check all signatures, otherwise the wanted signature number.
int PDF_Client_Verify(void* app, int n, int* count);
// Takes both paths besides the record, so no PDF_Client_OutFile follows it.
int PDF_Client_RemoveSeal(void* app, const char16_t* inPath, const char16_t* outPath);
int WIN_GetPageCount(void* app);

// Called twice: first with a null out to learn the length, then with a buffer and its capacity in
// length.
int WIN_GetStampPicEx(unsigned char* out, int* length);
int PDF_Client_GetSelectedCertId(unsigned char* out, int* length);
int PDF_Client_GetSelectedSeal(unsigned char* out, int* length);
int PDF_Client_SetCertSeal(const char* certId, int certIdLength, const char* seal, int sealLength, int mode);
int PDF_Client_SetContentSignCertId(const char* certId, int length);
int PDF_Client_ClearCertID_ForJS(void);

int PDF_Client_SealByCoordinateEx(void* app, int page, float x, float y, int type, const char16_t* name,
                                  const unsigned char* pic, int len);
int PDF_Client_SealNoPicByCoordinateEx(void* app, int page, int type, const char16_t* name, const unsigned char* pic,
                                       int len);
int PDF_Client_BatchSealByCoordinateEx(void* app, int start, int end, int signPage, float x, float y, int type,
                                       const unsigned char* pic, int len);
// Has no signPage, unlike the batch call above; FileBatchSealByCoordinate uses this one and drops
// its page number.
int PDF_Client_BatchSameSealByCoordinateEx(void* app, int start, int end, float x, float y, int type,
                                           const unsigned char* pic, int len);
int PDF_Client_PagingSealEx(void* app, int start, int end, int share, int vpos, int offset, int placement,
                            const unsigned char* pic, int len);
// multi is a flag: FileSealByKeywords reduces its parameter to 0 or 1.
int PDF_Client_SealByKeywordsEx(void* app, const char16_t* keyword, int searchType, int multi,
                                const unsigned char* pic, int len);
}
