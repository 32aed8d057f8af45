// The codec and its scrambling copy on files past 4 GiB (sparse sources:
// see large_file_helpers.h).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "codec/codec.h"
#include "shell/xor_copy.h"
#include "tests/harness.h"
#include "tests/large_file_helpers.h"

using namespace large;

namespace {

// Blocks on disk of a file, in bytes.
uint64_t Allocated(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (uint64_t)st.st_blocks * 512 : 0;
}

}  // namespace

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

// Compress2 takes a 5 GiB source and DeCompress2 gives it back byte for
// byte; the zeros stay holes on the way (the working copies and the output
// do not fill the disk).
TEST(LargeFileCodec, RoundTripOfA5GiBSource) {
  harness::WorkDir dir;
  void* library = dlopen(harness::Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto compress2 = (CodecFileFunction)dlsym(library, "Compress2");
  auto deCompress2 = (CodecFileFunction)dlsym(library, "DeCompress2");
  ASSERT_TRUE(compress2 && deCompress2);
  SparseSource source = FiveGiBSource();
  WriteSource(dir / "source.img", source);
  ASSERT_EQ(compress2((dir / "source.img").c_str(), (dir / "stream.qel").c_str()), kCodecDone);
  EXPECT_LT(harness::FileSize(dir / "stream.qel"), 64ull << 20);
  ASSERT_EQ(deCompress2((dir / "stream.qel").c_str(), (dir / "back.img").c_str()), kCodecDone);
  EXPECT_TRUE(SameAsSource(dir / "back.img", source));
  EXPECT_LT(Allocated(dir / "back.img"), 64ull << 20);
  EXPECT_TRUE(harness::ListDir(dir.windowsDir() + "/temp").empty());
  dlclose(library);
}
