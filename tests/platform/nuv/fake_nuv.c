/* A Nuv library that exports only a few names; its validation answer comes from
 * $FAKE_NUV_VALIDATE. */
#include <stdlib.h>

int SOF_Initialize(void** context) {
  static int token;
  *context = &token;
  return getenv("FAKE_NUV_INIT") ? atoi(getenv("FAKE_NUV_INIT")) : 0;
}
int SOF_Finalize(void* context) {
  (void)context;
  return 0;
}
int SOF_ValidateCert(void* context, const unsigned char* cert, int certLen) {
  (void)context;
  (void)cert;
  (void)certLen;
  const char* v = getenv("FAKE_NUV_VALIDATE");
  return v ? atoi(v) : 0;
}
