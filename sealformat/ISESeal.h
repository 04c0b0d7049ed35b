// The seal object: one decoded electronic seal and optionally one seal signature around it.
// Four implementations (V1, V1_old, V3, V4), created by SKV_GetVersion through CreateSealObject.
#pragma once

#include <memory>
#include <vector>

#include "SealTypes.h"

namespace zeph {

// Codes of the seal objects (besides 0 success and the DerToRawSm2 codes).
enum SealObjectCode : int {
  SEAL_OK = 0,
  SEAL_ALWAYS_ONE = 1,         // ReservedA, ClearList
  SEAL_BAD_TIME = 2,           // LoadSeal: a property time cannot be read
  SEAL_BAD_OID = 3,            // an identifier text to be written is not dotted decimal
  SEAL_BAD_LIST_TYPE_ENC = 4,  // V4 EncodeSealInfo: certListType neither 1 nor 2
  SEAL_DECODE_SEAL = 6,        // LoadSeal / LoadToSign: bytes do not decode; EncodeSeal failure
  SEAL_DECODE_SIGNATURE = 7,   // LoadSignature (and V4 LoadToSign): bytes do not decode
  SEAL_BAD_LIST_TYPE = 8,      // V4 LoadSeal, SetProperty: certListType neither 1 nor 2
  SEAL_BAD_TBS_VERSION = 9,    // LoadSignature: to-be-signed version not accepted
  SEAL_NOT_LOADED = 10,        // GetLoaded*Bytes: no input of that kind was loaded
  SEAL_ENCODE_FAILED = 11,     // the encoder refused the structure
};

class ISESeal {
 public:
  virtual ~ISESeal() = default;
  virtual int GetVersion(int& version) = 0;
  virtual int LoadSeal(const Bytes& der) = 0;
  virtual int LoadToSign(const Bytes& der) = 0;
  virtual int LoadSignature(const Bytes& der) = 0;
  virtual int GetVid(Bytes& vid) = 0;
  virtual int SetVid(const Bytes& vid) = 0;
  virtual int GetEsID(Bytes& esID) = 0;
  virtual int GetPicture(Bytes& type, Bytes& data, int& width, int& height) = 0;
  virtual int SetPicture(const Bytes& type, const Bytes& data, int width, int height) = 0;
  virtual int GetProperty(int& type, Bytes& name, int& certListType, std::vector<Bytes>& list,
                          TimeValue& createDate, TimeValue& validStart, TimeValue& validEnd) = 0;
  virtual int SetProperty(int type, const Bytes& name, int certListType, const std::vector<Bytes>& list,
                          TimeValue createDate, TimeValue validStart, TimeValue validEnd) = 0;
  // The seal maker's certificate, algorithm (dotted text) and signature value.
  virtual int GetSignInfo(Bytes& cert, Bytes& algorithm, Bytes& signData) = 0;
  virtual int SetSignInfo(const Bytes& cert, const Bytes& algorithm, const Bytes& signData) = 0;
  virtual int PrecheckEncoding(const Bytes& der) = 0;
  virtual int GetExtDatas(std::vector<ExtDataEntry>& list) = 0;
  virtual int SetExtDatas(const std::vector<ExtDataEntry>& list) = 0;
  virtual int EncodeSealInfo(Bytes& der) = 0;
  // The bytes the seal maker signs, encoded from the members.
  virtual int GetSealSignedBytes(Bytes& der) = 0;
  virtual int EncodeSeal(Bytes& der) = 0;
  // The to-be-signed content (the seal as DER); timeStamp is written by V4 only.
  virtual int GetSignatureContent(Bytes& seal, TimeValue& time, Bytes& dataHash, Bytes& propertyInfo, Bytes& cert,
                                  Bytes& algorithm, Bytes& signature, Bytes& timeStamp) = 0;
  virtual int SetSignatureContent(const Bytes& seal, TimeValue time, const Bytes& dataHash,
                                  const Bytes& propertyInfo, const Bytes& cert, const Bytes& algorithm,
                                  const Bytes& signature, const Bytes& timeStamp) = 0;
  virtual int ReservedA(int value) = 0;
  virtual int ClearList(std::vector<ExtDataEntry> list) = 0;
  virtual int EncodeToSign(Bytes& der) = 0;
  virtual int EncodeSignature(Bytes& der) = 0;

  // Verification works on the bytes as they were received, never on a re-encoding (another
  // producer's DER may differ from ours, e.g. BOOLEAN TRUE as 0xFF). These give, for the
  // input of the last successful LoadSeal / LoadToSign / LoadSignature:
  // the bytes the seal maker signed (built from the received seal-information element and,
  // for V1/V1_old, the received certificate and algorithm elements) ...
  virtual int GetLoadedSealSignedBytes(Bytes& der) = 0;
  // ... and the received to-be-signed element of the signature (LoadToSign: its input).
  // SEAL_NOT_LOADED when no such input is held. A failed load forgets what it held.
  virtual int GetLoadedToSignBytes(Bytes& der) = 0;
  // V1 / V1_old: the seal's or the signature's value is a raw 64-byte SM2 value (at most
  // 65 bytes seen). Always false for V3 and V4.
  virtual bool IsRawSignature() const = 0;
};

// The encodings, in the order SKV_GetVersion tries them, with the numbers it reports.
enum class SealEncoding { V1, V1_old, V4, V3 };
int SealVersionNumber(SealEncoding e);  // 2, 1, 4, 3
std::unique_ptr<ISESeal> CreateSealObject(SealEncoding e);

}  // namespace zeph
