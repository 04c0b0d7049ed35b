/*
 * Converts between DER and the members of a seal object for four encodings, with OpenSSL's item
 * templates doing the parsing and writing. Loading decodes a record, copies its fields into the
 * members and keeps pieces of the received bytes for verification. A signature is loaded from the
 * outside in: the outer record is decoded, the seal's bytes are taken out of it and given to
 * LoadSeal, and the signer's fields are stored after that. Encoding runs the other way, from
 * EncodeSeal through EncodeToSign to EncodeSignature, filling a new record from the members at
 * each step. Empty or non-positive setter arguments leave the stored value, so a loaded seal can
 * be changed in part.
 */
#include "SealObjects.h"

#include <openssl/objects.h>

#include <memory>

#include "SealAsn1.h"

namespace zeph {

namespace {

// ------------------------------------------------------------------ OpenSSL helpers

struct ItemDeleter {
  // The template travels with the pointer because ASN1_item_free walks it to release the nested
  // fields. The C type could not select it: V1 and V1_old share their structs but have different
  // templates.
  const ASN1_ITEM* item;
  void operator()(void* p) const {
    if (p) ASN1_item_free(static_cast<ASN1_VALUE*>(p), item);
  }
};
template <class T>
using Rec = std::unique_ptr<T, ItemDeleter>;

// ASN1_item_new also creates the mandatory fields inside the record, so the fill functions can
// write to something like info->header->ID without allocating it. Optional fields start as null
// and have to be created by whoever wants them written. The result is null when allocation fails.
template <class T>
Rec<T> NewRec(const ASN1_ITEM* item) {
  return Rec<T>(reinterpret_cast<T*>(ASN1_item_new(item)), ItemDeleter{item});
}

// Gives null when the bytes do not decode. The record holds its own copies of the contents, so der
// need not outlive it. Mandatory fields are present after a successful decode, which is why the
// readers below follow nested pointers without null checks.
template <class T>
Rec<T> Decode(const ASN1_ITEM* item, std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  ASN1_VALUE* v = ASN1_item_d2i(nullptr, &p, static_cast<long>(der.size()), item);
  return Rec<T>(reinterpret_cast<T*>(v), ItemDeleter{item});
}

bool Encode(const void* rec, const ASN1_ITEM* item, Bytes& out) {
  unsigned char* buf = nullptr;
  // With buf null, OpenSSL allocates the output itself, so it must go back through OPENSSL_free
  // once copied. The caller's out is assigned only after a successful encoding.
  int len = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(rec), &buf, item);
  if (len <= 0 || !buf) return false;
  out.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
  OPENSSL_free(buf);
  return true;
}

// Serves every ASN.1 string type, times and BIT STRINGs included, as they all share one C struct.
// For a BIT STRING the leading unused-bits octet is not part of the data, so a 64-byte signature
// value gives 64 bytes here. Null and empty both give empty.
Bytes StrBytes(const ASN1_STRING* s) {
  if (!s || ASN1_STRING_length(s) <= 0) return {};
  return Bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<size_t>(ASN1_STRING_length(s)));
}
// A value of length > 0 replaces the member; an empty or absent one leaves it.
void ReadStr(const ASN1_STRING* s, Bytes& member) {
  Bytes v = StrBytes(s);
  if (!v.empty()) member = std::move(v);
}
// The length is passed explicitly, so binary values with zero bytes inside are copied whole.
void SetStr(ASN1_STRING* s, const Bytes& v) { ASN1_STRING_set(s, v.data(), static_cast<int>(v.size())); }
// BIT STRINGs are written with 0 unused bits and every byte, trailing zero bytes included
// (without the flag OpenSSL drops trailing zero bytes).
void SetBits(ASN1_BIT_STRING* s, const Bytes& v) {
  SetStr(s, v);
  // The low three flag bits hold the count of unused bits. Clearing them and then setting the flag
  // makes OpenSSL write exactly that count, 0, instead of working one out from the last byte.
  s->flags &= ~0x07L;
  s->flags |= ASN1_STRING_FLAG_BITS_LEFT;
}
// For optional BIT STRING fields, which are null in a new record. The caller puts the result in a
// record, which then owns it. Null means the allocation failed.
ASN1_BIT_STRING* NewBits(const Bytes& v) {
  ASN1_BIT_STRING* s = ASN1_BIT_STRING_new();
  if (s) SetBits(s, v);
  return s;
}
int IntValue(const ASN1_INTEGER* i) { return i ? static_cast<int>(ASN1_INTEGER_get(i)) : 0; }

Bytes OidText(const ASN1_OBJECT* o) {
  if (!o) return {};
  char buf[256];
  // The last argument asks for dotted numbers even when OpenSSL knows a name for the identifier.
  // The return value is the full length needed, so 256 or more means the text was cut, and that is
  // treated as unreadable rather than returned as a shorter, different identifier.
  int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
  if (n <= 0 || n >= static_cast<int>(sizeof buf)) return {};
  return Bytes(buf, static_cast<size_t>(n));
}
// Replaces *slot with the identifier of a dotted text; false when the text is not one.
bool SetOid(ASN1_OBJECT** slot, const Bytes& text) {
  if (!IsDottedOid(text)) return false;
  ASN1_OBJECT* o = OBJ_txt2obj(text.c_str(), 1);
  if (!o) return false;
  // The old object is released only when its replacement exists, so a refused text leaves the
  // record with a valid field. In a new record the slot points to OpenSSL's static undefined
  // object, which ASN1_OBJECT_free leaves alone.
  ASN1_OBJECT_free(*slot);
  *slot = o;
  return true;
}

// A dotted identifier replaces the member; an absent or unreadable one leaves it.
void ReadOid(const ASN1_OBJECT* o, Bytes& member) {
  Bytes v = OidText(o);
  if (!v.empty()) member = std::move(v);
}

