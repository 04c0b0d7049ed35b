// Certificate operations facade over the Nuv library and the time-stamp component.
#include "AppOpt.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Base64.h"
#include "TimeStampClient.h"
#include "VxLog.h"
#include "win32/win32.h"

namespace zeph {

namespace {
// One maker shared by every CAppOpt in the process. SignTimeStamp and VerifyTimeStamp call it anew
// each time, so a replaced maker takes effect from their next call.
TimeStampFactory g_tsFactory = &MakeDefaultTimeStampClient;

// The module log is opened on first use of the facade (so that a caller's settings of the
// user folders are in force), in the per-user log folder, "Quorvel.log".
void EnsureModuleLog() {
  if (g_pLog) return;
  std::string dir = VxLogEsealLogDir();
  g_pLog = new VxLog(5);
  g_pLog->Open(dir + "Quorvel.log", reinterpret_cast<const void*>(&EnsureModuleLog), "");
}

// Goes first in a method body. The log is opened before the scope object is built, and the scope
// object lives until the method returns, so early returns are covered too. It expands to more than
// one statement and declares a fixed name, so use it once per block and not as the body of an if
// without braces.
#define APPOPT_SCOPE(name) \
  EnsureModuleLog();       \
  VxLogScope scope_(__FILE__, name, __LINE__)

// Accepts only an absolute path to a regular file. A relative name such as "lib/a.so" or a
// directory gives false; the empty test must stay ahead of path[0].
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

CAppOpt::CAppOpt() = default;

CAppOpt::~CAppOpt() {
  // The log is a global, not a member. Clearing the pointer after the delete matters because
  // EnsureModuleLog tests it: the next logged call then opens a new log instead of using the
  // deleted one.
  delete g_pLog;
  g_pLog = nullptr;
}

void CAppOpt::SetTimeStampFactory(TimeStampFactory factory) {
  g_tsFactory = factory ? factory : &MakeDefaultTimeStampClient;
}

// Returns 4353 when the library is not found or does not load, otherwise the library's own answer,
// with -1 standing in for a missing SOF_Initialize entry.
int CAppOpt::NuvInitialize() {
  APPOPT_SCOPE("CAppOpt::NuvInitialize");
  std::string path = FindNuvLibraryPath();
  if (!FileExists(path)) return 4353;
  auto nuv = std::make_unique<CNuvOpt>(path, NuvNameSet::Zephron);
  if (!nuv->IsLoaded()) return 4353;
  void* context = nullptr;
  int r = nuv->SOF_Initialize ? nuv->SOF_Initialize(&context) : -1;
  if (r != 0) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[NuvInitialize]: %s,error:%d", "failed", r);
    m_context = nullptr;
    return r;
  }
  // The members change only after SOF_Initialize has answered 0. The other methods test
  // m_initialized alone and then use m_nuv without a null check, so the two must be set and
  // cleared together.
  m_nuv = std::move(nuv);
  m_context = context;
  m_initialized = 1;
  return 0;
}

int CAppOpt::NuvUnInitialize() {
  APPOPT_SCOPE("CAppOpt::NuvUnInitialize");
  // SOF_Finalize is reached through the binding and needs the context, so it runs before either is
  // dropped. A second call finds m_initialized at 0 and skips it. Its answer is not looked at.
  if (m_initialized && m_nuv && m_nuv->SOF_Finalize) m_nuv->SOF_Finalize(m_context);
  m_nuv.reset();
  m_context = nullptr;
  m_initialized = 0;
  return 0;
}

namespace {
// Asks for the length with a null buffer, then fetches into a buffer of that size. With ex set,
// bad arguments and library failures all become 4616; without it the library's code passes
// through, so an answer of 7 is returned as 7 or as 4616. A failed allocation is 4101 either way.
int ExportCert(CNuvOpt* nuv, void* ctx, const char* certId, unsigned char** out, int* outLen, bool ex) {
  auto fail = [&](int code) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[GetKeyCert]SOF_ExportUserCert: %s,error:%d", "failed", code);
    return ex ? 4616 : code;
  };
  if (!out || !outLen) return ex ? 4616 : -1;
  int len = 0;
  int r = nuv->SOF_ExportUserCert ? nuv->SOF_ExportUserCert(ctx, certId, nullptr, &len) : -1;
  if (r != 0) return fail(r);
  if (len < 0) return fail(-1);
  auto* buf = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(len) + 1, 1));
  if (!buf) return 4101;
  // The spare zeroed byte is offered as capacity too: a reported length of 1200 gives a 1201-byte
  // buffer and cap 1201. The library may change cap in the call, and the value it leaves becomes
  // *outLen.
  int cap = len + 1;
  r = nuv->SOF_ExportUserCert(ctx, certId, buf, &cap);
  if (r != 0) {
    std::free(buf);
    *out = nullptr;
    return fail(r);
  }
  *out = buf;
  *outLen = cap;
  return 0;
}
}  // namespace

