// The header record of a self-restoring group's part 0.
#include "group/sfx_header.h"

#include <stdio.h>
#include <string.h>

#include "shell/fileutil.h"
#include "shell/platform/platform.h"

const char kPlainTag[] = "STC-Data";
const char kCompressedTag[] = "CMP-Data";
const char kPlainStubFile[] = "Def.sfx";
const char kCompressedStubFile[] = "Arch.sfx";

bool FormatSfxHeader(unsigned char out[kSfxHeaderSize], const char* tag, uint32_t lastIndex,
                     uint64_t part0Size, uint64_t unitSize, uint64_t lastSize,
                     const char* sourceName, const char* sourceExtension) {
  memset(out, 0, kSfxHeaderSize);
  // A number wider than its field would push every later field along.
  bool fits = lastIndex <= 99999999u && part0Size <= kLargestPart && unitSize <= kLargestPart &&
              lastSize <= kLargestPart;

  // Tag and numbers fill the first 52 bytes exactly; a value below 2^31 is
  // written as "%d" wrote it.
  char fixed[kHeaderSourceName + 64];
  snprintf(fixed, sizeof fixed, "%.8s%08u%012llu%012llu%012llu", tag, lastIndex,
           (unsigned long long)part0Size, (unsigned long long)unitSize,
           (unsigned long long)lastSize);
  memcpy(out, fixed, kHeaderSourceName);

  // The name field keeps at least one zero byte; a longer name is cut.
  char name[kHeaderSourceNameSize];
  snprintf(name, sizeof name, "%s%s", sourceName ? sourceName : "",
           sourceExtension ? sourceExtension : "");
  size_t nameLength =
      strlen(sourceName ? sourceName : "") + strlen(sourceExtension ? sourceExtension : "");
  memcpy(out + kHeaderSourceName, name, strlen(name));

  // No user name, or one too long for its field: the field stays all zero.
  char user[kHeaderUserNameSize];
  memset(user, 0, sizeof user);
  if (PlatformUserName(user, sizeof user)) {
    user[kHeaderUserNameSize - 1] = 0;
    memcpy(out + kHeaderUserName, user, strlen(user));
  }
  return fits && nameLength < kHeaderSourceNameSize;
}

// Reads the decimal digits at the start of a fixed-width field.
static uint64_t FieldNumber(const unsigned char* field, size_t width) {
  char text[16];
  if (width >= sizeof text) width = sizeof text - 1;
  memcpy(text, field, width);
  text[width] = 0;
  return LeadingNumber(text);
}

void ParseSfxHeader(const unsigned char in[kSfxHeaderSize], SfxHeader* header) {
  memset(header, 0, sizeof *header);
  memcpy(header->tag, in + kHeaderTag, 8);
  header->lastIndex = (uint32_t)FieldNumber(in + kHeaderLastIndex, 8);  // 8 digits
  header->part0Size = FieldNumber(in + kHeaderPart0Size, 12);
  header->unitSize = FieldNumber(in + kHeaderUnitSize, 12);
  header->lastSize = FieldNumber(in + kHeaderLastSize, 12);
  memcpy(header->sourceName, in + kHeaderSourceName, kHeaderSourceNameSize);
  memcpy(header->userName, in + kHeaderUserName, kHeaderUserNameSize);
}

bool ReadSfxHeader(const char* path, uint32_t stubSize, SfxHeader* header) {
  PlatformFile* file = FileOpen(path, "rb");
  if (!file) return false;
  unsigned char record[kSfxHeaderSize];
  bool ok = FileSeek(file, stubSize) && FileRead(file, record, sizeof record) == sizeof record;
  FileClose(file);
  if (ok) ParseSfxHeader(record, header);
  return ok;
}

bool AppendSfxHeader(const char* part0, const unsigned char record[kSfxHeaderSize]) {
  // Straight from memory: no file of a fixed name in the working directory,
  // which another run could share and which may not be writable at all.
  PlatformFile* file = FileOpen(part0, "ab");
  if (!file) return false;
  bool written = FileWrite(file, record, kSfxHeaderSize) == kSfxHeaderSize;
  return FileClose(file) && written;
}
