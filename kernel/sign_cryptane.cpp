// The certificate library as the signer of the save functions.
#include "sign_write.h"

#include <climits>

#if __has_include(<cryptane.h>)
#include <cryptane.h>
#define VEMO_HAVE_CRYPTANE 1
#else
#define VEMO_HAVE_CRYPTANE 0
#endif

namespace {

#if VEMO_HAVE_CRYPTANE
// Holds no data of its own. The signing methods return 0 on success, otherwise the library's code
// or VEMO_WRITE_FAILED for a length that cannot be used; the writer passes that code on as its
// result.
struct CryptaneSigner final : vemo_signer {
  // Two calls each: the first announces the length, the second delivers the signature into
  // length + 1 zeroed bytes.
  int sign_data(const unsigned char* data, int64_t len, const std::string& br, std::vector<unsigned char>& sig) override {
    // The library takes the length as an int, so anything above INT_MAX is turned away before the
    // cast below could cut it.
    if (len > INT_MAX) return VEMO_WRITE_FAILED;
    int n = 0;
    int rc = P7SignData(data, static_cast<int>(len), br.c_str(), static_cast<int>(br.size()), nullptr, &n);
    if (rc != 0) return rc;
    if (n <= 0) return VEMO_WRITE_FAILED;
    sig.assign(static_cast<size_t>(n) + 1, 0);
    int cap = n + 1;
    rc = P7SignData(data, static_cast<int>(len), br.c_str(), static_cast<int>(br.size()), sig.data(), &cap);
    if (rc != 0) return rc;
    // cap now holds the delivered length. With n = 3000 the buffer has 3001 bytes; a cap of 2990
    // trims sig to 2990, so no padding zeros count as signature.
    if (cap <= 0 || static_cast<size_t>(cap) > sig.size()) return VEMO_WRITE_FAILED;
    sig.resize(static_cast<size_t>(cap));
    return 0;
  }
  int sign_file(const std::string& path, const std::string& br, std::vector<unsigned char>& sig) override {
    int n = 0;
    // Unlike in sign_data, a nonzero code here does not end the attempt: once a length is
    // announced, the second call is made and its code decides.
    int first = P7SignBigFile(path.c_str(), br.c_str(), static_cast<int>(br.size()), nullptr, &n);
    if (n <= 0) return first != 0 ? first : VEMO_WRITE_FAILED;  // no length: the first call's code
    sig.assign(static_cast<size_t>(n) + 1, 0);
    int cap = n + 1;
    int rc = P7SignBigFile(path.c_str(), br.c_str(), static_cast<int>(br.size()), sig.data(), &cap);
    if (rc != 0) return rc;
    if (cap <= 0 || static_cast<size_t>(cap) > sig.size()) return VEMO_WRITE_FAILED;
    sig.resize(static_cast<size_t>(cap));
    return 0;
  }
  int sign_file_and_pieces(const std::string& path, int64_t file_bytes, const std::vector<Piece>& pieces,
                           const std::string& br, std::vector<unsigned char>& sig) override {
    // One range over the whole file, then the pieces in their given order; an empty file passes a
    // range count of 0. The pieces are only pointed at, so the caller's buffers must stay alive
    // during the call.
    const long long file_range[2] = {0, file_bytes};
    std::vector<const unsigned char*> at;
    std::vector<long long> lengths;
    for (const Piece& p : pieces) {
      at.push_back(p.first);
      lengths.push_back(p.second);
    }
    auto call = [&](unsigned char* out, int* cap) {
      return P7SignFileAndPieces(path.c_str(), file_range, file_bytes > 0 ? 1 : 0, at.data(), lengths.data(),
                                 static_cast<int>(pieces.size()), br.c_str(), static_cast<int>(br.size()), out, cap);
    };
    // Room for any signature the library makes, so that one call hashes and delivers; a
    // larger one is announced and asked for again.
    sig.assign(size_t{1} << 16, 0);
    int cap = static_cast<int>(sig.size());
    int rc = call(sig.data(), &cap);
    // Only this code leads to another round: a null buffer asks for the length, then n + 1 bytes
    // receive the signature.
    if (rc == CRY_ERR_BUFFER_TOO_SMALL) {
      int n = 0;
      rc = call(nullptr, &n);
      if (rc != 0) return rc;
      if (n <= 0) return VEMO_WRITE_FAILED;
      sig.assign(static_cast<size_t>(n) + 1, 0);
      cap = n + 1;
      rc = call(sig.data(), &cap);
    }
    if (rc != 0) return rc;
    if (cap <= 0 || static_cast<size_t>(cap) > sig.size()) return VEMO_WRITE_FAILED;
    sig.resize(static_cast<size_t>(cap));
    return 0;
  }
  int hash_data(const unsigned char* data, int64_t len) override {
    if (len > INT_MAX) return VEMO_WRITE_FAILED;
    return GenerateOriginalSignPdfHash(data, static_cast<int>(len));
  }
  int hash_file(const std::string& path) override { return GenerateOriginalSignPdfFileHash(path.c_str()); }
};
#else
// A build without the certificate library can write seals but not sign them.
struct CryptaneSigner final : vemo_signer {
  // sign_file_and_pieces is not overridden: the base version joins file and pieces and calls
  // sign_data, so it ends in -2000 too once the file has been read.
  int sign_data(const unsigned char*, int64_t, const std::string&, std::vector<unsigned char>&) override { return -2000; }
  int sign_file(const std::string&, const std::string&, std::vector<unsigned char>&) override { return -2000; }
  int hash_data(const unsigned char*, int64_t) override { return -2000; }
  int hash_file(const std::string&) override { return -2000; }
};
#endif

CryptaneSigner g_cryptane;
vemo_signer* g_signer = nullptr;

}  // namespace

vemo_signer& vemo_cryptane_signer() { return g_cryptane; }
// Keeps the bare pointer without owning it, so the signer must outlive its use here; null brings
// back g_cryptane.
void vemo_set_signer(vemo_signer* signer) { g_signer = signer; }
vemo_signer& vemo_current_signer() { return g_signer ? *g_signer : g_cryptane; }
