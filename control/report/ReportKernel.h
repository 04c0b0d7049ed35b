// The signing kernel's per-signature queries that the verification report, the evidence
// export and the printing call (libOrbisk.so), and the certificate viewer (libLumaro.so).
#pragma once

#include <string>

class QWidget;

extern "C" {
int WIN_VerifySingleByPos(void* app, int x, int y, char* time, void* signs, int count);
int WIN_VerifyCertByPos(void* app, int x, int y, char verify, const char* time);
int WIN_GetTimeStampByPos(void* app, int x, int y, int item, unsigned char* out, int* outLen);
int WIN_VerifyTimeStampByPos(void* app, int x, int y);
int WIN_SignPath_Show(void* app, int x, int y, unsigned char* cert, int* certLen, unsigned char* evidence,
                      int* evidenceLen);
int WIN_ExportPDFBeforeSign(void* app, int x, int y, const char* inPath, const char* outPath);
int WIN_GetSigValueByPos(void* app, int x, int y, unsigned char* p7, int* p7Len, unsigned char* content,
                         int* contentLen);
int WIN_GetCertOidInfo(const unsigned char* cert, int certLen, unsigned char* out, int* outLen);
int WIN_GetSignType(void* app, int x, int y, int* type);
int WIN_HashData(const char* algorithm, const unsigned char* data, int length, const unsigned char* cert,
                 int certLength, unsigned char* out, int* outLength);
int PDF_Client_InitFile(void** out);
int PDF_Client_OpenFile(void* app, const char16_t* input, const char16_t* output);
int PDF_Client_CloseFile(void* app);
int WIN_GetPageCount(void* app);
int Ky_ShowLumaro(void* parent, const unsigned char* cert, int certLen, const char* evidence, int evidenceLen);
}

namespace report {

// The signer certificate and handwriting evidence of the signature at the view point, shown
// in the certificate viewer over `parent`. Ends silently when the kernel has no certificate.
void ShowSignerCertificate(void* app, int x, int y, QWidget* parent);

// A modal box as the control shows its notices: caption "提示" or "错误"; an empty caption
// stands for the control module's application name.
int ShowBox(const std::string& text, const std::string& caption);

}  // namespace report
