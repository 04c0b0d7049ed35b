// Command 32776: the evidence of the seal at m_fieldPoint written beside the document.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/CommonFunc.h"
#include "Util/vemo_log.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "commands/WriteStringToFile.h"
#include "orbisk/orbisk.h"
#include "report/VerifyReport.h"

namespace {

// Counts the files of one export that could not be written; the completion notice depends on
// it.
void WriteEvidence(int& unwritten, const std::string& path, std::string_view bytes) {
  // A failure is logged and counted but stops nothing, so the remaining evidence is still
  // attempted.
  if (!WriteStringToFile(path, bytes)) {
    ++unwritten;
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "write %s failed", path.c_str());
  }
}

// Borrows the buffer without copying, so the vector must outlive the view and keep its storage.
// `length` is the kernel's count, which leaves out the spare zero byte at the end of the buffers
// here.
std::string_view View(const std::vector<unsigned char>& bytes, int length) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(length));
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

void CTessarinCtrl::OnExportSignInfo() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnExportSignInfo");
  // File names are bytes on Linux: no locale is needed for them, and none is changed.
  const size_t slash = m_filePath.rfind('/');
  // The slash is kept so that file names can be appended directly: "/a/b.pdf" gives "/a/". A path
  // without a slash gives an empty folder, and the files land in the working directory.
  const std::string folder = slash == std::string::npos ? std::string() : m_filePath.substr(0, slash + 1);
  // Reset before the two exports, since both add to it and the closing notice reads the sum.
  m_unwrittenEvidence = 0;
  exportCert(folder);
  exportTSCert(folder);
  if (m_unwrittenEvidence > 0)
    report::ShowBox(m_hWnd, "保存文件失败", "提示");
  else
    report::ShowBox(m_hWnd, "签章信息导出完成！\n请到该PDF文件的同级目录下查看！", "提示");
}

void CTessarinCtrl::exportCert(const std::string& folder) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::exportCert");
  const int x = m_fieldPoint.x(), y = m_fieldPoint.y();
  int certLen = 0, evidenceLen = 0;
  // The first call passes null buffers and only asks for the two lengths. Negative lengths are
  // refused here because the cast to size_t below would turn them into huge sizes.
  if (WIN_SignPath_Show(m_app, x, y, nullptr, &certLen, nullptr, &evidenceLen) != 0 || certLen < 0 ||
      evidenceLen < 0) {
    report::ShowBox(m_hWnd, "签名证书导出失败！", "提示");
    return;
  }
  std::vector<unsigned char> cert(static_cast<size_t>(certLen) + 1, 0);
  std::vector<unsigned char> evidence;
  // Without evidence the vector stays empty, and the second call then gets a null pointer for it.
  if (evidenceLen > 0) evidence.assign(static_cast<size_t>(evidenceLen) + 1, 0);
  if (WIN_SignPath_Show(m_app, x, y, cert.data(), &certLen, evidence.empty() ? nullptr : evidence.data(),
                        &evidenceLen) != 0)
    return;
  WriteEvidence(m_unwrittenEvidence, folder + "签名证书.cer", View(cert, certLen));
  // The copy stops at certLen: the spare zero byte must stay out, because these bytes go into the
  // SM3 digest computed with the certificate.
  const Bytes certBytes(cert.begin(), cert.begin() + certLen);
  exportPDFBeforeSign(folder, certBytes);
  exportSigValue(folder, certBytes);

  const std::string extensionPath = folder + "签名证书扩展字段.txt";
  // Evidence held by the signature comes first. Only when there is none is the extension text
  // taken from the certificate itself, with the same pair of length and data calls. Both sources
  // are Base64 and are decoded before writing.
  if (evidenceLen > 0) {
    WriteEvidence(m_unwrittenEvidence, extensionPath, Base64Decode(View(evidence, evidenceLen)));
    return;
  }
  int oidLen = 0;
  if (WIN_GetCertOidInfo(cert.data(), certLen, nullptr, &oidLen) != 0 || oidLen < 0) return;
  std::vector<unsigned char> oid(static_cast<size_t>(oidLen) + 1, 0);
  if (WIN_GetCertOidInfo(cert.data(), certLen, oid.data(), &oidLen) != 0) return;
  WriteEvidence(m_unwrittenEvidence, extensionPath, Base64Decode(View(oid, oidLen)));
}

void CTessarinCtrl::exportPDFBeforeSign(const std::string& folder, const Bytes& cert) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::exportPDFBeforeSign");
  const std::string out = folder + "签章前的PDF.pdf";
  // The kernel writes this file itself, so it does not pass through WriteEvidence; the hash step
  // then reads it back from disk.
  if (WIN_ExportPDFBeforeSign(m_app, m_fieldPoint.x(), m_fieldPoint.y(), m_tmpPath.c_str(), out.c_str()) != 0) {
    report::ShowBox(m_hWnd, "签章前的PDF导出失败！", "提示");
    return;
  }
  writeFileHashData(out, folder + "签章前PDF的哈希.txt", cert);
}

