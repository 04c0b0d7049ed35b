// Extraction and seal information: pictures (raw, Base64, size in millimetres), the seal
// name, the signer certificate and signing time of a signature, the eleven seal fields.
#include <cstdlib>
#include <cstring>

#include "Base64.h"
#include "ModuleFrame.h"
#include "SkvChecks.h"
#include "SkvOutput.h"

using namespace zeph;

namespace {

// Longest picture-type text written with its zero byte (the callers' buffers hold 64 bytes).
constexpr size_t kTypeCapacity = 64;
// Longest maker-certificate name taken from the certificate library.
constexpr size_t kNameCapacity = 260;

// Filled by GetPicture. The width and height stay as the seal stores them until PictureSizeToMm
// converts them in place, which only the two _Ex functions do.
struct Picture {
  Bytes type, data;
  int width = 0, height = 0;
};

// A pair with both sides at most 100 is taken as millimetres already. Otherwise one divisor, in
// dots per inch, serves both sides: 96 if either side lies in 101..299, else 600. So 200 x 200
// gives 52 x 52, 600 x 600 gives 25 x 25, and 1000 x 150 uses 96 for both and gives 264 x 39. The
// casts cut the fraction off instead of rounding.
void PictureSizeToMm(int& width, int& height) {
  if (width <= 100 && height <= 100) return;
  double divisor = ((width >= 101 && width <= 299) || (height >= 101 && height <= 299)) ? 96.0 : 600.0;
  width = static_cast<int>(width * 25.4 / divisor);
  height = static_cast<int>(height * 25.4 / divisor);
}

// A seal given as DER: -1 for none, 4107 when no encoding parses, else LoadSeal's code.
int LoadSealInput(const char* seal, int len, Picture& pic) {
  if (!seal || len <= 0) return SKV_NO_SEAL_PIC;
  int version = 0;
  Bytes bytes = ArgBytes(seal, len);
  // The second argument is 0 for seals and 1 for signatures. CurrentSeal is called only after
  // detection has succeeded; keep that order.
  if (DetectVersion(bytes, 0, version) != 0) return SKV_NO_ENCODING;
  ISESeal* obj = CurrentSeal();
  int r = obj->LoadSeal(bytes);
  if (r != 0) return r;
  // A seal that loads but yields no picture gets SKV_LOAD_FORMAT, whatever code GetPicture gave,
  // while LoadSeal's own code is passed on above.
  return obj->GetPicture(pic.type, pic.data, pic.width, pic.height) == 0 ? 0 : SKV_LOAD_FORMAT;
}

// A signature given as Base64 text, loaded into a fresh object of its encoding.
int LoadSignatureText(const char* sig, int len, SignatureContent& c) {
  Bytes der = base64_decode(ArgBytes(sig, len));
  // Text that decodes to nothing has a code of its own, so callers can tell it from bytes whose
  // encoding is not recognised.
  if (der.empty()) return SKV_SIG_TEXT_EMPTY;
  int version = 0;
  if (DetectVersion(der, 1, version) != 0) return SKV_NO_ENCODING;
  ISESeal* obj = CurrentSeal();
  if (obj->LoadSignature(der) != 0) return SKV_LOAD_FORMAT;
  if (obj->GetSignatureContent(c.seal, c.time, c.dataHash, c.propertyInfo, c.cert, c.algorithm, c.signature,
                               c.timeStamp) != 0)
    return SKV_LOAD_FORMAT;
  return 0;
}

// The picture of the seal inside a signature, read through a seal object of its own so the
// current object keeps the signature.
int PictureOfEmbeddedSeal(const Bytes& seal, Picture& pic) {
  // The encoding of the inner seal is not known here, so each is tried in this order and the first
  // object that loads the bytes decides. If that object then fails to give a picture, the later
  // encodings are not tried.
  for (SealEncoding e : {SealEncoding::V1, SealEncoding::V1_old, SealEncoding::V4, SealEncoding::V3}) {
    std::unique_ptr<ISESeal> obj = CreateSealObject(e);
    if (obj && obj->LoadSeal(seal) == 0)
      return obj->GetPicture(pic.type, pic.data, pic.width, pic.height) == 0 ? 0 : SKV_LOAD_FORMAT;
  }
  return SKV_LOAD_FORMAT;
}

// The returned literals are static, so nobody frees them. Any number outside 1 to 4, including the
// initial 0 in GetSealInfo, gives the default text.
const char* SealTypeText(int type) {
  switch (type) {
    case 1: return "单位章";
    case 2: return "个人章";
    case 3: return "合同章";
    case 4: return "财务章";
    default: return "其他章";
  }
}

// Both the dotted identifier and the plain name are accepted for SM2, compared exactly and
// case-sensitively. Every other non-empty value is reported as the RSA name.
std::string AlgorithmName(const Bytes& identifier) {
  if (identifier.empty()) return {};
  if (identifier == "1.2.156.10197.1.501" || identifier == "SM3WithSM2") return "SM3WithSM2";
  return "SHA256WithRSA";
}

// In-out copy of one field of SKV_GetSealInfo.
void CopyOut(const Bytes& field, char* buf, int* len) {
  if (!len) return;
  // On entry *len is the capacity, on return it is the field's full size, whether or not anything
  // was copied. A 10-byte field with *len = 4 writes nothing and sets *len to 10; *len = 0 works
  // as a length query. There is no error code for a short buffer, so callers must compare the
  // lengths. No zero byte is added.
  if (buf && *len != 0 && *len >= 0 && static_cast<size_t>(*len) >= field.size() && !field.empty())
    std::memcpy(buf, field.data(), field.size());
  *len = static_cast<int>(field.size());
}

// The slots of out and lens share one fixed order, set up by SKV_GetSealInfo, and the indexes
// below depend on it. A return of 0 means the encoding was recognised; the getters' results are
// not examined, so it does not promise that each field is present.
int GetSealInfo(const char* seal, int len, char* out[11], int* lens[11]) {
  int version = 0;
  if (DetectVersion(ArgBytes(seal, len), 0, version) != 0) return SKV_NO_ENCODING;
  ISESeal* obj = CurrentSeal();
  Bytes code, vid, name, cert, alg, value;
  int type = 0, certListType = 0;
  std::vector<Bytes> list;
  TimeValue createDate = 0, validStart = 0, validEnd = 0;
  obj->GetEsID(code);
  obj->GetVid(vid);
  obj->GetProperty(type, name, certListType, list, createDate, validStart, validEnd);
  obj->GetSignInfo(cert, alg, value);
  CopyOut(code, out[0], lens[0]);
  CopyOut(std::to_string(version), out[1], lens[1]);
  CopyOut(vid, out[2], lens[2]);
  CopyOut(SealTypeText(type), out[3], lens[3]);
  CopyOut(name, out[4], lens[4]);
  // A seal without certificates has no first certificate: the field is empty.
  CopyOut(list.empty() ? Bytes() : list.front(), out[5], lens[5]);
  CopyOut(FormatBeijingTime(validStart), out[6], lens[6]);
  CopyOut(FormatBeijingTime(validEnd), out[7], lens[7]);
  CopyOut(FormatBeijingTime(createDate), out[8], lens[8]);
  // The maker's name; left as the caller gave it when the library cannot tell it.
  if (EnsureCertLibrary() == 0) {
    char* text = nullptr;
    int textLen = 0;
    if (AppOpt().GetCertificateInfoEx(reinterpret_cast<const unsigned char*>(cert.data()),
                                      static_cast<int>(cert.size()), 17, &text, &textLen) == 0) {
      // The name is copied into a string of at most 259 bytes before the library's buffer is
      // released. A null text gives an empty name, which still sets the length to 0.
      std::string makerName = text ? std::string(text, strnlen(text, kNameCapacity - 1)) : std::string();
      std::free(text);
      CopyOut(makerName, out[9], lens[9]);
    }
  }
  CopyOut(AlgorithmName(alg), out[10], lens[10]);
  return 0;
}

}  // namespace

