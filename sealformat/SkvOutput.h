// Output buffers of the exports. The int the caller passes with a buffer is its capacity;
// a buffer that is too small gets nothing, the int receives the length needed and the call
// answers SKV_DIGEST_BUFFER_SMALL (4106).
#pragma once

#include "SealTypes.h"

namespace zeph {

// Without a buffer: *outLen = length + margin. With one: the bytes and their exact length.
int CopyWithMargin(const Bytes& result, char* out, int* outLen, int margin);
// Without a buffer: *outLen = length. With one: the bytes and their exact length.
int CopyExact(const Bytes& result, char* out, int* outLen);

}  // namespace zeph
