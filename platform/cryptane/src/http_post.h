// The certificate library's one network call, kept in a library of its own
// (libCryptaneHttp.so) that libCryptane.so loads from its own folder on the first post: a
// process that never posts never loads libcurl and its TLS, name and directory stacks.
#pragma once

#include <cstddef>

extern "C" {
// Posts body to url (http or https only, TLS verified, no redirects) and copies at most
// *answerLength bytes of the answer to answer. CRY_OK, CRY_ERR_BUFFER_TOO_SMALL when the
// answer is larger, CRY_ERR_NETWORK for any transfer or HTTP failure.
int vemo_cryptane_http_post(const char* url, const unsigned char* body, int length, unsigned char* answer,
                            int* answerLength);
}

// The file name the certificate library loads, beside itself.
inline constexpr const char* kCryptaneHttpLibrary = "libCryptaneHttp.so";
