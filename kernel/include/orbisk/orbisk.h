/* The signing kernel, libOrbisk.so: every export, declared once for C and C++ callers and
   for the kernel's own definitions.

   Exports that work on a document take its app record as `void* app`, made by
   PDF_Client_InitFile (a file record) or WIN_Open (a window record). Paths are UTF-16
   (char16_t) where an export takes them so, else narrow (a UTF-16 path of a name that is not
   UTF-8 carries each byte 0x80-0xFF outside a UTF-8 sequence as U+DC00 + the byte); texts are UTF-8, or GB18030 where
   they are not valid UTF-8. Pictures are bytes with their length. Lengths follow the kernel's rule: called without a
   buffer a query answers the length; called with one, *length is its capacity in and the
   bytes written out.

   The sections follow the kernel's export lists (kernel/exports/<family>.txt); the build
   checks that this header declares exactly the names those lists export. */
#ifndef ORBISK_ORBISK_H
#define ORBISK_ORBISK_H

#ifdef __cplusplus
#define ORBISK_API extern "C" __attribute__((visibility("default")))
#else
#include <uchar.h>
#define ORBISK_API __attribute__((visibility("default")))
#endif

/* Device contexts and brushes of the drawing layer (platform/gdi), opaque to C callers. */
#ifdef __cplusplus
namespace vg {
struct DeviceContext;
struct GdiObject;
struct BITMAPINFO;
}  // namespace vg
typedef vg::DeviceContext* orbisk_hdc;
typedef vg::GdiObject* orbisk_hbrush;
typedef vg::BITMAPINFO orbisk_bitmapinfo;
#else
typedef struct orbisk_device_context* orbisk_hdc;
typedef struct orbisk_gdi_object* orbisk_hbrush;
typedef struct orbisk_bitmapinfo orbisk_bitmapinfo;
#endif

/* MuPDF's object type; an attachment's stream is one, owned by the open document. */
typedef struct pdf_obj pdf_obj;

/* ======================================================================= lifecycle
   App lifecycle: kernel start and stop, app records, opening and closing documents. */
ORBISK_API int PDF_Client_Init(void);
ORBISK_API int PDF_Client_UnInit(void);
ORBISK_API int PDF_Client_InitFile(void** out);
ORBISK_API int PDF_Client_CloseFile(void* app);
ORBISK_API int WIN_Open(void** out);
ORBISK_API void WIN_Close(void* app);
ORBISK_API int PDF_Client_OpenFile(void* app, const char16_t* input, const char16_t* output);
ORBISK_API int WIN_OpenStream(void* app, const char* data, int length);
ORBISK_API int WIN_OpenFile(void* app, const char16_t* path);
ORBISK_API int WIN_CloseFile(void* app);
ORBISK_API int WIN_IsClose(void* app);
ORBISK_API int PDF_Client_RewritePDF(const char16_t* path);
ORBISK_API int WIN_GetSealCount(const char16_t* path);
ORBISK_API int PDF_Client_Seal_GetCount(void* app);

/* ======================================================================= view
   View, input, search, position, page size, print, attachment and coordinate exports. */

/* ---- view */
ORBISK_API void WIN_Blit(void* app, orbisk_hdc hdc, int yoffset, orbisk_bitmapinfo* info, orbisk_hbrush bg,
                         orbisk_hbrush shadow);
ORBISK_API void WIN_blitEx_WaterMark(void* app, orbisk_hdc hdc, orbisk_hdc watermark, int width, int height,
                                     int yoffset, orbisk_bitmapinfo* info, orbisk_hbrush bg, orbisk_hbrush shadow);
ORBISK_API void WIN_SetWinSize(void* app, int width, int height);
ORBISK_API void WIN_ShowPage(void* app);
ORBISK_API void WIN_InitSize(void* app);
ORBISK_API void WIN_InitResolution(void* app, int resolution, int fit);
ORBISK_API int WIN_SetResolution(void* app, int resolution);
ORBISK_API void WIN_GetResolution(void* app, int* out);
ORBISK_API int WIN_RotateAdd(void* app);
ORBISK_API int WIN_RotateMinus(void* app);
ORBISK_API int WIN_GetPageCount(void* app);
ORBISK_API int WIN_GetPageNum(void* app);
ORBISK_API void WIN_PdfRect(void* app, int* left, int* top, int* right, int* bottom);
ORBISK_API void WIN_GetImageWH(void* app, int* width, int* height);
ORBISK_API void WIN_GetImageWHEx(void* app, int* width, int* height, int* offset, int page);
ORBISK_API void WIN_GetPan(void* app, int* x, int* y);
ORBISK_API int WIN_GetScrollState(void* app);
ORBISK_API void WIN_GoPosition(void* app, int page, int y, float scale, int base);

