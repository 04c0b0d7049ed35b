/* Templates of the seal structures. Every field is universal class with its natural tag,
 * in the order of the record, except the [0] EXPLICIT extension list of V1_old. The records
 * are created, read, written and freed through their items (ASN1_item_new, _d2i, _i2d,
 * _free), so no record has functions of its own.
 *
 * The encodings share the shape of their property, seal information, to-be-signed and
 * signature records; each shape is written once below and given the fields that differ
 * (the trailing fields come as the last arguments). */
#include "SealAsn1.h"

/* type, name, the certificate list (the trailing arguments), then the three times. */
#define PROPERTY_TEMPLATE(T, TimeItem, ...)      \
  ASN1_SEQUENCE(T) = {                           \
    ASN1_SIMPLE(T, type, ASN1_INTEGER),          \
    ASN1_SIMPLE(T, name, ASN1_UTF8STRING),       \
    __VA_ARGS__,                                 \
    ASN1_SIMPLE(T, createDate, TimeItem),        \
    ASN1_SIMPLE(T, validStart, TimeItem),        \
    ASN1_SIMPLE(T, validEnd, TimeItem),          \
  } ASN1_SEQUENCE_END(T)

/* header, code, property and picture, then what the encoding adds (the extension list last). */
#define SEAL_INFO_TEMPLATE(T, PropertyItem, ...) \
  ASN1_SEQUENCE(T) = {                           \
    ASN1_SIMPLE(T, header, SES_Header),          \
    ASN1_SIMPLE(T, esID, ASN1_IA5STRING),        \
    ASN1_SIMPLE(T, property, PropertyItem),      \
    ASN1_SIMPLE(T, picture, SES_ESPictureInfo),  \
    __VA_ARGS__,                                 \
  } ASN1_SEQUENCE_END(T)

/* version, the seal, time, data hash and property information, then the signer's fields. */
#define TO_SIGN_TEMPLATE(T, SealItem, TimeItem, HashItem, ...) \
  ASN1_SEQUENCE(T) = {                                         \
    ASN1_SIMPLE(T, version, ASN1_INTEGER),                     \
    ASN1_SIMPLE(T, eseal, SealItem),                           \
    ASN1_SIMPLE(T, timeInfo, TimeItem),                        \
    ASN1_SIMPLE(T, dataHash, HashItem),                        \
    ASN1_SIMPLE(T, propertyInfo, ASN1_IA5STRING),              \
    __VA_ARGS__,                                               \
  } ASN1_SEQUENCE_END(T)

/* A signature: the to-be-signed record and the value (V1, V1_old and V3). */
#define SIGNATURE_TEMPLATE(T, TbsItem)           \
  ASN1_SEQUENCE(T) = {                           \
    ASN1_SIMPLE(T, toSign, TbsItem),             \
    ASN1_SIMPLE(T, signature, ASN1_BIT_STRING),  \
  } ASN1_SEQUENCE_END(T)

/* A record of two fields. */
#define PAIR_TEMPLATE(T, a, AItem, b, BItem) \
  ASN1_SEQUENCE(T) = {                       \
    ASN1_SIMPLE(T, a, AItem),                \
    ASN1_SIMPLE(T, b, BItem),                \
  } ASN1_SEQUENCE_END(T)

ASN1_SEQUENCE(SES_Header) = {
  ASN1_SIMPLE(SES_Header, ID, ASN1_IA5STRING),
  ASN1_SIMPLE(SES_Header, version, ASN1_INTEGER),
  ASN1_SIMPLE(SES_Header, Vid, ASN1_IA5STRING),
} ASN1_SEQUENCE_END(SES_Header)

ASN1_SEQUENCE(SES_ESPictureInfo) = {
  ASN1_SIMPLE(SES_ESPictureInfo, type, ASN1_IA5STRING),
  ASN1_SIMPLE(SES_ESPictureInfo, data, ASN1_OCTET_STRING),
  ASN1_SIMPLE(SES_ESPictureInfo, width, ASN1_INTEGER),
  ASN1_SIMPLE(SES_ESPictureInfo, height, ASN1_INTEGER),
} ASN1_SEQUENCE_END(SES_ESPictureInfo)

