// The split command: its dialogue byte for byte, the replace and delete
// questions, its failure messages and end of input.
#include "split/split_command.h"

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
#include "split/split_engine.h"
#include "tests/harness.h"
#include "tests/split_helpers.h"

using namespace split_test;

namespace {

// ---- The split command ---------------------------------------------------------

TEST_F(SplitTest, CommandSplitsWritesInfoAndKeepsTheSource) {
  std::string source = MakeSource("movie.avi", 2500);
  std::string base = Path("new/dir/mv");
  std::string out = RunSplitFile(source + "\n" + base + "\n3\nZ\nb\n1KB\nn\n\n");
  EXPECT_EQ(out, std::string(kSplitBanner) + "\n調べています。......Complete!\n" +
                     kSplitBasePrompt + kSplitModePrompt + kSplitNoSfxInfo + kSplitSizeMenu + "\n" +
                     "項目の左にある番号で記述して下さい。" + kSplitSizeMenu + "\n" +
                     kSplitFreePrompt + "\n分割中..." + kSplitDeleteQuestion);
  EXPECT_TRUE(Join(base, 3) == SplitReadAll(source));
  EXPECT_EQ(SplitReadAll(base + "_sys.STS"),
            "[Vantel-Divide Ver 10.70:Type-Default]\r\nDivFileNum = 3\r\nDivFileSize = 1024\r\n"
            "LastFileSize = 452\r\nDividingFilePath = " +
                base + "\r\nGenuine FilePath = " + source +
                "\r\nDividingFilename = mv\r\nGenuine Filename = movie.avi\r\n");
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(base + ".bat"));
}

// A split over another group asks first. N (or end of input) leaves that
// group as it was; Y replaces it whole: its parts that the new group does not
// have are removed (a part 0 of the other kind too), and a refused size
// keeps its information file.
TEST_F(SplitTest, CommandAsksBeforeReplacingAGroup) {
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  std::string old = MakeSource("old.bin", 5000, 3);
  std::string base = Path("g/mv");
  RunSplitFile(old + "\n" + base + "\n3\nB\n1000\nn\n\n");
  std::string oldInfo = SplitReadAll(base + "_sys.STS");
  ASSERT_TRUE(Join(base, 5) == SplitReadAll(old));
  const std::string question = "\n" + base + "には既に分割ファイルがあります。" +
                               "\n置き換えますか？( Y:実行 N: 終了 )\nOverWrite-->";

  std::string source = MakeSource("new.bin", 2500, 4);
  for (const char* answer : {"N\n", ""}) {
    std::string out = RunSplitFile(source + "\n" + base + "\n" + answer);
    EXPECT_EQ(out, std::string(kSplitBanner) + "\n調べています。......Complete!\n" +
                       kSplitBasePrompt + question);
    EXPECT_TRUE(Join(base, 5) == SplitReadAll(old));
    EXPECT_EQ(SplitReadAll(base + "_sys.STS"), oldInfo);
  }
  RunSplitFile(source + "\n" + base + "\nY\n3\nB\n0\n");  // a size the engine refuses
  EXPECT_EQ(SplitReadAll(base + "_sys.STS"), oldInfo);

  std::string out = RunSplitFile(source + "\n" + base + "\nY\n3\nB\n1000\nn\n\n");
  EXPECT_NE(out.find(question + kSplitModePrompt), std::string::npos) << out;
  EXPECT_TRUE(Join(base, 3) == SplitReadAll(source));
  for (int i = 3; i < 5; ++i) EXPECT_FALSE(fs::exists(SplitPartPath(base, i))) << i;
  EXPECT_NE(SplitReadAll(base + "_sys.STS").find("DivFileNum = 3\r\n"), std::string::npos);

  // A self-restoring group over a plain one: the old .STC part 0 goes too.
  source = MakeSource("sfx.bin", 30000, 5);
  RunSplitFile(source + "\n" + base + "\nY\n2\nB\n29000\nn\n\n");
  EXPECT_FALSE(fs::exists(SplitPartPath(base, 0)));
  EXPECT_TRUE(fs::exists(SplitPartPath(base, 0, "EXE")));
  EXPECT_TRUE(fs::exists(SplitPartPath(base, 1)));
  EXPECT_FALSE(fs::exists(SplitPartPath(base, 2)));
}

TEST_F(SplitTest, CommandDeletesOnYesAndReadsOneMoreCharacter) {
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  std::string source = MakeSource("a.bin", 655360 * 3);
  std::string base = Path("a");
  // Mode 2 with the 640 KB preset; "yes" deletes; "X" is the extra
  // character and the rest of the input is left unread.
  std::string out = RunSplitFile(source + "\n" + base + "\n2\n1\nyes\nXrest");
  EXPECT_EQ(out, std::string(kSplitBanner) + "\n調べています。......Complete!\n" +
                     kSplitBasePrompt + kSplitModePrompt + kSplitSfxInfo + kSplitSizeMenu +
                     "\n\n分割中..." + kSplitDeleteQuestion + "\n消去しました。");
  EXPECT_FALSE(fs::exists(source));
  // The information file keeps the plain division; part 0 carries the rest.
  GroupInfo info;
  ASSERT_TRUE(ReadGroupInfo((base + "_sys.STS").c_str(), &info));
  EXPECT_EQ(info.partCount, 3u);
  EXPECT_EQ(info.lastSize, 655360u);
  EXPECT_EQ(fs::file_size(SplitPartPath(base, 0, "EXE")), 655360u);
  EXPECT_EQ(fs::file_size(SplitPartPath(base, 3)), 26964u);
}

