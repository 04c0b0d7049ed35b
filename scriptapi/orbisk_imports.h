// The signing kernel's exports that the scripting library calls, declared as an importer
// of libOrbisk.so sees them (the kernel's own headers bring in its internals). A test
// compiles this header together with the kernel's headers, so a changed signature there
// stops the build instead of corrupting a call.
#pragma once

#define CORVANE_IMPORT extern "C"

CORVANE_IMPORT int PDF_Client_Init(void);
CORVANE_IMPORT int PDF_Client_UnInit(void);
CORVANE_IMPORT int PDF_Client_InitFile(void** out);
CORVANE_IMPORT int PDF_Client_CloseFile(void* app);
CORVANE_IMPORT int PDF_Client_OpenFile(void* app, const char16_t* input, const char16_t* output);
CORVANE_IMPORT int PDF_Client_OutFile(void* app, const char16_t* path);
CORVANE_IMPORT int PDF_Client_Seal_GetCount(void* app);

CORVANE_IMPORT int PDF_Client_SealByKeywords(void* app, const char16_t* keyword, int searchType, int multi);
CORVANE_IMPORT int PDF_Client_SealByCoordinate(void* app, int page, float x, float y, int type, const char16_t* name);
CORVANE_IMPORT int PDF_Client_SealNullField(void* app, const char16_t* fieldName);
CORVANE_IMPORT int PDF_Client_SealPDFJS(void* app, int page, float x, float y, float w, float h,
                                        const char16_t* certId);
CORVANE_IMPORT int PDF_Client_Seal_ForJS(void* app, int page, float x, float y, float w, float h, int rsa);
CORVANE_IMPORT int PDF_Client_ClearPDFLimit(void* app);
CORVANE_IMPORT int PDF_Client_SealOfPicByCoordinate(void* app, const unsigned char* pic, int len, int convert,
                                                    int page, float left, float top, float right, float bottom,
                                                    int rotation);
CORVANE_IMPORT int PDF_Client_BatchSealByCoordinate(void* app, int start, int end, int signPage, float x, float y,
                                                    int type);
CORVANE_IMPORT int PDF_Client_PagingSeal(void* app, int start, int end, int share, int vpos, int offset,
                                         int placement);

CORVANE_IMPORT int PDF_Client_Verify(void* app, int n, int* count);
CORVANE_IMPORT int PDF_Client_GetCertiInfo(void* app, int n, int field, unsigned char* out);
CORVANE_IMPORT int PDF_Client_GetSigProperty(void* app, int n, void* props);

CORVANE_IMPORT int PDF_Client_SelectKey_ForJS(int* isRsa);
CORVANE_IMPORT int PDF_Client_GetSealPic_ForJS(char** picBase64);
CORVANE_IMPORT int PDF_Client_SetServerUrl_ForJS(void);
CORVANE_IMPORT int PDF_Client_ClearCertID_ForJS(void);
CORVANE_IMPORT int UkeyLoginIn(const char* user, const char* password);
