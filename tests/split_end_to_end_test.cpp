// Split end to end through the real Tvak: Shift-JIS paths, self-restoring
// groups, batch files, deleting the source and a really full disk.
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

// ---- End to end through the real Tvak ------------------------------------------

class SplitEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::PrepareWorkDir(dir_.path());
    // Tvak only needs a "Def.sfx" of the plain stub's size to start and to
    // build part 0; the real stub, when built, is what PrepareWorkDir copied.
    if (!harness::FileExists(dir_ / "Def.sfx"))
      harness::WriteFile(dir_ / "Def.sfx", harness::RandomBytes(kPlainStubSize, 7));
  }
  harness::TempDir dir_;
};

TEST_F(SplitEndToEnd, SelfRestoringSplitWithShiftJisPaths) {
  // The directory ソフト (its first character ends in 0x5C) typed in CP932,
  // lying on disk under its UTF-8 name.
  harness::MakeDirs(dir_ / u8"ソフト");
  std::string data = harness::RandomBytes(655360 * 2 + 5, 3);
  harness::WriteFile(dir_ / u8"ソフト/movie.avi", data);
  std::string source = dir_.path() + "/ソフト/movie.avi";
  std::string base = dir_.path() + "/ソフト/out/mv";

  harness::RunResult run =
      harness::RunTvak(dir_, "1\n" + source + "\n" + base + "\n2\n1\nn\n\nA\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string dialogue = std::string(kSplitBanner) + "\n調べています。......Complete!\n" +
                         kSplitBasePrompt + kSplitModePrompt + kSplitSfxInfo + kSplitSizeMenu +
                         "\n\n分割中..." + kSplitDeleteQuestion;
  EXPECT_NE(run.out.find("SELECT:>" + dialogue + "\n動作選択"), std::string::npos) << run.out;

  // Part 0: stub, record and data make one unit; the rest follows whole.
  std::string outDir = dir_ / u8"ソフト/out";
  std::string part0 = harness::ReadFile(outDir + "/mv00000.EXE");
  ASSERT_EQ(part0.size(), 655360u);
  EXPECT_TRUE(part0.substr(0, kPlainStubSize) == harness::ReadFile(dir_ / "Def.sfx"));
  EXPECT_EQ(part0.substr(26624, 52), "STC-Data00000002000000655360000000655360000000026969");
  EXPECT_EQ(part0.substr(26676, 10), std::string("movie.avi", 10));
  std::string joined = part0.substr(26964) + harness::ReadFile(outDir + "/mv00001.STC") +
                       harness::ReadFile(outDir + "/mv00002.STC");
  EXPECT_TRUE(joined == data);
  EXPECT_EQ(harness::ReadFile(outDir + "/mv_sys.STS"),
            harness::Crlf("[Vantel-Divide Ver 10.70:Type-Default]\nDivFileNum = 3\n"
                          "DivFileSize = 655360\nLastFileSize = 5\nDividingFilePath = " +
                          base + "\nGenuine FilePath = " + source +
                          "\nDividingFilename = mv\nGenuine Filename = movie.avi\n"));
  EXPECT_TRUE(harness::FileExists(dir_ / u8"ソフト/movie.avi"));
  EXPECT_FALSE(harness::FileExists(dir_ / "Default.STD"));
  std::string report = harness::ReadFile(dir_.windowsDir() + "/Spl.log");
  EXPECT_NE(report.find("☆選択動作→ファイル分割\r\n"), std::string::npos);
  EXPECT_NE(report.find("：movie.avi"), std::string::npos);
}

// Part 0's header record is written straight into it: a working directory
// where no "Default.STD" can be made (here a folder of that name stands in
// its way, as an unwritable directory would) still gives a group that its
// stub restores.
TEST_F(SplitEndToEnd, SelfRestoringSplitNeedsNoFileInTheWorkingDirectory) {
  harness::MakeDirs(dir_ / "Default.STD");
  std::string data = harness::RandomBytes(70000, 9);
  harness::WriteFile(dir_ / "movie.avi", data);
  harness::RunResult run = harness::RunTvak(
      dir_, "1\n" + (dir_ / "movie.avi") + "\n" + (dir_ / "g/mv") + "\n2\nB\n40000\nn\n\nA\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n分割中..." + std::string(kSplitDeleteQuestion)), std::string::npos);
  std::string part0 = harness::ReadFile(dir_ / "g/mv00000.EXE");
  ASSERT_EQ(part0.size(), 40000u);
  EXPECT_EQ(part0.substr(26624, 52), "STC-Data00000002000000040000000000040000000000016964");
  EXPECT_TRUE(harness::DirExists(dir_ / "Default.STD"));
  if (harness::ReadFile(dir_ / "Def.sfx") != harness::ReadFile(harness::Dist("Def.sfx"))) return;
  // The stub rebuilds the file from it.
  harness::RunResult stub =
      harness::Run(dir_ / "g/mv00000.EXE", dir_, "Y\n" + (dir_ / "out/") + "\nN\n");
  EXPECT_EQ(stub.status, 0) << stub.err;
  EXPECT_TRUE(harness::ReadFile(dir_ / "out/movie.avi") == data);
}