SKV_API int SKV_GetPic_From_SESeal(const char* seal, int len, char* out, int* outLen, char* type) {
  try {
    Picture pic;
    int r = LoadSealInput(seal, len, pic);
    if (r != 0) return r;
    // With a null out this only stores the needed length and returns 0, so a length query also
    // goes on to write the type. A short buffer returns here and leaves type untouched.
    r = CopyExact(pic.data, out, outLen);
    if (r != 0) return r;
    if (type) {
      // The type text is cut to fit the 64-byte buffers the callers give.
      size_t n = strnlen(pic.type.c_str(), std::min(pic.type.size(), kTypeCapacity - 1));
      // n is at most 63, so the closing zero byte still lands inside a 64-byte buffer.
      std::memcpy(type, pic.type.data(), n);
      type[n] = '\0';
    }
    return 0;
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

// The first two parameters are unnamed and unused: the picture comes from the seal passed in, as
// raw bytes.
SKV_API int SKV_Get_Pic_From_UKey(const char*, int, const char* seal, int len, char* out, int* outLen) {
  try {
    Picture pic;
    int r = LoadSealInput(seal, len, pic);
    if (r != 0) return r;
    return CopyExact(pic.data, out, outLen);
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_Get_Pic_From_Eseal(const char* seal, int len, char* out, int* outLen) {
  try {
    Picture pic;
    int r = LoadSealInput(seal, len, pic);
    if (r != 0) return r;
    // The capacity and the returned length count Base64 characters, not picture bytes.
    return CopyExact(base64_encode(pic.data), out, outLen);
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_Get_Pic_From_Eseal_Ex(const char* seal, int len, char* out, int* outLen, int* width, int* height) {
  try {
    Picture pic;
    int r = LoadSealInput(seal, len, pic);
    if (r != 0) return r;
    r = CopyExact(pic.data, out, outLen);
    if (r != 0) return r;
    // Converted only after the copy succeeded, so a short buffer leaves width and height
    // unwritten, while a length query with a null out does fill them. Either pointer may be null.
    PictureSizeToMm(pic.width, pic.height);
    if (width) *width = pic.width;
    if (height) *height = pic.height;
    return 0;
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_Get_SealName_From_Eseal(const char* seal, int len, char* out, int* outLen) {
  try {
    int version = 0;
    if (DetectVersion(ArgBytes(seal, len), 0, version) != 0) return SKV_NO_ENCODING;
    int type = 0, certListType = 0;
    Bytes name;
    std::vector<Bytes> list;
    TimeValue a = 0, b = 0, c = 0;
    // GetProperty hands out all seven values together; only the name is used here.
    CurrentSeal()->GetProperty(type, name, certListType, list, a, b, c);
    return CopyExact(name, out, outLen);
  } catch (...) {
    return SKV_NO_ENCODING;
  }
}

SKV_API int SKV_Get_Sign_Cert_From_SIG(const char* sig, int len, char* out, int* outLen) {
  try {
    SignatureContent c;
    int r = LoadSignatureText(sig, len, c);
    if (r != 0) return r;
    return CopyExact(base64_encode(c.cert), out, outLen);
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_Get_Sign_Time_From_SIG(const char* sig, int len, char* out, int* outLen) {
  try {
    SignatureContent c;
    int r = LoadSignatureText(sig, len, c);
    if (r != 0) return r;
    // This is the time stored in the signature content, not the one in a time-stamp token, which
    // SignerReferenceTime prefers. The formatted text is Base64-encoded before copying.
    return CopyExact(base64_encode(FormatBeijingTime(c.time)), out, outLen);
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_Get_Pic_From_SIG(const char* sig, int len, char* out, int* outLen) {
  try {
    SignatureContent c;
    int r = LoadSignatureText(sig, len, c);
    if (r != 0) return r;
    Picture pic;
    // The signature carries the whole seal as bytes, so the picture takes a second parse, separate
    // from the signature's.
    r = PictureOfEmbeddedSeal(c.seal, pic);
    if (r != 0) return r;
    return CopyExact(pic.data, out, outLen);
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_Get_Pic_From_SIG_Ex(const char* sig, int len, char* out, int* outLen, int* width, int* height) {
  try {
    ISESeal* obj = CurrentSeal();
    if (!obj) return SKV_LOAD_FORMAT;
    // Unlike SKV_Get_Pic_From_SIG, no encoding is detected here: the signature is loaded into
    // whatever object is current, so the result depends on the calls made before.
    if (obj->LoadSignature(base64_decode(ArgBytes(sig, len))) != 0) return SKV_LOAD_FORMAT;
    SignatureContent c;
    if (obj->GetSignatureContent(c.seal, c.time, c.dataHash, c.propertyInfo, c.cert, c.algorithm, c.signature,
                                 c.timeStamp) != 0)
      return SKV_LOAD_FORMAT;
    Picture pic;
    int r = PictureOfEmbeddedSeal(c.seal, pic);
    if (r != 0) return r;
    r = CopyExact(pic.data, out, outLen);
    if (r != 0) return r;
    PictureSizeToMm(pic.width, pic.height);
    if (width) *width = pic.width;
    if (height) *height = pic.height;
    return 0;
  } catch (...) {
    return SKV_LOAD_FORMAT;
  }
}

SKV_API int SKV_GetSealInfo(const char* seal, int len, char* code, int* codeLen, char* version, int* versionLen,
                            char* vid, int* vidLen, char* type, int* typeLen, char* name, int* nameLen, char* cert,
                            int* certLen, char* validStart, int* validStartLen, char* validEnd, int* validEndLen,
                            char* createDate, int* createDateLen, char* makerName, int* makerNameLen,
                            char* algorithm, int* algorithmLen) {
  try {
    // Both arrays must list the fields in the same order, since GetSealInfo pairs them by index.
    char* out[11] = {code, version, vid, type, name, cert, validStart, validEnd, createDate, makerName, algorithm};
    int* lens[11] = {codeLen,          versionLen,  vidLen,        typeLen,      nameLen,     certLen,
                     validStartLen,    validEndLen, createDateLen, makerNameLen, algorithmLen};
    return GetSealInfo(seal, len, out, lens);
  } catch (...) {
    return SKV_NO_ENCODING;
  }
}
