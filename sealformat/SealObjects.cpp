#include "SealObjects.h"

#include <openssl/objects.h>

#include <memory>

#include "SealAsn1.h"

namespace zeph {

namespace {

// ------------------------------------------------------------------ OpenSSL helpers

struct ItemDeleter {
  const ASN1_ITEM* item;
  void operator()(void* p) const {
    if (p) ASN1_item_free(static_cast<ASN1_VALUE*>(p), item);
  }
};
template <class T>
using Rec = std::unique_ptr<T, ItemDeleter>;

template <class T>
Rec<T> NewRec(const ASN1_ITEM* item) {
  return Rec<T>(reinterpret_cast<T*>(ASN1_item_new(item)), ItemDeleter{item});
}

template <class T>
Rec<T> Decode(const ASN1_ITEM* item, std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  ASN1_VALUE* v = ASN1_item_d2i(nullptr, &p, static_cast<long>(der.size()), item);
  return Rec<T>(reinterpret_cast<T*>(v), ItemDeleter{item});
}

bool Encode(const void* rec, const ASN1_ITEM* item, Bytes& out) {
  unsigned char* buf = nullptr;
  int len = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(rec), &buf, item);
  if (len <= 0 || !buf) return false;
  out.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
  OPENSSL_free(buf);
  return true;
}

Bytes StrBytes(const ASN1_STRING* s) {
  if (!s || ASN1_STRING_length(s) <= 0) return {};
  return Bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<size_t>(ASN1_STRING_length(s)));
}
// A value of length > 0 replaces the member; an empty or absent one leaves it.
void ReadStr(const ASN1_STRING* s, Bytes& member) {
  Bytes v = StrBytes(s);
  if (!v.empty()) member = std::move(v);
}
void SetStr(ASN1_STRING* s, const Bytes& v) { ASN1_STRING_set(s, v.data(), static_cast<int>(v.size())); }
// BIT STRINGs are written with 0 unused bits and every byte, trailing zero bytes included
// (without the flag OpenSSL drops trailing zero bytes).
void SetBits(ASN1_BIT_STRING* s, const Bytes& v) {
  SetStr(s, v);
  s->flags &= ~0x07L;
  s->flags |= ASN1_STRING_FLAG_BITS_LEFT;
}
ASN1_BIT_STRING* NewBits(const Bytes& v) {
  ASN1_BIT_STRING* s = ASN1_BIT_STRING_new();
  if (s) SetBits(s, v);
  return s;
}
int IntValue(const ASN1_INTEGER* i) { return i ? static_cast<int>(ASN1_INTEGER_get(i)) : 0; }

Bytes OidText(const ASN1_OBJECT* o) {
  if (!o) return {};
  char buf[256];
  int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
  if (n <= 0 || n >= static_cast<int>(sizeof buf)) return {};
  return Bytes(buf, static_cast<size_t>(n));
}
// Replaces *slot with the identifier of a dotted text; false when the text is not one.
bool SetOid(ASN1_OBJECT** slot, const Bytes& text) {
  if (!IsDottedOid(text)) return false;
  ASN1_OBJECT* o = OBJ_txt2obj(text.c_str(), 1);
  if (!o) return false;
  ASN1_OBJECT_free(*slot);
  *slot = o;
  return true;
}

// Replaces a record field with a new value (the one the record was created with is freed).
template <class T>
void Put(T*& field, T* value, const ASN1_ITEM* item) {
  if (field) ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(field), item);
  field = value;
}

void ReadExtList(const STACK_OF(ExtData) * sk, std::vector<ExtDataEntry>& list) {
  list.clear();
  for (int i = 0; sk && i < sk_ExtData_num(sk); ++i) {
    const ExtData* e = sk_ExtData_value(sk, i);
    ExtDataEntry entry;
    entry.extnid = OidText(e->extnid);
    entry.critical = e->critical != 0 && e->critical != -1;
    ReadStr(e->extnValue, entry.extnValue);
    list.push_back(std::move(entry));
  }
}

// Fills a stack from the entries; false (SEAL_BAD_OID) when an identifier is not dotted text.
bool FillExtList(STACK_OF(ExtData) * sk, const std::vector<ExtDataEntry>& list) {
  for (const auto& entry : list) {
    ExtData* e = ExtData_new();
    if (!e) return false;
    if (!SetOid(&e->extnid, entry.extnid)) {
      ExtData_free(e);
      return false;
    }
    e->critical = entry.critical ? 1 : 0;  // TRUE is written as 0x01
    SetStr(e->extnValue, entry.extnValue);
    if (!sk_ExtData_push(sk, e)) {
      ExtData_free(e);
      return false;
    }
  }
  return true;
}
// An optional list: absent when there are no entries (an empty present one would be 30 00).
bool FillOptionalExtList(STACK_OF(ExtData) * *slot, const std::vector<ExtDataEntry>& list) {
  if (list.empty()) return true;
  if (!*slot) *slot = sk_ExtData_new_null();
  return *slot && FillExtList(*slot, list);
}

void FillHeader(SES_Header* h, const Bytes& id, int version, const Bytes& vid) {
  SetStr(h->ID, id);
  ASN1_INTEGER_set(h->version, version);
  SetStr(h->Vid, vid);
}
void FillPicture(SES_ESPictureInfo* p, const Bytes& type, const Bytes& data, int w, int h) {
  SetStr(p->type, type);
  SetStr(p->data, data);
  ASN1_INTEGER_set(p->width, w);
  ASN1_INTEGER_set(p->height, h);
}

// DER of a SEQUENCE around already-encoded elements.
Bytes WrapSequence(std::string_view content) {
  Bytes out(1, '\x30');
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else {
    Bytes len;
    while (n) {
      len.insert(len.begin(), static_cast<char>(n & 0xFF));
      n >>= 8;
    }
    out.push_back(static_cast<char>(0x80 | len.size()));
    out += len;
  }
  out.append(content);
  return out;
}

// The first complete element of bytes (what the decoder read; later bytes are ignored).
std::optional<std::string_view> FirstElement(std::string_view bytes) {
  auto e = ReadDerElement(bytes);
  if (!e) return std::nullopt;
  return bytes.substr(0, e->TotalLength());
}
std::optional<std::string_view> Child(std::string_view element, size_t index) {
  auto c = DerChildren(element);
  if (!c || c->size() <= index) return std::nullopt;
  return (*c)[index];
}

}  // namespace