/* One outline item as the kernel hands it out; the tree is the kernel's and stays valid
   until the document is closed. title is UTF-8; page is from 1 (0: no page of this
   document); x and y are the target point in page space (points, y counted from the top; 0
   when the target names no point); uri is the target text of the link parser (may be
   null). */
typedef struct vemo_outline {
  char* title;
  int page;
  float x, y;
  char* uri;
  struct vemo_outline* next;
  struct vemo_outline* down;
  int is_open;
} vemo_outline;
ORBISK_API vemo_outline* WIN_GetOutline(void* app);

/* ---- input */
ORBISK_API void WIN_OnKey(void* app, int c, int modifiers);
ORBISK_API void WIN_OnMouse(void* app, int x, int y, int button, int modifiers, int state);
ORBISK_API void WIN_OnMouseEx(void* app, int x, int y, int button, int modifiers, int state, float scale);
ORBISK_API void WIN_OnMouseNew(void* app, int x, int y, int button, int modifiers, int state, float scale);

/* ---- search, position, page size, print */
ORBISK_API int WIN_SearchText(void* app, const char* text, char* out, int* size);
ORBISK_API int WIN_ExportPosition(void* app, float x, float y, float* outX, float* outY);
ORBISK_API int Win_GetPageSize(void* app, int page, int* width, int* height);
ORBISK_API int PDF_Client_Print(void* app, orbisk_hdc printer, int first, int last, int orientation, int mode,
                                int resolution);

/* ---- attachments
   One embedded file: its name as UTF-8 (name_len bytes, NUL-terminated, no folder part) and
   the embedded stream object, both valid until the document is closed. */
typedef struct vemo_attachment {
  char* name;
  pdf_obj* stream;
  int name_len;
} vemo_attachment;
ORBISK_API vemo_attachment* WIN_GetFileAttachments(void* app, int* count);
ORBISK_API void WIN_ReleaseFileAttachmentData(vemo_attachment* items);
ORBISK_API void WIN_SaveEmbeddedFile(void* app, pdf_obj* stream, const char* path);

/* ---- coordinates */
ORBISK_API void PDF_Client_Coodinate_Scale(void* app, float x, float y, float* outX, float* outY);
ORBISK_API void PDF_Client_Coodinate_Trans(void* app, float x, float y, float* outX, float* outY, int rotation,
                                           int noFlip);
ORBISK_API void WIN_Client_Coodinate_Trans(void* app, float x, float y, float* outX, float* outY, int rotation,
                                           int noFlip);

/* ======================================================================= sealing
   Sealing: window sealing, device and selection, file sealing, saving, seal lists. */

/* ---- window sealing */
ORBISK_API int WIN_SealByCoordinate(void* app, const unsigned char* pic, int len, int page, float x, float y,
                                    int type);
ORBISK_API int WIN_SealByCoordinateInka(void* app, const unsigned char* pic, int len, int page, float x, float y,
                                        int type, int picWidth, int picHeight, const unsigned char* evidence,
                                        int evidenceLen);

/* ---- device and selection: the certificate library passed through the kernel */
ORBISK_API int WIN_GetStampPicEx(unsigned char* out, int* length);
ORBISK_API int PDF_Client_GetSelectedCertId(unsigned char* out, int* length);
ORBISK_API int PDF_Client_GetSelectedSeal(unsigned char* out, int* length);
ORBISK_API int PDF_Client_SetCertSeal(const char* certId, int certIdLength, const char* seal, int sealLength,
                                      int mode);
ORBISK_API int PDF_Client_SetContentSignCertId(const char* certId, int length);
/* A sign-content record's picture: the arguments in the record's order. The nine picture
   settings after the text go to the certificate library in this order: colorType,
   frameThick, font name, its length in bytes, bFrame, fontSpace, fontSize, fontThickType,
   nArrangement. */
ORBISK_API int WIN_GetContentPic(const char* text, unsigned char* out, int* length, int colorType, int frameThick,
                                 const char* fontName, int fontNameLength, int bFrame, int fontSpace, int fontSize,
                                 int fontThickType, int nArrangement);
ORBISK_API int WIN_GetPicByContentInfo(int fontSize, const char* showData, const char* showColor, unsigned char* out,
                                       int* length);
ORBISK_API int UkeyLoginIn(const char* user, const char* password);
ORBISK_API int WIN_HashData(const char* algorithm, const unsigned char* data, int length, const unsigned char* cert,
                            int certLength, unsigned char* out, int* outLength);
ORBISK_API int WIN_HashFile(const char* algorithm, const char* path, const unsigned char* cert, int certLength,
                            unsigned char* out, int* outLength);