TEST_F(SplitTest, CommandFailureMessagesEndIt) {
  std::string source = MakeSource("s.bin", 100000);
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  struct Case {
    const char* what;
    std::string input;
    std::string tail;  // printed after "\n分割中..."
  } cases[] = {
      {"4G", "3\nB\n4G\n", "サイズが不正です。"},
      {"5G", "3\nB\n5G\n", "サイズが不正です。"},
      {"no digits", "3\nB\nKB\n", "サイズが不正です。"},
      {"1 byte", "1\nB\n1\n", "このサイズでは最大分割数64000個をオーバーします。"},
      {"20K in mode 2", "2\nB\n20K\n", "\nｱﾌﾟﾘｹｰｼｮﾝ型では、分割最小サイズは53KBになります"},
  };
  for (const Case& c : cases) {
    std::string out = RunSplitFile(source + "\n" + Path("f") + "\n" + c.input + "n\n\n");
    std::string expected = "\n分割中..." + c.tail;
    ASSERT_GE(out.size(), expected.size()) << c.what;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected) << c.what;
    EXPECT_FALSE(fs::exists(Path("f_sys.STS"))) << c.what;
    EXPECT_FALSE(fs::exists(SplitPartPath(Path("f"), 0))) << c.what;
  }
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(SplitReportLog()));
}

TEST_F(SplitTest, CommandStopsOnMissingSourceAndAtEndOfInput) {
  std::string out = RunSplitFile(Path("none.bin") + "\n" + Path("b") + "\n");
  EXPECT_EQ(out,
            std::string(kSplitBanner) + "\n調べています。......ファイル名を再確認してください。");
  EXPECT_FALSE(fs::exists(Path("b_sys.STS")));

  // End of input at each prompt before the split stops the command.
  std::string source = MakeSource("s.bin", 3000);
  std::string answers[] = {source, Path("e"), "3", "B", "1K"};
  std::string input;
  for (const std::string& answer : answers) {
    RunSplitFile(input);
    EXPECT_FALSE(fs::exists(Path("e_sys.STS"))) << input;
    input += answer + "\n";
  }
  // At the delete question it keeps the source.
  RunSplitFile(input);
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(fs::exists(Path("e_sys.STS")));
}

TEST_F(SplitTest, CommandWriteFailureLeavesNoInformationFile) {
  std::string source = MakeSource("s.bin", 700000);
  std::string original = SplitReadAll(source);
  std::string kFailed =
      "ファイルの読み書きに失敗しました。( 空き容量と書き込み先を確認してください )";
  struct Case {
    const char* what;
    uint64_t failAfter;
    std::string base;
  } cases[] = {
      {"disk full in a part", 500000, Path("w")},
      // Every part fits; the information file is what the disk cannot hold.
      {"disk full in the information file", 700000 + 60, Path("i")},
      {"directory cannot be made", 0, source + "/sub/p"},
  };
  for (const Case& c : cases) {
    g_platformHooks.failWritesAfterBytes = c.failAfter;
    std::string out = RunSplitFile(source + "\n" + c.base + "\n3\nB\n300000\ny\n\n");
    g_platformHooks.failWritesAfterBytes = 0;
    std::string expected = "\n分割中..." + kFailed;
    ASSERT_GE(out.size(), expected.size()) << c.what;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected) << c.what;
    EXPECT_FALSE(fs::exists(c.base + "_sys.STS")) << c.what;
    EXPECT_TRUE(SplitReadAll(source) == original) << c.what;
  }
  EXPECT_FALSE(fs::exists(SplitReportLog()));
}

TEST_F(SplitTest, OneGigabyteSourceWithPresetA) {
  std::string source = Path("big.bin");
  SplitWriteAll(source, "");
  fs::resize_file(source, 1073741824);
  std::string base = Path("g/big");
  RunSplitFile(source + "\n" + base + "\n3\nA\nn\n\n");
  EXPECT_EQ(fs::file_size(SplitPartPath(base, 0)), 1073741824u);
  GroupInfo info;
  ASSERT_TRUE(ReadGroupInfo((base + "_sys.sts").c_str(), &info));
  EXPECT_EQ(info.partCount, 1u);
  EXPECT_EQ(info.unitSize, 1073741824u);
  EXPECT_EQ(info.lastSize, 1073741824u);
  EXPECT_STREQ(info.sourceName, "big.bin");
  EXPECT_STREQ(info.baseName, "big");
  fs::remove(SplitPartPath(base, 0));
}

}  // namespace
