/* Seal-picture library: conversion of pictures to the seal format (transparent GIF) and
   cutting of seal pictures into slices. Two-call length protocol as in cryptane.h. */
#ifndef STAMPWERK_H
#define STAMPWERK_H

#ifdef __cplusplus
extern "C" {
#endif

#define STAMPWERK_API __attribute__((visibility("default")))

#define STW_OK 0
#define STW_ERR_BAD_ARGUMENT 5101
#define STW_ERR_DECODE 5102
#define STW_ERR_ENCODE 5103
#define STW_ERR_BUFFER_TOO_SMALL 5104

/* One vertical slice [startPercent, startPercent + extentPercent) of the picture's width, as GIF. */
STAMPWERK_API int SealCrop(float startPercent, float extentPercent, const unsigned char* pic, int length,
                           unsigned char* out, int* outLength);
/* PNG, JPEG, BMP or GIF in; transparent GIF out. */
STAMPWERK_API int SealFormatConvert(const unsigned char* pic, int length, unsigned char* out, int* outLength);

#ifdef __cplusplus
}
#endif
#endif