// ------------------------------------------------------------------ shared members

int SealObjectBase::GetVid(Bytes& vid) {
  vid = m_vid;
  return 0;
}
int SealObjectBase::SetVid(const Bytes& vid) {
  if (!vid.empty()) m_vid = vid;
  return 0;
}
int SealObjectBase::GetEsID(Bytes& esID) {
  esID = m_esID;
  return 0;
}
int SealObjectBase::GetPicture(Bytes& type, Bytes& data, int& width, int& height) {
  type = m_picType;
  data = m_picData;
  width = m_picWidth;
  height = m_picHeight;
  return 0;
}
int SealObjectBase::SetPicture(const Bytes& type, const Bytes& data, int width, int height) {
  if (!type.empty()) m_picType = type;
  if (!data.empty()) m_picData = data;
  if (width > 0 && height > 0) {
    m_picWidth = width;
    m_picHeight = height;
  }
  return 0;
}
int SealObjectBase::GetSignInfo(Bytes& cert, Bytes& algorithm, Bytes& signData) {
  cert = m_makerCert;
  algorithm = m_makerAlg;
  signData = m_signData;
  return 0;
}
int SealObjectBase::SetSignInfo(const Bytes& cert, const Bytes& algorithm, const Bytes& signData) {
  if (!cert.empty()) m_makerCert = cert;
  if (!algorithm.empty()) m_makerAlg = algorithm;
  if (!signData.empty()) m_signData = signData;
  return 0;
}
int SealObjectBase::GetExtDatas(std::vector<ExtDataEntry>& list) {
  list = m_ext;
  return 0;
}
int SealObjectBase::SetExtDatas(const std::vector<ExtDataEntry>& list) {
  if (!list.empty()) m_ext = list;
  return 0;
}
int SealObjectBase::GetSignatureContent(Bytes& seal, TimeValue& time, Bytes& dataHash, Bytes& propertyInfo,
                                        Bytes& cert, Bytes& algorithm, Bytes& signature, Bytes& /*timeStamp*/) {
  Bytes der;
  if (int r = EncodeSeal(der)) return r;
  seal = std::move(der);
  time = m_timeInfo;
  dataHash = m_dataHash;
  propertyInfo = m_propertyInfo;
  cert = m_signerCert;
  algorithm = m_signerAlg;
  signature = m_signature;
  return 0;
}
int SealObjectBase::GetLoadedSealSignedBytes(Bytes& der) {
  if (!m_loadedSealSigned) return SEAL_NOT_LOADED;
  der = *m_loadedSealSigned;
  return 0;
}
int SealObjectBase::GetLoadedToSignBytes(Bytes& der) {
  if (!m_loadedToSign) return SEAL_NOT_LOADED;
  der = *m_loadedToSign;
  return 0;
}
int SealObjectBase::SetSignatureCommon(const Bytes& seal, TimeValue time, const Bytes& dataHash,
                                       const Bytes& propertyInfo, const Bytes& cert, const Bytes& algorithm) {
  if (!seal.empty()) {
    if (int r = LoadSeal(seal)) return r;
  }
  m_tbsVersion = m_headerVersion;
  if (time > 0) m_timeInfo = time;
  if (!dataHash.empty()) m_dataHash = dataHash;
  if (!propertyInfo.empty()) m_propertyInfo = propertyInfo;
  if (!cert.empty()) m_signerCert = cert;
  if (!algorithm.empty()) m_signerAlg = algorithm;
  return 0;
}

int PrecheckSealEncoding(const Bytes& der, int n) {
  auto top = FirstElement(der);
  if (!top || static_cast<unsigned char>((*top)[0]) != 0x30) return -1;
  auto elems = DerChildren(*top);
  if (!elems || static_cast<int>(elems->size()) != n) return -1;
  std::string_view info = (*elems)[0];
  if (static_cast<unsigned char>(info[0]) != 0x30) return -7;
  auto infoElems = DerChildren(info);
  if (!infoElems || (infoElems->size() != 4 && infoElems->size() != 5)) return -6;
  std::string_view header = (*infoElems)[0];
  if (static_cast<unsigned char>(header[0]) == 0x30) {
    auto h = DerChildren(header);
    if (h && h->size() == 3) {
      auto id = ReadDerElement((*h)[0]);
      if (id->tag != 0x16) return -2;
      if ((*h)[0].substr(id->headerLength) != "ES") return -3;
      auto ver = ReadDerElement((*h)[1]);
      if (ver->tag != 0x02 || ver->contentLength == 0 || ver->contentLength > 4) return -4;
      std::string_view c = (*h)[1].substr(ver->headerLength);
      long v = static_cast<signed char>(c[0]);
      for (size_t i = 1; i < c.size(); ++i) v = v * 256 + static_cast<unsigned char>(c[i]);
      if (v != n) return -5;
    }
  }
  return 0;
}

// ------------------------------------------------------------------ V1 and V1_old

namespace {
struct V1Items {
  const ASN1_ITEM* sealInfo;
  const ASN1_ITEM* seal;
  const ASN1_ITEM* sealTbs;
  const ASN1_ITEM* tbs;
  const ASN1_ITEM* signature;
};
V1Items ItemsV1(bool old) {
  if (old)
    return {ASN1_ITEM_rptr(SES_SealInfo_V1_old), ASN1_ITEM_rptr(SESeal_V1_old), ASN1_ITEM_rptr(SESeal_TBS_V1_old),
            ASN1_ITEM_rptr(TBS_Sign_V1_old), ASN1_ITEM_rptr(SES_Signature_V1_old)};
  return {ASN1_ITEM_rptr(SES_SealInfo_V1), ASN1_ITEM_rptr(SESeal_V1), ASN1_ITEM_rptr(SESeal_TBS_V1),
          ASN1_ITEM_rptr(TBS_Sign_V1), ASN1_ITEM_rptr(SES_Signature_V1)};
}
}  // namespace

SESealImpl_V1::SESealImpl_V1(bool old) : m_old(old) {
  m_headerVersion = 2;
  m_tbsVersion = old ? 1 : 2;
}

int SESealImpl_V1::GetVersion(int& version) {
  version = 2;
  return 0;
}

