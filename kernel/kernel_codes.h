// Result codes of the kernel's exports. 0 is success; codes of the certificate library pass
// through with that library's numbers.
#pragma once

enum vemo_result : int {
  VEMO_OK = 0,
  VEMO_ERR_STEP = -1,               // a step failed without a code of its own
  VEMO_ERR_REVISIONS = -2,          // fewer document revisions than seals (file removal)
  VEMO_ERR_NO_APP_RES = -1000,      // no app record (resolution setter)
  VEMO_ERR_OUT_COPY = -1010,        // the document cannot be copied to the output path
  VEMO_ERR_NO_SIG_AT_POINT = -1014, // no signature under the point
  VEMO_ERR_CERTLIB = -2000,         // the certificate library cannot be started or stopped
  VEMO_ERR_CONTEXT = -2001,         // the PDF library context cannot be made
  VEMO_ERR_PATH = -2002,            // a path cannot be converted to UTF-8 (or is too long)
  VEMO_ERR_CERT_TYPE = -2003,
  // In verification the same code (its text: the seal's type cannot be had): a signature of a
  // form the kernel cannot check, its SubFilter or its algorithm, as distinct from -2008.
  VEMO_ERR_SIG_KIND = -2003,
  VEMO_ERR_NO_PICTURE = -2004,
  VEMO_ERR_NO_FILE = -2006,
  VEMO_ERR_KEYWORD = -2007,
  VEMO_ERR_VERIFY = -2008,
  VEMO_ERR_ROTATION = -2009,
  VEMO_ERR_NO_SIGNATURE = -2010,
  VEMO_ERR_NO_EMPTY_FIELD = -2011,
  VEMO_ERR_DPI = -2012,
  VEMO_ERR_SEVERAL_SEALS = -2013,
  VEMO_ERR_ARGUMENT = -2014,
  VEMO_ERR_PAGE = -2015,
  VEMO_ERR_PIN_CANCELLED = -2016,
  VEMO_ERR_ONLINE_CANCELLED = -2019,
  VEMO_ERR_REWRITE = -2021,
  VEMO_ERR_IN_USE = -2022,
  VEMO_ERR_SAVE = -2023,
  VEMO_ERR_SEAL_CANCELLED = -2024,
  VEMO_ERR_SLICES = -2025,
  VEMO_ERR_REMOVE_SIGN = -2026,
  VEMO_ERR_NOT_SIGNER = -2027,
  VEMO_ERR_NO_PKCS7 = -2028,
  VEMO_ERR_NO_SIGNER_CERT = -2029,
  VEMO_ERR_NO_KEY = -2031,
  VEMO_ERR_SERVER = -2032,
  VEMO_ERR_CERT_VALIDITY = -2033,
  VEMO_ERR_NO_IMAGE = -2042,
  VEMO_ERR_NOT_PDF = -2043,
  VEMO_ERR_EMPTY_FIELDS = -2044,
  VEMO_ERR_OPEN = -2045,
  VEMO_ERR_PASSWORD = -2046,
  VEMO_ERR_PAGE_SIZE = -2047,
  VEMO_ERR_TIMESTAMP = -2048,
  VEMO_ERR_WIN_REVISIONS = -2049,
  VEMO_ERR_NO_WRITE = -2041,        // the document may not be written: a signature's certification or lock forbids it
  VEMO_ERR_CHANGED = -2051,         // the document was changed after signing
};
