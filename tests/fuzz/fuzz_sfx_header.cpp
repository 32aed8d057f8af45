// The header record: ParseSfxHeader on any 340 bytes, ReadSfxHeader on any
// file at any offset.
#include <string.h>

#include "group/sfx_header.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory();
  return 0;
}

static void CheckTexts(const SfxHeader& header) {
  FUZZ_CHECK(strnlen(header.tag, sizeof header.tag) < sizeof header.tag);
  FUZZ_CHECK(strnlen(header.sourceName, sizeof header.sourceName) < sizeof header.sourceName);
  FUZZ_CHECK(strnlen(header.userName, sizeof header.userName) < sizeof header.userName);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A record as it lies in part 0: the input's first 340 bytes, zero-padded.
  unsigned char record[kSfxHeaderSize] = {};
  memcpy(record, data, size < sizeof record ? size : sizeof record);
  SfxHeader header;
  ParseSfxHeader(record, &header);
  CheckTexts(header);

  // The reader at an offset chosen by the first byte: short files too.
  std::string path = fuzz::WriteInput("g00000.EXE", data, size);
  uint32_t offset = size ? data[0] % 16 : 0;
  if (ReadSfxHeader(path.c_str(), offset, &header)) {
    FUZZ_CHECK(size >= offset + kSfxHeaderSize);
    CheckTexts(header);
  }
  return 0;
}
