// The evidence of a signature: where its text comes from, the summary row, the picture, the
// item texts, and the set-up of the handwriting replay.
#include <cstdio>
#include <cstring>

#include "CertDetailDlg.h"
#include "Common/CommonFunc.h"
#include "NuvOpt.h"
#include "cert/CertLog.h"
#include "cert/CertOIDParser.h"

namespace {

// GetEvidenceData compares this pointer, not the characters behind it, to learn which extension
// answered, so its fallback has to assign this very constant.
constexpr const char* kLogotypeOid = "1.3.6.1.5.5.7.1.12";
// Must stay equal to the item of the same name in CertLoad.cpp, since both are passed to
// SOF_GetCertInfo.
constexpr int kItemSignAlg = 3;
// The script type that selects the animated replay.
constexpr uint32_t kScriptAnimated = 1001;

// The number ends up in m_pictureType, which InsertItems hands to the image decoder. Matching is
// exact and case-sensitive; a format not listed, even an empty one, gets 2 like "gif".
int FingerPrintType(const std::string& format) {
  if (format == "bmp") return 1;
  if (format == "gif") return 2;
  if (format == "jpg" || format == "jpeg" || format == "image/jpg" || format == "image/jpeg") return 3;
  if (format == "png") return 4;
  return 2;
}

// Gives the same numbers as FingerPrintType, but for the logotype's media types: a bare "png" is
// not matched here and falls to 2.
int MediaType(const std::string& type) {
  if (type == "image/bmp") return 1;
  if (type == "image/gif") return 2;
  if (type == "image/jpg" || type == "image/jpeg") return 3;
  if (type == "image/png") return 4;
  return 2;
}

// The leading line break ends the hash line, which the caller writes without one. The trailing
// break and the one the caller adds leave a blank line between records.
const char* PhotoLine(int bioType) {
  switch (bioType) {
    case 0: return "\r\n图片类型：签名人居民身份证正面\r\n";
    case 1: return "\r\n图片类型：签名人居民身份证背面\r\n";
    case 1000: return "\r\n图片类型：签名人面部正面照\r\n";
    case 1020: return "\r\n图片类型：签名人其他证件照\r\n";
    case 1040: return "\r\n图片类型：签名人签名动作照片\r\n";
    case 1060: return "\r\n图片类型：签名现场环境照片\r\n";
    default: return "\r\n图片类型：其他照片\r\n";
  }
}

const char* SoundLine(int bioType) {
  switch (bioType) {
    case 4: return "\r\n声音类型：签名人复述录音\r\n";
    case 5: return "\r\n声音类型：签名人自定义录音\r\n";
    default: return "\r\n声音类型：其他录音\r\n";
  }
}

const char* VideoLine(int bioType) { return bioType == 2 ? "\r\n视频类型：签署动作视频\r\n" : "\r\n视频类型：其他视频\r\n"; }

// Two hex digits and a blank a byte, a line break after the 16th byte only.
std::string HashText(const std::string& bytes) {
  // A 32-byte hash becomes two lines of 16 bytes, a 20-byte hash lines of 16 and 4.
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char b[4];
    // The cast keeps a byte such as 0xAB from being sign-extended and printed as "ffffffab"; two
    // digits, the blank and the terminator fill b exactly.
    std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(bytes[i]));
    out += b;
    if (i == 15) out += "\r\n";
  }
  return out;
}

// "sha256RSA", "sha1RSA", a bare "RSA": the certificate's key is RSA.
bool IsRsaAlgorithm(const std::string& name) {
  // The length test comes first because size() - 3 would wrap on a shorter name and compare would
  // throw. "SM3RSA" passes, "SM2_SM3" does not.
  return name.size() >= 3 && name.compare(name.size() - 3, 3, "RSA") == 0;
}

}  // namespace

