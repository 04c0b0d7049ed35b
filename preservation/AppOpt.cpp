/*
 * Turns the panel's requests into calls on the Nuv library and the library's results into the
 * codes of AppOptCode. NuvInitialize must succeed first: it loads the binding and obtains the
 * context that later calls pass along. Until then, and again after NuvUnInitialize, the hash and
 * time stamp methods return kNuvNotInitialized. An entry point the library lacks is treated as a
 * failed call with code -1.
 */
#include "AppOpt.h"

#include <strings.h>
#include <algorithm>
#include <sys/stat.h>

#include <string>

#include "Util/vemo_log.h"
#include "Util/vemo_util.h"
#include "win32/win32.h"

namespace ambrel {

namespace {

const char* const kSource = "AppOpt";
const char* const kDefaultUserId = "1234567812345678";
constexpr int kHashCapacity = 32;
constexpr int kLibraryEntryMissing = -1;

// A macro and not a function, so that __LINE__ gives the line of the logging call.
#define APPOPT_LOG(level, ...) vemo_log_write(kSource, __LINE__, level, 0, __VA_ARGS__)

// stat follows symbolic links, so a link to a regular file passes while a folder does not.
bool IsAbsoluteFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Both the control and the panel call this, so it must stand being repeated. The file name is
// appended without a separator, so the folder has to end in a slash.
void StartTraceLog() {
  std::string base = vw::LocalAppDataDir();
  std::string dir = base.empty() ? std::string() : vemo_get_log_dir(base, "vemo_eseal/log");
  vemo_log_set_compact_header(true);
  vemo_log_level_by_name("trace");
  vemo_log_set_path(dir.empty() ? std::string() : dir + "Kalvo.log");
}

// Lets an owner drop the object without a call to NuvUnInitialize; after an explicit one the flag
// is 0 and nothing is finalised twice.
CAppOpt::~CAppOpt() {
  if (m_initialized) NuvUnInitialize();
}

// Both outputs are always written: "sm3" gives 1 with the 16-character id, "SHA256" gives 4 and a
// null name 2, each of these two with a null id and length 0. The id is a static string the caller
// must not free.
int CAppOpt::AlgorithmFor(const char* name, const char** userId, int* userIdLength) {
  if (name && strcasecmp(name, "SM3") == 0) {
    *userId = kDefaultUserId;
    *userIdLength = 16;
    return 1;
  }
  *userId = nullptr;
  *userIdLength = 0;
  return name && strcasecmp(name, "SHA256") == 0 ? 4 : 2;
}

int CAppOpt::NuvInitialize() {
  APPOPT_LOG(VEMO_LOG_INFO, "[NuvInitialize]: %s", "begin");
  if (m_initialized) return 0;  // a second start would leak the first binding and context
  std::string path = FindNuvLibraryPath();
  if (!IsAbsoluteFile(path)) return kNuvMissing;
  // Kept in a local until SOF_Initialize succeeds, so a failed start unloads nothing that is in
  // use and leaves the object ready for another try.
  auto nuv = std::make_unique<CNuvOpt>(path, NuvNameSet::Ambrel);
  if (!nuv->IsLoaded()) return kNuvMissing;
  void* context = nullptr;
  int r = nuv->SOF_Initialize ? nuv->SOF_Initialize(&context) : kLibraryEntryMissing;
  if (r != 0) {
    APPOPT_LOG(VEMO_LOG_ERROR, "[NuvInitialize]: %s,error:%d", "failed", r);
    m_context = nullptr;
    return kNuvNotInitialized;
  }
  m_nuv = std::move(nuv);
  m_context = context;
  m_initialized = 1;
  APPOPT_LOG(VEMO_LOG_INFO, "[NuvInitialize]: %s", "ok");
  return 0;
}

int CAppOpt::NuvUnInitialize() {
  APPOPT_LOG(VEMO_LOG_INFO, "[NuvUnInitialize]: %s", "begin");
  // Must come before the reset, because the function is reached through m_nuv. Its result is
  // ignored, and a repeated call does no harm.
  if (m_initialized && m_nuv && m_nuv->SOF_Finalize) m_nuv->SOF_Finalize(m_context);
  m_nuv.reset();
  m_context = nullptr;
  m_initialized = 0;
  APPOPT_LOG(VEMO_LOG_INFO, "[NuvUnInitialize]: %s", "ok");
  return 0;
}

// The library writes to a local buffer first, so on failure the caller's buffer and *length stay
// untouched. With a null out the call just reports the length, though the incoming *length must
// still not be negative.
int CAppOpt::HashFile(const char* algorithm, const char* path, unsigned char* out, int* length) {
  if (!m_initialized) return kNuvNotInitialized;
  APPOPT_LOG(VEMO_LOG_INFO, "[HashFile]: %s", "begin");
  if (!length || *length < 0) return kHashBufferSmall;
  const char* userId = nullptr;
  int userIdLength = 0;
  int id = AlgorithmFor(algorithm, &userId, &userIdLength);
  unsigned char hash[kHashCapacity] = {};
  int hashLength = kHashCapacity;
  int r = m_nuv->SOF_HashFile
              ? m_nuv->SOF_HashFile(m_context, id, path, nullptr, 0,
                                    reinterpret_cast<const unsigned char*>(userId), userIdLength, hash, &hashLength)
              : kLibraryEntryMissing;
  // The library's own code is passed through here, while the time stamp methods replace it with
  // one of theirs.
  if (r != 0) return r;
  if (hashLength < 0 || hashLength > kHashCapacity) return kHashBufferSmall;
  if (out) {
    // A 20-byte SHA-1 hash with a capacity of 16 ends here, with nothing copied.
    if (*length < hashLength) return kHashBufferSmall;
    std::copy(hash, hash + hashLength, out);
  }
  *length = hashLength;
  APPOPT_LOG(VEMO_LOG_INFO, "[HashFile]: %s", "ok");
  return 0;
}

int CAppOpt::VerifyTimeStamp(const unsigned char* data, int dataLength, const unsigned char* token,
                             int tokenLength) {
  if (!m_initialized) return kNuvNotInitialized;
  APPOPT_LOG(VEMO_LOG_INFO, "[VerifyTimeStamp]: %s", "begin");
  // The library takes the token before the data, the reverse of this method's parameters.
  int r = m_nuv->Pervo_VerifyTimeStamp
              ? m_nuv->Pervo_VerifyTimeStamp(m_context, token, tokenLength, nullptr, 0, 1, data, dataLength)
              : kLibraryEntryMissing;
  if (r != 0) {
    APPOPT_LOG(VEMO_LOG_ERROR, "[VerifyTimeStamp]SOF_SignMessage: error:%d", r);
    return kTimeStampNotVerified;
  }
  APPOPT_LOG(VEMO_LOG_INFO, "[VerifyTimeStamp]: %s", "ok");
  return 0;
}

int CAppOpt::GetFieldDataFromTSSignatureInfo(const unsigned char* token, int tokenLength, unsigned char* out,
                                             int* length) {
  if (!m_initialized) return kNuvNotInitialized;
  APPOPT_LOG(VEMO_LOG_INFO, "[GetFieldDataFromTSSignatureInfo]: %s", "begin");
  int r = m_nuv->Pervo_GetTimeStampInfo
              ? m_nuv->Pervo_GetTimeStampInfo(m_context, token, tokenLength, 1, reinterpret_cast<char*>(out), length)
              : kLibraryEntryMissing;
  if (r != 0) {
    // The library's code appears in the log alone; the caller gets one fixed code.
    APPOPT_LOG(VEMO_LOG_ERROR, "[GetFieldDataFromTSSignatureInfo]SOF_TSGetPDFSignatureInfo: error:%d", r);
    return kTimeStampNoField;
  }
  APPOPT_LOG(VEMO_LOG_INFO, "[GetFieldDataFromTSSignatureInfo]: %s", "ok");
  return 0;
}

}  // namespace ambrel
