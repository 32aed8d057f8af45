// SHA-256 on Linux: libcrypto's digest, which takes the processor's SHA
// instructions where they are present.
#include <openssl/evp.h>

#include <new>

#include "shell/sha256.h"

struct Sha256 {
  EVP_MD_CTX* context;
};

Sha256* Sha256Begin() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return nullptr;
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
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
