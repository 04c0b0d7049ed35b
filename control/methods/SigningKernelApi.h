// The kernel's exports behind the file, two-phase, sign-content and account methods
// (libOrbisk.so). Lengths follow the kernel's rule: called without a buffer a query answers
// the length; called with one, *length is its capacity in and the bytes written out.
#pragma once

extern "C" {
// ---- certificate library passed through the kernel
int WIN_GetUserCert(unsigned char* out, int* length);
int GetCertInfo(const unsigned char* cert, int certLength, int field, unsigned char* out, int* length);
int PDF_Client_SetCertId(const char* certId);
int PDF_Client_ClearCertID_ForJS(void);
int PDF_Client_GetSelectedCertId(unsigned char* out, int* length);
int PDF_Client_GetSelectedSeal(unsigned char* out, int* length);
int WIN_SetAppId(const char* appId, int length);
int WIN_Logout(void);
// A sign-content record's picture: the arguments in the record's order.
int WIN_GetContentPic(const char* signContent, unsigned char* out, int* length, int colorType, int frameThick,
                      const char* strFont, int strFontLength, int bFrame, int fontSpace, int fontSize,
                      int fontThickType, int nArrangement);
int WIN_GetPicByContentInfo(int fontSize, const char* showData, const char* showColor, unsigned char* out,
                            int* length);

// ---- file records
int PDF_Client_InitFile(void** out);
int PDF_Client_CloseFile(void* app);
int PDF_Client_OpenFile(void* app, const char16_t* input, const char16_t* output);
int PDF_Client_SealByCoordinateEx(void* app, int page, float x, float y, int type, const char16_t* name,
                                  const unsigned char* pic, int len);
int PDF_Client_OutFile(void* app, const char16_t* path);

// ---- the shown document, two-phase signing
int WIN_IsClose(void* app);
int WIN_PagingSealEx_GenOrgPdf(void* app, int start, int end, int share, int vpos, int offset, int mode,
                               const unsigned char* pic, int len, const char* certType, const unsigned char* cert,
                               int certLen);
int WIN_KeywordsSeal_GenOrgPdf(void* app, const char* keyword, int searchType, int multi, const unsigned char* pic,
                               int len, const char* certType, const unsigned char* cert, int certLen);
int Pdf_GetOrgPdfHash(unsigned char* out, int* len);
int WIN_Pack_Pdf(void* app, const unsigned char* sig, int len);
}
