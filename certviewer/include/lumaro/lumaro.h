/* The certificate viewer, libLumaro.so: a modal dialog with the signer certificate's fields,
   the handwriting evidence and its replay. Its one export, declared for C and C++ callers and
   for the viewer's own definition. */
#ifndef LUMARO_LUMARO_H
#define LUMARO_LUMARO_H

#ifdef __cplusplus
#define LUMARO_API extern "C" __attribute__((visibility("default")))
#else
#define LUMARO_API __attribute__((visibility("default")))
#endif

/* The certificate (cert, certLen bytes) and the handwriting evidence (evidence,
   evidenceLen bytes) in the modal dialog. parent is the host's QWidget: the dialog is centred
   on its window and kept on its screen; null, or anything that is not one of the process's
   widgets, leaves the dialog without an owner. The answer is the dialog's load result (0: shown), or
   -3 when no dialog was shown at all, which the host must not take for "shown". */
LUMARO_API int Ky_ShowLumaro(void* parent, const unsigned char* cert, int certLen, const char* evidence,
                             int evidenceLen);

#endif /* LUMARO_LUMARO_H */
