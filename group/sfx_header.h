// SfxHeader: the 340-byte record that follows the stub in part 0 of a
// self-restoring group. The one place for its offsets and for the stub sizes.
#ifndef TVAK_GROUP_SFX_HEADER_H
#define TVAK_GROUP_SFX_HEADER_H

#include <stddef.h>
#include <stdint.h>

enum {
  kSfxHeaderSize = 340,
  kPlainStubSize = 26624,              // "Def.sfx"
  kCompressedStubSize = 62976,         // "Arch.sfx"
  kCompressedStubProgramSize = 25600,  // the compressed stub's own slot
  kCodecImageSize = 37376,             // the codec library's slot after it

  // Offsets inside the record.
  kHeaderTag = 0,          // 8 bytes
  kHeaderLastIndex = 8,    // "%08d"
  kHeaderPart0Size = 16,   // "%012d"
  kHeaderUnitSize = 28,    // "%012d"
  kHeaderLastSize = 40,    // "%012d"
  kHeaderSourceName = 52,  // 256 bytes, zero-padded
  kHeaderUserName = 308,   // 32 bytes, zero-padded
  kHeaderSourceNameSize = 256,
  kHeaderUserNameSize = 32,
};

// The largest part, and so unit, the record's 12 digits hold. Every group
// keeps its parts within it, with a record or without one.
const uint64_t kLargestPart = 999999999999ull;

extern const char kPlainTag[];       // "STC-Data"
extern const char kCompressedTag[];  // "CMP-Data"

// The stub files in the working directory, whose bytes part 0 begins with.
extern const char kPlainStubFile[];       // "Def.sfx"
extern const char kCompressedStubFile[];  // "Arch.sfx"
struct SfxHeader {
  char tag[9];
  uint32_t lastIndex;
  uint64_t part0Size;
  uint64_t unitSize;
  uint64_t lastSize;
  char sourceName[kHeaderSourceNameSize + 1];
  char userName[kHeaderUserNameSize + 1];
};

// Formats the record into out (340 bytes): tag, the four numbers, the name
// (sourceName followed by sourceExtension, which may be null) and the
// current user's name. False when the name does not fit its 256-byte field
// or a number its digits (a size past kLargestPart).
bool FormatSfxHeader(unsigned char out[kSfxHeaderSize], const char* tag, uint32_t lastIndex,
                     uint64_t part0Size, uint64_t unitSize, uint64_t lastSize,
                     const char* sourceName, const char* sourceExtension);
// Parses a record (numbers from their leading digits).
void ParseSfxHeader(const unsigned char in[kSfxHeaderSize], SfxHeader* header);
// Reads the record at offset stubSize of part 0; false when it cannot.
bool ReadSfxHeader(const char* path, uint32_t stubSize, SfxHeader* header);
// Appends the record to part0. False when it did not get there whole.
bool AppendSfxHeader(const char* part0, const unsigned char record[kSfxHeaderSize]);

#endif