ASN1_SEQUENCE(ExtData) = {
  ASN1_SIMPLE(ExtData, extnid, ASN1_OBJECT),
  ASN1_SIMPLE(ExtData, critical, ASN1_BOOLEAN),
  ASN1_SIMPLE(ExtData, extnValue, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(ExtData)

/* ---- V1 and V1_old ---- */
PROPERTY_TEMPLATE(SES_ESPropertyInfo_V1, ASN1_UTCTIME,
                  ASN1_SEQUENCE_OF(SES_ESPropertyInfo_V1, certList, ASN1_OCTET_STRING))

ASN1_SEQUENCE(SES_SignInfo_V1) = {
  ASN1_SIMPLE(SES_SignInfo_V1, cert, ASN1_OCTET_STRING),
  ASN1_SIMPLE(SES_SignInfo_V1, signatureAlgorithm, ASN1_OBJECT),
  ASN1_SIMPLE(SES_SignInfo_V1, signData, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SES_SignInfo_V1)

/* V1 writes the extension list as a plain SEQUENCE OF, V1_old as an optional [0] EXPLICIT one. */
SEAL_INFO_TEMPLATE(SES_SealInfo_V1, SES_ESPropertyInfo_V1, ASN1_SEQUENCE_OF(SES_SealInfo_V1, extDatas, ExtData))
SEAL_INFO_TEMPLATE(SES_SealInfo_V1_old, SES_ESPropertyInfo_V1,
                   ASN1_EXP_SEQUENCE_OF_OPT(SES_SealInfo_V1_old, extDatas, ExtData, 0))

/* Everything above the seal information is the same in V1 and V1_old; sfx is empty or _old. */
#define V1_TEMPLATES(sfx)                                                                                     \
  PAIR_TEMPLATE(SESeal_V1##sfx, esealInfo, SES_SealInfo_V1##sfx, signInfo, SES_SignInfo_V1)                  \
                                                                                                              \
  ASN1_SEQUENCE(SESeal_TBS_V1##sfx) = {                                                                       \
    ASN1_SIMPLE(SESeal_TBS_V1##sfx, esealInfo, SES_SealInfo_V1##sfx),                                         \
    ASN1_SIMPLE(SESeal_TBS_V1##sfx, cert, ASN1_OCTET_STRING),                                                 \
    ASN1_SIMPLE(SESeal_TBS_V1##sfx, signatureAlgorithm, ASN1_OBJECT),                                         \
  } ASN1_SEQUENCE_END(SESeal_TBS_V1##sfx)                                                                     \
                                                                                                              \
  TO_SIGN_TEMPLATE(TBS_Sign_V1##sfx, SESeal_V1##sfx, ASN1_BIT_STRING, ASN1_BIT_STRING,                        \
                   ASN1_SIMPLE(TBS_Sign_V1##sfx, cert, ASN1_OCTET_STRING),                                    \
                   ASN1_SIMPLE(TBS_Sign_V1##sfx, signatureAlgorithm, ASN1_OBJECT))                            \
                                                                                                              \
  SIGNATURE_TEMPLATE(SES_Signature_V1##sfx, TBS_Sign_V1##sfx)

V1_TEMPLATES()
V1_TEMPLATES(_old)

/* ---- V3 ---- */
PAIR_TEMPLATE(CertDigest, algorithm, ASN1_OBJECT, digestMessage, ASN1_OCTET_STRING)

ASN1_SEQUENCE(CertList) = {
  ASN1_SEQUENCE_OF(CertList, certDigest, CertDigest),
  ASN1_OPT(CertList, extDatas, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(CertList)

PROPERTY_TEMPLATE(SES_ESPropertyInfo_V3, ASN1_GENERALIZEDTIME, ASN1_SIMPLE(SES_ESPropertyInfo_V3, certList, CertList))

SEAL_INFO_TEMPLATE(SES_SealInfo_V3, SES_ESPropertyInfo_V3,
                   ASN1_SIMPLE(SES_SealInfo_V3, cert, ASN1_OCTET_STRING),
                   ASN1_SIMPLE(SES_SealInfo_V3, signatureAlgorithm, ASN1_OBJECT),
                   ASN1_SEQUENCE_OF_OPT(SES_SealInfo_V3, extDatas, ExtData))

PAIR_TEMPLATE(SESeal_V3, esealInfo, SES_SealInfo_V3, signData, ASN1_BIT_STRING)

PAIR_TEMPLATE(ResultData, certVerify, ASN1_OCTET_STRING, stampVerify, ASN1_OCTET_STRING)

/* The seal is carried as the octets of its encoding. */
TO_SIGN_TEMPLATE(TBS_Sign_V3, ASN1_OCTET_STRING, ASN1_OCTET_STRING, ASN1_OCTET_STRING,
                 ASN1_OPT(TBS_Sign_V3, verifyResult, ResultData),
                 ASN1_SIMPLE(TBS_Sign_V3, cert, ASN1_OCTET_STRING),
                 ASN1_SIMPLE(TBS_Sign_V3, signatureAlgorithm, ASN1_OBJECT))

SIGNATURE_TEMPLATE(SES_Signature_V3, TBS_Sign_V3)

/* ---- V4 ---- */
PAIR_TEMPLATE(CertDigestObj, type, ASN1_PRINTABLESTRING, value, ASN1_OCTET_STRING)

/* The certificate list's alternative is chosen by certListType, read just before it. */
ASN1_ADB_TEMPLATE(certlist_default) = ASN1_SEQUENCE_OF(SES_ESPropertyInfo_V4, certList.other, ASN1_ANY);

ASN1_ADB(SES_ESPropertyInfo_V4) = {
  ADB_ENTRY(1, ASN1_SEQUENCE_OF(SES_ESPropertyInfo_V4, certList.certs, ASN1_OCTET_STRING)),
  ADB_ENTRY(2, ASN1_SEQUENCE_OF(SES_ESPropertyInfo_V4, certList.certDigestList, CertDigestObj)),
} ASN1_ADB_END(SES_ESPropertyInfo_V4, 0, certListType, 0, &certlist_default_tt, NULL);

PROPERTY_TEMPLATE(SES_ESPropertyInfo_V4, ASN1_GENERALIZEDTIME,
                  ASN1_SIMPLE(SES_ESPropertyInfo_V4, certListType, ASN1_INTEGER),
                  ASN1_ADB_INTEGER(SES_ESPropertyInfo_V4))

SEAL_INFO_TEMPLATE(SES_SealInfo_V4, SES_ESPropertyInfo_V4,
                   ASN1_SEQUENCE_OF_OPT(SES_SealInfo_V4, extDatas, ExtData))

ASN1_SEQUENCE(SESeal_V4) = {
  ASN1_SIMPLE(SESeal_V4, esealInfo, SES_SealInfo_V4),
  ASN1_SIMPLE(SESeal_V4, cert, ASN1_OCTET_STRING),
  ASN1_SIMPLE(SESeal_V4, signAlgID, ASN1_OBJECT),
  ASN1_SIMPLE(SESeal_V4, signData, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SESeal_V4)

TO_SIGN_TEMPLATE(TBS_Sign_V4, SESeal_V4, ASN1_GENERALIZEDTIME, ASN1_BIT_STRING,
                 ASN1_SEQUENCE_OF_OPT(TBS_Sign_V4, extDatas, ExtData))

ASN1_SEQUENCE(SES_Signature_V4) = {
  ASN1_SIMPLE(SES_Signature_V4, toSign, TBS_Sign_V4),
  ASN1_SIMPLE(SES_Signature_V4, cert, ASN1_OCTET_STRING),
  ASN1_SIMPLE(SES_Signature_V4, signatureAlgID, ASN1_OBJECT),
  ASN1_SIMPLE(SES_Signature_V4, signature, ASN1_BIT_STRING),
  ASN1_OPT(SES_Signature_V4, timeStamp, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SES_Signature_V4)
