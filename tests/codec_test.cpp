// The codec library, loaded from build/dist as its callers load it, and the
// compressed self-restoring groups built on it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "codec/codec.h"
#include "tests/harness.h"

namespace {

using harness::ReadFile;
using harness::WriteFile;

// A sparse file of 8 TiB: more than any test machine has free (needs 2.5 times).
const off_t kHugeSparseSize = 8796093022208LL;

// Loads the library afresh for each test, so that its attach runs with the
// test's own HOME.
class CodecLibraryTest : public ::testing::Test {
 public:
  void SetUp() override {
    library_ = dlopen(harness::Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    compress_ = Find<CodecJobFunction>("Compress");
    compress2_ = Find<CodecFileFunction>("Compress2");
    compressEx_ = Find<CodecJobFunction>("CompressEx");
    deCompress_ = Find<CodecJobFunction>("DeCompress");
    deCompress2_ = Find<CodecFileFunction>("DeCompress2");
    getProcess_ = Find<CodecCounterFunction>("GetProcess");
    getThread_ = Find<CodecCounterFunction>("GetThread");
    initStruct_ = Find<CodecInitFunction>("InitStruct");
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }

  template <typename F>
  F Find(const char* name) {
    F f = reinterpret_cast<F>(dlsym(library_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  // Working files left behind in the temp folder.
  std::vector<std::string> Leftovers() { return harness::ListDir(dir_.windowsDir() + "/temp"); }

  std::string Path(const std::string& name) { return dir_ / name; }

  harness::WorkDir dir_;
  void* library_ = nullptr;
  CodecJobFunction compress_ = nullptr;
  CodecFileFunction compress2_ = nullptr;
  CodecJobFunction compressEx_ = nullptr;
  CodecJobFunction deCompress_ = nullptr;
  CodecFileFunction deCompress2_ = nullptr;
  CodecCounterFunction getProcess_ = nullptr;
  CodecCounterFunction getThread_ = nullptr;
  CodecInitFunction initStruct_ = nullptr;
};

// Some text that compresses and some noise that does not, over several
// bzip2 blocks and many I/O pieces.
std::string SampleData() {
  std::string data;
  for (int i = 0; i < 40000; ++i) data += "line " + std::to_string(i) + " of the sample\n";
  data += harness::RandomBytes(1200000, 7);
  return data;
}

std::string Unscramble(const std::string& stream) {
  std::string plain = stream.substr(5);
  unsigned char cipher = static_cast<unsigned char>(stream[5]) ^ 'B';
  for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ cipher);
  return plain;
}

TEST_F(CodecLibraryTest, RoundTripGivesTheSameBytesAndAStandardBzip2Stream) {
  const std::string data = SampleData();
  WriteFile(Path("source.bin"), data);
  ASSERT_EQ(compress2_(Path("source.bin").c_str(), Path("stream.qel").c_str()), 32);

  std::string stream = ReadFile(Path("stream.qel"));
  ASSERT_GT(stream.size(), 9u);
  EXPECT_EQ(stream.substr(0, 5), "-qel-");
  EXPECT_NE(stream.substr(5, 4), "BZh9") << "the stream must be scrambled";
  std::string plain = Unscramble(stream);
  EXPECT_EQ(plain.substr(0, 4), "BZh9");
  WriteFile(Path("plain.bz2"), plain);
  std::string command = "bzip2 -dc '" + Path("plain.bz2") + "' > '" + Path("by-bzip2") + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_TRUE(ReadFile(Path("by-bzip2")) == data);

  ASSERT_EQ(deCompress2_(Path("stream.qel").c_str(), Path("back.bin").c_str()), 32);
  EXPECT_TRUE(ReadFile(Path("back.bin")) == data);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CodecLibraryTest, SignatureIsNotExaminedAndStaleWorkingFilesDoNotLeakIn) {
  WriteFile(Path("source.bin"), "hello, compressed world\n");
  ASSERT_EQ(compress2_(Path("source.bin").c_str(), Path("stream.qel").c_str()), 32);
  std::string stream = ReadFile(Path("stream.qel"));
  stream.replace(0, 5, "XXXXX");
  WriteFile(Path("stream.qel"), stream);
  // What an interrupted run may have left.
  WriteFile(dir_.windowsDir() + "/temp/Damy.tmp", "stale");
  WriteFile(dir_.windowsDir() + "/temp/_exc_.tp0", "stale");

  ASSERT_EQ(deCompress2_(Path("stream.qel").c_str(), Path("back.bin").c_str()), 32);
  EXPECT_EQ(ReadFile(Path("back.bin")), "hello, compressed world\n");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CodecLibraryTest, Compress2AppendsAndDeCompress2Replaces) {
  WriteFile(Path("a"), "first file\n");
  WriteFile(Path("b"), "second\n");
  WriteFile(Path("stream.qel"), "old contents");
  ASSERT_EQ(compress2_(Path("a").c_str(), Path("stream.qel").c_str()), 32);
  std::string stream = ReadFile(Path("stream.qel"));
  EXPECT_EQ(stream.substr(0, 17), "old contents-qel-");

  ASSERT_EQ(compress2_(Path("b").c_str(), Path("b.qel").c_str()), 32);
  WriteFile(Path("out"), std::string(100000, 'z'));
  ASSERT_EQ(deCompress2_(Path("b.qel").c_str(), Path("out").c_str()), 32);
  EXPECT_EQ(ReadFile(Path("out")), "second\n");
}

TEST_F(CodecLibraryTest, ResultCodesOfTheFileExports) {
  WriteFile(Path("empty"), "");
  EXPECT_EQ(compress2_(Path("empty").c_str(), Path("e.qel").c_str()), 51);
  EXPECT_FALSE(harness::FileExists(Path("e.qel")));
  EXPECT_EQ(compress2_(Path("missing").c_str(), Path("m.qel").c_str()), 50);
  EXPECT_EQ(deCompress2_(Path("missing").c_str(), Path("m.out").c_str()), 50);
  EXPECT_FALSE(harness::FileExists(Path("m.qel")));
  EXPECT_FALSE(harness::FileExists(Path("m.out")));

  // More than the free space can hold: a sparse file.
  WriteFile(Path("huge"), "");
  ASSERT_EQ(truncate(Path("huge").c_str(), kHugeSparseSize), 0);
  EXPECT_EQ(compress2_(Path("huge").c_str(), Path("h.qel").c_str()), 128);
  EXPECT_FALSE(harness::FileExists(Path("h.qel")));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CodecLibraryTest, DamagedOrShortStreamsFailWithoutOutput) {
  WriteFile(Path("source.bin"), SampleData().substr(0, 300000));
  ASSERT_EQ(compress2_(Path("source.bin").c_str(), Path("stream.qel").c_str()), 32);
  const std::string good = ReadFile(Path("stream.qel"));

  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x55;
  const std::string cases[] = {"", "-qel-", "-qel-B", good.substr(0, good.size() / 2), flipped,
                               "-qel-" + std::string(5000, '\x11')};
  for (const std::string& stream : cases) {
    SCOPED_TRACE(stream.size());
    WriteFile(Path("bad.qel"), stream);
    EXPECT_EQ(deCompress2_(Path("bad.qel").c_str(), Path("bad.out").c_str()), 100);
    EXPECT_FALSE(harness::FileExists(Path("bad.out")));
    EXPECT_TRUE(Leftovers().empty());
  }
  // Bytes after the end of the stream (a second appended stream) are not read.
  WriteFile(Path("two.qel"), good + good);
  ASSERT_EQ(deCompress2_(Path("two.qel").c_str(), Path("two.out").c_str()), 32);
  EXPECT_EQ(ReadFile(Path("two.out")), ReadFile(Path("source.bin")));
}

TEST_F(CodecLibraryTest, AttachCounters) {
  EXPECT_EQ(getProcess_(), 1);
  // Loading it again in the same process is the same attach.
  void* again = dlopen(harness::Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(getProcess_(), 1);
  dlclose(again);
  // No thread start is observed on Linux; the counter stays at its start.
  EXPECT_EQ(getThread_(), 0);
}

TEST_F(CodecLibraryTest, RecordExportsTellFailuresInTheMessage) {
  WriteFile(Path("empty"), "");
  WriteFile(Path("bad.qel"), "-qel-not a stream");
  WriteFile(Path("big"), "");
  ASSERT_EQ(truncate(Path("big").c_str(), 671088641), 0);
  WriteFile(Path("huge"), "");
  ASSERT_EQ(truncate(Path("huge").c_str(), kHugeSparseSize), 0);
  struct Case {
    CodecJobFunction CodecLibraryTest::*function;
    const char* source;
    const char* message;
  } cases[] = {
      {&CodecLibraryTest::compress_, "missing", "ファイルの存在が確認できませんでした。"},
      {&CodecLibraryTest::compressEx_, "missing", "ファイルの存在が確認できませんでした。"},
      {&CodecLibraryTest::deCompress_, "missing", "ファイルの存在が確認できませんでした。"},
      {&CodecLibraryTest::compress_, "empty", "ファイルサイズが不正です。"},
      {&CodecLibraryTest::compressEx_, "empty", "ファイルサイズが不正です。"},
      {&CodecLibraryTest::compress_, "big", "640MBを超えるファイルサイズはサポートしていません。"},
      {&CodecLibraryTest::compress_, "huge", "640MBを超えるファイルサイズはサポートしていません。"},
      {&CodecLibraryTest::compressEx_, "huge", "ディスクの空き容量不足しています。"},
      {&CodecLibraryTest::deCompress_, "bad.qel",
       "FileExtraction is failed! Input file bad format or no saported!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string source = Path(c.source);
    std::string destination = Path("out");
    CodecJob job;
    memset(&job, 0x7A, sizeof job);
    initStruct_(&job);
    EXPECT_EQ(job.message[0], 0);
    EXPECT_EQ(job.message[kCodecMessageSize - 1], 0);
    job.sourcePath = source.c_str();
    job.destinationPath = destination.c_str();
    job.state = 5;
    EXPECT_EQ((this->*c.function)(&job), 0);
    EXPECT_STREQ(job.message, c.message);
    EXPECT_EQ(job.state, 0);
    EXPECT_FALSE(harness::FileExists(destination));
  }
}

TEST_F(CodecLibraryTest, RecordExportsRoundTrip) {
  const std::string data = SampleData().substr(0, 200000);
  WriteFile(Path("source.bin"), data);
  std::string source = Path("source.bin"), stream = Path("s.qel"), streamEx = Path("x.qel"),
              back = Path("back.bin");
  CodecJob job;
  initStruct_(&job);
  job.sourcePath = source.c_str();
  job.destinationPath = stream.c_str();
  EXPECT_EQ(compress_(&job), 0);
  EXPECT_STREQ(job.message, "");
  job.destinationPath = streamEx.c_str();
  EXPECT_EQ(compressEx_(&job), 0);
  EXPECT_STREQ(job.message, "");
  EXPECT_EQ(ReadFile(stream), ReadFile(streamEx));

  job.sourcePath = stream.c_str();
  job.destinationPath = back.c_str();
  EXPECT_EQ(deCompress_(&job), 0);
  EXPECT_STREQ(job.message, "");
  EXPECT_TRUE(ReadFile(back) == data);
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
