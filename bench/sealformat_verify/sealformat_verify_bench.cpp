// SES_Signature verifications per second (the whole verification and the signature-value
// check alone) beside OpenSSL's raw SM2 verification rate over the same to-be-signed bytes.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "module_env.h"

namespace {

using modenv::Bytes;
using modenv::Env;

struct Fixture {
  Bytes seal, signature, hash;
  modenv::SignatureParts parts;
  bool ready = false;
  // Built on first use and shared by the three benchmarks, so the signature and the library setup
  // are made once, outside the timed loops.
  static Fixture& Get() {
    static Fixture f;
    return f;
  }
  Fixture() {
    Env& env = Env::Get();
    seal = env.Seal();
    hash.assign(32, '\x42');
    sealfix::SignatureSpec spec;
    spec.time = env.now;
    spec.dataHash = hash;
    signature = sealfix::MakeSignatureV4(seal, spec, env.sm2Signer);
    // Separates the signed bytes from the signature value, so that OpenSSL can check the same
    // signature without parsing the structure.
    modenv::SplitSignatureV4(signature, parts);
    const Bytes chain = env.TrustChain();
    // The order matters: the library file is looked for before the first call into it, and the
    // trust chain is set only after initialization succeeded. If a step fails, the later ones are
    // skipped and ready stays false.
    ready = std::filesystem::exists(std::string(VEMO_BINARY_DIR) + "/bin/" + kNuvLibraryFile) &&
            SKV_Initialize() == 0 &&
            SKV_Set_Certificate_trust_chain(chain.data(), static_cast<int>(chain.size())) == 0;
  }
};

// Doesn't look at ready, because it uses only OpenSSL and the parts already split off.
void BM_OpensslRawSm2Verify(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  // Borrowed from the signer, which keeps ownership, so it isn't freed here.
  EVP_PKEY* key = Env::Get().sm2Signer.key.get();
  for (auto _ : state) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // SM2 hashes the signer's ID ahead of the message, so the ID must be set before verification
    // is initialized. A different one would make the signature fail.
    EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    EVP_DigestVerifyInit_ex(md, nullptr, "SM3", nullptr, nullptr, key, nullptr);
    int ok = EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(f.parts.value.data()), f.parts.value.size(),
                              reinterpret_cast<const unsigned char*>(f.parts.toSign.data()), f.parts.toSign.size());
    EVP_MD_CTX_free(md);
    // A key context attached by set_pkey_ctx still belongs to the caller, so it needs its own
    // free, after the digest context that uses it.
    EVP_PKEY_CTX_free(pctx);
    // Only 1 means a valid signature; 0 is a mismatch and a negative value another error.
    if (ok != 1) state.SkipWithError("raw verification failed");
    benchmark::DoNotOptimize(ok);
  }
  state.counters["verifies/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SesSignatureValue(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.ready) {
    state.SkipWithError("the Nuv library is not available");
    return;
  }
  const int n = static_cast<int>(f.signature.size());
  for (auto _ : state) {
    int version = 0;
    int r = SKV_GetVersion(f.signature.data(), n, 1, &version);
    // Runs only if the version was read, so r keeps the first error.
    if (r == 0) r = SKV_Check_SES_Signature(f.signature.data(), n);
    if (r != 0) state.SkipWithError("signature check failed");
  }
  state.counters["signatures/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SesSignatureFullVerify(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.ready) {
    state.SkipWithError("the Nuv library is not available");
    return;
  }
  const int n = static_cast<int>(f.signature.size());
  for (auto _ : state) {
    // Unlike the check above, this also takes the document's hash, the one the signature was made
    // over.
    int r = SKV_Verify_SES_Sign_Ex(f.signature.data(), n, f.hash.data(), static_cast<int>(f.hash.size()));
    if (r != 0) state.SkipWithError(("verification failed: " + std::to_string(r)).c_str());
  }
  state.counters["signatures/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_OpensslRawSm2Verify);
BENCHMARK(BM_SesSignatureValue);
BENCHMARK(BM_SesSignatureFullVerify);

}  // namespace

BENCHMARK_MAIN();
