/* ASN.1 records of the electronic seal (SESeal) and the seal signature (SES_Signature) in the
 * four encodings V1_old, V1, V3 and V4, described by OpenSSL templates. */
#ifndef ZEPHRON_SEAL_ASN1_H
#define ZEPHRON_SEAL_ASN1_H

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/safestack.h>

#ifdef __cplusplus
extern "C" {
#endif

/* OpenSSL 3.0 has no stack type for octet strings. */
DEFINE_STACK_OF(ASN1_OCTET_STRING)

typedef struct SES_Header_st {
  ASN1_IA5STRING* ID;
  ASN1_INTEGER* version;
  ASN1_IA5STRING* Vid;
} SES_Header;

typedef struct SES_ESPictureInfo_st {
  ASN1_IA5STRING* type;
  ASN1_OCTET_STRING* data;
  ASN1_INTEGER* width;
  ASN1_INTEGER* height;
} SES_ESPictureInfo;

typedef struct ExtData_st {
  ASN1_OBJECT* extnid;
  ASN1_BOOLEAN critical; /* the content byte as read; written as 0x01 / 0x00 */
  ASN1_OCTET_STRING* extnValue;
} ExtData;
DEFINE_STACK_OF(ExtData)

/* ---- V1 and V1_old ---- */
typedef struct SES_ESPropertyInfo_V1_st {
  ASN1_INTEGER* type;
  ASN1_UTF8STRING* name;
  STACK_OF(ASN1_OCTET_STRING)* certList;
  ASN1_UTCTIME* createDate;
  ASN1_UTCTIME* validStart;
  ASN1_UTCTIME* validEnd;
} SES_ESPropertyInfo_V1;

typedef struct SES_SealInfo_V1_st {
  SES_Header* header;
  ASN1_IA5STRING* esID;
  SES_ESPropertyInfo_V1* property;
  SES_ESPictureInfo* picture;
  STACK_OF(ExtData)* extDatas;
} SES_SealInfo_V1, SES_SealInfo_V1_old;

typedef struct SES_SignInfo_V1_st {
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* signatureAlgorithm;
  ASN1_BIT_STRING* signData;
} SES_SignInfo_V1;

typedef struct SESeal_V1_st {
  SES_SealInfo_V1* esealInfo;
  SES_SignInfo_V1* signInfo;
} SESeal_V1, SESeal_V1_old;

typedef struct SESeal_TBS_V1_st {
  SES_SealInfo_V1* esealInfo;
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* signatureAlgorithm;
} SESeal_TBS_V1, SESeal_TBS_V1_old;

typedef struct TBS_Sign_V1_st {
  ASN1_INTEGER* version;
  SESeal_V1* eseal;
  ASN1_BIT_STRING* timeInfo;
  ASN1_BIT_STRING* dataHash;
  ASN1_IA5STRING* propertyInfo;
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* signatureAlgorithm;
} TBS_Sign_V1, TBS_Sign_V1_old;

typedef struct SES_Signature_V1_st {
  TBS_Sign_V1* toSign;
  ASN1_BIT_STRING* signature;
} SES_Signature_V1, SES_Signature_V1_old;

/* ---- V3 ---- */
typedef struct CertDigest_st {
  ASN1_OBJECT* algorithm;
  ASN1_OCTET_STRING* digestMessage;
} CertDigest;
DEFINE_STACK_OF(CertDigest)

typedef struct CertList_st {
  STACK_OF(CertDigest)* certDigest;
  ASN1_OCTET_STRING* extDatas; /* OPTIONAL */
} CertList;

typedef struct SES_ESPropertyInfo_V3_st {
  ASN1_INTEGER* type;
  ASN1_UTF8STRING* name;
  CertList* certList;
  ASN1_GENERALIZEDTIME* createDate;
  ASN1_GENERALIZEDTIME* validStart;
  ASN1_GENERALIZEDTIME* validEnd;
} SES_ESPropertyInfo_V3;

typedef struct SES_SealInfo_V3_st {
  SES_Header* header;
  ASN1_IA5STRING* esID;
  SES_ESPropertyInfo_V3* property;
  SES_ESPictureInfo* picture;
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* signatureAlgorithm;
  STACK_OF(ExtData)* extDatas; /* OPTIONAL */
} SES_SealInfo_V3;

typedef struct SESeal_V3_st {
  SES_SealInfo_V3* esealInfo;
  ASN1_BIT_STRING* signData;
} SESeal_V3;

typedef struct ResultData_st {
  ASN1_OCTET_STRING* certVerify;
  ASN1_OCTET_STRING* stampVerify;
} ResultData;

typedef struct TBS_Sign_V3_st {
  ASN1_INTEGER* version;
  ASN1_OCTET_STRING* eseal;
  ASN1_OCTET_STRING* timeInfo;
  ASN1_OCTET_STRING* dataHash;
  ASN1_IA5STRING* propertyInfo;
  ResultData* verifyResult; /* OPTIONAL */
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* signatureAlgorithm;
} TBS_Sign_V3;

typedef struct SES_Signature_V3_st {
  TBS_Sign_V3* toSign;
  ASN1_BIT_STRING* signature;
} SES_Signature_V3;

/* ---- V4 ---- */
typedef struct CertDigestObj_st {
  ASN1_PRINTABLESTRING* type;
  ASN1_OCTET_STRING* value;
} CertDigestObj;
DEFINE_STACK_OF(CertDigestObj)

typedef struct SES_ESPropertyInfo_V4_st {
  /* Not a field: OpenSSL's template creation clears the field at offset 0 for an ADB entry
   * (the entry's real place is given by the table), so the record starts with a spare slot. */
  void* adbSpare;
  ASN1_INTEGER* type;
  ASN1_UTF8STRING* name;
  ASN1_INTEGER* certListType;
  /* SES_CertLsit: a CHOICE of two untagged SEQUENCE OFs, told apart by certListType
   * (1 certs, 2 certDigestList); any other type is read as a list of ANY. */
  union {
    STACK_OF(ASN1_OCTET_STRING)* certs;
    STACK_OF(CertDigestObj)* certDigestList;
    STACK_OF(ASN1_TYPE)* other;
  } certList;
  ASN1_GENERALIZEDTIME* createDate;
  ASN1_GENERALIZEDTIME* validStart;
  ASN1_GENERALIZEDTIME* validEnd;
} SES_ESPropertyInfo_V4;

typedef struct SES_SealInfo_V4_st {
  SES_Header* header;
  ASN1_IA5STRING* esID;
  SES_ESPropertyInfo_V4* property;
  SES_ESPictureInfo* picture;
  STACK_OF(ExtData)* extDatas; /* OPTIONAL */
} SES_SealInfo_V4;

typedef struct SESeal_V4_st {
  SES_SealInfo_V4* esealInfo;
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* signAlgID;
  ASN1_BIT_STRING* signData;
} SESeal_V4;

typedef struct TBS_Sign_V4_st {
  ASN1_INTEGER* version;
  SESeal_V4* eseal;
  ASN1_GENERALIZEDTIME* timeInfo;
  ASN1_BIT_STRING* dataHash;
  ASN1_IA5STRING* propertyInfo;
  STACK_OF(ExtData)* extDatas; /* OPTIONAL */
} TBS_Sign_V4;

typedef struct SES_Signature_V4_st {
  TBS_Sign_V4* toSign;
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* signatureAlgID;
  ASN1_BIT_STRING* signature;
  ASN1_BIT_STRING* timeStamp; /* OPTIONAL */
} SES_Signature_V4;

/* The items of the records: every record is created, read, written and freed through its
 * item with OpenSSL's generic ASN1_item_new, ASN1_item_d2i, ASN1_item_i2d and ASN1_item_free. */
DECLARE_ASN1_ITEM(SES_Header)
DECLARE_ASN1_ITEM(SES_ESPictureInfo)
DECLARE_ASN1_ITEM(ExtData)
DECLARE_ASN1_ITEM(SES_ESPropertyInfo_V1)
DECLARE_ASN1_ITEM(SES_SealInfo_V1)
DECLARE_ASN1_ITEM(SES_SealInfo_V1_old)
DECLARE_ASN1_ITEM(SES_SignInfo_V1)
DECLARE_ASN1_ITEM(SESeal_V1)
DECLARE_ASN1_ITEM(SESeal_V1_old)
DECLARE_ASN1_ITEM(SESeal_TBS_V1)
DECLARE_ASN1_ITEM(SESeal_TBS_V1_old)
DECLARE_ASN1_ITEM(TBS_Sign_V1)
DECLARE_ASN1_ITEM(TBS_Sign_V1_old)
DECLARE_ASN1_ITEM(SES_Signature_V1)
DECLARE_ASN1_ITEM(SES_Signature_V1_old)
DECLARE_ASN1_ITEM(CertDigest)
DECLARE_ASN1_ITEM(CertList)
DECLARE_ASN1_ITEM(SES_ESPropertyInfo_V3)
DECLARE_ASN1_ITEM(SES_SealInfo_V3)
DECLARE_ASN1_ITEM(SESeal_V3)
DECLARE_ASN1_ITEM(ResultData)
DECLARE_ASN1_ITEM(TBS_Sign_V3)
DECLARE_ASN1_ITEM(SES_Signature_V3)
DECLARE_ASN1_ITEM(CertDigestObj)
DECLARE_ASN1_ITEM(SES_ESPropertyInfo_V4)
DECLARE_ASN1_ITEM(SES_SealInfo_V4)
DECLARE_ASN1_ITEM(SESeal_V4)
DECLARE_ASN1_ITEM(TBS_Sign_V4)
DECLARE_ASN1_ITEM(SES_Signature_V4)

#ifdef __cplusplus
}
#endif

#endif
