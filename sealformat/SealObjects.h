// The four seal objects. They share their members and field conventions in SealObjectBase;
// each encoding reads and writes its own structures.
#pragma once

#include <optional>

#include "ISESeal.h"

// The C records of the seal information (SealAsn1.h).
struct SES_SealInfo_V1_st;
struct SES_SealInfo_V3_st;
struct SES_SealInfo_V4_st;

namespace zeph {

class SealObjectBase : public ISESeal {
 public:
  // The encoding's version number (2 for V1 and V1_old).
  int GetVersion(int& version) override;
  int GetVid(Bytes& vid) override;
  int SetVid(const Bytes& vid) override;
  int GetEsID(Bytes& esID) override;
  int GetPicture(Bytes& type, Bytes& data, int& width, int& height) override;
  int SetPicture(const Bytes& type, const Bytes& data, int width, int height) override;
  int GetSignInfo(Bytes& cert, Bytes& algorithm, Bytes& signData) override;
  int SetSignInfo(const Bytes& cert, const Bytes& algorithm, const Bytes& signData) override;
  int GetExtDatas(std::vector<ExtDataEntry>& list) override;
  int SetExtDatas(const std::vector<ExtDataEntry>& list) override;
  // The certificate list is handed out as m_certListType says: 1 the certificates, 2 the
  // digest values (V1 is always 1, V3 always 2).
  int GetProperty(int& type, Bytes& name, int& certListType, std::vector<Bytes>& list, TimeValue& createDate,
                  TimeValue& validStart, TimeValue& validEnd) override;
  int SetProperty(int type, const Bytes& name, int certListType, const std::vector<Bytes>& list,
                  TimeValue createDate, TimeValue validStart, TimeValue validEnd) override;
  int ReservedA(int) override { return 1; }
  int ClearList(std::vector<ExtDataEntry>) override { return 1; }
  int GetSignatureContent(Bytes& seal, TimeValue& time, Bytes& dataHash, Bytes& propertyInfo, Bytes& cert,
                          Bytes& algorithm, Bytes& signature, Bytes& timeStamp) override;
  int GetLoadedSealSignedBytes(Bytes& der) override;
  int GetLoadedToSignBytes(Bytes& der) override;
  bool IsRawSignature() const override { return m_rawSignature; }

 protected:
  // version: the encoding's; tbsVersion: what a new to-be-signed record is written with;
  // certListType: the kind of certificate list GetProperty hands out.
  SealObjectBase(int version, int tbsVersion, int certListType)
      : m_version(version), m_headerVersion(version), m_certListType(certListType), m_tbsVersion(tbsVersion) {}

  // Steps 1 to 4 of SetSignatureContent shared by all encodings; nonzero: LoadSeal's code.
  int SetSignatureCommon(const Bytes& seal, TimeValue time, const Bytes& dataHash, const Bytes& propertyInfo,
                         const Bytes& cert, const Bytes& algorithm);
  // SetProperty's certificate list; nonzero: its code. Here: a non-empty list replaces the
  // certificates.
  virtual int SetCertList(int certListType, const std::vector<Bytes>& list);

  // The fields of the seal information all encodings share (Info: the encoding's record):
  // header, code, property type and name; then the three property times (a time that cannot
  // be read: SEAL_BAD_TIME), the picture and the extension list.
  template <class Info>
  void ReadInfoHead(const Info* info);
  template <class Info>
  int ReadInfoTail(const Info* info);
  template <class Info>
  void FillInfoHead(Info* info) const;
  // timeText writes a property time; an optional extension list is left out when empty.
  template <class Info>
  int FillInfoTail(Info* info, std::string (*timeText)(TimeValue), bool optionalExt) const;
  // Time, data hash and property information of a to-be-signed record.
  template <class Tbs>
  void ReadToSignHead(const Tbs* tbs);

  void ForgetLoaded() {
    m_loadedSealSigned.reset();
    m_loadedToSign.reset();
  }

  const int m_version;

  // Seal part.
  bool m_rawSignature = false;
  Bytes m_id = "ES";
  int m_headerVersion;
  Bytes m_vid;
  Bytes m_esID;
  int m_propType = 0;
  Bytes m_name;
  std::vector<Bytes> m_certList;
  std::vector<CertDigestEntry> m_digests;  // V3, V4
  Bytes m_certListExt;                     // V3
  int m_certListType;                      // V4 as set or read; V1 always 1, V3 always 2
  TimeValue m_createDate = 0, m_validStart = 0, m_validEnd = 0;
  Bytes m_picType, m_picData;
  int m_picWidth = 0, m_picHeight = 0;
  std::vector<ExtDataEntry> m_ext;
  Bytes m_makerCert, m_makerAlg, m_signData;

