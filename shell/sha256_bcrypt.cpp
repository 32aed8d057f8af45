// SHA-256 on Windows: the system's own digest through the BCrypt calls.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <new>

#include "shell/sha256.h"

// Pairs a provider with the hash made from it: Sha256Begin opens both or returns null, and
// Sha256Discard, which Sha256End also goes through, releases both.
struct Sha256 {
  BCRYPT_ALG_HANDLE algorithm;
  BCRYPT_HASH_HANDLE handle;
};

Sha256* Sha256Begin() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    return nullptr;
  }
  BCRYPT_HASH_HANDLE handle = nullptr;
  // With a null buffer of size 0, BCrypt allocates the hash's working memory itself, so none is
  // kept here.
  if (BCryptCreateHash(algorithm, &handle, nullptr, 0, nullptr, 0, 0) != 0) {
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return nullptr;
  }
  Sha256* hash = new (std::nothrow) Sha256{algorithm, handle};
  // Without the struct nothing owns the two handles, so they are released here.
  if (!hash) {
    BCryptDestroyHash(handle);
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  return hash;
}

void Sha256Add(Sha256* hash, const void* bytes, size_t count) {
  if (!hash) return;
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  const unsigned char* at = (const unsigned char*)bytes;
  while (count > 0) {
    // Cut before the cast, since ULONG has 32 bits: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    ULONG piece = count > 0x40000000u ? 0x40000000u : (ULONG)count;
    BCryptHashData(hash->handle, (PUCHAR)at, piece, 0);
    at += piece;
    count -= piece;
  }
}

void Sha256End(Sha256* hash, unsigned char digest[kSha256Size]) {
  if (!hash) return;
  BCryptFinishHash(hash->handle, digest, kSha256Size, 0);
  // Frees hash too, so the caller's pointer is dead afterwards.
  Sha256Discard(hash);
}

void Sha256Discard(Sha256* hash) {
  if (!hash) return;
  // Reverse order of creation: the hash goes before its provider.
  BCryptDestroyHash(hash->handle);
  BCryptCloseAlgorithmProvider(hash->algorithm, 0);
  delete hash;
}
