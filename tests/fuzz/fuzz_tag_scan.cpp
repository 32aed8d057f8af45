// The tag scan of menu item 4 over any file content.
#include <string.h>

#include "sfx/sfx.h"
#include "tests/fuzz/fuzz_util.h"

namespace {
struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// Copies out the next bytes of the input, at most size of them, and moves at past them. Ten bytes
// read with size 4 come as 4, 4 and 2; after that each call returns 0.
size_t ReadChunk(void* context, unsigned char* chunk, size_t size) {
  Source* source = static_cast<Source*>(context);
  size_t take = source->size - source->at < size ? source->size - source->at : size;
  memcpy(chunk, source->data + source->at, take);
  source->at += take;
  return take;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source source = {data, size, 0};
  SfxKind kind = ScanSfxKind(ReadChunk, &source);
  if (kind != kSfxUndecided && kind != kSfxPlain && kind != kSfxCompressed && kind != kSfxExtended)
    abort();
  return 0;
}
