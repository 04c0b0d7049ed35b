/* Templates of the seal structures. Every field is universal class with its natural tag,
 * in the order of the record, except the [0] EXPLICIT extension list of V1_old. The records
 * are created, read, written and freed through their items (ASN1_item_new, _d2i, _i2d,
 * _free), so no record has functions of its own. */
#include "SealAsn1.h"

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

/* The seal information of V1, V1_old and V4 has one layout; the encodings differ in the
 * property record and in how the extension list is written. */
#define SEAL_INFO_TEMPLATE(T, PropertyItem, extList) \
  ASN1_SEQUENCE(T) = {                               \
    ASN1_SIMPLE(T, header, SES_Header),              \
    ASN1_SIMPLE(T, esID, ASN1_IA5STRING),            \
    ASN1_SIMPLE(T, property, PropertyItem),          \
    ASN1_SIMPLE(T, picture, SES_ESPictureInfo),      \
    extList,                                         \
  } ASN1_SEQUENCE_END(T)

/* A signature: the to-be-signed record and the value (V1, V1_old and V3). */
#define SIGNATURE_TEMPLATE(T, TbsItem)           \
  ASN1_SEQUENCE(T) = {                           \
    ASN1_SIMPLE(T, toSign, TbsItem),             \
    ASN1_SIMPLE(T, signature, ASN1_BIT_STRING),  \
  } ASN1_SEQUENCE_END(T)