int SESealImpl_V1::LoadSealBody(const void* p) {
  const auto* seal = static_cast<const SESeal_V1*>(p);
  const SES_SealInfo_V1* info = seal->esealInfo;
  ReadStr(info->header->ID, m_id);
  m_headerVersion = IntValue(info->header->version);
  ReadStr(info->header->Vid, m_vid);
  ReadStr(info->esID, m_esID);
  m_propType = IntValue(info->property->type);
  ReadStr(info->property->name, m_name);
  m_certList.clear();
  for (int i = 0; i < sk_ASN1_OCTET_STRING_num(info->property->certList); ++i)
    m_certList.push_back(StrBytes(sk_ASN1_OCTET_STRING_value(info->property->certList, i)));
  for (auto [field, member] : {std::pair{info->property->createDate, &m_createDate},
                               std::pair{info->property->validStart, &m_validStart},
                               std::pair{info->property->validEnd, &m_validEnd}}) {
    auto t = ParseAsn1TimeText(StrBytes(field));
    if (!t) return SEAL_BAD_TIME;
    *member = *t;
  }
  ReadStr(info->picture->type, m_picType);
  ReadStr(info->picture->data, m_picData);
  m_picWidth = IntValue(info->picture->width);
  m_picHeight = IntValue(info->picture->height);
  ReadExtList(info->extDatas, m_ext);
  ReadStr(seal->signInfo->cert, m_makerCert);
  Bytes alg = OidText(seal->signInfo->signatureAlgorithm);
  if (!alg.empty()) m_makerAlg = alg;
  ReadStr(seal->signInfo->signData, m_signData);
  if (StrBytes(seal->signInfo->signData).size() <= 65) m_rawSignature = true;
  return 0;
}

int SESealImpl_V1::LoadSeal(const Bytes& der) {
  ForgetLoaded();
  V1Items it = ItemsV1(m_old);
  auto seal = Decode<SESeal_V1>(it.seal, der);
  if (!seal) return SEAL_DECODE_SEAL;
  if (int r = LoadSealBody(seal.get())) return r;
  // The maker signed SEQUENCE { esealInfo, cert, signatureAlgorithm } as received.
  auto top = FirstElement(der);
  std::optional<std::string_view> info, signInfo, cert, alg;
  if (top && (info = Child(*top, 0)) && (signInfo = Child(*top, 1)) && (cert = Child(*signInfo, 0)) &&
      (alg = Child(*signInfo, 1))) {
    Bytes content(*info);
    content.append(*cert);
    content.append(*alg);
    m_loadedSealSigned = WrapSequence(content);
  }
  return 0;
}

int SESealImpl_V1::LoadTbsBody(const void* p) {
  const auto* tbs = static_cast<const TBS_Sign_V1*>(p);
  if (auto t = ParseAsn1TimeText(StrBytes(tbs->timeInfo))) m_timeInfo = *t;
  ReadStr(tbs->dataHash, m_dataHash);
  ReadStr(tbs->propertyInfo, m_propertyInfo);
  ReadStr(tbs->cert, m_signerCert);
  Bytes alg = OidText(tbs->signatureAlgorithm);
  if (!alg.empty()) m_signerAlg = alg;
  return 0;
}

int SESealImpl_V1::LoadToSign(const Bytes& der) {
  ForgetLoaded();
  V1Items it = ItemsV1(m_old);
  auto tbs = Decode<TBS_Sign_V1>(it.tbs, der);
  if (!tbs) return SEAL_DECODE_SEAL;
  m_tbsVersion = IntValue(tbs->version);
  auto top = FirstElement(der);
  auto eseal = top ? Child(*top, 1) : std::nullopt;
  if (!eseal) return SEAL_DECODE_SEAL;
  if (int r = LoadSeal(Bytes(*eseal))) return r;
  LoadTbsBody(tbs.get());
  m_loadedToSign = Bytes(*top);
  return 0;
}

int SESealImpl_V1::LoadSignature(const Bytes& der) {
  ForgetLoaded();
  V1Items it = ItemsV1(m_old);
  auto sig = Decode<SES_Signature_V1>(it.signature, der);
  if (!sig) return SEAL_DECODE_SIGNATURE;
  m_tbsVersion = IntValue(sig->toSign->version);
  if (m_tbsVersion != 1 && m_tbsVersion != 2) return SEAL_BAD_TBS_VERSION;
  auto top = FirstElement(der);
  auto toSign = top ? Child(*top, 0) : std::nullopt;
  auto eseal = toSign ? Child(*toSign, 1) : std::nullopt;
  if (!eseal) return SEAL_DECODE_SIGNATURE;
  if (int r = LoadSeal(Bytes(*eseal))) return r;
  LoadTbsBody(sig->toSign);
  ReadStr(sig->signature, m_signature);
  if (StrBytes(sig->signature).size() <= 65) m_rawSignature = true;
  m_loadedToSign = Bytes(*toSign);
  return 0;
}

int SESealImpl_V1::GetProperty(int& type, Bytes& name, int& certListType, std::vector<Bytes>& list,
                               TimeValue& createDate, TimeValue& validStart, TimeValue& validEnd) {
  type = m_propType;
  name = m_name;
  certListType = 1;
  list = m_certList;
  createDate = m_createDate;
  validStart = m_validStart;
  validEnd = m_validEnd;
  return 0;
}

int SESealImpl_V1::SetProperty(int type, const Bytes& name, int, const std::vector<Bytes>& list,
                               TimeValue createDate, TimeValue validStart, TimeValue validEnd) {
  if (type > 0) m_propType = type;
  if (!name.empty()) m_name = name;
  if (!list.empty()) m_certList = list;
  if (createDate > 0) m_createDate = createDate;
  if (validStart > 0) m_validStart = validStart;
  if (validEnd > 0) m_validEnd = validEnd;
  return 0;
}

int SESealImpl_V1::PrecheckEncoding(const Bytes& der) { return m_old ? 0 : PrecheckSealEncoding(der, 2); }

