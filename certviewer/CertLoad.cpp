// Loading the certificate: the Nuv library is loaded, used to fill the rows and unloaded again.
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <exception>

#include "CertDetailDlg.h"
#include "Common/CommonFunc.h"
#include "MyEditWnd.h"
#include "MyStatic.h"
#include "NuvLocate.h"
#include "NuvOpt.h"
#include "cert/CertLog.h"
#include "win32/win32.h"

namespace {

// Item numbers of the library's certificate information.
enum CertItem : int {
  kItemVersion = 1,
  kItemSerial = 2,
  kItemSignAlg = 3,
  kItemIssuerFirst = 4,
  kItemNotBefore = 11,
  kItemNotAfter = 12,
  kItemSubjectFirst = 13,
  kItemPublicKey = 20,
};

// A text item as the viewer always held it: at most 127 bytes of the legacy code page.
constexpr size_t kTextItemBytes = 127;

// Keys shorter than this are SM2 points (65 bytes); RSA keys are far longer.
constexpr size_t kRsaKeyMinBytes = 135;

const char* const kNameLabels[] = {"C = ", "O = ", "OU = ", "ST = ", "CN = ", "L = ", "E = "};

struct SignAlgName {
  const char* library;
  const char* value;
  const char* detail;
};
const SignAlgName kSignAlgNames[] = {
    {"sha1RSA", "sha1RSA", "sha1RSA"},
    {"md5RSA", "md5RSA", "md5RSA"},
    {"sha256RSA", "sha256RSA", "sha256RSA"},
    {"sha384RSA", "sha384RSA", "sha384RSA"},
    {"sha512RSA", "sha512RSA", "sha512RSA"},
    {"SM2_SM3", "SM2_SM3", "SM2_SM3(1.2.156.10197.1.501)"},
    {"SM2_sha1", "SM2_sha1", "SM2_sha1(1.2.156.10197.1.502)"},
    {"SM2_sha256", "SM2_sha256", "SM2_sha256(1.2.156.10197.1.503)"},
    {"SM3RSA", "SM3RSA", "SM3RSA(1.2.156.10197.1.504)"},
};

// The longest leading part of a UTF-8 text that takes at most limit GB18030 bytes, cut
// between characters.
std::string CutToLegacyBytes(const std::string& text, size_t limit) {
  if (vw::Gb18030Length(text) <= limit) return text;
  size_t end = 0, next = 0;
  while (next < text.size()) {
    size_t step = 1;
    unsigned char c = static_cast<unsigned char>(text[next]);
    if (c >= 0xF0) step = 4;
    else if (c >= 0xE0) step = 3;
    else if (c >= 0xC0) step = 2;
    if (next + step > text.size() || vw::Gb18030Length(text.substr(0, next + step)) > limit) break;
    next += step;
    end = next;
  }
  return text.substr(0, end);
}

// The library answers a time as the 14 digits YYYYMMDDhhmmss of Beijing wall-clock time
// (+08:00). Shown bare they read as local time, so on a machine elsewhere a certificate seemed
// to become valid hours after a signature made with it. Every time the viewer shows is the
// machine's local time followed by its offset, "2026-12-17 21:00:00 (UTC+08:00)", the zone in
// which the signing time is shown. Empty when the text is not 14 digits of a valid time.
std::string LocalTimeText(const std::string& digits) {
  if (digits.size() != 14 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  auto field = [&](size_t at, size_t n) { return std::stoi(digits.substr(at, n)); };
  std::tm tm{};
  tm.tm_year = field(0, 4) - 1900;
  tm.tm_mon = field(4, 2) - 1;
  tm.tm_mday = field(6, 2);
  tm.tm_hour = field(8, 2);
  tm.tm_min = field(10, 2);
  tm.tm_sec = field(12, 2);
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return {};
  const time_t instant = timegm(&tm) - 8 * 3600;
  std::tm local{};
  if (!localtime_r(&instant, &local)) return {};
  char when[32];
  if (std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local) == 0) return {};
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[48];
  std::snprintf(zone, sizeof zone, " (UTC%c%02ld:%02ld)", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(when) + zone;
}

}  // namespace

int CCertDetailDlg::LoadCert(const unsigned char* cert, int certLen, const char* evidence, int evidenceLen) {
  if (!cert || certLen <= 0 || cert[0] != 0x30) return 1;
  m_cert.assign(reinterpret_cast<const char*>(cert), static_cast<size_t>(certLen));
  m_hasEvidence = evidence && evidenceLen > 0;
  if (m_hasEvidence) m_evidence.assign(evidence, static_cast<size_t>(evidenceLen));

  const std::string path = FindNuvLibrary();
  if (path.empty()) {
    CERT_ERROR("Nuv library not found");
    return -1;
  }
  auto* nuv = new CNuvOpt(path, NuvNameSet::Lumaro);
  if (!nuv->IsLoaded()) {
    CERT_ERROR("load Nuv library failed: " << path);
    delete nuv;
    return -2;
  }
  m_nuv = nuv;
  m_nuvContext = nullptr;
  if (m_nuv->SOF_Initialize) m_nuv->SOF_Initialize(&m_nuvContext);
  InsertItems();
  m_edit->setPlainText(QString::fromStdString(vw::AnsiToUtf8(m_detailText)));
  if (m_nuv->SOF_Finalize && m_nuvContext) m_nuv->SOF_Finalize(m_nuvContext);
  m_nuvContext = nullptr;
  delete m_nuv;
  m_nuv = nullptr;
  m_cert.clear();
  m_evidence.clear();
  m_hasEvidence = false;
  return 0;
}

void CCertDetailDlg::InsertItems() {
  VXLOG_SCOPE("CCertDetailDlg::InsertItems");
  m_row = 0;
  AddBasicItem();
  m_detailText = m_rowDetails.empty() ? std::string() : m_rowDetails[0];
  const std::string bytes = Base64Decode(m_pictureBase64);
  if (!bytes.empty() &&
      m_image.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), static_cast<uint32_t>(m_pictureType))) {
    m_picture->SetImage(&m_image);
    update();
  }
  if (m_evidenceKind == kEvidenceLogotype) {
    const QRect picture = m_picture->geometry();
    m_picture->setGeometry(m_replayHost->geometry());
    m_replayHost->setGeometry(picture);
    if (QWidget* w = m_quillet.Widget()) w->setGeometry(m_replayHost->rect());
  }
  if (QTreeWidgetItem* first = m_list->topLevelItem(0)) {
    m_list->setCurrentItem(first);
    m_list->setFocus();
  }
  m_list->setUpdatesEnabled(true);
}

