// Document time stamps: an RFC 3161 time-stamp token over the covered bytes.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "verify_core.h"

namespace vemo::verify {

namespace {
struct Free {
  void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;
}  // namespace

bool verify_timestamp_token(Bytes file, const std::vector<RangePair>& pairs, const std::vector<unsigned char>& token,
                            std::string* why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (covered_length(pairs, static_cast<int64_t>(file.size())) < 0) return fail("ranges outside the file");
  const unsigned char* p = token.data();
  Owned<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(token.size())));
  if (!cms) return fail("not a time-stamp token");
  const ASN1_OBJECT* type = CMS_get0_eContentType(cms.get());
  if (!type || OBJ_obj2nid(type) != NID_id_smime_ct_TSTInfo) return fail("not a time-stamp token");
  // The token's signature over its TSTInfo; the content comes out for the imprint check.
  Owned<X509_STORE> store(X509_STORE_new());
  Owned<BIO> out(BIO_new(BIO_s_mem()));
  if (!store || !out) return fail("out of memory");
  if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
    return fail("the token's signature does not verify");
  Owned<TS_TST_INFO> info(d2i_TS_TST_INFO_bio(out.get(), nullptr));
  if (!info) return fail("the token holds no TSTInfo");
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  X509_ALGOR* algo = TS_MSG_IMPRINT_get_algo(imprint);
  ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(imprint);
  const ASN1_OBJECT* algo_obj = nullptr;
  X509_ALGOR_get0(&algo_obj, nullptr, nullptr, algo);
  const EVP_MD* md = algo_obj ? EVP_get_digestbyobj(algo_obj) : nullptr;
  if (!md || !digest) return fail("unknown imprint algorithm");
  Owned<EVP_MD_CTX> mdc(EVP_MD_CTX_new());
  if (!mdc || EVP_DigestInit_ex(mdc.get(), md, nullptr) != 1) return fail("cannot hash");
  for (const RangePair& r : pairs) {
    if (EVP_DigestUpdate(mdc.get(), file.data() + r.offset, static_cast<size_t>(r.length)) != 1)
      return fail("cannot hash");
  }
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hash_len = 0;
  if (EVP_DigestFinal_ex(mdc.get(), hash, &hash_len) != 1) return fail("cannot hash");
  if (static_cast<unsigned int>(ASN1_STRING_length(digest)) != hash_len ||
      memcmp(ASN1_STRING_get0_data(digest), hash, hash_len) != 0)
    return fail("the token's imprint is not the hash of the covered bytes");
  return true;
}

}  // namespace vemo::verify