TEST_F(SplitEndToEnd, BatchSplitThenDeleteAndDiskErrors) {
  std::string data = harness::RandomBytes(3000, 5);
  harness::WriteFile(dir_ / "a.bin", data);
  harness::RunResult run = harness::RunTvak(
      dir_, "1\n" + (dir_ / "a.bin") + "\n" + (dir_ / "o/p") + "\n1\nB\n1K\ny\n\nA\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n分割中..." + std::string(kSplitDeleteQuestion) + "\n消去しました。"),
            std::string::npos);
  EXPECT_FALSE(harness::FileExists(dir_ / "a.bin"));
  EXPECT_EQ(harness::ReadFile(dir_ / "o/p.bat"),
            "COPY /B p00000.STC a.bin\r\nCOPY /B a.bin+p00001.STC a.bin\r\n"
            "COPY /B a.bin+p00002.STC a.bin\r\n");
  EXPECT_TRUE(harness::ReadFile(dir_ / "o/p00000.STC") + harness::ReadFile(dir_ / "o/p00001.STC") +
                  harness::ReadFile(dir_ / "o/p00002.STC") ==
              data);

  // A base path under a file cannot be made: one line, no information file,
  // no report, no delete question; the source stays.
  harness::WriteFile(dir_ / "b.bin", data);
  std::string logBefore = harness::ReadFile(dir_.windowsDir() + "/Spl.log");
  run = harness::RunTvak(
      dir_, "1\n" + (dir_ / "b.bin") + "\n" + (dir_ / "b.bin/x/p") + "\n3\nB\n1K\ny\n\nA\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n分割中...ファイルの読み書きに失敗しました。( 空き容量と書き込み先を確認"
                         "してください )\n動作選択"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(harness::ReadFile(dir_ / "b.bin") == data);
  EXPECT_EQ(harness::ReadFile(dir_.windowsDir() + "/Spl.log"), logBefore);
}

TEST_F(SplitEndToEnd, RealFullDiskStopsTheSplit) {
  // A 512 KiB tmpfs in a mount namespace of its own, which vanishes with the
  // run; the script lists what the split left on it before it goes.
  harness::WriteFile(dir_ / "full.sh",
                     "#!/bin/sh\n"
                     "unshare -m --propagation private true 2>/dev/null || exit 97\n"
                     "exec unshare -m --propagation private /bin/sh -c '\n"
                     "mkdir -p small && mount -t tmpfs -o size=512k tmpfs small || exit 97\n"
                     "\"$TVAK\"; status=$?\n"
                     "ls small > small.txt\n"
                     "exit $status'\n");
  chmod((dir_ / "full.sh").c_str(), 0755);
  std::string data = harness::RandomBytes(2000000, 8);
  harness::WriteFile(dir_ / "a.bin", data);
  harness::RunOptions options;
  options.input = "1\n" + (dir_ / "a.bin") + "\n" + (dir_ / "small/p") + "\n3\nB\n300K\ny\n\nA\n";
  options.env.push_back("TVAK=" + harness::Dist("Tvak"));
  harness::RunResult run = harness::Run(dir_ / "full.sh", dir_.path(), dir_.home(), options);
  if (run.status == 97) GTEST_SKIP() << "no tmpfs can be mounted here: " << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n分割中...ファイルの読み書きに失敗しました。( 空き容量と書き込み先を確認"
                         "してください )\n動作選択"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("DelFiles"), std::string::npos);
  EXPECT_EQ(harness::ReadFile(dir_ / "small.txt"), "p00000.STC\np00001.STC\n");
  EXPECT_TRUE(harness::ReadFile(dir_ / "a.bin") == data);
  EXPECT_FALSE(harness::FileExists(dir_.windowsDir() + "/Spl.log"));
}

}  // namespace
