// Files past 2 GiB and 4 GiB through the built program: the command line's
// split, verify and restore, and every menu item that takes a plain group
// (1, 2, 3, 5, 6, 7, 8). The source is 5 GiB of zeros with a few random
// blocks across 2^31 and 2^32, made sparse; the program writes zero runs as
// holes, so no run fills the disk, and every file is compared against the
// source's model by its data stretches and the blocks alone.
//
// Suite LargeFile: ctest runs it under the label "large" (tests/CMakeLists.txt).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "group/sfx_header.h"
#include "tests/harness.h"
#include "tests/large_file_helpers.h"

using namespace harness;

namespace {

const uint64_t kGiB = 1ull << 30;
const uint64_t kSourceSize = 5 * kGiB;
const uint64_t k3G = 3 * kGiB;
const size_t kBlock = 4096;

// Where the random blocks lie: the start, across 2^31, just below and across
// 2^32, past it, and the very end.
const uint64_t kBlockAt[] = {100,
                             (1ull << 31) - 1000,
                             (1ull << 32) - 3000 - kBlock,
                             (1ull << 32) - 2000,
                             (1ull << 32) + 12345,
                             kSourceSize - kBlock};

// The source: zeros with a random block at each of kBlockAt.
const large::SparseSource& Source() {
  static const large::SparseSource source = [] {
    large::SparseSource made;
    made.size = kSourceSize;
    for (int b = 0; b < (int)(sizeof kBlockAt / sizeof kBlockAt[0]); ++b)
      made.blocks.push_back({kBlockAt[b], RandomBytes(kBlock, 900u + (uint32_t)b)});
    return made;
  }();
  return source;
}

// Whether the file from offset on is the source's bytes from sourceAt,
// count of them to its end.
::testing::AssertionResult MatchesSource(const std::string& path, uint64_t sourceAt, uint64_t count,
                                         uint64_t offset = 0) {
  return large::MatchesSource(path, Source(), sourceAt, count, offset);
}

class LargeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FileExists(Dist("Tvak")) || !FileExists(Dist("Def.sfx")))
      GTEST_SKIP() << "build/dist is not complete";
    PrepareWorkDir(dir_.path());
    MakeDirs(dir_ / "src");
    large::WriteSource(source(), Source());
  }

  std::string source() const { return dir_ / "src/big.bin"; }

  RunResult Tvak(const std::string& input, const std::vector<std::string>& args = {}) {
    RunOptions options;
    options.input = input;
    options.args = args;
    options.timeoutSeconds = 1200;
    RunResult r = harness::Run(Dist("Tvak"), dir_.path(), dir_.home(), options);
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  TempDir dir_;
};

std::string Part(const std::string& base, int index, const char* extension = "STC") {
  char digits[8];
  snprintf(digits, sizeof digits, "%05d.", index);
  return base + digits + extension;
}

// ---- The command line ----------------------------------------------------------

