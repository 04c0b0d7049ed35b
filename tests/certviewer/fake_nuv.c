/* A stand-in for an outside Nuv library that answers the certificate items the test asks for:
 * FAKE_NUV_ITEM_<n> holds the text of item n; absent or "!fail", the item fails with 0x0B000007. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int context_value;

int SOF_Initialize(void** context) {
  *context = &context_value;
  return 0;
}

int SOF_Finalize(void* context) {
  (void)context;
  return 0;
}

int SOF_GetCertInfo(void* context, const unsigned char* cert, int certLen, int item, char* out, int* outLen) {
  (void)context;
  (void)cert;
  (void)certLen;
  char name[32];
  snprintf(name, sizeof name, "FAKE_NUV_ITEM_%d", item);
  const char* text = getenv(name);
  if (!text || strcmp(text, "!fail") == 0) return 0x0B000007;
  int n = (int)strlen(text);
  if (!out) {
    *outLen = n;
    return 0;
  }
  if (*outLen < n + 1) return 0x0B000009;
  memcpy(out, text, (size_t)n + 1);
  *outLen = n;
  return 0;
}

int SOF_GetCertInfoByOid(void* context, const unsigned char* cert, int certLen, const char* oid, char* out,
                         int* outLen) {
  (void)context;
  (void)cert;
  (void)certLen;
  (void)oid;
  (void)out;
  (void)outLen;
  return 0x0B000007;
}
