// Sealing exports of the kernel: window sealing, device and selection pass-throughs, file
// sealing by coordinate and by picture, and saving. Also the picture getters and save
// functions that the other sealing paths share.
#pragma once

#include "pdfapp.h"
#include "seal_picture.h"

#define SEAL_API extern "C" __attribute__((visibility("default")))

// ---- picture getters (0, or -2004 / -2024 / the library's code); rot < 0: no display size
int vemo_pdf_get_Pic(pdfapp_t* app, vemo_picture_ptr& out, int rot);
int vemo_pdf_get_Pic(pdfapp_t* app, vemo_picture_ptr& out, int rot, const unsigned char* bytes, int len);
int vemo_pdf_get_PicEx(pdfapp_t* app, vemo_picture_ptr& out, int rot, const unsigned char* bytes, int len);
int vemo_pdf_get_PicInka(pdfapp_t* app, vemo_picture_ptr& out, int rot, const unsigned char* bytes, int len, int w,
                         int h);
// A slice [start, start + extent) percent of the picture's width, cut by the seal-picture
// library; 0, or that library's code, or -2004.
int vemo_pdf_get_Pic_pagingseal(pdfapp_t* app, const unsigned char* bytes, int len, float start, float extent,
                                vemo_picture_ptr& out);
// The picture DPI of the app record; unset or not positive counts as 96.
float vemo_pic_dpi(const pdfapp_t* app);

// Signs the empty signature field widget (on the current page) with the device's seal:
// 0 (also without app or widget), -2043, -2009, -2004 or -2003. With an SM2 key the field
// leaves the form (only this field) and becomes a VEMO:Annot annotation.
int vemo_sign_empty_field(pdfapp_t* app, pdf_obj* widget);

// ---- save functions (0, or the writer's or the certificate library's code)
// With a target (the file road's output) the result is renamed into place whole, never
// appended in place (sign_write.h).
struct vemo_output_target;
int vemo_pdfapp_save(pdfapp_t* app, const char* path, const vemo_output_target* target = nullptr);
int vemo_pdfapp_save_and_show(pdfapp_t* app);
int vemo_pdfapp_save_and_show_GenOrgPdf(pdfapp_t* app);

// ---- window sealing
SEAL_API int WIN_SealByCoordinate(void* app, const unsigned char* pic, int len, int page, float x, float y, int type);
SEAL_API int WIN_SealByCoordinateInka(void* app, const unsigned char* pic, int len, int page, float x, float y,
                                      int type, int picWidth, int picHeight, const unsigned char* evidence,
                                      int evidenceLen);
// ---- device and selection
SEAL_API int WIN_GetStampPicEx(unsigned char* out, int* length);
SEAL_API int PDF_Client_GetSelectedCertId(unsigned char* out, int* length);
SEAL_API int PDF_Client_GetSelectedSeal(unsigned char* out, int* length);
SEAL_API int PDF_Client_SetCertSeal(const char* certId, int certIdLength, const char* seal, int sealLength, int mode);
SEAL_API int PDF_Client_SetContentSignCertId(const char* certId, int length);
SEAL_API int WIN_GetContentPic(const char* text, unsigned char* out, int* length, int fontSize, int color,
                               const char* fontName, int frame, int charSpace, int lineSpace, int vertical,
                               int maxWidth, int maxHeight);
SEAL_API int WIN_GetPicByContentInfo(int contentType, const char* info, const char* reserved, unsigned char* out,
                                     int* length);
SEAL_API int UkeyLoginIn(const char* user, const char* password);
SEAL_API int WIN_HashData(const char* algorithm, const unsigned char* data, int length, const unsigned char* cert,
                          int certLength, unsigned char* out, int* outLength);
SEAL_API int WIN_HashFile(const char* algorithm, const char* path, const unsigned char* cert, int certLength,
                          unsigned char* out, int* outLength);
SEAL_API int WIN_GetUserCert(unsigned char* out, int* length);
SEAL_API int GetCertInfo(const unsigned char* cert, int certLength, int field, unsigned char* out, int* length);
SEAL_API int PDF_Client_SetCertId(const char* certId);
SEAL_API int WIN_SetAppId(const char* appId, int length);
SEAL_API int WIN_Logout(void);
SEAL_API int WIN_GetEsealMode(void);
SEAL_API int WIN_GetSealPicSize(int* width, int* height);
SEAL_API int WIN_ResetEsealData(void);
SEAL_API int PDF_Client_SetServerUrl_ForJS(void);
SEAL_API int PDF_Client_ClearCertID_ForJS(void);
SEAL_API int PDF_Client_SelectKey_ForJS(int* isRsa);
SEAL_API int PDF_Client_GetSealPic_ForJS(char** picBase64);
SEAL_API void WIN_SetPicDPI(void* app, int dpi);
// ---- file sealing
SEAL_API int PDF_Client_SealByCoordinate(void* app, int page, float x, float y, int type, const char16_t* name);
SEAL_API int PDF_Client_SealByCoordinateEx(void* app, int page, float x, float y, int type, const char16_t* name,
                                           const unsigned char* pic, int len);
SEAL_API int PDF_Client_SealNoPicByCoordinateEx(void* app, int page, int type, const char16_t* name,
                                                const unsigned char* pic, int len);
SEAL_API int PDF_Client_SealOfPicByCenter(void* app, const unsigned char* pic, int len, int convert, int page, float x,
                                          float y);
SEAL_API int PDF_Client_SealOfPicByCoordinate(void* app, const unsigned char* pic, int len, int convert, int page,
                                              float x0, float y0, float x1, float y1, int rotation);
SEAL_API int PDF_Client_SealOfPicWithPointPos(void* app, const unsigned char* pic, int len, int convert, int page,
                                              float x, float y, int rotation);
// ---- saving
SEAL_API int PDF_Client_OutFile(void* app, const char16_t* path);
SEAL_API int WIN_SaveReload(void* app);
SEAL_API int Win_SaveFileAfterReload(void* app, const char16_t* path);
