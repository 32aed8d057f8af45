// SHA-256 behind one small door. Each OS brings its own well-kept
// implementation: libcrypto on Linux (sha256_libcrypto.cpp); a Windows file
// can join beside it with the system's BCrypt calls.
#ifndef TVAK_SHELL_SHA256_H
#define TVAK_SHELL_SHA256_H

#include <stddef.h>

enum { kSha256Size = 32, kSha256HexSize = 2 * kSha256Size };

struct Sha256;

// A fresh hash, or null when it cannot be had (memory). Every call below
// takes null and then does nothing, so a hash can be optional.
Sha256* Sha256Begin();
void Sha256Add(Sha256* hash, const void* bytes, size_t count);
// Writes the digest and gives the hash back.
void Sha256End(Sha256* hash, unsigned char digest[kSha256Size]);
// Gives the hash back without a digest.
void Sha256Discard(Sha256* hash);

#endif