TEST_F(LargeFile, CommandLineSplitVerifyRestore) {
  // One word makes a FAT32 group: a part of 4 GiB - 1 and the rest.
  const std::string base = dir_ / "g/big";
  RunResult r = Tvak("", {"split", "--size", "fat32", source(), base});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(MatchesSource(Part(base, 0), 0, 4294967295ull));
  EXPECT_TRUE(MatchesSource(Part(base, 1), 4294967295ull, kSourceSize - 4294967295ull));
  EXPECT_FALSE(FileExists(Part(base, 2)));
  EXPECT_NE(
      ReadFile(base + "_sys.STS")
          .find(Crlf("DivFileNum = 2\nDivFileSize = 4294967295\nLastFileSize = 1073741825\n")),
      std::string::npos);
  r = Tvak("", {"verify", base});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Tvak("", {"restore", base, dir_ / "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(MatchesSource(dir_ / "out/big.bin", 0, kSourceSize));
  std::remove((dir_ / "out/big.bin").c_str());

  // A self-restoring group: part 0 is one 3 GiB unit with the stub and the
  // record, whose 12-digit fields hold figures past 2^32. Without a checksum
  // file, verify measures and restore copies without reading every byte.
  const std::string sfx = dir_ / "s/big";
  r = Tvak("", {"split", "--sfx", "--no-checksum", "--size", "3G", source(), sfx});
  ASSERT_EQ(r.status, 0) << r.err;
  const uint64_t data0 = k3G - kPlainStubSize - kSfxHeaderSize;
  EXPECT_TRUE(MatchesSource(Part(sfx, 0, "EXE"), 0, data0, kPlainStubSize + kSfxHeaderSize));
  EXPECT_TRUE(MatchesSource(Part(sfx, 1), data0, kSourceSize - data0));
  int fd = open(Part(sfx, 0, "EXE").c_str(), O_RDONLY);
  char fields[52];
  ASSERT_EQ(pread(fd, fields, sizeof fields, kPlainStubSize), (ssize_t)sizeof fields);
  close(fd);
  EXPECT_EQ(std::string(fields, 52), "STC-Data00000001003221225472003221225472002147510612");
  r = Tvak("", {"verify", Part(sfx, 0, "EXE")});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Tvak("", {"restore", Part(sfx, 0, "EXE"), dir_ / "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(MatchesSource(dir_ / "out/big.bin", 0, kSourceSize));
}

// ---- The menu: split, standard restore stopped at a missing part, custom restore ---

TEST_F(LargeFile, MenuSplitRestoreAndResume) {
  const std::string base = dir_ / "g/big";
  RunResult r = Tvak("1\n" + source() + "\n" + base + "\n3\nB\n3G\nn\n\nA\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("...終了しました。"), std::string::npos) << r.out;
  EXPECT_TRUE(MatchesSource(Part(base, 0), 0, k3G));
  EXPECT_TRUE(MatchesSource(Part(base, 1), k3G, kSourceSize - k3G));
  EXPECT_NE(
      ReadFile(base + "_sys.STS")
          .find(Crlf("DivFileNum = 2\nDivFileSize = 3221225472\nLastFileSize = 2147483648\n")),
      std::string::npos);
  std::string log = ReadFile(dir_.windowsDir() + "/Spl.log");
  EXPECT_NE(log.find("分割元ファイルサイズ　　：  5368709120Bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("単位分割サイズ          ：  3221225472Bytes"), std::string::npos);

  // Part 1 is away: the standard restore appends part 0 and saves there.
  ASSERT_EQ(rename(Part(base, 1).c_str(), (dir_ / "away.STC").c_str()), 0);
  r = Tvak("2\n" + base + "\n3\n" + dir_ / "out/\n4\n\nA\n");
  EXPECT_EQ(r.status, 0);
  // Part 0's data waits in the run's working file: nothing half done under
  // the restored file's name.
  EXPECT_FALSE(FileExists(dir_ / "out/big.bin"));
  EXPECT_TRUE(FileExists(base + "_rec.POM"));

  // The custom restore goes on from there with part 1 back.
  ASSERT_EQ(rename((dir_ / "away.STC").c_str(), Part(base, 1).c_str()), 0);
  r = Tvak("3\n" + base + "\n*\nY\nA\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(MatchesSource(dir_ / "out/big.bin", 0, kSourceSize));
  log = ReadFile(dir_.windowsDir() + "/Spl.log");
  EXPECT_NE(log.find("復元後ファイルサイズ　　：  5368709120Bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("単位分割サイズ( 端数 )  ：  2147483648Bytes"), std::string::npos);
  EXPECT_FALSE(FileExists(Part(base, 0)));  // the delete question was answered Y
}

// ---- The group tools: batch file, encryption and decryption, both conversions ---

TEST_F(LargeFile, MenuToolsOnALargeGroup) {
  const std::string base = dir_ / "g/big";
  RunResult r = Tvak("", {"split", "--size", "3G", source(), base});
  ASSERT_EQ(r.status, 0) << r.err;

  // Menu 5: the batch file joins both parts.
  r = Tvak("5\n" + base + "\nA\n");
  EXPECT_EQ(r.status, 0);
  std::string batch = ReadFile(base + "_mcr.bat");
  EXPECT_NE(batch.find("big00001.STC"), std::string::npos) << batch;

  // Menus 7 and 8 with a key whose low byte is 0: the cipher leaves every
  // byte as it is, so the zero stretches stay holes and the parts keep the
  // source's bytes through both runs.
  r = Tvak("7\n" + base + "\n" + dir_ / "safe/\n256\nY\nA\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(MatchesSource(dir_ / "safe/big00000.SPF", 0, k3G));
  EXPECT_TRUE(MatchesSource(dir_ / "safe/big00001.SPF", k3G, kSourceSize - k3G));
  CopyFile(base + "_sys.STS", dir_ / "safe/big_sys.STS");
  r = Tvak("8\n" + dir_ / "safe/big\n" + dir_ / "back/\n256\nY\nA\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(MatchesSource(Part(dir_ / "back/big", 0), 0, k3G));
  EXPECT_TRUE(MatchesSource(Part(dir_ / "back/big", 1), k3G, kSourceSize - k3G));
  CopyFile(base + "_sys.STS", dir_ / "back/big_sys.STS");

  // Menu 6, the simple conversion: stub and record before the whole 3 GiB
  // part 0, the record's part 0 size past 2^32 of digits.
  const std::string back = dir_ / "back/big";
  r = Tvak("6\n" + back + "\n1\nA\n");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string simple = back + "00000.exe";
  EXPECT_TRUE(MatchesSource(simple, 0, k3G, kPlainStubSize + kSfxHeaderSize));
  int fd = open(simple.c_str(), O_RDONLY);
  char fields[52];
  ASSERT_EQ(pread(fd, fields, sizeof fields, kPlainStubSize), (ssize_t)sizeof fields);
  close(fd);
  EXPECT_EQ(std::string(fields, 52), "STC-Data00000001003221252436003221225472002147483648");
  std::remove(simple.c_str());

  // Menu 6, the full conversion: joined and split again self-restoring, then
  // restored by the command line from its part 0.
  r = Tvak("6\n" + back + "\n2\nA\n");
  EXPECT_EQ(r.status, 0) << r.out;
  const uint64_t data0 = k3G - kPlainStubSize - kSfxHeaderSize;
  EXPECT_TRUE(MatchesSource(Part(back, 0, "EXE"), 0, data0, kPlainStubSize + kSfxHeaderSize));
  EXPECT_FALSE(FileExists(dir_ / "back/big.bin"));  // the joined file is gone
  r = Tvak("", {"restore", Part(back, 0, "EXE"), dir_ / "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(MatchesSource(dir_ / "out/big.bin", 0, kSourceSize));
}

}  // namespace