void CTessarinCtrl::exportSigValue(const std::string& folder, const Bytes& cert) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::exportSigValue");
  const int x = m_fieldPoint.x(), y = m_fieldPoint.y();
  int sigLen = 0, dataLen = 0;
  if (WIN_GetSigValueByPos(m_app, x, y, nullptr, &sigLen, nullptr, &dataLen) != 0 || sigLen < 0 || dataLen < 0) {
    report::ShowBox(m_hWnd, "签章值导出失败！", "提示");
    return;
  }
  // The spare byte keeps both pointers valid even when a reported length is 0.
  std::vector<unsigned char> sig(static_cast<size_t>(sigLen) + 1, 0), data(static_cast<size_t>(dataLen) + 1, 0);
  if (WIN_GetSigValueByPos(m_app, x, y, sig.data(), &sigLen, data.data(), &dataLen) != 0) return;
  WriteEvidence(m_unwrittenEvidence, folder + "签名值.dat", View(sig, sigLen));
  const std::string signedData = folder + "签名原文.dat";
  WriteEvidence(m_unwrittenEvidence, signedData, View(data, dataLen));
  // The digest is taken from the file just written, so the write above has to come first.
  writeFileHashData(signedData, folder + "签名原文的哈希.txt", cert);
}

void CTessarinCtrl::exportTSCert(const std::string& folder) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::exportTSCert");
  const int x = m_fieldPoint.x(), y = m_fieldPoint.y();
  int length = 0;
  // No time-stamp certificate, or one of length 0, ends the step without a notice: nothing is
  // written and the failure count stays as it was.
  if (WIN_GetTimeStampByPos(m_app, x, y, 7, nullptr, &length) != 0 || length <= 0) return;
  std::vector<unsigned char> buffer(static_cast<size_t>(length) + 1, 0);
  if (WIN_GetTimeStampByPos(m_app, x, y, 7, buffer.data(), &length) != 0 || length <= 0) return;
  WriteEvidence(m_unwrittenEvidence, folder + "时间戳证书.cer", View(buffer, length));
}

// Loads the whole file into memory and writes its digests as one text of two labelled parts. A
// file that cannot be opened yields no hash file. `cert` is used only in the SM3 case.
void CTessarinCtrl::writeFileHashData(const std::string& filePath, const std::string& hashPath, const Bytes& cert) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::writeFileHashData");
  std::ifstream in(filePath, std::ios::binary);
  if (!in) return;
  const Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  int type = 0;
  WIN_GetSignType(m_app, m_fieldPoint.x(), m_fieldPoint.y(), &type);
  std::string text;
  auto hex = [](const Bytes& digest) { return BytesToHex(AsText(digest)); };
  // A nonzero type gets SHA1 and SHA256 over the content alone. Type 0 gets SM3 twice, first
  // without the certificate and then with it, so the two values can be compared.
  if (type != 0) {
    text = "SHA1:" + hex(getHashData("SHA1", content, {})) + " \n" + "SHA256:" + hex(getHashData("SHA256", content, {}));
  } else {
    text = "无公钥计算SM3:" + hex(getHashData("SM3", content, {})) + " \n" + "有公钥计算SM3:" +
           hex(getHashData("SM3", content, cert));
  }
  WriteEvidence(m_unwrittenEvidence, hashPath, text);
}

// Asks the kernel for the digest length, then for the digest. An empty `key` is passed as a null
// pointer with length 0, which is how the caller requests a plain digest. An empty result means
// that one of the calls failed.
Bytes CTessarinCtrl::getHashData(const std::string& algorithm, const Bytes& data, const Bytes& key) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::getHashData");
  const unsigned char* keyBytes = key.empty() ? nullptr : key.data();
  const int keyLen = static_cast<int>(key.size());
  int length = 0;
  if (WIN_HashData(algorithm.c_str(), data.data(), static_cast<int>(data.size()), keyBytes, keyLen, nullptr,
                   &length) != 0 ||
      length <= 0)
    return Bytes();
  Bytes digest(static_cast<size_t>(length) + 1, 0);
  if (WIN_HashData(algorithm.c_str(), data.data(), static_cast<int>(data.size()), keyBytes, keyLen, digest.data(),
                   &length) != 0)
    return Bytes();
  // Drops the spare byte, which would otherwise appear as two extra hex digits: a 20-byte SHA1
  // digest must give 40 digits, not 42.
  digest.resize(static_cast<size_t>(length));
  return digest;
}
