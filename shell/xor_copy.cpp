#include "shell/xor_copy.h"

#include <string.h>

#include "shell/platform/platform.h"

namespace {

// Large pieces: the C library reads and writes a request larger than a
// stream's buffer straight between the file and this buffer, so each byte is
// copied in once, XOR-ed in place and copied out once.
const size_t kXorChunk = 1048576;
unsigned char g_piece[kXorChunk];

// Word-wise, so that the cipher costs next to nothing beside the file I/O.
void XorInPlace(unsigned char* bytes, size_t count, unsigned char cipher) {
  const uint64_t pattern = 0x0101010101010101ull * cipher;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    memcpy(&word, bytes + i, 8);
    word ^= pattern;
    memcpy(bytes + i, &word, 8);
  }
  for (; i < count; ++i) bytes[i] ^= cipher;
}

}  // namespace

void XorBytes(unsigned char* bytes, size_t count, int32_t key) {
  XorInPlace(bytes, count, static_cast<unsigned char>(key & 0xFF));
}

int XorRangeCopy(uint64_t start, uint64_t end, const char* source, const char* destination,
                 int32_t key, XorMode mode) {
  const unsigned char cipher = static_cast<unsigned char>(key & 0xFF);

  PlatformSetAttributesNormal(source);
  PlatformFile* in = FileOpen(source, "rb");
  if (in == nullptr) return kXorSourceNotOpen;
  PlatformFile* out = FileOpen(destination, mode == kXorAppend ? "ab" : "wb");
  if (out == nullptr) {
    FileClose(in);
    return kXorDestinationNotOpen;
  }

  bool complete = true;
  uint64_t remaining = end > start ? end - start : 0;
  if (remaining > 0 && !FileSeek(in, start)) complete = false;
  while (complete && remaining > 0) {
    size_t want = remaining < kXorChunk ? static_cast<size_t>(remaining) : kXorChunk;
    size_t got = FileRead(in, g_piece, want);
    XorInPlace(g_piece, got, cipher);
    if (FileWrite(out, g_piece, got) != got || got != want) complete = false;
    PlatformNoteCopied(got);
    remaining -= got;
  }

  FileClose(in);
  if (!FileClose(out)) complete = false;
  return complete ? kXorDone : kXorIncomplete;
}
