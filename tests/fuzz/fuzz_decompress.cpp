// DeCompress2 on any stream: it returns done or the bzip2 failure, never
// crashes, and leaves none of its working files behind.
#include <filesystem>
#include <string>

#include "codec/codec.h"
#include "tests/fuzz/fuzz_util.h"

static std::string g_tempFolder;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory();
  g_tempFolder = std::string(getenv("HOME")) + "/.local/state/tvak/temp";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string output = fuzz::ScratchPath("out.bin");
  std::string stream = fuzz::WriteInput("stream.tmc", data, size);
  int result = DeCompress2(stream.c_str(), output.c_str());
  FUZZ_CHECK(result == kCodecDone || result == kCodecBzip2Failed);
  FUZZ_CHECK(std::filesystem::is_empty(g_tempFolder));
  std::filesystem::remove(output);
  return 0;
}
