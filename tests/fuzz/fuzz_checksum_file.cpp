// ReadChecksumFile on any file: every entry it keeps has a name that fits,
// and one that is a bare file name (no drive, no folder) is found again by
// that name.
#include <string.h>

#include "group/checksum_file.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput("g.sha256", data, size);
  ChecksumList list = {};
  if (ReadChecksumFile(path.c_str(), &list)) {
    for (uint32_t i = 0; i < list.count; ++i) {
      const ChecksumEntry& entry = list.entries[i];
      FUZZ_CHECK(strnlen(entry.name, sizeof entry.name) < sizeof entry.name);
      char bare[kMaxGroupPath];
      if (strcmp(NameOf(entry.name, bare, sizeof bare), entry.name) == 0)
        FUZZ_CHECK(FindChecksum(list, entry.name, i) != nullptr);
    }
  }
  ReleaseChecksumList(&list);
  return 0;
}