namespace {
// Fills a seal information record (V1 and V1_old share the C record).
int FillSealInfoV1(SES_SealInfo_V1* info, bool old, const Bytes& id, int version, const Bytes& vid,
                   const Bytes& esID, int type, const Bytes& name, const std::vector<Bytes>& certs, TimeValue c,
                   TimeValue s, TimeValue e, const Bytes& picType, const Bytes& picData, int w, int h,
                   const std::vector<ExtDataEntry>& ext) {
  FillHeader(info->header, id, version, vid);
  SetStr(info->esID, esID);
  ASN1_INTEGER_set(info->property->type, type);
  SetStr(info->property->name, name);
  for (const auto& cert : certs) {
    ASN1_OCTET_STRING* o = ASN1_OCTET_STRING_new();
    if (!o) return SEAL_ENCODE_FAILED;
    SetStr(o, cert);
    if (!sk_ASN1_OCTET_STRING_push(info->property->certList, o)) {
      ASN1_OCTET_STRING_free(o);
      return SEAL_ENCODE_FAILED;
    }
  }
  SetStr(info->property->createDate, V1PropertyTimeText(c));
  SetStr(info->property->validStart, V1PropertyTimeText(s));
  SetStr(info->property->validEnd, V1PropertyTimeText(e));
  FillPicture(info->picture, picType, picData, w, h);
  if (old) {
    if (!FillOptionalExtList(&info->extDatas, ext)) return SEAL_BAD_OID;
  } else {
    if (!info->extDatas) info->extDatas = sk_ExtData_new_null();
    if (!info->extDatas || !FillExtList(info->extDatas, ext)) return SEAL_BAD_OID;
  }
  return 0;
}
}  // namespace

#define FILL_V1_INFO(rec) \
  FillSealInfoV1(rec, m_old, m_id, m_headerVersion, m_vid, m_esID, m_propType, m_name, m_certList, m_createDate, \
                 m_validStart, m_validEnd, m_picType, m_picData, m_picWidth, m_picHeight, m_ext)

