// What the sealing exports (window sealing, device and selection pass-throughs, file sealing
// by coordinate and by picture, saving) share with the other sealing paths: the picture
// getters and the save functions.
#pragma once

#include "orbisk/orbisk.h"
#include "pdfapp.h"
#include "seal_picture.h"

// The sealing exports themselves are declared in orbisk/orbisk.h; their definitions carry
// this mark.
#define SEAL_API ORBISK_API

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
