// A PKCS#11 module for tests that behaves like a smart card in front of SoftHSM2: it forwards
// every call to the module named by $VEMO_TEST_CARD_INNER, and adds what SoftHSM2 does not do:
// - a PIN that locks after three wrong tries, with the token flags a card shows on the way
//   (count low after the first, final try after the second, locked after the third);
// - removal: while the file "removed" exists in $VEMO_TEST_CARD_STATE the token is absent
//   (no slot lists it, its sessions answer CKR_DEVICE_REMOVED);
// - with the file "raw-rsa-only" there, the card offers CKM_RSA_PKCS but not CKM_SHA256_RSA_PKCS
//   (a card that signs a DigestInfo made by the caller);
// - with the file "remove-after-login" there, a successful login creates "removed";
// - $VEMO_TEST_CARD_STATE/sign-calls counts the C_Sign calls that reached the token, and
//   logins-<token label> the user logins tried on each token (good PIN or not).
// The wrong-try count lives in $VEMO_TEST_CARD_STATE/tries, so every process sees the same card.
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

namespace {

CK_FUNCTION_LIST* inner = nullptr;
CK_FUNCTION_LIST outer;

std::string state_file(const char* name) {
  const char* dir = std::getenv("VEMO_TEST_CARD_STATE");
  return std::string(dir ? dir : "/nonexistent") + "/" + name;
}

bool removed() { return ::access(state_file("removed").c_str(), F_OK) == 0; }

int read_count(const char* name) {
  int n = 0;
  if (std::FILE* f = std::fopen(state_file(name).c_str(), "r")) {
    if (std::fscanf(f, "%d", &n) != 1) n = 0;
    std::fclose(f);
  }
  return n;
}

void write_count(const char* name, int n) {
  if (std::FILE* f = std::fopen(state_file(name).c_str(), "w")) {
    std::fprintf(f, "%d\n", n);
    std::fclose(f);
  }
}

constexpr int kMaxTries = 3;

CK_RV get_slot_list(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  if (present && removed()) {
    *count = 0;
    return CKR_OK;
  }
  return inner->C_GetSlotList(present, list, count);
}

CK_RV get_token_info(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  if (removed()) return CKR_TOKEN_NOT_PRESENT;
  CK_RV rv = inner->C_GetTokenInfo(slot, info);
  if (rv != CKR_OK) return rv;
  const int tries = read_count("tries");
  info->flags &= ~(CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED);
  if (tries >= kMaxTries)
    info->flags |= CKF_USER_PIN_LOCKED;
  else if (tries == kMaxTries - 1)
    info->flags |= CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW;
  else if (tries > 0)
    info->flags |= CKF_USER_PIN_COUNT_LOW;
  return CKR_OK;
}

CK_RV open_session(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify, CK_SESSION_HANDLE_PTR s) {
  if (removed()) return CKR_TOKEN_NOT_PRESENT;
  return inner->C_OpenSession(slot, flags, app, notify, s);
}

CK_RV get_session_info(CK_SESSION_HANDLE s, CK_SESSION_INFO_PTR info) {
  if (removed()) return CKR_DEVICE_REMOVED;
  return inner->C_GetSessionInfo(s, info);
}

// The label of the token a session is open on ("" when it cannot be read).
std::string session_label(CK_SESSION_HANDLE s) {
  CK_SESSION_INFO si{};
  CK_TOKEN_INFO ti{};
  if (inner->C_GetSessionInfo(s, &si) != CKR_OK || inner->C_GetTokenInfo(si.slotID, &ti) != CKR_OK) return {};
  std::string label(reinterpret_cast<const char*>(ti.label), sizeof ti.label);
  label.erase(label.find_last_not_of(' ') + 1);
  return label;
}

CK_RV login(CK_SESSION_HANDLE s, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG len) {
  if (removed()) return CKR_DEVICE_REMOVED;
  if (user == CKU_USER) {
    const std::string counter = "logins-" + session_label(s);
    write_count(counter.c_str(), read_count(counter.c_str()) + 1);
  }
  if (user == CKU_USER && read_count("tries") >= kMaxTries) return CKR_PIN_LOCKED;
  CK_RV rv = inner->C_Login(s, user, pin, len);
  if (user == CKU_USER && rv == CKR_PIN_INCORRECT) {
    const int tries = read_count("tries") + 1;
    write_count("tries", tries);
    if (tries >= kMaxTries) return CKR_PIN_LOCKED;
  } else if (user == CKU_USER && rv == CKR_OK) {
    write_count("tries", 0);
    // Pulled out right after the login: the next call finds the card gone.
    if (::access(state_file("remove-after-login").c_str(), F_OK) == 0) write_count("removed", 1);
  }
  return rv;
}

CK_RV get_mechanism_list(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  if (removed()) return CKR_TOKEN_NOT_PRESENT;
  if (::access(state_file("raw-rsa-only").c_str(), F_OK) != 0) return inner->C_GetMechanismList(slot, list, count);
  CK_ULONG n = 0;
  CK_RV rv = inner->C_GetMechanismList(slot, nullptr, &n);
  if (rv != CKR_OK) return rv;
  std::vector<CK_MECHANISM_TYPE> all(n);
  if ((rv = inner->C_GetMechanismList(slot, all.data(), &n)) != CKR_OK) return rv;
  all.resize(n);
  std::vector<CK_MECHANISM_TYPE> kept;
  for (auto m : all)
    if (m != CKM_SHA256_RSA_PKCS) kept.push_back(m);
  if (list) {
    if (*count < kept.size()) {
      *count = kept.size();
      return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(kept.begin(), kept.end(), list);
  }
  *count = kept.size();
  return CKR_OK;
}

CK_RV find_objects_init(CK_SESSION_HANDLE s, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  if (removed()) return CKR_DEVICE_REMOVED;
  return inner->C_FindObjectsInit(s, t, n);
}

CK_RV sign_init(CK_SESSION_HANDLE s, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  if (removed()) return CKR_DEVICE_REMOVED;
  if (m && m->mechanism == CKM_SHA256_RSA_PKCS && ::access(state_file("raw-rsa-only").c_str(), F_OK) == 0)
    return CKR_MECHANISM_INVALID;
  return inner->C_SignInit(s, m, key);
}

CK_RV sign(CK_SESSION_HANDLE s, CK_BYTE_PTR data, CK_ULONG len, CK_BYTE_PTR sig, CK_ULONG_PTR sigLen) {
  if (removed()) return CKR_DEVICE_REMOVED;
  if (sig) write_count("sign-calls", read_count("sign-calls") + 1);
  return inner->C_Sign(s, data, len, sig, sigLen);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  if (!inner) {
    const char* path = std::getenv("VEMO_TEST_CARD_INNER");
    void* lib = path ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto get = lib ? reinterpret_cast<CK_C_GetFunctionList>(::dlsym(lib, "C_GetFunctionList")) : nullptr;
    if (!get || get(&inner) != CKR_OK) return CKR_GENERAL_ERROR;
    outer = *inner;
    outer.C_GetFunctionList = C_GetFunctionList;
    outer.C_GetSlotList = get_slot_list;
    outer.C_GetTokenInfo = get_token_info;
    outer.C_OpenSession = open_session;
    outer.C_GetSessionInfo = get_session_info;
    outer.C_Login = login;
    outer.C_GetMechanismList = get_mechanism_list;
    outer.C_FindObjectsInit = find_objects_init;
    outer.C_SignInit = sign_init;
    outer.C_Sign = sign;
  }
  *list = &outer;
  return CKR_OK;
}
