// The codec's scrambling copy on a file past 4 GiB (a sparse source: see
// large_file_helpers.h). Compress2 and DeCompress2 on a 5 GiB source run in
// sfx_large_file_test.cpp, through a compressed group.
#include <gtest/gtest.h>

#include <string>

#include "shell/xor_copy.h"
#include "tests/harness.h"
#include "tests/large_file_helpers.h"

using namespace large;

// The cipher's copy takes offsets of any size: a range across 2^32 comes
// out XOR-ed from the right place.
TEST(LargeFileCodec, ScramblingCopyAcross4GiB) {
  harness::WorkDir dir;
  SparseSource source = FiveGiBSource();
  WriteSource(dir / "big", source);
  const uint64_t from = source.blocks[3].first - 100, to = source.blocks[3].first + 200;
  ASSERT_EQ(
      XorRangeCopy(from, to, (dir / "big").c_str(), (dir / "piece").c_str(), 0x1A5, kXorCreate),
      kXorDone);
  std::string piece = harness::ReadFile(dir / "piece");
  ASSERT_EQ(piece.size(), to - from);
  for (uint64_t i = 0; i < piece.size(); ++i)
    ASSERT_EQ((unsigned char)piece[i], ByteAt(source, from + i) ^ 0xA5) << i;
}