void CCertDetailDlg::AddBasicItem() {
  VXLOG_SCOPE("CCertDetailDlg::AddBasicItem");
  // The evidence comes from the signer's side: whatever it holds, the certificate's own rows
  // below are shown.
  std::string summary;
  try {
    summary = GetEvidenceSummary();
  } catch (const std::exception& e) {
    CERT_ERROR("evidence not shown: " << e.what());
  }
  if (!summary.empty()) {
    const size_t eol = summary.find("\r\n");
    AddListRow(m_row++, "标识", eol == std::string::npos ? summary : summary.substr(0, eol), summary, 0);
  }
  const std::string version = GetCertVersion();
  AddListRow(m_row++, "版本", version, version, 0);
  const std::string serial = GetCertSerial();
  AddListRow(m_row++, "序列号", serial, serial, 0);
  std::string algValue, algDetail;
  GetCertSignAlg(algValue, algDetail);
  AddListRow(m_row++, "签名算法", algValue, algDetail, 0);
  std::string joined, lines;
  GetCertIssuer(joined, lines);
  AddListRow(m_row++, "颁发者", joined, lines, 0);
  const std::string start = GetCertValidity(true);
  AddListRow(m_row++, "有效起始日期", start, start, 0);
  const std::string end = GetCertValidity(false);
  AddListRow(m_row++, "有效终止日期", end, end, 0);
  joined.clear();
  lines.clear();
  GetCertSubject(joined, lines);
  AddListRow(m_row++, "主题", joined, lines, 0);
  std::string keyType, keyHex;
  GetCertPublicKey(keyType, keyHex);
  AddListRow(m_row++, "公钥", keyType, keyHex, 0);
  CERT_INFO("photo count = " << m_photoCount << ", audio count = " << m_soundCount
                             << ", video count = " << m_videoCount);
  if (m_photoCount > 0) AddListRow(m_row++, "图片信息", std::to_string(m_photoCount), m_photoText, 0);
  if (m_soundCount > 0) AddListRow(m_row++, "声音信息", std::to_string(m_soundCount), m_soundText, 0);
  if (m_videoCount > 0) AddListRow(m_row++, "视频信息", std::to_string(m_videoCount), m_videoText, 0);
  if (m_documentCount > 0) AddListRow(m_row++, "文件信息", std::to_string(m_documentCount), m_documentText, 0);
  if (m_otherCount > 0) AddListRow(m_row++, "其他信息", std::to_string(m_otherCount), m_otherText, 0);
}