// Creates a record of the item, lets fill set its fields (0 or a code) and writes it.
template <class T, class Fill>
int EncodeRecord(const ASN1_ITEM* item, Bytes& der, Fill fill) {
  auto rec = NewRec<T>(item);
  if (!rec) return SEAL_ENCODE_FAILED;
  // A code from fill reaches the caller unchanged. As der is written only by the Encode step
  // below, a failure leaves the caller's buffer as it was.
  if (int r = fill(rec.get())) return r;
  return Encode(rec.get(), item, der) ? 0 : SEAL_ENCODE_FAILED;
}

// Replaces a record field with the record read from der (the one the record was created with
// is freed); false when der does not decode.
template <class T>
bool Embed(T*& field, const ASN1_ITEM* item, std::string_view der) {
  // Decoding comes before the old field is freed, so bytes that do not decode leave the enclosing
  // record intact. After release the enclosing record owns the new one and frees it along with
  // itself.
  auto rec = Decode<T>(item, der);
  if (!rec) return false;
  if (field) ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(field), item);
  field = rec.release();
  return true;
}

// One entry per record of a stack (num and value: the stack's sk_*_num and sk_*_value).
template <class Sk, class T, class Out, class Read>
void ReadRecords(const Sk* sk, int (*num)(const Sk*), T* (*value)(const Sk*, int), std::vector<Out>& out,
                 Read read) {
  // Unlike ReadStr, this replaces the old content even when the list is absent: sk_num gives -1
  // for a null stack, so the loop does not run and the output stays empty.
  out.clear();
  for (int i = 0; i < num(sk); ++i) out.push_back(read(value(sk, i)));
}

// Appends one new record of the item per entry (push: the stack's sk_*_push); fill sets the
// record's fields (0 or a code). A record that cannot be made or pushed gives failCode.
template <class Sk, class T, class Entries, class Fill>
int AppendRecords(Sk* sk, int (*push)(Sk*, T*), const ASN1_ITEM* item, const Entries& entries, int failCode,
                  Fill fill) {
  for (const auto& entry : entries) {
    auto rec = NewRec<T>(item);
    if (!rec) return failCode;
    if (int r = fill(rec.get(), entry)) return r;
    // Push returns the new count, or 0 on failure. The smart pointer keeps the record until the
    // stack has accepted it, so a failed push frees it here. Records pushed earlier belong to the
    // stack and are freed with the enclosing record.
    if (!push(sk, rec.get())) return failCode;
    rec.release();
  }
  return 0;
}

void ReadExtList(const STACK_OF(ExtData) * sk, std::vector<ExtDataEntry>& list) {
  ReadRecords(sk, sk_ExtData_num, sk_ExtData_value, list, [](const ExtData* e) {
    ExtDataEntry entry;
    entry.extnid = OidText(e->extnid);
    // OpenSSL uses -1 for an absent BOOLEAN, so that counts as false. Any other nonzero content
    // byte is true: both 0x01 and 0xFF (read as 255) set critical.
    entry.critical = e->critical != 0 && e->critical != -1;
    ReadStr(e->extnValue, entry.extnValue);
    return entry;
  });
}
// An empty certificate entry stays in the list as an empty value, so positions match those in the
// received list.
void ReadCertList(const STACK_OF(ASN1_OCTET_STRING) * sk, std::vector<Bytes>& certs) {
  ReadRecords(sk, sk_ASN1_OCTET_STRING_num, sk_ASN1_OCTET_STRING_value, certs,
              [](const ASN1_OCTET_STRING* o) { return StrBytes(o); });
}

// Fills a stack from the entries; false (SEAL_BAD_OID) when an identifier is not dotted text.
bool FillExtList(STACK_OF(ExtData) * sk, const std::vector<ExtDataEntry>& list) {
  return AppendRecords(sk, sk_ExtData_push, ASN1_ITEM_rptr(ExtData), list, SEAL_BAD_OID,
                       [](ExtData* e, const ExtDataEntry& entry) -> int {
                         if (!SetOid(&e->extnid, entry.extnid)) return SEAL_BAD_OID;
                         e->critical = entry.critical ? 1 : 0;  // TRUE is written as 0x01
                         SetStr(e->extnValue, entry.extnValue);
                         return 0;
                       }) == 0;
}
// An optional list: absent when there are no entries (an empty present one would be 30 00).
bool FillOptionalExtList(STACK_OF(ExtData) * *slot, const std::vector<ExtDataEntry>& list) {
  if (list.empty()) return true;
  // The template leaves an optional list null in a new record, so the stack is made here, and only
  // when there is something to put in it.
  if (!*slot) *slot = sk_ExtData_new_null();
  return *slot && FillExtList(*slot, list);
}
int FillCertList(STACK_OF(ASN1_OCTET_STRING) * sk, const std::vector<Bytes>& certs) {
  return AppendRecords(sk, sk_ASN1_OCTET_STRING_push, ASN1_ITEM_rptr(ASN1_OCTET_STRING), certs, SEAL_ENCODE_FAILED,
                       [](ASN1_OCTET_STRING* o, const Bytes& cert) {
                         SetStr(o, cert);
                         return 0;
                       });
}