  // To-be-signed part.
  int m_tbsVersion;
  TimeValue m_timeInfo = 0;
  Bytes m_dataHash, m_propertyInfo, m_signerCert, m_signerAlg, m_signature, m_timeStamp;
  std::vector<ExtDataEntry> m_tbsExt;  // V4

  // What the last load received.
  std::optional<Bytes> m_loadedSealSigned;
  std::optional<Bytes> m_loadedToSign;
};

// V1 and V1_old differ only in the extension list of the seal information.
class SESealImpl_V1 : public SealObjectBase {
 public:
  explicit SESealImpl_V1(bool old = false);
  int LoadSeal(const Bytes& der) override;
  int LoadToSign(const Bytes& der) override;
  int LoadSignature(const Bytes& der) override;
  int PrecheckEncoding(const Bytes& der) override;
  int EncodeSealInfo(Bytes& der) override;
  int GetSealSignedBytes(Bytes& der) override;
  int EncodeSeal(Bytes& der) override;
  int SetSignatureContent(const Bytes& seal, TimeValue time, const Bytes& dataHash, const Bytes& propertyInfo,
                          const Bytes& cert, const Bytes& algorithm, const Bytes& signature,
                          const Bytes& timeStamp) override;
  int EncodeToSign(Bytes& der) override;
  int EncodeSignature(Bytes& der) override;

 private:
  int FillInfo(SES_SealInfo_V1_st* info);
  bool m_old;
};

class SESealImpl_V1_old : public SESealImpl_V1 {
 public:
  SESealImpl_V1_old() : SESealImpl_V1(true) {}
};

class SESealImpl_V3 : public SealObjectBase {
 public:
  SESealImpl_V3();
  int LoadSeal(const Bytes& der) override;
  int LoadToSign(const Bytes& der) override;
  int LoadSignature(const Bytes& der) override;
  int PrecheckEncoding(const Bytes&) override { return 0; }
  int EncodeSealInfo(Bytes& der) override;
  int GetSealSignedBytes(Bytes& der) override;
  int EncodeSeal(Bytes& der) override;
  int SetSignatureContent(const Bytes& seal, TimeValue time, const Bytes& dataHash, const Bytes& propertyInfo,
                          const Bytes& cert, const Bytes& algorithm, const Bytes& signature,
                          const Bytes& timeStamp) override;
  int EncodeToSign(Bytes& der) override;
  int EncodeSignature(Bytes& der) override;
  // The digest entries with their algorithm texts (GetProperty hands out only the values).
  const std::vector<CertDigestEntry>& Digests() const { return m_digests; }
  void SetDigests(std::vector<CertDigestEntry> d) { m_digests = std::move(d); }

 protected:
  // A non-empty list replaces the digest entries (values only, no algorithm).
  int SetCertList(int certListType, const std::vector<Bytes>& list) override;

 private:
  int FillInfo(SES_SealInfo_V3_st* info);
};

class SESealImpl_V4 : public SealObjectBase {
 public:
  SESealImpl_V4();
  int LoadSeal(const Bytes& der) override;
  int LoadToSign(const Bytes& der) override;
  int LoadSignature(const Bytes& der) override;
  int PrecheckEncoding(const Bytes& der) override;
  int EncodeSealInfo(Bytes& der) override;
  int GetSealSignedBytes(Bytes& der) override;
  int EncodeSeal(Bytes& der) override;
  int GetSignatureContent(Bytes& seal, TimeValue& time, Bytes& dataHash, Bytes& propertyInfo, Bytes& cert,
                          Bytes& algorithm, Bytes& signature, Bytes& timeStamp) override;
  int SetSignatureContent(const Bytes& seal, TimeValue time, const Bytes& dataHash, const Bytes& propertyInfo,
                          const Bytes& cert, const Bytes& algorithm, const Bytes& signature,
                          const Bytes& timeStamp) override;
  int EncodeToSign(Bytes& der) override;
  int EncodeSignature(Bytes& der) override;
  // The (type, value) entries of a digest list (certListType 2).
  const std::vector<CertDigestEntry>& Digests() const { return m_digests; }
  void SetDigests(std::vector<CertDigestEntry> d) { m_digests = std::move(d); }
  const std::vector<ExtDataEntry>& ToSignExtDatas() const { return m_tbsExt; }
  void SetToSignExtDatas(std::vector<ExtDataEntry> e) { m_tbsExt = std::move(e); }

 protected:
  // certListType must be 1 or 2 (SEAL_BAD_LIST_TYPE); a non-empty list replaces the certificates.
  int SetCertList(int certListType, const std::vector<Bytes>& list) override;

 private:
  int FillInfo(SES_SealInfo_V4_st* info);
};

// Structural check of an encoded seal: n top-level elements, a seal information of 4 or 5
// elements, a header "ES" with version n. 0 or -1 to -7.
int PrecheckSealEncoding(const Bytes& der, int n);

}  // namespace zeph
