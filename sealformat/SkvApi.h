// Declarations of the module's exported functions (plain C names, default visibility; the
// version script of the module keeps exactly these).
#pragma once

#define SKV_API extern "C" __attribute__((visibility("default")))

SKV_API int SKV_Initialize();
SKV_API int SKV_Release();
SKV_API int SKV_SetConfig(int statusMode, const char* host, int hostLen, int timeStampFlag);
SKV_API int SKV_SetConfigEx(int type, const char* data, int len);
SKV_API int SKV_Set_CRL(const char* data, int len);
SKV_API int SKV_Set_Certificate_trust_chain(const char* data, int len);
SKV_API int SKV_GetVersion(const char* data, int len, int type, int* version);
