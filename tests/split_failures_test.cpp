// The split engine when things fail: missing memory, failed writes, and a
// group that would replace its own source.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "group/group_info.h"
#include "group/sfx_header.h"
#include "shell/logs.h"
#include "shell/platform/platform.h"
#include "split/split_command.h"
#include "split/split_engine.h"
#include "tests/harness.h"
#include "tests/split_helpers.h"

using namespace split_test;

namespace {

// Makes the split engine fail on purpose through g_platformHooks and checks the returned code, the
// message boxes and what is left on disk. Each test walks a table of cases through SplitIntoParts:
// one fails a chosen allocation, one fails writes after a number of bytes, and one picks a source
// whose name collides with a file of the new group. The hooks are global, so what one row sets has
// to be undone before the next row runs.
TEST_F(SplitTest, MissingMemoryIsToldAndNothingIsWritten) {
  std::string source = MakeSource("src.bin", 3000);
  // Allocation 1 is the copy buffer; after it each segment takes two, its work memory at 2 + 2k
  // and its data memory at 3 + 2k. Segment 777's data memory is therefore allocation 1557. Segment
  // 63999 is reached although 3000 bytes at unit 1000 make just 3 parts.
  struct Case {
    long failAt;
    const char* box;
  } cases[] = {
      {1, nullptr},  // the copy buffer: no message
      {2,
       "fatal-err0100|ワークメモリ確保中に、セグメント0でエラーが発生しました\n"
       "現在確保されている全セグメントを開放し、終了します"},
      {3,
       "fatal-err0101|メインデータ格納用メモリ確保中に\nセグメント0でエラーが発生しました\n"
       "現在確保されている全セグメントを開放し、終了します"},
      {2 + 2 * 63999,
       "fatal-err0100|ワークメモリ確保中に、セグメント63999でエラーが発生しました\n"
       "現在確保されている全セグメントを開放し、終了します"},
      {3 + 2 * 777,
       "fatal-err0101|メインデータ格納用メモリ確保中に\nセグメント777でエラーが発生しました\n"
       "現在確保されている全セグメントを開放し、終了します"},
  };
  for (const Case& c : cases) {
    g_splitBoxes.clear();
    g_platformHooks.failAllocAt = c.failAt;
    EXPECT_EQ(SplitIntoParts(source.c_str(), 1000, kScaleBytes, Path("p").c_str(), kSplitPlain,
                             "Def.sfx"),
              kSplitNoMemory);
    ASSERT_EQ(g_splitBoxes.size(), c.box ? 1u : 0u) << c.failAt;
    if (c.box) {
      EXPECT_EQ(g_splitBoxes[0], c.box);
    }
    EXPECT_FALSE(fs::exists(SplitPartPath(Path("p"), 0)));
    ResetPlatformHooks();
    // The reset drops the box recorder too, and the next row needs it.
    g_platformHooks.messageBox = SplitRecordBox;
  }
  // Whatever was given back, the next split gets all it needs again.
  EXPECT_EQ(
      SplitIntoParts(source.c_str(), 1000, kScaleBytes, Path("p").c_str(), kSplitPlain, "Def.sfx"),
      kSplitDone);
}

TEST_F(SplitTest, WriteFailuresStopTheSplit) {
  std::string source = MakeSource("src.bin", 700000);
  std::string original = SplitReadAll(source);
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  // A limit of 450000 lets the 300000 bytes of part 0 through and stops 150000 bytes into part 1.
  // A limit of 0 means none, so the last row fails because its directory would lie under a regular
  // file.
  struct Case {
    const char* what;
    uint64_t failAfter;
    int type;
    std::string base;
  } cases[] = {
      {"disk full in part 1", 450000, kSplitPlain, Path("p")},
      {"disk full in the stub", 1000, kSplitPlainSfx, Path("x")},
      {"disk full in the batch file", 20, kSplitBatch, Path("b")},
      {"directory cannot be made", 0, kSplitPlain, source + "/under/p"},
  };
  for (const Case& c : cases) {
    g_platformHooks.failWritesAfterBytes = c.failAfter;
    EXPECT_EQ(
        SplitIntoParts(source.c_str(), 300000, kScaleBytes, c.base.c_str(), c.type, "Def.sfx"),
        kSplitWriteFailed)
        << c.what;
    g_platformHooks.failWritesAfterBytes = 0;
    EXPECT_TRUE(SplitReadAll(source) == original) << c.what;
  }
  EXPECT_FALSE(fs::exists("Default.STD"));
}

TEST_F(SplitTest, AGroupNeverReplacesItsSource) {
  // Letter case is ignored, so W00000.stc collides with w00000.STC. A .bat source blocks the type
  // that writes a batch file but not the plain one, and sub/u lies in another directory.
  struct Case {
    const char* source;
    const char* base;
    int type;
    int code;
  } cases[] = {
      {"x00001.STC", "x", kSplitPlain, kSplitWriteFailed},
      {"W00000.stc", "w", kSplitPlain, kSplitWriteFailed},
      {"s00000.exe", "s", kSplitPlainSfx, kSplitWriteFailed},
      {"y_sys.sts", "y", kSplitPlain, kSplitWriteFailed},
      {"z.bat", "z", kSplitBatch, kSplitWriteFailed},
      {"v.bat", "v", kSplitPlain, kSplitDone},
      {"u00000.STC", "sub/u", kSplitPlain, kSplitDone},
  };
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  fs::create_directories(Path("sub"));
  for (const Case& c : cases) {
    std::string source = MakeSource(c.source, 60000);
    std::string original = SplitReadAll(source);
    // Relative paths: the comparison is made on the absolute forms.
    EXPECT_EQ(SplitIntoParts(c.source, 30000, kScaleBytes, c.base, c.type, "Def.sfx"), c.code)
        << c.source;
    EXPECT_TRUE(SplitReadAll(source) == original) << c.source;
  }
  // The clash was with part 1, yet part 0 is absent: the check comes before the first write.
  EXPECT_FALSE(fs::exists(Path("x00000.STC")));
}

}  // namespace