/* ---- V1 and V1_old ---- */
ASN1_SEQUENCE(SES_ESPropertyInfo_V1) = {
  ASN1_SIMPLE(SES_ESPropertyInfo_V1, type, ASN1_INTEGER),
  ASN1_SIMPLE(SES_ESPropertyInfo_V1, name, ASN1_UTF8STRING),
  ASN1_SEQUENCE_OF(SES_ESPropertyInfo_V1, certList, ASN1_OCTET_STRING),
  ASN1_SIMPLE(SES_ESPropertyInfo_V1, createDate, ASN1_UTCTIME),
  ASN1_SIMPLE(SES_ESPropertyInfo_V1, validStart, ASN1_UTCTIME),
  ASN1_SIMPLE(SES_ESPropertyInfo_V1, validEnd, ASN1_UTCTIME),
} ASN1_SEQUENCE_END(SES_ESPropertyInfo_V1)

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
#define V1_TEMPLATES(sfx)                                                      \
  ASN1_SEQUENCE(SESeal_V1##sfx) = {                                            \
    ASN1_SIMPLE(SESeal_V1##sfx, esealInfo, SES_SealInfo_V1##sfx),              \
    ASN1_SIMPLE(SESeal_V1##sfx, signInfo, SES_SignInfo_V1),                    \
  } ASN1_SEQUENCE_END(SESeal_V1##sfx)                                          \
                                                                               \
  ASN1_SEQUENCE(SESeal_TBS_V1##sfx) = {                                        \
    ASN1_SIMPLE(SESeal_TBS_V1##sfx, esealInfo, SES_SealInfo_V1##sfx),          \
    ASN1_SIMPLE(SESeal_TBS_V1##sfx, cert, ASN1_OCTET_STRING),                  \
    ASN1_SIMPLE(SESeal_TBS_V1##sfx, signatureAlgorithm, ASN1_OBJECT),          \
  } ASN1_SEQUENCE_END(SESeal_TBS_V1##sfx)                                      \
                                                                               \
  ASN1_SEQUENCE(TBS_Sign_V1##sfx) = {                                          \
    ASN1_SIMPLE(TBS_Sign_V1##sfx, version, ASN1_INTEGER),                      \
    ASN1_SIMPLE(TBS_Sign_V1##sfx, eseal, SESeal_V1##sfx),                      \
    ASN1_SIMPLE(TBS_Sign_V1##sfx, timeInfo, ASN1_BIT_STRING),                  \
    ASN1_SIMPLE(TBS_Sign_V1##sfx, dataHash, ASN1_BIT_STRING),                  \
    ASN1_SIMPLE(TBS_Sign_V1##sfx, propertyInfo, ASN1_IA5STRING),               \
    ASN1_SIMPLE(TBS_Sign_V1##sfx, cert, ASN1_OCTET_STRING),                    \
    ASN1_SIMPLE(TBS_Sign_V1##sfx, signatureAlgorithm, ASN1_OBJECT),            \
  } ASN1_SEQUENCE_END(TBS_Sign_V1##sfx)                                        \
                                                                               \
  SIGNATURE_TEMPLATE(SES_Signature_V1##sfx, TBS_Sign_V1##sfx)

V1_TEMPLATES()
V1_TEMPLATES(_old)

/* ---- V3 ---- */
ASN1_SEQUENCE(CertDigest) = {
  ASN1_SIMPLE(CertDigest, algorithm, ASN1_OBJECT),
  ASN1_SIMPLE(CertDigest, digestMessage, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(CertDigest)

ASN1_SEQUENCE(CertList) = {
  ASN1_SEQUENCE_OF(CertList, certDigest, CertDigest),
  ASN1_OPT(CertList, extDatas, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(CertList)

ASN1_SEQUENCE(SES_ESPropertyInfo_V3) = {
  ASN1_SIMPLE(SES_ESPropertyInfo_V3, type, ASN1_INTEGER),
  ASN1_SIMPLE(SES_ESPropertyInfo_V3, name, ASN1_UTF8STRING),
  ASN1_SIMPLE(SES_ESPropertyInfo_V3, certList, CertList),
  ASN1_SIMPLE(SES_ESPropertyInfo_V3, createDate, ASN1_GENERALIZEDTIME),
  ASN1_SIMPLE(SES_ESPropertyInfo_V3, validStart, ASN1_GENERALIZEDTIME),
  ASN1_SIMPLE(SES_ESPropertyInfo_V3, validEnd, ASN1_GENERALIZEDTIME),
} ASN1_SEQUENCE_END(SES_ESPropertyInfo_V3)

ASN1_SEQUENCE(SES_SealInfo_V3) = {
  ASN1_SIMPLE(SES_SealInfo_V3, header, SES_Header),
  ASN1_SIMPLE(SES_SealInfo_V3, esID, ASN1_IA5STRING),
  ASN1_SIMPLE(SES_SealInfo_V3, property, SES_ESPropertyInfo_V3),
  ASN1_SIMPLE(SES_SealInfo_V3, picture, SES_ESPictureInfo),
  ASN1_SIMPLE(SES_SealInfo_V3, cert, ASN1_OCTET_STRING),
  ASN1_SIMPLE(SES_SealInfo_V3, signatureAlgorithm, ASN1_OBJECT),
  ASN1_SEQUENCE_OF_OPT(SES_SealInfo_V3, extDatas, ExtData),
} ASN1_SEQUENCE_END(SES_SealInfo_V3)

ASN1_SEQUENCE(SESeal_V3) = {
  ASN1_SIMPLE(SESeal_V3, esealInfo, SES_SealInfo_V3),
  ASN1_SIMPLE(SESeal_V3, signData, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SESeal_V3)

ASN1_SEQUENCE(ResultData) = {
  ASN1_SIMPLE(ResultData, certVerify, ASN1_OCTET_STRING),
  ASN1_SIMPLE(ResultData, stampVerify, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(ResultData)

ASN1_SEQUENCE(TBS_Sign_V3) = {
  ASN1_SIMPLE(TBS_Sign_V3, version, ASN1_INTEGER),
  ASN1_SIMPLE(TBS_Sign_V3, eseal, ASN1_OCTET_STRING),
  ASN1_SIMPLE(TBS_Sign_V3, timeInfo, ASN1_OCTET_STRING),
  ASN1_SIMPLE(TBS_Sign_V3, dataHash, ASN1_OCTET_STRING),
  ASN1_SIMPLE(TBS_Sign_V3, propertyInfo, ASN1_IA5STRING),
  ASN1_OPT(TBS_Sign_V3, verifyResult, ResultData),
  ASN1_SIMPLE(TBS_Sign_V3, cert, ASN1_OCTET_STRING),
  ASN1_SIMPLE(TBS_Sign_V3, signatureAlgorithm, ASN1_OBJECT),
} ASN1_SEQUENCE_END(TBS_Sign_V3)

SIGNATURE_TEMPLATE(SES_Signature_V3, TBS_Sign_V3)

/* ---- V4 ---- */
ASN1_SEQUENCE(CertDigestObj) = {
  ASN1_SIMPLE(CertDigestObj, type, ASN1_PRINTABLESTRING),
  ASN1_SIMPLE(CertDigestObj, value, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(CertDigestObj)

/* The certificate list's alternative is chosen by certListType, read just before it. */
ASN1_ADB_TEMPLATE(certlist_default) = ASN1_SEQUENCE_OF(SES_ESPropertyInfo_V4, certList.other, ASN1_ANY);

ASN1_ADB(SES_ESPropertyInfo_V4) = {
  ADB_ENTRY(1, ASN1_SEQUENCE_OF(SES_ESPropertyInfo_V4, certList.certs, ASN1_OCTET_STRING)),
  ADB_ENTRY(2, ASN1_SEQUENCE_OF(SES_ESPropertyInfo_V4, certList.certDigestList, CertDigestObj)),
} ASN1_ADB_END(SES_ESPropertyInfo_V4, 0, certListType, 0, &certlist_default_tt, NULL);

ASN1_SEQUENCE(SES_ESPropertyInfo_V4) = {
  ASN1_SIMPLE(SES_ESPropertyInfo_V4, type, ASN1_INTEGER),
  ASN1_SIMPLE(SES_ESPropertyInfo_V4, name, ASN1_UTF8STRING),
  ASN1_SIMPLE(SES_ESPropertyInfo_V4, certListType, ASN1_INTEGER),
  ASN1_ADB_INTEGER(SES_ESPropertyInfo_V4),
  ASN1_SIMPLE(SES_ESPropertyInfo_V4, createDate, ASN1_GENERALIZEDTIME),
  ASN1_SIMPLE(SES_ESPropertyInfo_V4, validStart, ASN1_GENERALIZEDTIME),
  ASN1_SIMPLE(SES_ESPropertyInfo_V4, validEnd, ASN1_GENERALIZEDTIME),
} ASN1_SEQUENCE_END(SES_ESPropertyInfo_V4)

SEAL_INFO_TEMPLATE(SES_SealInfo_V4, SES_ESPropertyInfo_V4,
                   ASN1_SEQUENCE_OF_OPT(SES_SealInfo_V4, extDatas, ExtData))

ASN1_SEQUENCE(SESeal_V4) = {
  ASN1_SIMPLE(SESeal_V4, esealInfo, SES_SealInfo_V4),
  ASN1_SIMPLE(SESeal_V4, cert, ASN1_OCTET_STRING),
  ASN1_SIMPLE(SESeal_V4, signAlgID, ASN1_OBJECT),
  ASN1_SIMPLE(SESeal_V4, signData, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SESeal_V4)

ASN1_SEQUENCE(TBS_Sign_V4) = {
  ASN1_SIMPLE(TBS_Sign_V4, version, ASN1_INTEGER),
  ASN1_SIMPLE(TBS_Sign_V4, eseal, SESeal_V4),
  ASN1_SIMPLE(TBS_Sign_V4, timeInfo, ASN1_GENERALIZEDTIME),
  ASN1_SIMPLE(TBS_Sign_V4, dataHash, ASN1_BIT_STRING),
  ASN1_SIMPLE(TBS_Sign_V4, propertyInfo, ASN1_IA5STRING),
  ASN1_SEQUENCE_OF_OPT(TBS_Sign_V4, extDatas, ExtData),
} ASN1_SEQUENCE_END(TBS_Sign_V4)

ASN1_SEQUENCE(SES_Signature_V4) = {
  ASN1_SIMPLE(SES_Signature_V4, toSign, TBS_Sign_V4),
  ASN1_SIMPLE(SES_Signature_V4, cert, ASN1_OCTET_STRING),
  ASN1_SIMPLE(SES_Signature_V4, signatureAlgID, ASN1_OBJECT),
  ASN1_SIMPLE(SES_Signature_V4, signature, ASN1_BIT_STRING),
  ASN1_OPT(SES_Signature_V4, timeStamp, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(SES_Signature_V4)