int CAppOpt::GetKeyCertWithoutEncode(const char* certId, unsigned char** out, int* outLen) {
  APPOPT_SCOPE("CAppOpt::GetKeyCertWithoutEncode");
  if (!m_initialized) return 4354;
  return ExportCert(m_nuv.get(), m_context, certId, out, outLen, false);
}

int CAppOpt::GetKeyCertEx(const char* certId, unsigned char** out, int* outLen) {
  APPOPT_SCOPE("CAppOpt::GetKeyCertEx");
  if (!m_initialized) return 4354;
  return ExportCert(m_nuv.get(), m_context, certId, out, outLen, true);
}

int CAppOpt::GetCertificateInfoEx(const unsigned char* cert, int certLen, int item, char** out, int* ioLen) {
  APPOPT_SCOPE("CAppOpt::GetCertificateInfoEx");
  if (!m_initialized) return 4354;
  if (!out || !ioLen || !m_nuv->SOF_GetCertInfo) return 4617;
  // This call only asks for the size. *ioLen is passed in as the caller left it and is overwritten
  // here and again below, so after a failure it may no longer hold the caller's value, while *out
  // is untouched.
  int r = m_nuv->SOF_GetCertInfo(m_context, cert, certLen, item, nullptr, ioLen);
  if (r != 0 || *ioLen < 0) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[GetCertificateInfoEx]SOF_GetCertInfo: error:%d", r);
    return 4617;
  }
  // Sixteen zeroed bytes of slack: a reported size of 20 gives a buffer and a stated capacity of
  // 36.
  int size = *ioLen + 16;
  auto* buf = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
  if (!buf) return 4613;
  *ioLen = size;
  r = m_nuv->SOF_GetCertInfo(m_context, cert, certLen, item, buf, ioLen);
  if (r != 0) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[GetCertificateInfoEx]SOF_GetCertInfo: error:%d", r);
    std::free(buf);
    return 4617;
  }
  *out = buf;
  return 0;
}

namespace {
struct HashChoice {
  int algorithm;
  bool withId;
};
// Matches a name or its dotted OID, ignoring case. A null or unknown name is not an error but
// falls to 2, NUV_HASH_SHA1. Only SM3 sets withId, which makes the callers pass the signer
// identity.
HashChoice ChooseHash(const char* name) {
  if (name && (strcasecmp(name, "SM3") == 0 || strcasecmp(name, "1.2.156.10197.1.401") == 0)) return {1, true};
  if (name && (strcasecmp(name, "SHA256") == 0 || strcasecmp(name, "2.16.840.1.101.3.4.2.1") == 0))
    return {4, false};
  return {2, false};
}
// Answers a size query or copies the digest. For a 32-byte digest, a capacity of 20 gives 4106 and
// leaves *ioLen at 20; a capacity of 64 copies 32 bytes and sets *ioLen to 32.
int DeliverDigest(const unsigned char* digest, int digestLen, unsigned char* out, int* ioLen) {
  if (!ioLen) return 4106;
  if (!out) {
    *ioLen = digestLen;
    return 0;
  }
  if (*ioLen < digestLen) return 4106;
  std::memcpy(out, digest, static_cast<size_t>(digestLen));
  *ioLen = digestLen;
  return 0;
}
}  // namespace

