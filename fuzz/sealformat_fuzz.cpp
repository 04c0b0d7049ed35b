// The seal-format module's decoders: the encoding detection, and each of the four seal
// objects reading the input as a seal, a to-be-signed content and a signature, handing out
// what they read and encoding it again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ISESeal.h"
#include "ModuleFrame.h"

using namespace zeph;

namespace {
void read_back(ISESeal& obj) {
  Bytes a, b, c, d, e, f, g, h;
  int x = 0, y = 0;
  TimeValue t = 0, u = 0, v = 0;
  std::vector<Bytes> list;
  std::vector<ExtDataEntry> ext;
  (void)obj.GetVersion(x);
  (void)obj.GetVid(a);
  (void)obj.GetEsID(a);
  (void)obj.GetPicture(a, b, x, y);
  (void)obj.GetProperty(x, a, y, list, t, u, v);
  (void)obj.GetSignInfo(a, b, c);
  (void)obj.GetExtDatas(ext);
  (void)obj.GetSignatureContent(a, t, b, c, d, e, f, g);
  (void)obj.GetLoadedSealSignedBytes(h);
  (void)obj.GetLoadedToSignBytes(h);
  (void)obj.GetSealSignedBytes(h);
  (void)obj.EncodeSeal(h);
  (void)obj.EncodeToSign(h);
  (void)obj.EncodeSignature(h);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const Bytes der(reinterpret_cast<const char*>(data), size);
  for (int type : {0, 1}) {
    int version = 0;
    (void)DetectVersion(der, type, version);
  }
  for (SealEncoding e : {SealEncoding::V1, SealEncoding::V1_old, SealEncoding::V3, SealEncoding::V4}) {
    std::unique_ptr<ISESeal> obj = CreateSealObject(e);
    (void)obj->PrecheckEncoding(der);
    if (obj->LoadSeal(der) == 0) read_back(*obj);
    obj = CreateSealObject(e);
    if (obj->LoadToSign(der) == 0) read_back(*obj);
    obj = CreateSealObject(e);
    if (obj->LoadSignature(der) == 0) read_back(*obj);
  }
  return 0;
}