int CCertDetailDlg::CertText(int item, std::string& text) {
  text.clear();
  if (!m_nuv || !m_nuv->SOF_GetCertInfo) return -1;
  auto cert = reinterpret_cast<const unsigned char*>(m_cert.data());
  const int certLen = static_cast<int>(m_cert.size());
  // The library answers in UTF-8, where a character may take more bytes than in the legacy
  // code page the 128-byte buffer was sized for: the full text is read and then cut.
  int len = 0;
  int r = m_nuv->SOF_GetCertInfo(m_nuvContext, cert, certLen, item, nullptr, &len);
  if (r != 0) return r;
  if (len < 0) return -1;
  std::string buf(static_cast<size_t>(len) + 1, '\0');
  len = static_cast<int>(buf.size());
  r = m_nuv->SOF_GetCertInfo(m_nuvContext, cert, certLen, item, buf.data(), &len);
  if (r != 0) return r;
  buf.resize(strnlen(buf.c_str(), buf.size()));
  text = CutToLegacyBytes(buf, kTextItemBytes);
  return 0;
}

std::string CCertDetailDlg::GetCertVersion() {
  std::string text;
  if (int r = CertText(kItemVersion, text)) CERT_ERROR("获取证书版本失败，ret = " << r);
  return text;
}

std::string CCertDetailDlg::GetCertSerial() {
  std::string text;
  if (int r = CertText(kItemSerial, text)) CERT_ERROR("获取证书序列号失败，ret = " << r);
  return text;
}

// Names are matched exactly: an empty (failed) answer must not pass for "sha1RSA".
void CCertDetailDlg::GetCertSignAlg(std::string& value, std::string& detail) {
  value.clear();
  detail.clear();
  std::string text;
  if (int r = CertText(kItemSignAlg, text)) {
    CERT_ERROR("获取证书签名算法失败，ret = " << r);
    return;
  }
  for (const SignAlgName& n : kSignAlgNames) {
    if (text == n.library) {
      value = n.value;
      detail = n.detail;
      return;
    }
  }
  value = detail = text;
}

void CCertDetailDlg::GetCertName(int firstItem, const char* errorText, std::string& joined, std::string& lines) {
  for (int i = 0; i < 7; ++i) {
    std::string text;
    if (int r = CertText(firstItem + i, text)) {
      CERT_ERROR(errorText << r);
      return;  // what was gathered stays, the final comma too
    }
    if (text.empty()) continue;
    joined += text + ",";
    lines += std::string(kNameLabels[i]) + text + "\r\n";
  }
  if (!joined.empty()) joined.pop_back();
}

void CCertDetailDlg::GetCertIssuer(std::string& joined, std::string& lines) {
  GetCertName(kItemIssuerFirst, "获取证书颁发者信息失败， ret", joined, lines);
}

void CCertDetailDlg::GetCertSubject(std::string& joined, std::string& lines) {
  GetCertName(kItemSubjectFirst, "获取证书用户信息失败， ret", joined, lines);
}

std::string CCertDetailDlg::GetCertValidity(bool start) {
  std::string text;
  if (int r = CertText(start ? kItemNotBefore : kItemNotAfter, text)) {
    CERT_ERROR("获取证书有效期失败， ret" << r);
    return {};
  }
  if (std::string local = LocalTimeText(text); !local.empty()) return local;
  // Anything but the 14 digits is laid out as it comes, without a zone it does not name.
  const std::pair<size_t, const char*> inserts[] = {{4, "-"}, {7, "-"}, {10, " "}, {13, ":"}, {16, ":"}};
  for (const auto& [at, what] : inserts) text.insert(std::min(at, text.size()), what);
  return text;
}

void CCertDetailDlg::GetCertPublicKey(std::string& type, std::string& hex) {
  type.clear();
  hex.clear();
  if (!m_nuv || !m_nuv->SOF_GetCertInfo) return;
  auto cert = reinterpret_cast<const unsigned char*>(m_cert.data());
  const int certLen = static_cast<int>(m_cert.size());
  int len = 0;
  int r = m_nuv->SOF_GetCertInfo(m_nuvContext, cert, certLen, kItemPublicKey, nullptr, &len);
  if (r != 0 || len < 0) {
    CERT_ERROR("获取证书公钥失败， ret#1" << r);
    return;
  }
  std::string buf(static_cast<size_t>(len) + 1, '\0');
  len = static_cast<int>(buf.size());
  r = m_nuv->SOF_GetCertInfo(m_nuvContext, cert, certLen, kItemPublicKey, buf.data(), &len);
  if (r != 0) {
    CERT_ERROR("获取证书公钥失败， ret#2" << r);
    return;
  }
  buf.resize(strnlen(buf.c_str(), buf.size()));
  const std::string key = Base64Decode(buf);
  if (key.empty()) return;
  const bool sm2 = key.size() < kRsaKeyMinBytes;
  type = sm2 ? "SM2" : "RSA";
  // An SM2 point's first byte only says the point is uncompressed.
  int printed = 0;
  for (size_t i = sm2 ? 1 : 0; i < key.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(key[i]));
    hex += b;
    if (++printed % 20 == 0) hex += "\r\n";
  }
}