// Evidence handed over by the host wins over the certificate's extensions. The result tells only
// whether a source was found: text may still be empty after a true, when the Base64 does not
// decode. Without host evidence the library must be loaded, so this works only while LoadCert
// holds m_nuv.
bool CCertDetailDlg::GetEvidenceData(std::string& text) {
  text.clear();
  m_evidenceFromLogotype = false;
  if (m_hasEvidence) {
    text = Base64Decode(m_evidence);
    return true;
  }
  if (!m_nuv || !m_nuv->SOF_GetCertInfoByOid) return false;
  auto cert = reinterpret_cast<const unsigned char*>(m_cert.data());
  const int certLen = static_cast<int>(m_cert.size());
  const char* oid = kPrivateEvidenceOid;
  int len = 0;
  // A null buffer asks for the length only; the second call below fetches the value.
  int r = m_nuv->SOF_GetCertInfoByOid(m_nuvContext, cert, certLen, oid, nullptr, &len);
  // An answer shorter than two bytes counts as an absent extension, even when the call succeeded.
  if (r != 0 || len < 2) {
    CERT_WARN("获取证书扩展信息错误，OID：" << oid << " failed, rv = " << r);
    oid = kLogotypeOid;
    len = 0;
    r = m_nuv->SOF_GetCertInfoByOid(m_nuvContext, cert, certLen, oid, nullptr, &len);
    if (r != 0 || len < 2) {
      CERT_ERROR("获取证书扩展信息错误，OID：1.3.6.1.5.5.7.1.12 failed, rv = " << r);
      return false;
    }
  }
  std::string value(static_cast<size_t>(len) + 1, '\0');
  len = static_cast<int>(value.size());
  r = m_nuv->SOF_GetCertInfoByOid(m_nuvContext, cert, certLen, oid, value.data(), &len);
  // len went in as the capacity and comes back as the length, so it is checked against the buffer
  // before the resize relies on it.
  if (r != 0 || len < 0 || static_cast<size_t>(len) > value.size()) {
    CERT_ERROR("获取证书扩展信息错误，" << "OID：" << oid << " rv = " << r);
    return false;
  }
  value.resize(static_cast<size_t>(len));
  // The private extension carries the record as Base64; the logotype comes as JSON text.
  m_evidenceFromLogotype = oid == kLogotypeOid;
  text = m_evidenceFromLogotype ? value : Base64Decode(value);
  return true;
}

