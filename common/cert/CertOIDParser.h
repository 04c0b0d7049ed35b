// Reads an evidence text, either as the handwriting evidence record or, failing that, as the
// logotype record of the signer certificate. One parser per showing, so every reading starts
// from the records' defaults.
#pragma once

#include <string>

#include "cert/LogotypeInfo.h"
#include "cert/OIDStructure.h"

class CertOIDParser {
 public:
  // True when the text is JSON and its root an evidence record (an object with content).
  bool parseCertOid(const std::string& text);
  // True when the text is JSON in the logotype form.
  bool parseLogotype(const std::string& text);

  CertOid& certOid() { return m_certOid; }
  const CertOid& certOid() const { return m_certOid; }
  LogotypeInfo& logotype() { return m_logotype; }
  const LogotypeInfo& logotype() const { return m_logotype; }

 private:
  CertOid m_certOid;
  LogotypeInfo m_logotype;
};
