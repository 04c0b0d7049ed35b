// The environment of a signing or verification test: a scratch folder as home and registry,
// a fixture PKI, a soft certificate device holding the signers' keys, the Nuv library
// registered, the trust chain handed to the module.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Base64.h"
#include "ModuleFrame.h"
#include "NuvOpt.h"
#include "SkvChecks.h"
#include "seal_fixture.h"
#include "win32/win32.h"

namespace modenv {

using sealfix::Bytes;
namespace fs = std::filesystem;

constexpr char kPin[] = "246810";

struct Env {
    std::string dir;
    time_t now = 0;
    pki::Cert sm2Ca, rsaCa, maker, sm2Signer, rsaSigner, outsider;

    static Env& Get() {
        static Env* env = new Env();
        return *env;
    }

    std::string DeviceDir() const { return dir + "/device"; }

    // The chain as the certificate library takes it: DER certificates one after the other.
    Bytes TrustChain() const { return sm2Ca.Der() + rsaCa.Der(); }

    // A V4 seal of the maker listing both signers.
    sealfix::SealSpec SealSpec() const {
        sealfix::SealSpec s;
        s.certs = {sm2Signer.Der(), rsaSigner.Der()};
        s.createDate = now - 86400 * 30;
        s.validStart = now - 86400 * 30;
        s.validEnd = now + 86400 * 365;
        return s;
    }
    Bytes Seal() const { return sealfix::MakeSeal(SealSpec(), maker); }

  private:
    static void WriteDeviceCert(const std::string& folder, const pki::Cert& c) {
        fs::create_directories(folder);
        pki::WriteFile(folder + "/cert.pem", c.Pem());
        BIO* b = BIO_new(BIO_s_mem());
        PEM_write_bio_PKCS8PrivateKey(b, c.key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                      const_cast<char*>(kPin));
        char* d = nullptr;
        long n = BIO_get_mem_data(b, &d);
        pki::WriteFile(folder + "/key.p8", std::string(d, static_cast<size_t>(n)));
        BIO_free(b);
    }

    Env() {
        std::string pattern = (fs::temp_directory_path() / "vemo-zephron-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
        now = std::time(nullptr);
        const time_t past = now - 86400 * 400, future = now + 86400 * 3650;
        sm2Ca = pki::MakeCert("Zephron Test SM2 CA", pki::NewSm2Key(), nullptr, 1, past, future, true);
        rsaCa = pki::MakeCert("Zephron Test RSA CA", pki::NewRsaKey(), nullptr, 1, past, future, true);
        maker = pki::MakeCert("Seal Maker", pki::NewSm2Key(), &sm2Ca, 0x51, past + 86400, future - 86400, false);
        sm2Signer = pki::MakeCert("SM2 Signer", pki::NewSm2Key(), &sm2Ca, 0x52, past + 86400, future - 86400, false);
        rsaSigner = pki::MakeCert("RSA Signer", pki::NewRsaKey(), &rsaCa, 0x53, past + 86400, future - 86400, false);
        outsider = pki::MakeCert("Not In The Seal", pki::NewSm2Key(), &sm2Ca, 0x54, past + 86400, future - 86400, false);
        fs::create_directories(DeviceDir());
        pki::WriteFile(DeviceDir() + "/ca.pem", sm2Ca.Pem() + rsaCa.Pem());
        WriteDeviceCert(DeviceDir() + "/certs/sm2-signer", sm2Signer);
        WriteDeviceCert(DeviceDir() + "/certs/rsa-signer", rsaSigner);
        WriteDeviceCert(DeviceDir() + "/certs/outsider", outsider);
        setenv("VEMO_DEVICE", DeviceDir().c_str(), 1);
        // This host has no PIN dialog: the library reads the PIN from a file only the user can read.
        const std::string pinFile = dir + "/pin";
        pki::WriteFile(pinFile, kPin);
        chmod(pinFile.c_str(), 0600);
        setenv("VEMO_NUV_PIN_FILE", pinFile.c_str(), 1);
        // The Nuv library is the one built beside the tests.
        vw::reg::SetString(NuvClassKey(), "", std::string(VEMO_BINARY_DIR) + "/bin/" + kNuvLibraryFile);
        // No local revocation list unless a test puts one there.
        zeph::SetLocalCrlFolderForTest(dir + "/module/");
        fs::create_directories(dir + "/module");
    }
};

// The parts of a V4 SES_Signature an outside verifier needs.
struct SignatureParts {
    Bytes toSign, cert, algorithm, value, timeStamp;
};
inline bool SplitSignatureV4(const Bytes& der, SignatureParts& p) {
    auto children = zeph::DerChildren(der);
    if (!children || children->size() < 4) return false;
    p.toSign = Bytes((*children)[0]);
    auto content = [](std::string_view el) {
        auto e = zeph::ReadDerElement(el);
        return e ? Bytes(el.substr(e->headerLength, e->contentLength)) : Bytes();
    };
    p.cert = content((*children)[1]);
    ASN1_OBJECT* o = nullptr;
    const unsigned char* q = reinterpret_cast<const unsigned char*>((*children)[2].data());
    o = d2i_ASN1_OBJECT(nullptr, &q, static_cast<long>((*children)[2].size()));
    char buf[64] = {};
    if (o) OBJ_obj2txt(buf, sizeof buf, o, 1);
    ASN1_OBJECT_free(o);
    p.algorithm = buf;
    p.value = content((*children)[3]).substr(1);
    if (children->size() > 4) p.timeStamp = content((*children)[4]).substr(1);
    return true;
}

}  // namespace modenv
