// Batch, paging, keyword, two-phase, focus, empty-field, script and restriction exports.
#pragma once

#ifndef ORBISK_API
// A definition made by an earlier include wins, because the macro is guarded. C linkage keeps the
// symbol names unmangled, so two exports cannot share a name and differ only in parameters; each
// variant needs its own suffix.
#define ORBISK_API extern "C" __attribute__((visibility("default")))
#endif

// ---- batch and paging sealing (file forms write nothing; window forms save and reopen)
ORBISK_API int PDF_Client_BatchSealByCoordinate(void* app, int start, int end, int signPage, float x, float y,
                                                int type);
// Takes the picture as bytes with their length, placed last. The WIN_ form takes the same pair
// straight after app, so a caller that binds by symbol name, without this header's type checks,
// must not reuse one argument list for the other.
ORBISK_API int PDF_Client_BatchSealByCoordinateEx(void* app, int start, int end, int signPage, float x, float y,
                                                  int type, const unsigned char* pic, int len);
// The coordinate type comes last here. vbatch::convert_point tells apart 0, 1 and everything else,
// and it is type 1 that uses the view's scale.
ORBISK_API int WIN_BatchSealByCoordinate(void* app, const unsigned char* pic, int len, int start, int end,
                                         int signPage, float x, float y, int type);
// Has no signPage, unlike the batch forms above, so the two integers before x are start and end.
ORBISK_API int PDF_Client_BatchSameSealByCoordinate(void* app, int start, int end, float x, float y, int type);
ORBISK_API int PDF_Client_BatchSameSealByCoordinateEx(void* app, int start, int end, float x, float y, int type,
                                                      const unsigned char* pic, int len);
ORBISK_API int WIN_BatchSameSealByCoordinate(void* app, const unsigned char* pic, int len, int start, int end,
                                             float x, float y, int type);
ORBISK_API int PDF_Client_PagingSeal(void* app, int start, int end, int share, int vpos, int offset, int placement);
ORBISK_API int PDF_Client_PagingSealEx(void* app, int start, int end, int share, int vpos, int offset,
                                       int placement, const unsigned char* pic, int len);
// Keeps the picture pair at the end, unlike the WIN_ batch forms.
ORBISK_API int WIN_PagingSealEx(void* app, int start, int end, int share, int vpos, int offset, int placement,
                                const unsigned char* pic, int len);

// ---- two-phase signing
ORBISK_API int WIN_SealByCoordinate_GenOrgPdf(void* app, const unsigned char* pic, int len, int page, float x,
                                              float y, int type, const char* certType, const unsigned char* cert,
                                              int certLen);
// The certificate arrives as a type string plus bytes and a length, so these forms get it from the
// caller rather than through vbatch::cert_type.
ORBISK_API int WIN_BatchSealByCoordinate_GenOrgPdf(void* app, const unsigned char* pic, int len, int start, int end,
                                                   int signPage, float x, float y, int type, const char* certType,
                                                   const unsigned char* cert, int certLen);
ORBISK_API int WIN_PagingSealEx_GenOrgPdf(void* app, int start, int end, int share, int vpos, int offset, int mode,
                                          const unsigned char* pic, int len, const char* certType,
                                          const unsigned char* cert, int certLen);
// Takes no app handle, so the caller cannot name the document whose hash it wants. len is a
// pointer, whereas WIN_Pack_Pdf takes its signature length by value.
ORBISK_API int Pdf_GetOrgPdfHash(unsigned char* out, int* len);
ORBISK_API int WIN_Pack_Pdf(void* app, const unsigned char* sig, int len);

// ---- keyword sealing
ORBISK_API int PDF_Client_SealByKeywords(void* app, const char16_t* keyword, int searchType, int multi);
ORBISK_API int PDF_Client_SealByKeywordsEx(void* app, const char16_t* keyword, int searchType, int multi,
                                           const unsigned char* pic, int len);
// The keyword is a char string here but char16_t in the two PDF_Client_ forms, so the text must be
// converted when moving between them.
ORBISK_API int WIN_KeywordsSeal_GenOrgPdf(void* app, const char* keyword, int searchType, int multi,
                                          const unsigned char* pic, int len, const char* certType,
                                          const unsigned char* cert, int certLen);

// ---- focus and empty fields
ORBISK_API int WIN_FocusType(void* app, int x, int y, char* url);
ORBISK_API int WIN_Focus_Empty_Seal(void* app, int x, int y);
ORBISK_API int WIN_SignEmptySeal(void* app, int x, int y);
// Returns nothing, so a caller gets no status from it, unlike the int-returning focus functions
// above.
ORBISK_API void WIN_SetFocusWidgetRect(void* app, int pageIndex, int* rect);

// ---- empty-field, script and restriction
ORBISK_API int PDF_Client_SealNullField(void* app, const char16_t* fieldName);
ORBISK_API int PDF_Client_SealPDFJS(void* app, int page, float x, float y, float w, float h, const char16_t* certId);
// Takes an integer rsa flag where PDF_Client_SealPDFJS takes a certificate id. In the shared steps
// 1 means an RSA certificate and 0 another type.
ORBISK_API int PDF_Client_Seal_ForJS(void* app, int page, float x, float y, float w, float h, int rsa);
ORBISK_API int PDF_Client_ClearPDFLimit(void* app);