int SESealImpl_V1::EncodeSealInfo(Bytes& der) {
  V1Items it = ItemsV1(m_old);
  auto info = NewRec<SES_SealInfo_V1>(it.sealInfo);
  if (!info) return SEAL_ENCODE_FAILED;
  if (int r = FILL_V1_INFO(info.get())) return r;
  return Encode(info.get(), it.sealInfo, der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V1::GetSealSignedBytes(Bytes& der) {
  V1Items it = ItemsV1(m_old);
  auto tbs = NewRec<SESeal_TBS_V1>(it.sealTbs);
  if (!tbs) return SEAL_ENCODE_FAILED;
  if (int r = FILL_V1_INFO(tbs->esealInfo)) return r;
  SetStr(tbs->cert, m_makerCert);
  if (!SetOid(&tbs->signatureAlgorithm, m_makerAlg)) return SEAL_BAD_OID;
  return Encode(tbs.get(), it.sealTbs, der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V1::EncodeSeal(Bytes& der) {
  V1Items it = ItemsV1(m_old);
  auto seal = NewRec<SESeal_V1>(it.seal);
  if (!seal) return SEAL_ENCODE_FAILED;
  if (int r = FILL_V1_INFO(seal->esealInfo)) return r;
  SetStr(seal->signInfo->cert, m_makerCert);
  if (!SetOid(&seal->signInfo->signatureAlgorithm, m_makerAlg)) return SEAL_BAD_OID;
  SetBits(seal->signInfo->signData, m_signData);
  return Encode(seal.get(), it.seal, der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V1::SetSignatureContent(const Bytes& seal, TimeValue time, const Bytes& dataHash,
                                       const Bytes& propertyInfo, const Bytes& cert, const Bytes& algorithm,
                                       const Bytes& signature, const Bytes&) {
  if (int r = SetSignatureCommon(seal, time, dataHash, propertyInfo, cert, algorithm)) return r;
  if (!signature.empty()) {
    if (m_rawSignature) {
      Bytes raw;
      if (int r = DerToRawSm2(signature, raw)) return r;
      m_signature = raw;
    } else {
      m_signature = signature;
    }
  }
  return 0;
}

int SESealImpl_V1::EncodeToSign(Bytes& der) {
  V1Items it = ItemsV1(m_old);
  Bytes sealDer;
  if (int r = EncodeSeal(sealDer)) return r;
  auto tbs = NewRec<TBS_Sign_V1>(it.tbs);
  if (!tbs) return SEAL_ENCODE_FAILED;
  auto seal = Decode<SESeal_V1>(it.seal, sealDer);
  if (!seal) return SEAL_DECODE_SEAL;
  Put(tbs->eseal, seal.release(), it.seal);
  ASN1_INTEGER_set(tbs->version, m_tbsVersion);
  SetBits(tbs->timeInfo, UtcTimeText(m_timeInfo));
  SetBits(tbs->dataHash, m_dataHash);
  SetStr(tbs->propertyInfo, m_propertyInfo);
  SetStr(tbs->cert, m_signerCert);
  if (!SetOid(&tbs->signatureAlgorithm, m_signerAlg)) return SEAL_BAD_OID;
  return Encode(tbs.get(), it.tbs, der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V1::EncodeSignature(Bytes& der) {
  V1Items it = ItemsV1(m_old);
  Bytes tbsDer;
  if (int r = EncodeToSign(tbsDer)) return r;
  auto sig = NewRec<SES_Signature_V1>(it.signature);
  auto tbs = Decode<TBS_Sign_V1>(it.tbs, tbsDer);
  if (!sig || !tbs) return SEAL_ENCODE_FAILED;
  Put(sig->toSign, tbs.release(), it.tbs);
  SetBits(sig->signature, m_signature);
  return Encode(sig.get(), it.signature, der) ? 0 : SEAL_ENCODE_FAILED;
}

// ------------------------------------------------------------------ V3

SESealImpl_V3::SESealImpl_V3() {
  m_headerVersion = 3;
  m_tbsVersion = 3;
}

int SESealImpl_V3::GetVersion(int& version) {
  version = 3;
  return 0;
}

int SESealImpl_V3::LoadSeal(const Bytes& der) {
  ForgetLoaded();
  auto seal = Decode<SESeal_V3>(ASN1_ITEM_rptr(SESeal_V3), der);
  if (!seal) return SEAL_DECODE_SEAL;
  const SES_SealInfo_V3* info = seal->esealInfo;
  ReadStr(info->header->ID, m_id);
  m_headerVersion = IntValue(info->header->version);
  ReadStr(info->header->Vid, m_vid);
  ReadStr(info->esID, m_esID);
  m_propType = IntValue(info->property->type);
  ReadStr(info->property->name, m_name);
  ReadStr(info->property->certList->extDatas, m_certListExt);
  m_digests.clear();
  const STACK_OF(CertDigest)* digests = info->property->certList->certDigest;
  for (int i = 0; i < sk_CertDigest_num(digests); ++i) {
    const CertDigest* d = sk_CertDigest_value(digests, i);
    m_digests.push_back({OidText(d->algorithm), StrBytes(d->digestMessage)});
  }
  for (auto [field, member] : {std::pair{info->property->createDate, &m_createDate},
                               std::pair{info->property->validStart, &m_validStart},
                               std::pair{info->property->validEnd, &m_validEnd}}) {
    auto t = ParseAsn1TimeText(StrBytes(field));
    if (!t) return SEAL_BAD_TIME;
    *member = *t;
  }
  ReadStr(info->picture->type, m_picType);
  ReadStr(info->picture->data, m_picData);
  m_picWidth = IntValue(info->picture->width);
  m_picHeight = IntValue(info->picture->height);
  ReadExtList(info->extDatas, m_ext);
  ReadStr(info->cert, m_makerCert);
  Bytes alg = OidText(info->signatureAlgorithm);
  if (!alg.empty()) m_makerAlg = alg;
  ReadStr(seal->signData, m_signData);
  auto top = FirstElement(der);
  if (auto infoTlv = top ? Child(*top, 0) : std::nullopt) m_loadedSealSigned = Bytes(*infoTlv);
  return 0;
}

int SESealImpl_V3::LoadToSign(const Bytes&) { return 0; }

int SESealImpl_V3::LoadSignature(const Bytes& der) {
  ForgetLoaded();
  auto sig = Decode<SES_Signature_V3>(ASN1_ITEM_rptr(SES_Signature_V3), der);
  if (!sig) return SEAL_DECODE_SIGNATURE;
  const TBS_Sign_V3* tbs = sig->toSign;
  m_tbsVersion = IntValue(tbs->version);
  if (m_tbsVersion != 3) return SEAL_BAD_TBS_VERSION;
  if (int r = LoadSeal(StrBytes(tbs->eseal))) return r;
  if (auto t = ParseAsn1TimeText(StrBytes(tbs->timeInfo))) m_timeInfo = *t;
  ReadStr(tbs->dataHash, m_dataHash);
  ReadStr(tbs->propertyInfo, m_propertyInfo);
  ReadStr(tbs->cert, m_signerCert);
  Bytes alg = OidText(tbs->signatureAlgorithm);
  if (!alg.empty()) m_signerAlg = alg;
  ReadStr(sig->signature, m_signature);
  auto top = FirstElement(der);
  if (auto toSign = top ? Child(*top, 0) : std::nullopt) m_loadedToSign = Bytes(*toSign);
  return 0;
}

int SESealImpl_V3::GetProperty(int& type, Bytes& name, int& certListType, std::vector<Bytes>& list,
                               TimeValue& createDate, TimeValue& validStart, TimeValue& validEnd) {
  type = m_propType;
  name = m_name;
  certListType = 2;
  list.clear();
  for (const auto& d : m_digests) list.push_back(d.digest);
  createDate = m_createDate;
  validStart = m_validStart;
  validEnd = m_validEnd;
  return 0;
}

int SESealImpl_V3::SetProperty(int type, const Bytes& name, int, const std::vector<Bytes>& list,
                               TimeValue createDate, TimeValue validStart, TimeValue validEnd) {
  if (type > 0) m_propType = type;
  if (!name.empty()) m_name = name;
  if (!list.empty()) {
    m_digests.clear();
    for (const auto& v : list) m_digests.push_back({Bytes(), v});
  }
  if (createDate > 0) m_createDate = createDate;
  if (validStart > 0) m_validStart = validStart;
  if (validEnd > 0) m_validEnd = validEnd;
  return 0;
}

namespace {
int FillSealInfoV3(SES_SealInfo_V3* info, const SealObjectBase&, const Bytes& id, int version, const Bytes& vid,
                   const Bytes& esID, int type, const Bytes& name, const std::vector<CertDigestEntry>& digests,
                   const Bytes& certListExt, TimeValue c, TimeValue s, TimeValue e, const Bytes& picType,
                   const Bytes& picData, int w, int h, const Bytes& makerCert, const Bytes& makerAlg,
                   const std::vector<ExtDataEntry>& ext) {
  FillHeader(info->header, id, version, vid);
  SetStr(info->esID, esID);
  ASN1_INTEGER_set(info->property->type, type);
  SetStr(info->property->name, name);
  for (const auto& d : digests) {
    CertDigest* cd = CertDigest_new();
    if (!cd) return SEAL_ENCODE_FAILED;
    // A digest entry without a dotted algorithm text cannot be written.
    if (!SetOid(&cd->algorithm, d.algorithm)) {
      CertDigest_free(cd);
      return SEAL_BAD_OID;
    }
    SetStr(cd->digestMessage, d.digest);
    if (!sk_CertDigest_push(info->property->certList->certDigest, cd)) {
      CertDigest_free(cd);
      return SEAL_ENCODE_FAILED;
    }
  }
  if (!certListExt.empty()) {
    info->property->certList->extDatas = ASN1_OCTET_STRING_new();
    if (!info->property->certList->extDatas) return SEAL_ENCODE_FAILED;
    SetStr(info->property->certList->extDatas, certListExt);
  }
  SetStr(info->property->createDate, GeneralizedTimeText(c));
  SetStr(info->property->validStart, GeneralizedTimeText(s));
  SetStr(info->property->validEnd, GeneralizedTimeText(e));
  FillPicture(info->picture, picType, picData, w, h);
  SetStr(info->cert, makerCert);
  if (!SetOid(&info->signatureAlgorithm, makerAlg)) return SEAL_BAD_OID;
  if (!FillOptionalExtList(&info->extDatas, ext)) return SEAL_BAD_OID;
  return 0;
}
}  // namespace

#define FILL_V3_INFO(rec)                                                                                         \
  FillSealInfoV3(rec, *this, m_id, m_headerVersion, m_vid, m_esID, m_propType, m_name, m_digests, m_certListExt, \
                 m_createDate, m_validStart, m_validEnd, m_picType, m_picData, m_picWidth, m_picHeight,          \
                 m_makerCert, m_makerAlg, m_ext)

int SESealImpl_V3::GetSealSignedBytes(Bytes& der) {
  auto info = NewRec<SES_SealInfo_V3>(ASN1_ITEM_rptr(SES_SealInfo_V3));
  if (!info) return SEAL_ENCODE_FAILED;
  if (int r = FILL_V3_INFO(info.get())) return r;
  return Encode(info.get(), ASN1_ITEM_rptr(SES_SealInfo_V3), der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V3::EncodeSealInfo(Bytes& der) { return GetSealSignedBytes(der); }

int SESealImpl_V3::EncodeSeal(Bytes& der) {
  auto seal = NewRec<SESeal_V3>(ASN1_ITEM_rptr(SESeal_V3));
  if (!seal) return SEAL_ENCODE_FAILED;
  if (int r = FILL_V3_INFO(seal->esealInfo)) return r;
  SetBits(seal->signData, m_signData);
  return Encode(seal.get(), ASN1_ITEM_rptr(SESeal_V3), der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V3::SetSignatureContent(const Bytes& seal, TimeValue time, const Bytes& dataHash,
                                       const Bytes& propertyInfo, const Bytes& cert, const Bytes& algorithm,
                                       const Bytes& signature, const Bytes&) {
  if (int r = SetSignatureCommon(seal, time, dataHash, propertyInfo, cert, algorithm)) return r;
  if (!signature.empty()) {
    Bytes raw;
    if (int r = DerToRawSm2(signature, raw)) return r;
    m_signature = raw;
  }
  return 0;
}

int SESealImpl_V3::EncodeToSign(Bytes& der) {
  Bytes sealDer;
  if (int r = EncodeSeal(sealDer)) return r;
  auto tbs = NewRec<TBS_Sign_V3>(ASN1_ITEM_rptr(TBS_Sign_V3));
  if (!tbs) return SEAL_ENCODE_FAILED;
  ASN1_INTEGER_set(tbs->version, m_tbsVersion);
  SetStr(tbs->eseal, sealDer);
  SetStr(tbs->timeInfo, GeneralizedTimeText(m_timeInfo));
  SetStr(tbs->dataHash, m_dataHash);
  SetStr(tbs->propertyInfo, m_propertyInfo);
  SetStr(tbs->cert, m_signerCert);
  if (!SetOid(&tbs->signatureAlgorithm, m_signerAlg)) return SEAL_BAD_OID;
  return Encode(tbs.get(), ASN1_ITEM_rptr(TBS_Sign_V3), der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V3::EncodeSignature(Bytes& der) {
  Bytes tbsDer;
  if (int r = EncodeToSign(tbsDer)) return r;
  auto sig = NewRec<SES_Signature_V3>(ASN1_ITEM_rptr(SES_Signature_V3));
  auto tbs = Decode<TBS_Sign_V3>(ASN1_ITEM_rptr(TBS_Sign_V3), tbsDer);
  if (!sig || !tbs) return SEAL_ENCODE_FAILED;
  Put(sig->toSign, tbs.release(), ASN1_ITEM_rptr(TBS_Sign_V3));
  SetBits(sig->signature, m_signature);
  return Encode(sig.get(), ASN1_ITEM_rptr(SES_Signature_V3), der) ? 0 : SEAL_ENCODE_FAILED;
}

// ------------------------------------------------------------------ V4

SESealImpl_V4::SESealImpl_V4() {
  m_headerVersion = 4;
  m_tbsVersion = 4;
}

int SESealImpl_V4::GetVersion(int& version) {
  version = 4;
  return 0;
}

namespace {
int LoadSealV4Body(const SESeal_V4* seal, SESealImpl_V4& obj, Bytes& id, int& headerVersion, Bytes& vid,
                   Bytes& esID, int& type, Bytes& name, int& certListType, std::vector<Bytes>& certs,
                   std::vector<CertDigestEntry>& digests, TimeValue* times[3], Bytes& picType, Bytes& picData,
                   int& w, int& h, std::vector<ExtDataEntry>& ext, Bytes& makerCert, Bytes& makerAlg,
                   Bytes& signData) {
  (void)obj;
  const SES_SealInfo_V4* info = seal->esealInfo;
  ReadStr(info->header->ID, id);
  headerVersion = IntValue(info->header->version);
  ReadStr(info->header->Vid, vid);
  ReadStr(info->esID, esID);
  type = IntValue(info->property->type);
  ReadStr(info->property->name, name);
  certListType = IntValue(info->property->certListType);
  certs.clear();
  if (certListType == 1) {
    const STACK_OF(ASN1_OCTET_STRING)* sk = info->property->certList.certs;
    for (int i = 0; i < sk_ASN1_OCTET_STRING_num(sk); ++i)
      certs.push_back(StrBytes(sk_ASN1_OCTET_STRING_value(sk, i)));
  } else if (certListType == 2) {
    digests.clear();
    const STACK_OF(CertDigestObj)* sk = info->property->certList.certDigestList;
    for (int i = 0; i < sk_CertDigestObj_num(sk); ++i) {
      const CertDigestObj* d = sk_CertDigestObj_value(sk, i);
      digests.push_back({StrBytes(d->type), StrBytes(d->value)});
    }
  } else {
    return SEAL_BAD_LIST_TYPE;
  }
  const ASN1_GENERALIZEDTIME* fields[3] = {info->property->createDate, info->property->validStart,
                                           info->property->validEnd};
  for (int i = 0; i < 3; ++i) {
    auto t = ParseAsn1TimeText(StrBytes(fields[i]));
    if (!t) return SEAL_BAD_TIME;
    *times[i] = *t;
  }
  ReadStr(info->picture->type, picType);
  ReadStr(info->picture->data, picData);
  w = IntValue(info->picture->width);
  h = IntValue(info->picture->height);
  ReadExtList(info->extDatas, ext);
  ReadStr(seal->cert, makerCert);
  Bytes alg = OidText(seal->signAlgID);
  if (!alg.empty()) makerAlg = alg;
  ReadStr(seal->signData, signData);
  return 0;
}
}  // namespace

int SESealImpl_V4::LoadSeal(const Bytes& der) {
  ForgetLoaded();
  auto seal = Decode<SESeal_V4>(ASN1_ITEM_rptr(SESeal_V4), der);
  if (!seal) return SEAL_DECODE_SEAL;
  TimeValue* times[3] = {&m_createDate, &m_validStart, &m_validEnd};
  if (int r = LoadSealV4Body(seal.get(), *this, m_id, m_headerVersion, m_vid, m_esID, m_propType, m_name,
                             m_certListType, m_certList, m_digests, times, m_picType, m_picData, m_picWidth,
                             m_picHeight, m_ext, m_makerCert, m_makerAlg, m_signData))
    return r;
  auto top = FirstElement(der);
  if (auto infoTlv = top ? Child(*top, 0) : std::nullopt) m_loadedSealSigned = Bytes(*infoTlv);
  return 0;
}

namespace {
void ReadTbsV4(const TBS_Sign_V4* tbs, TimeValue& timeInfo, Bytes& dataHash, Bytes& propertyInfo) {
  if (auto t = ParseAsn1TimeText(StrBytes(tbs->timeInfo))) timeInfo = *t;
  ReadStr(tbs->dataHash, dataHash);
  ReadStr(tbs->propertyInfo, propertyInfo);
}
}  // namespace

int SESealImpl_V4::LoadToSign(const Bytes& der) {
  ForgetLoaded();
  auto tbs = Decode<TBS_Sign_V4>(ASN1_ITEM_rptr(TBS_Sign_V4), der);
  if (!tbs) return SEAL_DECODE_SIGNATURE;
  auto top = FirstElement(der);
  auto eseal = top ? Child(*top, 1) : std::nullopt;
  if (!eseal) return SEAL_DECODE_SIGNATURE;
  if (int r = LoadSeal(Bytes(*eseal))) return r;
  ReadTbsV4(tbs.get(), m_timeInfo, m_dataHash, m_propertyInfo);
  ReadExtList(tbs->extDatas, m_tbsExt);
  m_loadedToSign = Bytes(*top);
  return 0;
}

int SESealImpl_V4::LoadSignature(const Bytes& der) {
  ForgetLoaded();
  auto sig = Decode<SES_Signature_V4>(ASN1_ITEM_rptr(SES_Signature_V4), der);
  if (!sig) return SEAL_DECODE_SIGNATURE;
  auto top = FirstElement(der);
  auto toSign = top ? Child(*top, 0) : std::nullopt;
  auto eseal = toSign ? Child(*toSign, 1) : std::nullopt;
  if (!eseal) return SEAL_DECODE_SIGNATURE;
  if (int r = LoadSeal(Bytes(*eseal))) return r;
  ReadTbsV4(sig->toSign, m_timeInfo, m_dataHash, m_propertyInfo);
  ReadStr(sig->cert, m_signerCert);
  Bytes alg = OidText(sig->signatureAlgID);
  if (!alg.empty()) m_signerAlg = alg;
  ReadStr(sig->signature, m_signature);
  ReadStr(sig->timeStamp, m_timeStamp);
  ReadExtList(sig->toSign->extDatas, m_tbsExt);
  m_loadedToSign = Bytes(*toSign);
  return 0;
}

int SESealImpl_V4::GetProperty(int& type, Bytes& name, int& certListType, std::vector<Bytes>& list,
                               TimeValue& createDate, TimeValue& validStart, TimeValue& validEnd) {
  type = m_propType;
  name = m_name;
  certListType = m_certListType;
  list.clear();
  if (m_certListType == 1) {
    list = m_certList;
  } else if (m_certListType == 2) {
    for (const auto& d : m_digests) list.push_back(d.digest);
  }
  createDate = m_createDate;
  validStart = m_validStart;
  validEnd = m_validEnd;
  return 0;
}

int SESealImpl_V4::SetProperty(int type, const Bytes& name, int certListType, const std::vector<Bytes>& list,
                               TimeValue createDate, TimeValue validStart, TimeValue validEnd) {
  if (type > 0) m_propType = type;
  if (!name.empty()) m_name = name;
  if (certListType != 1 && certListType != 2) return SEAL_BAD_LIST_TYPE;
  m_certListType = certListType;
  if (!list.empty()) m_certList = list;
  if (createDate > 0) m_createDate = createDate;
  if (validStart > 0) m_validStart = validStart;
  if (validEnd > 0) m_validEnd = validEnd;
  return 0;
}

int SESealImpl_V4::PrecheckEncoding(const Bytes& der) { return PrecheckSealEncoding(der, 4); }

namespace {
int FillSealInfoV4(SES_SealInfo_V4* info, const Bytes& id, int version, const Bytes& vid, const Bytes& esID,
                   int type, const Bytes& name, int certListType, const std::vector<Bytes>& certs,
                   const std::vector<CertDigestEntry>& digests, TimeValue c, TimeValue s, TimeValue e,
                   const Bytes& picType, const Bytes& picData, int w, int h, const std::vector<ExtDataEntry>& ext) {
  if (certListType != 1 && certListType != 2) return SEAL_BAD_LIST_TYPE_ENC;
  FillHeader(info->header, id, version, vid);
  SetStr(info->esID, esID);
  SES_ESPropertyInfo_V4* p = info->property;
  ASN1_INTEGER_set(p->type, type);
  SetStr(p->name, name);
  ASN1_INTEGER_set(p->certListType, certListType);
  // The alternative is chosen by certListType, so it is set before the list is made (and
  // the list must exist: an absent SEQUENCE OF would silently be left out).
  if (certListType == 1) {
    p->certList.certs = sk_ASN1_OCTET_STRING_new_null();
    if (!p->certList.certs) return SEAL_ENCODE_FAILED;
    for (const auto& cert : certs) {
      ASN1_OCTET_STRING* o = ASN1_OCTET_STRING_new();
      if (!o) return SEAL_ENCODE_FAILED;
      SetStr(o, cert);
      if (!sk_ASN1_OCTET_STRING_push(p->certList.certs, o)) {
        ASN1_OCTET_STRING_free(o);
        return SEAL_ENCODE_FAILED;
      }
    }
  } else {
    p->certList.certDigestList = sk_CertDigestObj_new_null();
    if (!p->certList.certDigestList) return SEAL_ENCODE_FAILED;
    for (const auto& d : digests) {
      CertDigestObj* o = CertDigestObj_new();
      if (!o) return SEAL_ENCODE_FAILED;
      SetStr(o->type, d.algorithm);
      SetStr(o->value, d.digest);
      if (!sk_CertDigestObj_push(p->certList.certDigestList, o)) {
        CertDigestObj_free(o);
        return SEAL_ENCODE_FAILED;
      }
    }
  }
  SetStr(p->createDate, GeneralizedTimeText(c));
  SetStr(p->validStart, GeneralizedTimeText(s));
  SetStr(p->validEnd, GeneralizedTimeText(e));
  FillPicture(info->picture, picType, picData, w, h);
  if (!FillOptionalExtList(&info->extDatas, ext)) return SEAL_BAD_OID;
  return 0;
}
}  // namespace

#define FILL_V4_INFO(rec)                                                                                      \
  FillSealInfoV4(rec, m_id, m_headerVersion, m_vid, m_esID, m_propType, m_name, m_certListType, m_certList, \
                 m_digests, m_createDate, m_validStart, m_validEnd, m_picType, m_picData, m_picWidth,        \
                 m_picHeight, m_ext)

int SESealImpl_V4::EncodeSealInfo(Bytes& der) {
  auto info = NewRec<SES_SealInfo_V4>(ASN1_ITEM_rptr(SES_SealInfo_V4));
  if (!info) return SEAL_ENCODE_FAILED;
  if (int r = FILL_V4_INFO(info.get())) return r;
  return Encode(info.get(), ASN1_ITEM_rptr(SES_SealInfo_V4), der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V4::GetSealSignedBytes(Bytes& der) { return EncodeSealInfo(der); }

int SESealImpl_V4::EncodeSeal(Bytes& der) {
  auto seal = NewRec<SESeal_V4>(ASN1_ITEM_rptr(SESeal_V4));
  if (!seal) return SEAL_ENCODE_FAILED;
  if (int r = FILL_V4_INFO(seal->esealInfo)) return r;
  SetStr(seal->cert, m_makerCert);
  if (!SetOid(&seal->signAlgID, m_makerAlg)) return SEAL_BAD_OID;
  SetBits(seal->signData, m_signData);
  return Encode(seal.get(), ASN1_ITEM_rptr(SESeal_V4), der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V4::GetSignatureContent(Bytes& seal, TimeValue& time, Bytes& dataHash, Bytes& propertyInfo,
                                       Bytes& cert, Bytes& algorithm, Bytes& signature, Bytes& timeStamp) {
  Bytes unused;
  if (int r = SealObjectBase::GetSignatureContent(seal, time, dataHash, propertyInfo, cert, algorithm, signature,
                                                  unused))
    return r;
  timeStamp = m_timeStamp;
  return 0;
}

int SESealImpl_V4::SetSignatureContent(const Bytes& seal, TimeValue time, const Bytes& dataHash,
                                       const Bytes& propertyInfo, const Bytes& cert, const Bytes& algorithm,
                                       const Bytes& signature, const Bytes& timeStamp) {
  if (int r = SetSignatureCommon(seal, time, dataHash, propertyInfo, cert, algorithm)) return r;
  if (!signature.empty()) m_signature = signature;
  if (!timeStamp.empty()) m_timeStamp = timeStamp;
  return 0;
}

int SESealImpl_V4::EncodeToSign(Bytes& der) {
  Bytes sealDer;
  if (int r = EncodeSeal(sealDer)) return r;
  auto tbs = NewRec<TBS_Sign_V4>(ASN1_ITEM_rptr(TBS_Sign_V4));
  auto seal = Decode<SESeal_V4>(ASN1_ITEM_rptr(SESeal_V4), sealDer);
  if (!tbs) return SEAL_ENCODE_FAILED;
  if (!seal) return SEAL_DECODE_SEAL;
  Put(tbs->eseal, seal.release(), ASN1_ITEM_rptr(SESeal_V4));
  ASN1_INTEGER_set(tbs->version, m_tbsVersion);
  SetStr(tbs->timeInfo, GeneralizedTimeText(m_timeInfo));
  SetBits(tbs->dataHash, m_dataHash);
  SetStr(tbs->propertyInfo, m_propertyInfo);
  if (!FillOptionalExtList(&tbs->extDatas, m_tbsExt)) return SEAL_BAD_OID;
  return Encode(tbs.get(), ASN1_ITEM_rptr(TBS_Sign_V4), der) ? 0 : SEAL_ENCODE_FAILED;
}

int SESealImpl_V4::EncodeSignature(Bytes& der) {
  Bytes tbsDer;
  if (int r = EncodeToSign(tbsDer)) return r;
  auto sig = NewRec<SES_Signature_V4>(ASN1_ITEM_rptr(SES_Signature_V4));
  auto tbs = Decode<TBS_Sign_V4>(ASN1_ITEM_rptr(TBS_Sign_V4), tbsDer);
  if (!sig || !tbs) return SEAL_ENCODE_FAILED;
  Put(sig->toSign, tbs.release(), ASN1_ITEM_rptr(TBS_Sign_V4));
  SetStr(sig->cert, m_signerCert);
  if (!SetOid(&sig->signatureAlgID, m_signerAlg)) return SEAL_BAD_OID;
  SetBits(sig->signature, m_signature);
  if (!m_timeStamp.empty()) {
    sig->timeStamp = NewBits(m_timeStamp);
    if (!sig->timeStamp) return SEAL_ENCODE_FAILED;
  }
  return Encode(sig.get(), ASN1_ITEM_rptr(SES_Signature_V4), der) ? 0 : SEAL_ENCODE_FAILED;
}

// ------------------------------------------------------------------ factory

int SealVersionNumber(SealEncoding e) {
  switch (e) {
    case SealEncoding::V1: return 2;
    case SealEncoding::V1_old: return 1;
    case SealEncoding::V4: return 4;
    case SealEncoding::V3: return 3;
  }
  return 0;
}

std::unique_ptr<ISESeal> CreateSealObject(SealEncoding e) {
  switch (e) {
    case SealEncoding::V1: return std::make_unique<SESealImpl_V1>();
    case SealEncoding::V1_old: return std::make_unique<SESealImpl_V1_old>();
    case SealEncoding::V4: return std::make_unique<SESealImpl_V4>();
    case SealEncoding::V3: return std::make_unique<SESealImpl_V3>();
  }
  return nullptr;
}

}  // namespace zeph
