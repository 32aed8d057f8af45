// SHA-256 on Linux: libcrypto's digest, which takes the processor's SHA
// instructions where they are present.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

#include "shell/sha256.h"

struct Sha256 {
  EVP_MD_CTX* context;
};

namespace {

// The digest, looked up once. libcrypto is started for it alone: no
// configuration file read and no table of every cipher and digest built,
// which are most of its start and of a short run's time.
const EVP_MD* Sha256Method() {
  static const EVP_MD* const method = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_NO_ADD_ALL_DIGESTS,
                        nullptr);
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return method;
}

}  // namespace

Sha256* Sha256Begin() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return nullptr;
  if (EVP_DigestInit_ex(context, Sha256Method(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return nullptr;
  }
  Sha256* hash = new (std::nothrow) Sha256{context};
  if (!hash) EVP_MD_CTX_free(context);
  return hash;
}

void Sha256Add(Sha256* hash, const void* bytes, size_t count) {
  if (hash && count) EVP_DigestUpdate(hash->context, bytes, count);
}

void Sha256End(Sha256* hash, unsigned char digest[kSha256Size]) {
  if (!hash) return;
  unsigned int length = kSha256Size;
  EVP_DigestFinal_ex(hash->context, digest, &length);
  Sha256Discard(hash);
}

void Sha256Discard(Sha256* hash) {
  if (!hash) return;
  EVP_MD_CTX_free(hash->context);
  delete hash;
}