// DER of a SEQUENCE around already-encoded elements.
Bytes WrapSequence(std::string_view content) {
  Bytes out(1, '\x30');
  size_t n = content.size();
  // Lengths below 128 take one byte; longer ones take a count byte followed by the length, high
  // byte first. For 300 bytes (0x012C) the loop puts 2C in and then 01 before it, the count byte
  // is 0x80 | 2 = 82, and the header becomes 30 82 01 2C. For 200 bytes it is 30 81 C8.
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
// The result is a view into the caller's bytes, so the load methods copy it into Bytes before
// keeping it. An element whose children cannot be read and an index past the last child both give
// nothing.
std::optional<std::string_view> Child(std::string_view element, size_t index) {
  auto c = DerChildren(element);
  if (!c || c->size() <= index) return std::nullopt;
  return (*c)[index];
}

// The element at a path of child indexes below the first complete element of bytes.
std::optional<std::string_view> ElementAt(std::string_view bytes, std::initializer_list<size_t> path) {
  // An empty path gives the whole first element. In a signature, {0} is the to-be-signed record
  // and {0, 1} the seal inside it, since child 0 of that record is its version. One failed step
  // makes the whole lookup give nothing.
  auto e = FirstElement(bytes);
  for (size_t i : path) {
    if (!e) break;
    e = Child(*e, i);
  }
  return e;
}

}  // namespace

// ------------------------------------------------------------------ shared members

