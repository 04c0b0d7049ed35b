// Two-phase signing: the first phase saves the sealed document with its ByteRange filled and
// its Contents all "0" while the certificate library keeps the hash of the covered bytes; an
// outside signer signs; the second phase writes the signature into the reserved Contents.
#pragma once

#include "pdfapp.h"

#include <cstdint>
#include <string>

// Saves the app record's pending seal in the two-phase mode (the certificate library keeps
// the hash), reopens the file and records the prepared state in the app record. 0, or the
// writer's or library's code (the app record then has no document).
int vemo_twophase_save(pdfapp_t* app);

// Result of a packing attempt.
enum vemo_pack_result : int {
  VEMO_PACK_OK = 0,
  VEMO_PACK_NOTHING = 1,      // no prepared document, or another one was prepared since
  VEMO_PACK_OTHER_FILE = 2,   // the app record's file is not the prepared one
  VEMO_PACK_CHANGED = 3,      // the file changed since it was prepared (size, or Contents not all "0")
  VEMO_PACK_TOO_LONG = 4,     // the signature is longer than the reserved room
  VEMO_PACK_BAD_SIGNATURE = 5,  // the signature does not verify over the covered bytes
  VEMO_PACK_WRITE = 6,        // writing failed (the placeholder was put back)
};

// Checks the signature against the prepared state, writes it into the reserved Contents of
// path and verifies the file's signature again; a refused or failed packing leaves the file
// as it was. On success the prepared state is cleared.
vemo_pack_result vemo_twophase_pack(pdfapp_t* app, const std::string& path, const unsigned char* sig, int len);
