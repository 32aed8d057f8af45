// ReadGroupInfo on any file: no value runs past its field, every text ends.
#include <string.h>

#include "group/group_info.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput("g_sys.STS", data, size);
  GroupInfo info;
  // Refusal counts as a failure here: the file was just written, so no content, not even an empty
  // one, may make the reader return false.
  if (!ReadGroupInfo(path.c_str(), &info)) abort();
  // strnlen gives the whole field size when no zero byte lies inside.
  FUZZ_CHECK(strnlen(info.basePath, sizeof info.basePath) < sizeof info.basePath);
  FUZZ_CHECK(strnlen(info.sourcePath, sizeof info.sourcePath) < sizeof info.sourcePath);
  FUZZ_CHECK(strnlen(info.baseName, sizeof info.baseName) < sizeof info.baseName);
  FUZZ_CHECK(strnlen(info.sourceName, sizeof info.sourceName) < sizeof info.sourceName);
  return 0;
}
