// The codec's work on every core: the parallel encoder and decoder in
// process (any number of threads), and DeCompress2 of the built library on
// joined, damaged and deceptive streams, by both builds of the library.
#include <bzlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/parallel.h"
#include "tests/harness.h"

namespace {

using harness::ReadFile;
using harness::WriteFile;

// What the bzip2 program writes for data at the given level.
std::string Bzip2(const std::string& data, int level = 9) {
  std::vector<char> out(data.size() + data.size() / 50 + 1024);
  unsigned length = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                     static_cast<unsigned>(data.size()), level, 0, 0),
            BZ_OK);
  return std::string(out.data(), length);
}

// Text that compresses, over several blocks.
std::string Text(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i)
    text += "row " + std::to_string(i * 7919 % 100003) + ", value " + std::to_string(i % 97) + "\n";
  text.resize(bytes);
  return text;
}

// Runs of every length from 1 to 300 of changing bytes: the encoder's first
// stage folds runs of 4 and more, so a block takes more or fewer input bytes.
std::string Runs(size_t bytes) {
  std::string runs;
  for (int i = 0; runs.size() < bytes; ++i) runs.append(i % 300 + 1, static_cast<char>(i * 37));
  runs.resize(bytes);
  return runs;
}

// A block that uses exactly these byte values begins its table of used
// bytes with the 48 bits of the block mark: a false mark inside the block.
std::string FalseMarkBytes(size_t bytes) {
  const unsigned char used[] = {0x21, 0x23, 0x24, 0x27, 0x2A, 0x2D, 0x2E, 0x31, 0x33,
                                0x36, 0x37, 0x39, 0x3B, 0x3C, 0x3F, 0x70, 0x90, 0xF0};
  std::string noise = harness::RandomBytes(bytes * 2, 11);
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) {
    char c = static_cast<char>(used[static_cast<unsigned char>(noise[i]) % sizeof used]);
    size_t n = out.size();
    if (n >= 3 && out[n - 1] == c && out[n - 2] == c && out[n - 3] == c) continue;  // no runs of 4
    out += c;
  }
  return out;
}

// Block marks at any bit offset of a plain bzip2 stream.
int CountBlockMarks(const std::string& stream) {
  int count = 0;
  uint64_t window = 0;
  for (size_t i = 0; i < stream.size() * 8; ++i) {
    window = (window << 1 | ((static_cast<unsigned char>(stream[i / 8]) >> (7 - i % 8)) & 1)) &
             0xFFFFFFFFFFFFull;
    if (i >= 47 && window == kBlockMark) ++count;
  }
  return count;
}

// What the coders told of their progress, in order.
std::vector<uint64_t> g_counts;
void RecordCount(uint64_t done) { g_counts.push_back(done); }

// The counts never go back and end at the input's end.
void ExpectCountsUpTo(uint64_t end) {
  ASSERT_FALSE(g_counts.empty());
  for (size_t i = 1; i < g_counts.size(); ++i) EXPECT_LE(g_counts[i - 1], g_counts[i]);
  EXPECT_EQ(g_counts.back(), end);
}

class ParallelCodecTest : public ::testing::Test {
 public:
  std::string Encode(const std::string& data, int threads) {
    WriteFile(dir_ / "in", data);
    PlatformFile* in = FileOpen((dir_ / "in").c_str(), "rb");
    PlatformFile* out = FileOpen((dir_ / "out").c_str(), "wb");
    EXPECT_TRUE(in != nullptr && out != nullptr);
    g_counts.clear();
    EXPECT_TRUE(ParallelEncode(in, out, threads, RecordCount));
    FileClose(in);
    EXPECT_TRUE(FileClose(out));
    return ReadFile(dir_ / "out");
  }
  ParallelDecodeResult Decode(const std::string& stream, int threads, std::string* data) {
    WriteFile(dir_ / "in", stream);
    PlatformFile* in = FileOpen((dir_ / "in").c_str(), "rb");
    PlatformFile* out = FileOpen((dir_ / "out").c_str(), "wb");
    EXPECT_TRUE(in != nullptr && out != nullptr);
    g_counts.clear();
    ParallelDecodeResult result = ParallelDecode(in, out, threads, RecordCount);
    FileClose(in);
    EXPECT_TRUE(FileClose(out));
    *data = ReadFile(dir_ / "out");
    return result;
  }
  harness::TempDir dir_;
};

