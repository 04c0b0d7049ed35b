/*
 * Turns the stored signature list into one line of text for the page: the count, then signer,
 * time, page and status of each present record, as in "2||A&T1&1&0||B&T2&3&0".
 */
#include <cstdio>

#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"
#include "report/SignList.h"

std::string CTessarinCtrl::Pdf_VerifyDetail() {
  TESSARIN_METHOD_SCOPE("Pdf_VerifyDetail");
  if (!m_bOpen) {
    m_lastErr.code = kNoDocument;
    TESSARIN_STEP_ERROR("Pdf_VerifyDetail", kNoDocument);
    return std::string();
  }
  const report::SignList signs(m_signList);
  if (!signs.Exists()) {
    m_lastErr.code = -1003;
    TESSARIN_STEP_ERROR("Pdf_VerifyDetail", -1003);
    return std::string();
  }
  // No signatures gives empty text as the failures above do, but without setting m_lastErr.
  if (m_signCount == 0 || signs.RecordCount() == 0) return std::string();
  // The statuses are the kernel's from the last list refresh; nothing is checked again.
  std::string text = std::to_string(m_signCount) + "||";
  bool first = true;
  for (int i = 0; i < signs.RecordCount(); ++i) {
    // Absent records are skipped, so the separator depends on first and not on i: with record 0
    // absent, record 1 still follows the count's own "||" directly.
    const report::SignRecord& r = signs.At(i);
    if (!r.present) continue;
    if (!first) text += "||";
    first = false;
    text += report::SignList::Text(r.signer, sizeof r.signer) + "&" + report::SignList::Text(r.time, sizeof r.time) +
            "&" + std::to_string(r.page) + "&" + std::to_string(r.status);
  }
  return text;
}
