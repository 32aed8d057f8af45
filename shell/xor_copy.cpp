#include "shell/xor_copy.h"

#include <string.h>

#include "shell/platform/platform.h"

namespace {

const size_t kXorChunk = 8192;

// Word-wise, so that the cipher costs next to nothing beside the file I/O.
void XorChunk(const unsigned char* in, unsigned char* out, size_t count, unsigned char cipher) {
  uint64_t pattern = 0x0101010101010101ull * cipher;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    memcpy(&word, in + i, 8);
    word ^= pattern;
    memcpy(out + i, &word, 8);
  }
  for (; i < count; ++i) out[i] = in[i] ^ cipher;
}

}  // namespace

int XorRangeCopy(int32_t start, int32_t end, const char* source, const char* destination,
                 int32_t key, XorMode mode) {
  unsigned char input[kXorChunk];
  unsigned char output[kXorChunk];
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
  uint32_t remaining = (start >= 0 && end > start) ? static_cast<uint32_t>(end - start) : 0;
  if (remaining > 0 && !FileSeek(in, static_cast<uint64_t>(start))) complete = false;
  while (complete && remaining > 0) {
    size_t want = remaining < kXorChunk ? remaining : kXorChunk;
    size_t got = FileRead(in, input, want);
    XorChunk(input, output, got, cipher);
    if (FileWrite(out, output, got) != got || got != want) complete = false;
    PlatformNoteCopied(got);
    remaining -= static_cast<uint32_t>(got);
  }

  FileClose(in);
  if (!FileClose(out)) complete = false;
  return complete ? kXorDone : kXorIncomplete;
}
