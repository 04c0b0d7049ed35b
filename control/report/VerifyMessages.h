// The report's words for the kernel's answers on one signature.
#pragma once

namespace report {

// The signature check (WIN_VerifySingleByPos).
inline const char* SignatureMessage(int code) {
  switch (code) {
    case 0: return "签章验证成功，签章有效!";
    case -2008: return "签名值验证失败，签章无效!";
    case -2051: return "签名值验证成功，签章有效性未知!";
    default: return "签名值验证错误!";
  }
}

// The certificate check after a valid signature (WIN_VerifyCertByPos).
inline const char* CertificateMessage(int code) {
  switch (code) {
    case 0: return "签章验证成功，签章有效!";
    case -2050: return "签名值验证成功，签名时间不在证书有效期!";
    case -3007: return "签名值验证成功，证书信任链构建失败!";
    case -3047: return "证书已吊销!";
    case -3048: return "签名值验证成功，证书CRL下载失败!";
    default: return "签名值验证成功，证书无效!";
  }
}

}  // namespace report