int CAppOpt::HashData(const char* algorithm, const unsigned char* data, int dataLen, const unsigned char* cert,
                      int certLen, unsigned char* digest, int* ioLen) {
  APPOPT_SCOPE("CAppOpt::HashData");
  if (!m_initialized) return 4354;
  HashChoice h = ChooseHash(algorithm);
  unsigned char buf[32] = {};
  int len = 32;
  const auto* id = reinterpret_cast<const unsigned char*>(kDefaultSm2Id);
  // The hash is computed even when digest is null, since the length handed out is the one the
  // library reports. The identity length 16 counts the characters of kDefaultSm2Id without its
  // terminator.
  int r = m_nuv->SOF_HashData ? m_nuv->SOF_HashData(m_context, h.algorithm, data, dataLen, cert, certLen,
                                                    h.withId ? id : nullptr, h.withId ? 16 : 0, buf, &len)
                              : -1;
  if (r != 0) return r;
  return DeliverDigest(buf, len, digest, ioLen);
}

int CAppOpt::HashBigFile(const char* algorithm, const char* path, const unsigned char* cert, int certLen,
                         unsigned char* digest, int* ioLen) {
  APPOPT_SCOPE("CAppOpt::HashBigFile");
  if (!m_initialized) return 4354;
  HashChoice h = ChooseHash(algorithm);
  unsigned char buf[32] = {};
  int len = 32;
  const auto* id = reinterpret_cast<const unsigned char*>(kDefaultSm2Id);
  // As in HashData, a size query with a null digest still hashes the whole file, so passing a
  // 32-byte buffer at once saves a second pass.
  int r = m_nuv->SOF_HashFile ? m_nuv->SOF_HashFile(m_context, h.algorithm, path, cert, certLen,
                                                    h.withId ? id : nullptr, h.withId ? 16 : 0, buf, &len)
                              : -1;
  if (r != 0) return r;
  return DeliverDigest(buf, len, digest, ioLen);
}

int CAppOpt::VerifyData(const unsigned char* cert, int certLen, const unsigned char* data, int dataLen,
                        const unsigned char* sig, int sigLen) {
  APPOPT_SCOPE("CAppOpt::VerifyData");
  if (!m_initialized) return 4354;
  if (!m_nuv->SOF_VerifySignedData) return -1;
  // The library's answer is returned unmapped, so its codes reach the caller as they are.
  return m_nuv->SOF_VerifySignedData(m_context, cert, certLen, data, dataLen, sig, sigLen);
}

int CAppOpt::SignData(const char* algorithm, const unsigned char* data, int dataLen, const char* certId,
                      unsigned char** out, int* outLen) {
  APPOPT_SCOPE("CAppOpt::SignData");
  if (!m_initialized) return 4354;
  if (!out || !outLen || !m_nuv->SOF_SetSignMethod || !m_nuv->SOF_SignData) return -1;
  bool rsa = algorithm && (strcasecmp(algorithm, "SHA256WithRSA") == 0 ||
                           strcasecmp(algorithm, "1.2.840.113549.1.1.11") == 0);
  // The scheme is a setting of the shared context, not an argument of the signing call. From here
  // on every exit has to go through reset, or later signatures would use this scheme. Any name
  // other than the two RSA ones, null included, selects SM3 with SM2.
  int r = m_nuv->SOF_SetSignMethod(m_context, rsa ? NUV_SIGN_SHA256_RSA : NUV_SIGN_SM3_SM2);
  if (r != 0) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[SignData]SOF_SetSignMethod: error:%d", r);
    return r;
  }
  auto reset = [&]() {
    int rr = m_nuv->SOF_SetSignMethod(m_context, NUV_SIGN_DEFAULT);
    if (rr != 0) VxLog::Printf(g_pLog, VXLOG_ERROR, "[SignData]SOF_SetSignMethod: error:%d", rr);
    return rr;
  };
  int len = 0;
  r = m_nuv->SOF_SignData(m_context, certId, data, dataLen, nullptr, &len);
  if (r != 0 || len < 0) {
    if (r == 0) r = -1;
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[SignData]SOF_SignData: error:%d", r);
    // If the reset fails as well, its code replaces the signing error; the failure path after the
    // second SOF_SignData call keeps the signing error instead.
    if (int rr = reset()) return rr;
    return r;
  }
  auto* buf = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(len) + 1, 1));
  if (!buf) {
    reset();
    return 4101;
  }
  int cap = len + 1;
  r = m_nuv->SOF_SignData(m_context, certId, data, dataLen, buf, &cap);
  if (r != 0) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[SignData]SOF_SignData: error:%d", r);
    std::free(buf);
    reset();  // the scheme is not left switched after a failure
    return r;
  }
  // A signature already made is discarded when the scheme cannot be restored, so *out and *outLen
  // are written only if both steps succeed.
  if (int rr = reset()) {
    std::free(buf);
    return rr;
  }
  *out = buf;
  *outLen = cap;
  return 0;
}

