// The certificate viewer's evidence reader: a signature's handwriting evidence record, or the
// logotype record of a certificate extension, as the viewer reads them. A record that reads
// is written again, and what was written must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cert/CertOIDParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CertOIDParser parser;
  if (parser.parseCertOid(text)) {
    const std::string again = parser.certOid().toJsonText();
    CertOIDParser second;
    if (!second.parseCertOid(again)) std::abort();  // the record's own text does not read
  }
  CertOIDParser logo;
  (void)logo.parseLogotype(text);
  return 0;
}