// The summary's lines are in Chinese as every other row and detail of the page: 文件哈希算法
// (the file's hash algorithm), 文件哈希 (its hash), 图片格式 (the picture's format), written
// "name：value" as the item details are.
std::string CCertDetailDlg::GetEvidenceSummary() {
  // Besides the returned text this fills the picture, the evidence kind and the photo, sound,
  // video, document and other lists. AddBasicItem reads those lists afterwards, so it calls this
  // first. Texts and counts are added to, not reset: a second call would double them.
  std::string summary;
  std::string text;
  if (!GetEvidenceData(text)) return summary;
  CertOIDParser parser;
  // Any JSON object passes for an evidence record, the logotype's JSON too: text taken from
  // the logotype extension is read only as a logotype record.
  if (!m_evidenceFromLogotype && parser.parseCertOid(text)) {
    const CertOid& record = parser.certOid();
    const std::string hash = Base64Decode(record.RawHash);
    // A hash that does not decode costs only its own lines; the rest of the record is still read.
    if (hash.empty()) {
      CERT_ERROR("Base64解码错误###");
    } else {
      char alg[128] = {};
      int len = sizeof alg;
      int r = m_nuv && m_nuv->SOF_GetCertInfo
                  ? m_nuv->SOF_GetCertInfo(m_nuvContext, reinterpret_cast<const unsigned char*>(m_cert.data()),
                                           static_cast<int>(m_cert.size()), kItemSignAlg, alg, &len)
                  : -1;
      // Without the algorithm the reading ends here, before the picture, the handwriting and the
      // lists are gathered.
      if (r != 0) {
        CERT_ERROR("获取证书算法失败，ret = " << r);
        return {};
      }
      // strnlen keeps the read inside alg should the answer fill it without a terminator.
      const std::string algorithm(alg, strnlen(alg, sizeof alg));
      const bool rsa = IsRsaAlgorithm(algorithm);
      // The record's hash algorithm is inferred from the certificate's key type and the hash
      // length: 32 bytes with "sha1RSA" give SHA256, 32 bytes with "SM2_SM3" give SM3. For other
      // lengths the hash is shown without an algorithm line.
      if (rsa && hash.size() == 32) summary += "文件哈希算法：SHA256\r\n";
      else if (rsa && hash.size() == 20) summary += "文件哈希算法：SHA1\r\n";
      else if (!rsa && hash.size() == 32) summary += "文件哈希算法：SM3\r\n";
      else CERT_ERROR("hash length in cert is wrong, length = " << hash.size());
      summary += "文件哈希：" + HashText(hash);
    }
    const FingerPrintInfo& finger = record.BioFeature.FingerPrint;
    if (!finger.Data.empty()) {
      summary += "\r\n图片格式：" + finger.Format;
      m_pictureType = FingerPrintType(finger.Format);
      m_pictureBase64 = finger.Data;
      m_evidenceKind = kEvidenceFingerprint;
    }
    // Has to follow the fingerprint step, because ShowHandwriting looks at m_evidenceKind to see
    // whether a fingerprint is present too. Its failure is logged and the lists below are still
    // read.
    if (int r = ShowHandwriting(&record)) CERT_ERROR("Script is Error" << r);
    // In this and the following lists the count decides whether AddBasicItem adds a row and is the
    // row's value; the text is the detail.
    for (const PhotoInfo& p : record.BioFeature.PhotoArray) {
      m_photoText += "图片格式：" + p.Format + "\r\n图片哈希：" + p.Hash + PhotoLine(p.BioType) + "\r\n";
      ++m_photoCount;
    }
    for (const SoundInfo& s : record.BioFeature.SoundArray) {
      m_soundText += "声音格式：" + s.Format + "\r\n声音哈希：" + s.Hash + SoundLine(s.BioType) + "\r\n";
      ++m_soundCount;
    }
    for (const VideoInfo& v : record.BioFeature.VideoArray) {
      m_videoText += "视频格式：" + v.Format + "\r\n视频哈希：" + v.Hash + VideoLine(v.BioType) + "\r\n";
      ++m_videoCount;
    }
    for (const OtherInfo& o : record.BioFeature.OtherArray) {
      m_otherText += "其他类型：" + o.Format + "\r\n其他类型哈希：" + o.Hash + "\r\n";
      ++m_otherCount;
    }
    for (const DocumentInfo& d : record.BioFeature.DocumentArray) {
      m_documentText += "文件类型：" + d.Format + "\r\n文件类型哈希：" + d.Hash + "\r\n";
      ++m_documentCount;
    }
    return summary;
  }
  // Also reached by host or private-extension text that did not parse as an evidence record.
  if (!parser.parseLogotype(text)) return summary;
  const LogotypeInfo& logo = parser.logotype();
  // Set before the digest is checked, so a logotype with an undecodable digest still has its
  // picture shown, though without a summary row.
  m_pictureType = MediaType(logo.meidatype);
  m_pictureBase64 = logo.image;
  const std::string digest = Base64Decode(logo.digest);
  if (digest.empty()) {
    CERT_ERROR("Base64解码错误###");
    return {};
  }
  summary = "文件哈希算法：" + logo.digest_alg + "\r\n" + "文件哈希：" + HashText(digest) + "\r\n" + "图片格式：" +
            logo.meidatype;
  // Makes InsertItems swap the places of the picture and the replay area.
  m_evidenceKind = kEvidenceLogotype;
  return summary;
}