ORBISK_API int WIN_GetUserCert(unsigned char* out, int* length);
ORBISK_API int GetCertInfo(const unsigned char* cert, int certLength, int field, unsigned char* out, int* length);
ORBISK_API int PDF_Client_SetCertId(const char* certId);
ORBISK_API int WIN_SetAppId(const char* appId, int length);
ORBISK_API int WIN_Logout(void);
ORBISK_API int WIN_GetEsealMode(void);
ORBISK_API int WIN_GetSealPicSize(int* width, int* height);
ORBISK_API int WIN_ResetEsealData(void);
ORBISK_API int PDF_Client_SetServerUrl_ForJS(void);
ORBISK_API int PDF_Client_ClearCertID_ForJS(void);
ORBISK_API int PDF_Client_SelectKey_ForJS(int* isRsa);
ORBISK_API int PDF_Client_GetSealPic_ForJS(char** picBase64);
ORBISK_API void WIN_SetPicDPI(void* app, int dpi);

/* ---- file sealing */
ORBISK_API int PDF_Client_SealByCoordinate(void* app, int page, float x, float y, int type, const char16_t* name);
ORBISK_API int PDF_Client_SealByCoordinateEx(void* app, int page, float x, float y, int type, const char16_t* name,
                                             const unsigned char* pic, int len);
ORBISK_API int PDF_Client_SealNoPicByCoordinateEx(void* app, int page, int type, const char16_t* name,
                                                  const unsigned char* pic, int len);
ORBISK_API int PDF_Client_SealOfPicByCenter(void* app, const unsigned char* pic, int len, int convert, int page,
                                            float x, float y);
ORBISK_API int PDF_Client_SealOfPicByCoordinate(void* app, const unsigned char* pic, int len, int convert, int page,
                                                float x0, float y0, float x1, float y1, int rotation);
ORBISK_API int PDF_Client_SealOfPicWithPointPos(void* app, const unsigned char* pic, int len, int convert, int page,
                                                float x, float y, int rotation);

/* ---- saving */
/* The output is written beside the file path names (through a symbolic link: the file it leads
   to) and renamed over it when whole; a new one gets 0666 less the umask. When the output
   cannot be written, errno tells the system's cause (ENOENT: no such folder, EACCES/EROFS,
   EISDIR, ENOSPC/EFBIG...); after a failure of another cause errno is 0. */
ORBISK_API int PDF_Client_OutFile(void* app, const char16_t* path);
ORBISK_API int WIN_SaveReload(void* app);
ORBISK_API int Win_SaveFileAfterReload(void* app, const char16_t* path);

/* ---- seal lists */
ORBISK_API int WIN_GetSeals(void* app, void* signed_list, void* empty_list, int verify);

/* ======================================================================= batch
   Batch, paging, keyword, two-phase, focus, empty-field, script and restriction exports. */

/* ---- batch and paging sealing (file forms write nothing; window forms save and reopen) */
ORBISK_API int PDF_Client_BatchSealByCoordinate(void* app, int start, int end, int signPage, float x, float y,
                                                int type);
ORBISK_API int PDF_Client_BatchSealByCoordinateEx(void* app, int start, int end, int signPage, float x, float y,
                                                  int type, const unsigned char* pic, int len);
ORBISK_API int WIN_BatchSealByCoordinate(void* app, const unsigned char* pic, int len, int start, int end,
                                         int signPage, float x, float y, int type);
ORBISK_API int PDF_Client_BatchSameSealByCoordinate(void* app, int start, int end, float x, float y, int type);
ORBISK_API int PDF_Client_BatchSameSealByCoordinateEx(void* app, int start, int end, float x, float y, int type,
                                                      const unsigned char* pic, int len);
ORBISK_API int WIN_BatchSameSealByCoordinate(void* app, const unsigned char* pic, int len, int start, int end,
                                             float x, float y, int type);
ORBISK_API int PDF_Client_PagingSeal(void* app, int start, int end, int share, int vpos, int offset, int placement);
ORBISK_API int PDF_Client_PagingSealEx(void* app, int start, int end, int share, int vpos, int offset,
                                       int placement, const unsigned char* pic, int len);
ORBISK_API int WIN_PagingSealEx(void* app, int start, int end, int share, int vpos, int offset, int placement,
                                const unsigned char* pic, int len);

/* ---- two-phase signing */
ORBISK_API int WIN_SealByCoordinate_GenOrgPdf(void* app, const unsigned char* pic, int len, int page, float x,
                                              float y, int type, const char* certType, const unsigned char* cert,
                                              int certLen);
ORBISK_API int WIN_BatchSealByCoordinate_GenOrgPdf(void* app, const unsigned char* pic, int len, int start, int end,
                                                   int signPage, float x, float y, int type, const char* certType,
                                                   const unsigned char* cert, int certLen);