TEST_F(ParallelCodecTest, OutputIsTheBzip2ProgramsWhateverTheThreads) {
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"one byte", "x"},
      {"text of four blocks", Text(3500000)},
      {"noise of two blocks", harness::RandomBytes(1900000, 3)},
      {"runs folded by the first stage", Runs(2500000)},
      // One block takes some 46 MB of a single byte.
      {"zeros of two blocks", std::string(47000000, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = Bzip2(c.data);
    for (int threads : {1, 2, 5}) {
      SCOPED_TRACE(threads);
      std::string stream = Encode(c.data, threads);
      EXPECT_TRUE(stream == expected) << stream.size() << " bytes, bzip2 " << expected.size();
      ExpectCountsUpTo(c.data.size());
      std::string back;
      EXPECT_EQ(Decode(stream, threads, &back), kParallelDecoded);
      EXPECT_TRUE(back == c.data);
      ExpectCountsUpTo(stream.size());
    }
  }
}

TEST_F(ParallelCodecTest, JoinedStreamsOfAnyLevelAreAllDecoded) {
  const std::string a = Text(1200000), b = harness::RandomBytes(300000, 5), c = Runs(100);
  // Many one-block streams, as a parallel bzip2 writes them; an empty one.
  std::string manyStreams, manyData;
  for (int i = 0; i < 9; ++i) {
    std::string part = Text(150000 + i * 1000).substr(i * 10);
    manyStreams += Bzip2(part, 1 + i);
    manyData += part;
  }
  const struct {
    const char* name;
    std::string stream;
    std::string data;
  } cases[] = {
      {"three levels", Bzip2(a, 9) + Bzip2(b, 1) + Bzip2(c, 5), a + b + c},
      {"an empty stream between", Bzip2(a) + Bzip2("") + Bzip2(c), a + c},
      {"many small streams", manyStreams, manyData},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (int threads : {1, 3}) {
      std::string back;
      EXPECT_EQ(Decode(k.stream, threads, &back), kParallelDecoded);
      EXPECT_TRUE(back == k.data) << back.size() << " of " << k.data.size();
      ExpectCountsUpTo(k.stream.size());
    }
  }
}