// The sign of len picks the form: zero or less sends data as NUL-terminated text, with null sent
// as an empty string; a positive len sends that many bytes as Base64.
int CAppOpt::SetUserConfig(int item, const char* data, int len) {
  APPOPT_SCOPE("CAppOpt::SetUserConfig");
  if (!m_initialized) return 4354;
  if (!m_nuv->SetUserConfig) return 4637;
  int r;
  if (len <= 0) {
    r = m_nuv->SetUserConfig(m_context, item, data ? data : "");
  } else {
    // The library entry takes a C string without a length, so raw bytes containing a zero would be
    // cut short. The bytes 01 00 02 travel as "AQAC".
    std::string text = base64_encode(reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(len));
    r = m_nuv->SetUserConfig(m_context, item, text.c_str());
  }
  if (r != 0) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[SetCRL]call SetUserConfig error:%d", r);
    return 4637;
  }
  return 0;
}

int CAppOpt::VerifySignCert(const unsigned char* cert, int certLen) {
  APPOPT_SCOPE("CAppOpt::VerifySignCert");
  if (!m_initialized) return 4354;
  // A missing entry counts as -1, which the switch turns into 4622, so a certificate that could
  // not be checked is not reported as valid.
  int r = m_nuv->SOF_ValidateCert ? m_nuv->SOF_ValidateCert(m_context, cert, certLen) : -1;
  VxLog::Printf(g_pLog, VXLOG_INFO, "[GetKeyTypeAndCheckValid]call SOF_ValidateCert ret:%d", r);
  switch (r) {
    case 0: return 0;
    case -6:
    case -3: return 4650;
    case -2: return 4655;
    default: return 4622;  // only the answer 0 means valid
  }
}

// Encodes the signature value, has the client build a request, trades that for a token and decodes
// it into the caller's buffer. It does not need NuvInitialize, since the Nuv library takes no
// part.
int CAppOpt::SignTimeStamp(const unsigned char* sigValue, int sigLen, unsigned char* tokenBuf, int capacity,
                           int* tokenLen) {
  APPOPT_SCOPE("CAppOpt::SignTimeStamp");
  if (!tokenBuf || !tokenLen) return -1;
  std::unique_ptr<ITimeStampClient> client = g_tsFactory ? g_tsFactory() : nullptr;
  if (!client) {
    vw::MessageBox("ErrCLSIDFromString", "ErrCLSIDFromString", vw::MB_OK);
    return -1;
  }
  std::string request = client->Request(base64_encode(sigValue, sigLen > 0 ? static_cast<size_t>(sigLen) : 0), 1);
  if (request.empty()) return -3;
  std::string token = client->Token(request);
  if (token.empty()) return -4;
  std::string bytes = base64_decode(token);
  // Checked before the copy: a 3000-byte token with capacity 2048 returns -5, leaving tokenBuf and
  // *tokenLen untouched.
  if (static_cast<int>(bytes.size()) > capacity) return -5;
  std::memcpy(tokenBuf, bytes.data(), bytes.size());
  *tokenLen = static_cast<int>(bytes.size());
  return 0;
}

int CAppOpt::VerifyTimeStamp(const std::u16string& tokenBase64, const std::u16string& signatureBase64) {
  APPOPT_SCOPE("CAppOpt::VerifyTimeStamp");
  std::unique_ptr<ITimeStampClient> client = g_tsFactory ? g_tsFactory() : nullptr;
  if (!client) {
    vw::MessageBox("ErrCLSIDFromString", "ErrCLSIDFromString", vw::MB_OK);
    return -1;
  }
  // The client interface takes narrow strings, so both UTF-16 texts are converted first. They are
  // already Base64 and are not encoded again, unlike the raw signature in SignTimeStamp.
  int r = client->Verify(vw::Utf16ToUtf8(tokenBase64), vw::Utf16ToUtf8(signatureBase64));
  // The box goes to the non-blocking sink; the caller never waits on it.
  if (r != 0) vw::MessageBox("错误", "时间戳验证失败", vw::MB_OK);
  return r;
}

}  // namespace zeph