// Sets up m_quillet step by step and stops at the first failure that matters, each with its own
// negative code. m_evidenceKind changes only after the last step, so a failed set-up leaves a
// fingerprint recorded earlier as it was.
int CCertDetailDlg::ShowHandwriting(const CertOid* record) {
  if (!record) {
    CERT_ERROR("set Script Error");
    return -1;
  }
  const ScriptInfo& script = record->BioFeature.Script;
  const DeviceInfo& device = script.Device;
  if (script.Data.empty()) {
    CERT_ERROR("Script data is empty.");
    return -2;
  }
  const std::string points = m_quillet.uncompressData(script.Data, 0);
  if (points.empty()) {
    CERT_ERROR("Script data is Error.");
    return -3;
  }
  // Computed in 64 bits so that the multiplication cannot overflow: 400 characters give 300, a
  // single one gives 0 and is refused further down.
  const int64_t count = static_cast<int64_t>(points.size()) * 3 / 4;
  if (device.DeviceName.empty()) {
    CERT_ERROR("Device name is empty.");
    return -4;
  }
  // A refused device name is only logged, whereas a failure of the setters after it ends the
  // set-up.
  if (int32_t r = m_quillet.setDeviceName(device.DeviceName)) CERT_ERROR("set Device name Error.ret = " << r);
  if (m_quillet.setDeviceSize(device.Width, device.Height)) {
    CERT_ERROR("set device size error w= " << device.Width << " h=" << device.Height);
    return -6;
  }
  const int32_t pressMax = TextToNumber(device.PressMax, 0, 10);
  if (m_quillet.setPressMax(pressMax)) {
    CERT_ERROR("set press max error= " << pressMax);
    return -7;
  }
  if (int32_t r = m_quillet.setBKColor(0xFFFFFF)) {
    CERT_ERROR("set Bk Color Error.ret = " << r);
    return -8;
  }
  const int32_t rate = TextToNumber(device.SampleRate, 0, 10);
  if (rate < 1) {
    CERT_ERROR("Sample rate is Error. script_sample_rate = " << rate);
    return -9;
  }
  if (int32_t r = m_quillet.setSampleRate(rate)) {
    CERT_ERROR("set Sample rate Error.ret = " << r);
    return -10;
  }
  const int32_t penWidth = TextToNumber(script.Width, 0, 10);
  if (penWidth < 1) {
    CERT_ERROR("Pen width is Error. script_pen_width = " << penWidth);
    return -11;
  }
  if (int32_t r = m_quillet.setPenWidth(penWidth)) {
    CERT_ERROR("set Pen width Error.ret = " << r);
    return -12;
  }
  if (script.Color.empty()) {
    CERT_ERROR("Pen color is empty.");
    return -13;
  }
  if (int32_t r = m_quillet.setPenColor(script.Color)) {
    CERT_ERROR("set Pen color Error.ret = " << r);
    return -14;
  }
  if (script.RefWidth < 1 || script.RefHeight < 1) {
    CERT_ERROR("ref width & heigth is Error. script_ref_width = " << script.RefWidth
                                                                 << "script_ref_heigth = " << script.RefHeight);
    return -15;
  }
  if (int32_t r = m_quillet.set_reference_size(script.RefWidth, script.RefHeight)) {
    CERT_ERROR("set reference size Error.ret = " << r);
    return -16;
  }
  if (count < 1) {
    CERT_ERROR("Script count is Error. script_count = " << count);
    return -17;
  }
  // The count is capped before it is narrowed, as a larger value would not fit in 32 bits.
  const std::string lines = m_quillet.get_points_content(points, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
  if (lines.empty()) {
    CERT_ERROR("get Script content Error.");
    return -18;
  }
  const std::string scaled = m_quillet.get_format_points_content(lines);
  if (scaled.empty()) {
    CERT_ERROR("format Script content Error.");
    return -19;
  }
  uint32_t scriptType = kScriptAnimated;
  if (int32_t r = m_quillet.setScriptInfo(&scriptType, scaled)) {
    CERT_ERROR("set Script info Error.ret = " << r);
    return -20;
  }
  // Fingerprint evidence becomes the combined kind; any other earlier kind is replaced by
  // handwriting alone.
  m_evidenceKind = m_evidenceKind == kEvidenceFingerprint ? kEvidenceHandwritingAndFingerprint : kEvidenceHandwriting;
  return 0;
}