TEST_F(ParallelCodecTest, WhatItCannotVouchForIsLeftToTheWholeDecode) {
  const std::string data = Text(2000000);
  const std::string good = Bzip2(data);
  std::string damaged = good;
  damaged[good.size() * 3 / 4] ^= 0x10;  // inside the third block
  const std::string falseMark = Bzip2(FalseMarkBytes(3000));
  ASSERT_GT(CountBlockMarks(falseMark), 1);
  const struct {
    const char* name;
    std::string stream;
  } cases[] = {
      {"a damaged block", damaged},
      {"a cut stream", good.substr(0, good.size() - 20)},
      {"a second stream damaged", good + damaged},
      {"a second header cut short", good + "BZh"},
      {"no stream at all", "BZx9 some bytes"},
      {"a false block mark", falseMark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string back;
    EXPECT_EQ(Decode(c.stream, 2, &back), kParallelUndecided);
  }
}

// ---- DeCompress2 of the built library ---------------------------------------

// Both builds: the whole library (blocks on every core) and the image the
// compressed stub loads (one thread).
class DeCompress2Test : public ::testing::TestWithParam<std::string> {
 public:
  void SetUp() override {
    library_ = dlopen(GetParam().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    deCompress2_ = reinterpret_cast<CodecFileFunction>(dlsym(library_, "DeCompress2"));
    ASSERT_NE(deCompress2_, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }
  // The signed and scrambled form of a plain bzip2 stream.
  static std::string Signed(const std::string& plain) {
    std::string stream = "-qel-" + plain;
    for (size_t i = 5; i < stream.size(); ++i) stream[i] = static_cast<char>(stream[i] ^ 0xA7);
    return stream;
  }
  harness::WorkDir dir_;
  void* library_ = nullptr;
  CodecFileFunction deCompress2_ = nullptr;
};

TEST_P(DeCompress2Test, DecodesEveryStreamAsTheBzip2ProgramDoes) {
  const std::string a = Text(1500000), b = harness::RandomBytes(200000, 9);
  const std::string falseMark = FalseMarkBytes(1000000) + Text(300000);
  std::string damagedB = Bzip2(b);
  damagedB[damagedB.size() / 2] ^= 0x01;
  const struct {
    const char* name;
    std::string plain;
    int result;
    std::string data;  // when 32
  } cases[] = {
      {"joined streams", Bzip2(a) + Bzip2(b, 3), 32, a + b},
      {"bytes after the streams that start none", Bzip2(a) + Bzip2(b) + "garbage 1AY&SY", 32,
       a + b},
      {"a false block mark in the first block", Bzip2(falseMark), 32, falseMark},
      {"a damaged second stream", Bzip2(a) + damagedB, 100, ""},
      {"a second stream cut short", Bzip2(a) + Bzip2(b).substr(0, 100), 100, ""},
      {"a second header cut short", Bzip2(a) + "BZ", 100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir_ / "s.qel", output = dir_ / "out.bin";
    WriteFile(source, Signed(c.plain));
    EXPECT_EQ(deCompress2_(source.c_str(), output.c_str()), c.result);
    if (c.result == 32) {
      EXPECT_TRUE(ReadFile(output) == c.data);
    } else {
      EXPECT_FALSE(harness::FileExists(output));
    }
    EXPECT_TRUE(harness::ListDir(dir_.windowsDir() + "/temp").empty());
    remove(output.c_str());
    // The whole library counts what the decoder gives, the stream read from
    // two pieces cut inside the signature, each after bytes of its own.
    auto deCompressedSize =
        reinterpret_cast<CodecSizeFunction>(dlsym(library_, "DeCompressedSize"));
    if (deCompressedSize == nullptr) continue;  // the image lacks it
    const std::string stream = Signed(c.plain), first = dir_ / "p0", second = dir_ / "p1";
    WriteFile(first, "ahead" + stream.substr(0, 3));
    WriteFile(second, "x" + stream.substr(3));
    const char* const paths[] = {first.c_str(), second.c_str()};
    const uint64_t starts[] = {5, 1};
    uint64_t size = 0;
    EXPECT_EQ(deCompressedSize(paths, starts, 2, &size), c.result);
    if (c.result == 32) {
      EXPECT_EQ(size, c.data.size());
    }
  }
}

// A read of the stream that fails is no end of it, even right after a whole
// stream: a second stream would be lost with the result called done. Nor is
// it the end of what the coder codes. The
// preload library fails the reads of the working copy the decoder reads
// (the one working file named .tmp).
TEST_P(DeCompress2Test, AFailedReadFailsTheJobWhereverItComes) {
  const std::string a = Text(1500000), b = harness::RandomBytes(200000, 9);
  const std::string first = Bzip2(a), second = Bzip2(b);
  const std::string source = dir_ / "s.qel", output = dir_ / "out.bin";
  WriteFile(source, Signed(first + second));
  const struct {
    const char* name;
    size_t failAt;
    int result;
  } cases[] = {
      {"right after the first stream", first.size(), 100},
      {"inside the first stream", first.size() / 2, 100},
      {"inside the second stream", first.size() + second.size() / 2, 100},
      {"past the end (no failure)", first.size() + second.size() + 1, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::RunOptions options;
    options.args = {GetParam(), "d", source, output};
    options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                   "ASAN_OPTIONS=verify_asan_link_order=0", "TVAK_READ_FAILS_IN=.tmp",
                   "TVAK_READ_FAILS_AT=" + std::to_string(c.failAt)};
    harness::RunResult r = harness::Run(TVAK_CODEC_DRIVER, dir_.path(), dir_.home(), options);
    if (c.result == 32) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(ReadFile(output) == a + b);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("answered " + std::to_string(c.result)), std::string::npos) << r.err;
      EXPECT_FALSE(harness::FileExists(output));
    }
    EXPECT_TRUE(harness::ListDir(dir_.windowsDir() + "/temp").empty());
    remove(output.c_str());
  }
  // The whole library's coder reads the same working copy: a failed read
  // there would end its input and code a file cut short.
  if (dlsym(library_, "Compress2") == nullptr) return;  // the image decodes only
  const std::string plain = dir_ / "plain.bin", stream = dir_ / "stream.qel";
  WriteFile(plain, a);
  WriteFile(stream, "held");
  harness::RunOptions options;
  options.args = {GetParam(), "c", plain, stream};
  options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                 "ASAN_OPTIONS=verify_asan_link_order=0", "TVAK_READ_FAILS_IN=.tmp",
                 "TVAK_READ_FAILS_AT=1000000"};
  harness::RunResult r = harness::Run(TVAK_CODEC_DRIVER, dir_.path(), dir_.home(), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("answered 100"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(stream) == "held");  // cut back to what it held
  EXPECT_TRUE(harness::ListDir(dir_.windowsDir() + "/temp").empty());
}

INSTANTIATE_TEST_SUITE_P(Builds, DeCompress2Test,
                         ::testing::Values(harness::Dist("libcodec.so"), TVAK_CODEC_IMAGE));

}  // namespace