ORBISK_API int WIN_PagingSealEx_GenOrgPdf(void* app, int start, int end, int share, int vpos, int offset, int mode,
                                          const unsigned char* pic, int len, const char* certType,
                                          const unsigned char* cert, int certLen);
ORBISK_API int Pdf_GetOrgPdfHash(unsigned char* out, int* len);
ORBISK_API int WIN_Pack_Pdf(void* app, const unsigned char* sig, int len);

/* ---- keyword sealing */
ORBISK_API int PDF_Client_SealByKeywords(void* app, const char16_t* keyword, int searchType, int multi);
ORBISK_API int PDF_Client_SealByKeywordsEx(void* app, const char16_t* keyword, int searchType, int multi,
                                           const unsigned char* pic, int len);
ORBISK_API int WIN_KeywordsSeal_GenOrgPdf(void* app, const char* keyword, int searchType, int multi,
                                          const unsigned char* pic, int len, const char* certType,
                                          const unsigned char* cert, int certLen);

/* ---- focus and empty fields (WIN_Focus_Empty_Seal carries a decorated name on Windows;
   plain here) */
ORBISK_API int WIN_FocusType(void* app, int x, int y, char* url);
ORBISK_API int WIN_Focus_Empty_Seal(void* app, int x, int y);
ORBISK_API int WIN_SignEmptySeal(void* app, int x, int y);
ORBISK_API void WIN_SetFocusWidgetRect(void* app, int pageIndex, int* rect);

/* ---- empty-field, script and restriction */
ORBISK_API int PDF_Client_SealNullField(void* app, const char16_t* fieldName);
ORBISK_API int PDF_Client_SealPDFJS(void* app, int page, float x, float y, float w, float h, const char16_t* certId);
ORBISK_API int PDF_Client_Seal_ForJS(void* app, int page, float x, float y, float w, float h, int rsa);
ORBISK_API int PDF_Client_ClearPDFLimit(void* app);

/* ======================================================================= verification
   Verification, sign list, signature queries, seal removal, revision export and
   submission. */

/* ---- verification */
ORBISK_API int PDF_Client_Verify(void* app, int n, int* count);
ORBISK_API int PDF_Client_VerifyTimeStamp(void* app, int n);

/* ---- sign list */
ORBISK_API void WIN_InitSignList(void* app, const char* path, int* count, void** signs, void** empties);
ORBISK_API void WIN_UpdateSignList(void* app, const char* path, int* count, void* signs, void* empties);
ORBISK_API void WIN_ReleaseSignList(void* list);
ORBISK_API int Win_GetLastSign(void* app, int* page, int* y);
ORBISK_API int WIN_IsLastSeal(void* app, int x, int y, void* signs, int n);

/* ---- per-signature queries at a view point */
ORBISK_API int WIN_VerifyCertByPos(void* app, int x, int y, char verify, const char* time);
ORBISK_API int WIN_GetCertByPos(void* app, int x, int y, unsigned char* cert, int* certLen);
ORBISK_API int WIN_SignPath_Show(void* app, int x, int y, unsigned char* cert, int* certLen, unsigned char* evidence,
                                 int* evidenceLen);
ORBISK_API int WIN_GetSigValueByPos(void* app, int x, int y, unsigned char* p7, int* p7Len, unsigned char* content,
                                    int* contentLen);
ORBISK_API int WIN_VerifySingleByPos(void* app, int x, int y, char* time, void* signs, int count);
ORBISK_API int WIN_GetTimeStampByPos(void* app, int x, int y, int item, unsigned char* out, int* outLen);
ORBISK_API int WIN_VerifyTimeStampByPos(void* app, int x, int y);
ORBISK_API int WIN_GetSignType(void* app, int x, int y, int* type);
ORBISK_API int WIN_GetCertOidInfo(const unsigned char* cert, int certLen, unsigned char* out, int* outLen);

/* ---- per-signature queries by number */
ORBISK_API int PDF_Client_GetCertiInfo(void* app, int n, int field, unsigned char* out);
ORBISK_API int PDF_Client_GetSigProperty(void* app, int n, void* props);

/* ---- seal removal, revision export and submission */
ORBISK_API int WIN_RemoveSeal(void* app, const char* path);
ORBISK_API int PDF_Client_RemoveSeal(void* app, const char16_t* inPath, const char16_t* outPath);
ORBISK_API int WIN_ExportPDFBeforeSign(void* app, int x, int y, const char* inPath, const char* outPath);
ORBISK_API int WIN_SubmitPdf(void* app, const char* url, const char* inPath, const char* outPath);

#endif /* ORBISK_ORBISK_H */