int SealObjectBase::GetVersion(int& version) {
  version = m_version;
  return 0;
}
int SealObjectBase::GetVid(Bytes& vid) {
  vid = m_vid;
  return 0;
}
int SealObjectBase::SetVid(const Bytes& vid) {
  // An empty argument means "keep", so this call cannot clear the value. The other setters of the
  // class treat empty values in the same way.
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
  // Width and height change only as a pair: if either is zero or negative, both old values stay.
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
// In V1, V1_old and V3 the maker's certificate and algorithm are part of the bytes the maker
// signs, so they must be set before GetSealSignedBytes is called. The signature value can follow
// in a second call with the other two arguments empty.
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
int SealObjectBase::GetProperty(int& type, Bytes& name, int& certListType, std::vector<Bytes>& list,
                                TimeValue& createDate, TimeValue& validStart, TimeValue& validEnd) {
  type = m_propType;
  name = m_name;
  certListType = m_certListType;
  list.clear();
  // Whole certificates and digests are held in separate members, and the list kind decides which
  // one is returned. For digests only the digest values are given, without their algorithms. Any
  // other kind gives an empty list.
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
int SealObjectBase::SetProperty(int type, const Bytes& name, int certListType, const std::vector<Bytes>& list,
                                TimeValue createDate, TimeValue validStart, TimeValue validEnd) {
  if (type > 0) m_propType = type;
  if (!name.empty()) m_name = name;
  // This is a virtual call: V3 turns the values into digest entries, and V4 also checks the kind.
  // When V4 refuses the kind, the type and name above have already been stored, while the three
  // times have not.
  if (int r = SetCertList(certListType, list)) return r;
  if (createDate > 0) m_createDate = createDate;
  if (validStart > 0) m_validStart = validStart;
  if (validEnd > 0) m_validEnd = validEnd;
  return 0;
}
int SealObjectBase::SetCertList(int, const std::vector<Bytes>& list) {
  if (!list.empty()) m_certList = list;
  return 0;
}
int SealObjectBase::GetSignatureContent(Bytes& seal, TimeValue& time, Bytes& dataHash, Bytes& propertyInfo,
                                        Bytes& cert, Bytes& algorithm, Bytes& signature, Bytes& /*timeStamp*/) {
  Bytes der;
  // The seal is encoded again from the members, which can fail, so it goes into a local first and
  // no output is touched on an error. Because it is a re-encoding, it may differ from the bytes
  // that were loaded.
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
    // Loading the seal comes first because it sets m_headerVersion, which the next step copies as
    // the version of the to-be-signed record. With a seal whose header says 4, the record is
    // written with version 4. With an empty seal argument, the version of the seal already held is
    // used.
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

// A template, because the info records of the encodings have the same field names but different C
// types. Numbers always overwrite their members, while an empty text leaves the earlier value in
// place.
template <class Info>
void SealObjectBase::ReadInfoHead(const Info* info) {
  ReadStr(info->header->ID, m_id);
  m_headerVersion = IntValue(info->header->version);
  ReadStr(info->header->Vid, m_vid);
  ReadStr(info->esID, m_esID);
  m_propType = IntValue(info->property->type);
  ReadStr(info->property->name, m_name);
}

template <class Info>
int SealObjectBase::ReadInfoTail(const Info* info) {
  for (auto [field, member] : {std::pair{info->property->createDate, &m_createDate},
                               std::pair{info->property->validStart, &m_validStart},
                               std::pair{info->property->validEnd, &m_validEnd}}) {
    // UTCTime and GeneralizedTime are the same C type in OpenSSL, so one parser takes the text of
    // both. The first unreadable time ends the load; times already read stay stored, and the
    // picture and extensions are not read.
    auto t = ParseAsn1TimeText(StrBytes(field));
    if (!t) return SEAL_BAD_TIME;
    *member = *t;
  }
  ReadStr(info->picture->type, m_picType);
  ReadStr(info->picture->data, m_picData);
  m_picWidth = IntValue(info->picture->width);
  m_picHeight = IntValue(info->picture->height);
  ReadExtList(info->extDatas, m_ext);
  return 0;
}

// The head and tail are separate so that each encoding can fill its own certificate list and extra
// fields between them. The order of these assignments has no effect on the DER, as the template
// fixes the order of the fields.
template <class Info>
void SealObjectBase::FillInfoHead(Info* info) const {
  SetStr(info->header->ID, m_id);
  ASN1_INTEGER_set(info->header->version, m_headerVersion);
  SetStr(info->header->Vid, m_vid);
  SetStr(info->esID, m_esID);
  ASN1_INTEGER_set(info->property->type, m_propType);
  SetStr(info->property->name, m_name);
}

template <class Info>
int SealObjectBase::FillInfoTail(Info* info, std::string (*timeText)(TimeValue), bool optionalExt) const {
  SetStr(info->property->createDate, timeText(m_createDate));
  SetStr(info->property->validStart, timeText(m_validStart));
  SetStr(info->property->validEnd, timeText(m_validEnd));
  SetStr(info->picture->type, m_picType);
  SetStr(info->picture->data, m_picData);
  ASN1_INTEGER_set(info->picture->width, m_picWidth);
  ASN1_INTEGER_set(info->picture->height, m_picHeight);
  // The flag separates two encodings of an empty extension list: V1_old, V3 and V4 leave the field
  // out, while V1 has a mandatory list and writes an empty SEQUENCE, 30 00.
  if (optionalExt) return FillOptionalExtList(&info->extDatas, m_ext) ? 0 : SEAL_BAD_OID;
  if (!info->extDatas) info->extDatas = sk_ExtData_new_null();
  return info->extDatas && FillExtList(info->extDatas, m_ext) ? 0 : SEAL_BAD_OID;
}

template <class Tbs>
void SealObjectBase::ReadToSignHead(const Tbs* tbs) {
  // The time arrives as a BIT STRING in V1 and V1_old, an OCTET STRING in V3 and a GeneralizedTime
  // in V4, but its content is text in each case. Unlike the property times, an unreadable one does
  // not fail the load: m_timeInfo keeps its earlier value.
  if (auto t = ParseAsn1TimeText(StrBytes(tbs->timeInfo))) m_timeInfo = *t;
  ReadStr(tbs->dataHash, m_dataHash);
  ReadStr(tbs->propertyInfo, m_propertyInfo);
}

// Checks the outer shape of a seal without decoding it. The number n serves twice, as the count of
// top-level elements and as the version expected in the header: a V1 seal has 2 elements and
// version 2, a V4 seal 4 elements and version 4. Each kind of mismatch has its own negative
// result, and 0 means none was found.
int PrecheckSealEncoding(const Bytes& der, int n) {
  auto top = FirstElement(der);
  if (!top || static_cast<unsigned char>((*top)[0]) != 0x30) return -1;
  auto elems = DerChildren(*top);
  if (!elems || static_cast<int>(elems->size()) != n) return -1;
  std::string_view info = (*elems)[0];
  if (static_cast<unsigned char>(info[0]) != 0x30) return -7;
  auto infoElems = DerChildren(info);
  // Four elements are the header, code, property and picture; the fifth is the extension list,
  // which may be absent.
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
      // An INTEGER is signed, so its first byte is taken with its sign and the rest are appended
      // unsigned: 01 00 gives 1 * 256 + 0 = 256, and FF gives -1. The limit of four bytes checked
      // above keeps the value within 32 bits.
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
// The two encodings differ only in how the extension list is tagged, and their C structs are the
// same. The methods of SESealImpl_V1 can therefore use the V1 struct types throughout and let this
// choice of templates decide what is read or written.
V1Items ItemsV1(bool old) {
  if (old)
    return {ASN1_ITEM_rptr(SES_SealInfo_V1_old), ASN1_ITEM_rptr(SESeal_V1_old), ASN1_ITEM_rptr(SESeal_TBS_V1_old),
            ASN1_ITEM_rptr(TBS_Sign_V1_old), ASN1_ITEM_rptr(SES_Signature_V1_old)};
  return {ASN1_ITEM_rptr(SES_SealInfo_V1), ASN1_ITEM_rptr(SESeal_V1), ASN1_ITEM_rptr(SESeal_TBS_V1),
          ASN1_ITEM_rptr(TBS_Sign_V1), ASN1_ITEM_rptr(SES_Signature_V1)};
}

// The signer's certificate and algorithm of a V1 or V3 to-be-signed record.
template <class Tbs>
void ReadSigner(const Tbs* tbs, Bytes& cert, Bytes& algorithm) {
  ReadStr(tbs->cert, cert);
  ReadOid(tbs->signatureAlgorithm, algorithm);
}
}  // namespace

SESealImpl_V1::SESealImpl_V1(bool old) : SealObjectBase(2, old ? 1 : 2, 1), m_old(old) {}

int SESealImpl_V1::LoadSeal(const Bytes& der) {
  // Bytes kept from an earlier input are dropped before anything is decoded, so a failed load
  // cannot leave them to be verified in place of the new input.
  ForgetLoaded();
  auto seal = Decode<SESeal_V1>(ItemsV1(m_old).seal, der);
  if (!seal) return SEAL_DECODE_SEAL;
  const SES_SealInfo_V1* info = seal->esealInfo;
  ReadInfoHead(info);
  ReadCertList(info->property->certList, m_certList);
  if (int r = ReadInfoTail(info)) return r;
  const SES_SignInfo_V1* signInfo = seal->signInfo;
  ReadStr(signInfo->cert, m_makerCert);
  ReadOid(signInfo->signatureAlgorithm, m_makerAlg);
  ReadStr(signInfo->signData, m_signData);
  // A raw SM2 value is r and s at 32 bytes each, 64 in all, while the DER form of two such numbers
  // usually takes 70 to 72 bytes, so the length tells them apart. SetSignatureContent uses the
  // flag to decide which form it stores.
  if (StrBytes(signInfo->signData).size() <= 65) m_rawSignature = true;
  // The maker signed SEQUENCE { esealInfo, cert, signatureAlgorithm } as received.
  auto infoTlv = ElementAt(der, {0}), cert = ElementAt(der, {1, 0}), alg = ElementAt(der, {1, 1});
  // In the input, the header of signInfo lies between the first part and the other two, so the
  // parts are joined and given a new SEQUENCE header. The maker's signature value is left out, as
  // it cannot cover itself. If a part cannot be located, nothing is stored but the load still
  // succeeds.
  if (infoTlv && cert && alg) m_loadedSealSigned = WrapSequence(Bytes(*infoTlv) + Bytes(*cert) + Bytes(*alg));
  return 0;
}

int SESealImpl_V1::LoadToSign(const Bytes& der) {
  ForgetLoaded();
  auto tbs = Decode<TBS_Sign_V1>(ItemsV1(m_old).tbs, der);
  if (!tbs) return SEAL_DECODE_SEAL;
  m_tbsVersion = IntValue(tbs->version);
  auto top = ElementAt(der, {});
  auto eseal = ElementAt(der, {1});
  if (!eseal) return SEAL_DECODE_SEAL;
  // The seal is loaded from its received bytes, not from the decoded record, so that the bytes its
  // maker signed can be cut from it exactly. LoadSeal begins with ForgetLoaded, which is why
  // m_loadedToSign is assigned after this call.
  if (int r = LoadSeal(Bytes(*eseal))) return r;
  ReadToSignHead(tbs.get());
  ReadSigner(tbs.get(), m_signerCert, m_signerAlg);
  m_loadedToSign = Bytes(*top);
  return 0;
}

int SESealImpl_V1::LoadSignature(const Bytes& der) {
  ForgetLoaded();
  auto sig = Decode<SES_Signature_V1>(ItemsV1(m_old).signature, der);
  if (!sig) return SEAL_DECODE_SIGNATURE;
  m_tbsVersion = IntValue(sig->toSign->version);
  // Both V1 and V1_old accept either version number; the template, not this number, tells the two
  // encodings apart.
  if (m_tbsVersion != 1 && m_tbsVersion != 2) return SEAL_BAD_TBS_VERSION;
  auto toSign = ElementAt(der, {0});
  auto eseal = ElementAt(der, {0, 1});
  if (!eseal) return SEAL_DECODE_SIGNATURE;
  if (int r = LoadSeal(Bytes(*eseal))) return r;
  ReadToSignHead(sig->toSign);
  ReadSigner(sig->toSign, m_signerCert, m_signerAlg);
  ReadStr(sig->signature, m_signature);
  if (StrBytes(sig->signature).size() <= 65) m_rawSignature = true;
  m_loadedToSign = Bytes(*toSign);
  return 0;
}

// V1_old has no shape check and accepts everything at this point, leaving the decision to
// LoadSeal.
int SESealImpl_V1::PrecheckEncoding(const Bytes& der) { return m_old ? 0 : PrecheckSealEncoding(der, 2); }

// V1 and V1_old share the C record; V1_old leaves an empty extension list out.
int SESealImpl_V1::FillInfo(SES_SealInfo_V1_st* info) {
  FillInfoHead(info);
  // The list is mandatory, so the new record already has an empty stack and the entries are
  // appended to it. Running this twice on one record would write each certificate twice.
  if (int r = FillCertList(info->property->certList, m_certList)) return r;
  return FillInfoTail(info, V1PropertyTimeText, m_old);
}

int SESealImpl_V1::EncodeSealInfo(Bytes& der) {
  return EncodeRecord<SES_SealInfo_V1>(ItemsV1(m_old).sealInfo, der,
                                       [&](SES_SealInfo_V1* info) { return FillInfo(info); });
}

int SESealImpl_V1::GetSealSignedBytes(Bytes& der) {
  return EncodeRecord<SESeal_TBS_V1>(ItemsV1(m_old).sealTbs, der, [&](SESeal_TBS_V1* tbs) -> int {
    // The seal information is filled by the same function that EncodeSeal uses, so with unchanged
    // members the signed bytes and the finished seal carry the same content.
    if (int r = FillInfo(tbs->esealInfo)) return r;
    SetStr(tbs->cert, m_makerCert);
    return SetOid(&tbs->signatureAlgorithm, m_makerAlg) ? 0 : SEAL_BAD_OID;
  });
}

int SESealImpl_V1::EncodeSeal(Bytes& der) {
  return EncodeRecord<SESeal_V1>(ItemsV1(m_old).seal, der, [&](SESeal_V1* seal) -> int {
    if (int r = FillInfo(seal->esealInfo)) return r;
    SetStr(seal->signInfo->cert, m_makerCert);
    if (!SetOid(&seal->signInfo->signatureAlgorithm, m_makerAlg)) return SEAL_BAD_OID;
    // A seal whose maker has not signed yet can still be encoded: an empty value is written as an
    // empty BIT STRING, 03 01 00.
    SetBits(seal->signInfo->signData, m_signData);
    return 0;
  });
}

int SESealImpl_V1::SetSignatureContent(const Bytes& seal, TimeValue time, const Bytes& dataHash,
                                       const Bytes& propertyInfo, const Bytes& cert, const Bytes& algorithm,
                                       const Bytes& signature, const Bytes&) {
  // This must come before the signature is stored, because loading the seal can set
  // m_rawSignature, which selects the form below.
  if (int r = SetSignatureCommon(seal, time, dataHash, propertyInfo, cert, algorithm)) return r;
  if (!signature.empty()) {
    if (m_rawSignature) {
      Bytes raw;
      // The conversion goes into a local, so a value that cannot be converted leaves the earlier
      // signature in place. The time and signer fields set above stay changed.
      if (int r = DerToRawSm2(signature, raw)) return r;
      m_signature = raw;
    } else {
      m_signature = signature;
    }
  }
  return 0;
}

int SESealImpl_V1::EncodeToSign(Bytes& der) {
  Bytes sealDer;
  if (int r = EncodeSeal(sealDer)) return r;
  V1Items it = ItemsV1(m_old);
  return EncodeRecord<TBS_Sign_V1>(it.tbs, der, [&](TBS_Sign_V1* tbs) -> int {
    // The finished seal is decoded into the record's field, so the seal nested here is built by
    // EncodeSeal alone and its fields are not filled a second time.
    if (!Embed(tbs->eseal, it.seal, sealDer)) return SEAL_DECODE_SEAL;
    ASN1_INTEGER_set(tbs->version, m_tbsVersion);
    // In V1 and V1_old the signing time is text carried inside a BIT STRING, not an ASN.1 time.
    SetBits(tbs->timeInfo, UtcTimeText(m_timeInfo));
    SetBits(tbs->dataHash, m_dataHash);
    SetStr(tbs->propertyInfo, m_propertyInfo);
    SetStr(tbs->cert, m_signerCert);
    return SetOid(&tbs->signatureAlgorithm, m_signerAlg) ? 0 : SEAL_BAD_OID;
  });
}

int SESealImpl_V1::EncodeSignature(Bytes& der) {
  Bytes tbsDer;
  // The to-be-signed part is encoded anew from the members. They must stay the same between
  // signing the output of EncodeToSign and this call, or the signature value will not match what
  // is written around it.
  if (int r = EncodeToSign(tbsDer)) return r;
  V1Items it = ItemsV1(m_old);
  return EncodeRecord<SES_Signature_V1>(it.signature, der, [&](SES_Signature_V1* sig) -> int {
    if (!Embed(sig->toSign, it.tbs, tbsDer)) return SEAL_ENCODE_FAILED;
    SetBits(sig->signature, m_signature);
    return 0;
  });
}

// ------------------------------------------------------------------ V3

SESealImpl_V3::SESealImpl_V3() : SealObjectBase(3, 3, 2) {}

int SESealImpl_V3::LoadSeal(const Bytes& der) {
  ForgetLoaded();
  auto seal = Decode<SESeal_V3>(ASN1_ITEM_rptr(SESeal_V3), der);
  if (!seal) return SEAL_DECODE_SEAL;
  const SES_SealInfo_V3* info = seal->esealInfo;
  ReadInfoHead(info);
  ReadStr(info->property->certList->extDatas, m_certListExt);
  ReadRecords(info->property->certList->certDigest, sk_CertDigest_num, sk_CertDigest_value, m_digests,
              [](const CertDigest* d) { return CertDigestEntry{OidText(d->algorithm), StrBytes(d->digestMessage)}; });
  if (int r = ReadInfoTail(info)) return r;
  ReadStr(info->cert, m_makerCert);
  ReadOid(info->signatureAlgorithm, m_makerAlg);
  ReadStr(seal->signData, m_signData);
  // The V3 seal information already contains the maker's certificate and algorithm, so the
  // received element is the signed content as it stands and needs no new wrapping.
  if (auto infoTlv = ElementAt(der, {0})) m_loadedSealSigned = Bytes(*infoTlv);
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
  // V3 carries the seal as the content of an OCTET STRING, and that content is the seal's complete
  // DER. It is passed on as it is, without looking up an element by path.
  if (int r = LoadSeal(StrBytes(tbs->eseal))) return r;
  ReadToSignHead(tbs);
  ReadSigner(tbs, m_signerCert, m_signerAlg);
  ReadStr(sig->signature, m_signature);
  if (auto toSign = ElementAt(der, {0})) m_loadedToSign = Bytes(*toSign);
  return 0;
}

int SESealImpl_V3::SetCertList(int, const std::vector<Bytes>& list) {
  if (!list.empty()) {
    m_digests.clear();
    for (const auto& v : list) m_digests.push_back({Bytes(), v});
  }
  return 0;
}

int SESealImpl_V3::FillInfo(SES_SealInfo_V3_st* info) {
  FillInfoHead(info);
  CertList* certList = info->property->certList;
  // A digest entry without a dotted algorithm text cannot be written.
  if (int r = AppendRecords(certList->certDigest, sk_CertDigest_push, ASN1_ITEM_rptr(CertDigest), m_digests,
                            SEAL_ENCODE_FAILED, [](CertDigest* cd, const CertDigestEntry& d) -> int {
                              if (!SetOid(&cd->algorithm, d.algorithm)) return SEAL_BAD_OID;
                              SetStr(cd->digestMessage, d.digest);
                              return 0;
                            }))
    return r;
  // The field is optional and null in a new record. It is created only when there is something to
  // write, since an allocated empty one would be written as an empty OCTET STRING.
  if (!m_certListExt.empty()) {
    certList->extDatas = ASN1_OCTET_STRING_new();
    if (!certList->extDatas) return SEAL_ENCODE_FAILED;
    SetStr(certList->extDatas, m_certListExt);
  }
  SetStr(info->cert, m_makerCert);
  if (!SetOid(&info->signatureAlgorithm, m_makerAlg)) return SEAL_BAD_OID;
  return FillInfoTail(info, GeneralizedTimeText, true);
}

int SESealImpl_V3::GetSealSignedBytes(Bytes& der) {
  return EncodeRecord<SES_SealInfo_V3>(ASN1_ITEM_rptr(SES_SealInfo_V3), der,
                                       [&](SES_SealInfo_V3* info) { return FillInfo(info); });
}

int SESealImpl_V3::EncodeSealInfo(Bytes& der) { return GetSealSignedBytes(der); }

int SESealImpl_V3::EncodeSeal(Bytes& der) {
  return EncodeRecord<SESeal_V3>(ASN1_ITEM_rptr(SESeal_V3), der, [&](SESeal_V3* seal) -> int {
    if (int r = FillInfo(seal->esealInfo)) return r;
    SetBits(seal->signData, m_signData);
    return 0;
  });
}

int SESealImpl_V3::SetSignatureContent(const Bytes& seal, TimeValue time, const Bytes& dataHash,
                                       const Bytes& propertyInfo, const Bytes& cert, const Bytes& algorithm,
                                       const Bytes& signature, const Bytes&) {
  if (int r = SetSignatureCommon(seal, time, dataHash, propertyInfo, cert, algorithm)) return r;
  if (!signature.empty()) {
    Bytes raw;
    // V3 takes the signature in DER form and always stores the raw one, whatever form the loaded
    // seal used. A failed conversion keeps the earlier signature.
    if (int r = DerToRawSm2(signature, raw)) return r;
    m_signature = raw;
  }
  return 0;
}

int SESealImpl_V3::EncodeToSign(Bytes& der) {
  Bytes sealDer;
  if (int r = EncodeSeal(sealDer)) return r;
  return EncodeRecord<TBS_Sign_V3>(ASN1_ITEM_rptr(TBS_Sign_V3), der, [&](TBS_Sign_V3* tbs) -> int {
    ASN1_INTEGER_set(tbs->version, m_tbsVersion);
    // The seal's DER becomes the content of an OCTET STRING, so no Embed is needed here and the
    // seal bytes are carried unchanged.
    SetStr(tbs->eseal, sealDer);
    SetStr(tbs->timeInfo, GeneralizedTimeText(m_timeInfo));
    SetStr(tbs->dataHash, m_dataHash);
    SetStr(tbs->propertyInfo, m_propertyInfo);
    SetStr(tbs->cert, m_signerCert);
    return SetOid(&tbs->signatureAlgorithm, m_signerAlg) ? 0 : SEAL_BAD_OID;
  });
}

int SESealImpl_V3::EncodeSignature(Bytes& der) {
  Bytes tbsDer;
  if (int r = EncodeToSign(tbsDer)) return r;
  return EncodeRecord<SES_Signature_V3>(ASN1_ITEM_rptr(SES_Signature_V3), der, [&](SES_Signature_V3* sig) -> int {
    if (!Embed(sig->toSign, ASN1_ITEM_rptr(TBS_Sign_V3), tbsDer)) return SEAL_ENCODE_FAILED;
    SetBits(sig->signature, m_signature);
    return 0;
  });
}

// ------------------------------------------------------------------ V4

// The certificate list kind is unset until SetProperty or a load gives one.
SESealImpl_V4::SESealImpl_V4() : SealObjectBase(4, 4, 0) {}

int SESealImpl_V4::LoadSeal(const Bytes& der) {
  ForgetLoaded();
  auto seal = Decode<SESeal_V4>(ASN1_ITEM_rptr(SESeal_V4), der);
  if (!seal) return SEAL_DECODE_SEAL;
  const SES_SealInfo_V4* info = seal->esealInfo;
  const SES_ESPropertyInfo_V4* p = info->property;
  ReadInfoHead(info);
  m_certListType = IntValue(p->certListType);
  m_certList.clear();
  // The list is a union whose valid member was chosen by certListType during decoding, so only the
  // member for that type may be read. Any other type does decode, as a list of ANY values, and is
  // refused here.
  if (m_certListType == 1) {
    ReadCertList(p->certList.certs, m_certList);
  } else if (m_certListType == 2) {
    ReadRecords(p->certList.certDigestList, sk_CertDigestObj_num, sk_CertDigestObj_value, m_digests,
                [](const CertDigestObj* d) { return CertDigestEntry{StrBytes(d->type), StrBytes(d->value)}; });
  } else {
    return SEAL_BAD_LIST_TYPE;
  }
  if (int r = ReadInfoTail(info)) return r;
  ReadStr(seal->cert, m_makerCert);
  ReadOid(seal->signAlgID, m_makerAlg);
  ReadStr(seal->signData, m_signData);
  // The V4 maker signs the seal information alone. The maker's certificate and algorithm are
  // separate elements after it and are not part of these bytes.
  if (auto infoTlv = ElementAt(der, {0})) m_loadedSealSigned = Bytes(*infoTlv);
  return 0;
}

int SESealImpl_V4::LoadToSign(const Bytes& der) {
  ForgetLoaded();
  auto tbs = Decode<TBS_Sign_V4>(ASN1_ITEM_rptr(TBS_Sign_V4), der);
  if (!tbs) return SEAL_DECODE_SIGNATURE;
  auto top = ElementAt(der, {});
  auto eseal = ElementAt(der, {1});
  if (!eseal) return SEAL_DECODE_SIGNATURE;
  if (int r = LoadSeal(Bytes(*eseal))) return r;
  // The signer's certificate and algorithm are not read here, because in V4 they are outside the
  // to-be-signed record and arrive only with LoadSignature.
  ReadToSignHead(tbs.get());
  ReadExtList(tbs->extDatas, m_tbsExt);
  m_loadedToSign = Bytes(*top);
  return 0;
}

int SESealImpl_V4::LoadSignature(const Bytes& der) {
  ForgetLoaded();
  auto sig = Decode<SES_Signature_V4>(ASN1_ITEM_rptr(SES_Signature_V4), der);
  if (!sig) return SEAL_DECODE_SIGNATURE;
  auto toSign = ElementAt(der, {0});
  auto eseal = ElementAt(der, {0, 1});
  if (!eseal) return SEAL_DECODE_SIGNATURE;
  if (int r = LoadSeal(Bytes(*eseal))) return r;
  ReadToSignHead(sig->toSign);
  ReadStr(sig->cert, m_signerCert);
  ReadOid(sig->signatureAlgID, m_signerAlg);
  ReadStr(sig->signature, m_signature);
  ReadStr(sig->timeStamp, m_timeStamp);
  ReadExtList(sig->toSign->extDatas, m_tbsExt);
  m_loadedToSign = Bytes(*toSign);
  return 0;
}

int SESealImpl_V4::SetCertList(int certListType, const std::vector<Bytes>& list) {
  if (certListType != 1 && certListType != 2) return SEAL_BAD_LIST_TYPE;
  m_certListType = certListType;
  return SealObjectBase::SetCertList(certListType, list);
}

int SESealImpl_V4::PrecheckEncoding(const Bytes& der) { return PrecheckSealEncoding(der, 4); }

int SESealImpl_V4::FillInfo(SES_SealInfo_V4_st* info) {
  // Checked before anything is filled, because with another number the template would write the
  // union as a list of ANY values.
  if (m_certListType != 1 && m_certListType != 2) return SEAL_BAD_LIST_TYPE_ENC;
  FillInfoHead(info);
  SES_ESPropertyInfo_V4* p = info->property;
  ASN1_INTEGER_set(p->certListType, m_certListType);
  // The alternative is chosen by certListType, so it is set before the list is made (and
  // the list must exist: an absent SEQUENCE OF would silently be left out).
  if (m_certListType == 1) {
    p->certList.certs = sk_ASN1_OCTET_STRING_new_null();
    if (!p->certList.certs) return SEAL_ENCODE_FAILED;
    if (int r = FillCertList(p->certList.certs, m_certList)) return r;
  } else {
    p->certList.certDigestList = sk_CertDigestObj_new_null();
    if (!p->certList.certDigestList) return SEAL_ENCODE_FAILED;
    if (int r = AppendRecords(p->certList.certDigestList, sk_CertDigestObj_push, ASN1_ITEM_rptr(CertDigestObj),
                              m_digests, SEAL_ENCODE_FAILED, [](CertDigestObj* o, const CertDigestEntry& d) -> int {
                                // In V4 the digest's algorithm is a PrintableString, so its text
                                // is written as it is, without the dotted-identifier check that V3
                                // makes.
                                SetStr(o->type, d.algorithm);
                                SetStr(o->value, d.digest);
                                return 0;
                              }))
      return r;
  }
  return FillInfoTail(info, GeneralizedTimeText, true);
}

int SESealImpl_V4::EncodeSealInfo(Bytes& der) {
  return EncodeRecord<SES_SealInfo_V4>(ASN1_ITEM_rptr(SES_SealInfo_V4), der,
                                       [&](SES_SealInfo_V4* info) { return FillInfo(info); });
}

// As the maker's certificate and algorithm are not in these bytes, setting them after signing does
// not change the content that was signed.
int SESealImpl_V4::GetSealSignedBytes(Bytes& der) { return EncodeSealInfo(der); }

int SESealImpl_V4::EncodeSeal(Bytes& der) {
  return EncodeRecord<SESeal_V4>(ASN1_ITEM_rptr(SESeal_V4), der, [&](SESeal_V4* seal) -> int {
    if (int r = FillInfo(seal->esealInfo)) return r;
    SetStr(seal->cert, m_makerCert);
    if (!SetOid(&seal->signAlgID, m_makerAlg)) return SEAL_BAD_OID;
    SetBits(seal->signData, m_signData);
    return 0;
  });
}

int SESealImpl_V4::GetSignatureContent(Bytes& seal, TimeValue& time, Bytes& dataHash, Bytes& propertyInfo,
                                       Bytes& cert, Bytes& algorithm, Bytes& signature, Bytes& timeStamp) {
  Bytes unused;
  // The base version leaves the time stamp alone, so it gets a placeholder and the real output is
  // assigned only once the rest has succeeded.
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
  // V4 stores the signature in the form it is given, with no conversion to a raw value.
  if (!signature.empty()) m_signature = signature;
  if (!timeStamp.empty()) m_timeStamp = timeStamp;
  return 0;
}

int SESealImpl_V4::EncodeToSign(Bytes& der) {
  Bytes sealDer;
  if (int r = EncodeSeal(sealDer)) return r;
  return EncodeRecord<TBS_Sign_V4>(ASN1_ITEM_rptr(TBS_Sign_V4), der, [&](TBS_Sign_V4* tbs) -> int {
    if (!Embed(tbs->eseal, ASN1_ITEM_rptr(SESeal_V4), sealDer)) return SEAL_DECODE_SEAL;
    ASN1_INTEGER_set(tbs->version, m_tbsVersion);
    SetStr(tbs->timeInfo, GeneralizedTimeText(m_timeInfo));
    SetBits(tbs->dataHash, m_dataHash);
    SetStr(tbs->propertyInfo, m_propertyInfo);
    return FillOptionalExtList(&tbs->extDatas, m_tbsExt) ? 0 : SEAL_BAD_OID;
  });
}

int SESealImpl_V4::EncodeSignature(Bytes& der) {
  Bytes tbsDer;
  if (int r = EncodeToSign(tbsDer)) return r;
  return EncodeRecord<SES_Signature_V4>(ASN1_ITEM_rptr(SES_Signature_V4), der, [&](SES_Signature_V4* sig) -> int {
    if (!Embed(sig->toSign, ASN1_ITEM_rptr(TBS_Sign_V4), tbsDer)) return SEAL_ENCODE_FAILED;
    SetStr(sig->cert, m_signerCert);
    if (!SetOid(&sig->signatureAlgID, m_signerAlg)) return SEAL_BAD_OID;
    SetBits(sig->signature, m_signature);
    // The time stamp is outside the to-be-signed record, so it can be added after signing without
    // changing the signed bytes. When there is none, the optional field stays null and is left
    // out.
    if (!m_timeStamp.empty()) {
      sig->timeStamp = NewBits(m_timeStamp);
      if (!sig->timeStamp) return SEAL_ENCODE_FAILED;
    }
    return 0;
  });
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

// Each call gives a new object that the caller owns, so nothing from an earlier load carries over
// when DetectVersion tries the next encoding. A value outside the enumeration gives null, which
// DetectVersion skips.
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
