// The standard restore: destinations, replacing, refused groups, the name
// table, and free space with direct mode.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "group/dialogs.h"
#include "group/name_table.h"
#include "restore/restore.h"
#include "shell/console.h"
#include "shell/platform/platform.h"
#include "tests/harness.h"
#include "tests/restore_helpers.h"

using namespace harness;
using namespace restore_test;

namespace {

// ---- Standard restore ----------------------------------------------------------------

TEST_F(RestoreTest, SplitThenRestoreGivesTheSameBytesAndReport) {
  // 10000 bytes in units of 4096 make three parts: two full ones and a last one of 10000 - 8192 =
  // 1808 bytes, the remainder the report has to show.
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 10000, 4096);
  // The script answers in prompt order: base path, choice 3 (keep the name, change the place), the
  // directory, then N at the delete question.
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nN\n");

  // Equality on the whole output, not a search, so an extra question or a missing line fails here.
  // Typed answers do not show up in it.
  EXPECT_EQ(out, std::string(kStdOpening) + kPutFiles + kSetDir + kFreeOk + Restoring(0, 3) +
                     kDelFiles + kRelease);
  EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
  // The date and time inside Report match the fixed clock that SetUp installs; with the real clock
  // this comparison could not hold.
  EXPECT_EQ(SplLog(),
            Report("通常復元", false, work / "out/movie.avi", 10000, 4096, 10000 - 8192, 3));
  // N keeps everything.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(FileExists(g.part(i)));
  EXPECT_TRUE(FileExists(g.info()));
}

// One group serves five restores in a row. That works because the delete question is answered N
// each time, so the parts are still there for the next run.
TEST_F(RestoreTest, DestinationChoices) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  // 1: the recorded place, once it is shown and accepted, its directories made.
  RunCommand(RestoreGroup, g.base + "\n1\nY\nN\n");
  EXPECT_TRUE(HoldsBytes(work / "orig/movie.avi", g.data));
  // 2: a new name in an existing directory: nothing else there is touched,
  // a file of the user's named like a probe neither.
  MakeDirs(work / "there");
  WriteFile(work / "there/DirTest.Dir", "mine");
  std::string out = RunCommand(RestoreGroup, g.base + "\n2\n" + work / "there/copy.bin\nN\n");
  // The directory exists, so the text that announces a missing directory must not appear.
  EXPECT_EQ(out.find("存在しません"), std::string::npos);
  EXPECT_TRUE(HoldsBytes(work / "there/copy.bin", g.data));
  EXPECT_EQ(ListDir(work / "there"), (std::vector<std::string>{"DirTest.Dir", "copy.bin"}));
  EXPECT_EQ(ReadFile(work / "there/DirTest.Dir"), "mine");
  // 2 with a missing directory and Y: made after answers that are neither.
  out = RunCommand(RestoreGroup, g.base + "\n2\n" + work / "new/deep/copy.bin\nx\n\ny\nN\n");
  // The x and the empty line are neither yes nor no. The text searched for runs from the question
  // straight into the message that the directory was made, as it reads after the accepted y.
  EXPECT_NE(
      out.find(
          "\nこのディレクトリは存在しません。\n新規作成しますか？( Y：ＯＫ  N：ＣＡＮＳＥＬ )\nMakeDir-->"
          "\nディレクトリが作成されました。"),
      std::string::npos);
  EXPECT_TRUE(HoldsBytes(work / "new/deep/copy.bin", g.data));
  // 3 without the trailing separator: the answer still names the folder.
  RunCommand(RestoreGroup, g.base + "\n3\n" + work / "other/named\nN\n");
  EXPECT_TRUE(HoldsBytes(work / "other/named/movie.avi", g.data));
  // Any other answer: the recorded path, which the first run filled: it is
  // replaced only on yes.
  RunCommand(RestoreGroup, g.base + "\nz\nY\nN\n");
  EXPECT_TRUE(HoldsBytes(work / "orig/movie.avi", g.data));
}

// The first N refuses to make the missing directory, the second one answers the delete question.
// The restore then falls back to the system directory under the recorded name movie.avi; the typed
// copy.bin is dropped together with its directory.
TEST_F(RestoreTest, DeclinedDirectoryGoesToTheSystemDirectoryItNames) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  std::string out = RunCommand(RestoreGroup, g.base + "\n2\n" + work / "nowhere/copy.bin\nN\nN\n");
  std::string system = work.windowsDir() + "/system";
  EXPECT_NE(out.find("\n今回の作成場所は、\n\n" + system + "\n\nです。"), std::string::npos);
  EXPECT_TRUE(HoldsBytes(system + "/movie.avi", g.data));
  EXPECT_FALSE(DirExists(work / "nowhere"));
}

// The first restore creates the file; the loop then meets it with a no, with end of input and with
// a yes. Appending to the old file instead of replacing it would leave 10000 bytes, which
// HoldsBytes would report.
TEST_F(RestoreTest, RestoringTwiceReplacesOnlyOnYes) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 5000, 2048);
  RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nN\n");
  for (std::string answer : {"N\n", "", "Y\nN\n"}) {
    RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n" + answer);
    EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
  }
}

// Both commands stop at the first check. The standard one is compared whole, so no name table
// message and no release message may follow the error.
TEST_F(RestoreTest, MissingInformationFile) {
  std::string out = RunCommand(RestoreGroup, work / "none\n");
  EXPECT_EQ(
      out,
      std::string("\n\nﾌｧｲﾙ復元 Ver 3.00 By Draskol\n\n\n") +
          "\n\n分割情報ﾌｧｲﾙの名前(拡張子STSのﾌｧｲﾙ)を\nフルパス<但し、_sys.STS の部分を含まずに>で記述\n"
          "BaseFile-->\nＣｈｅｃｋＮｏｗ......NotFound!  ( Error 700 )\nファイル名を再確認して下さい。");
  out = RunCommand(ResumeRestore, work / "none\n");
  EXPECT_NE(out.find("\n検索中......NotFound!  ( Error 800 )\nファイル名を再確認して下さい。"),
            std::string::npos);
}

// The counts cover a number too large, a negative one, text, a value beyond 32 bits, and zero.
TEST_F(RestoreTest, PartCountsThatDoNotFitAreRefused) {
  MakeDirs(work / "g");
  for (std::string count : {"64001", "-3", "x12", "99999999999", "0"}) {
    SCOPED_TRACE(count);
    WriteFile(work / "g/mv_sys.STS",
              InfoText(0, 10, 10, work / "g/mv", work / "o/movie.avi", "mv", "movie.avi", count));
    // Part 0 does exist, so a refusal can only come from the count and not from a missing part.
    WriteFile(work / "g/mv00000.STC", "0123456789");
    std::string out = RunCommand(RestoreGroup, work / "g/mv\n3\n" + work / "out/\nN\n");
    EXPECT_NE(out.find("の分割数( DivFileNum )が正しくありません。"), std::string::npos);
    // The refusal comes after the name table was obtained, so the output still has to end with the
    // release message.
    EXPECT_TRUE(out.size() >= strlen(kRelease) &&
                out.substr(out.size() - strlen(kRelease)) == kRelease);
    EXPECT_FALSE(FileExists(work / "out/movie.avi"));
    out = RunCommand(ResumeRestore, work / "g/mv\n*\n");
    EXPECT_NE(out.find("の分割数( DivFileNum )が正しくありません。"), std::string::npos);
  }
}

std::string g_boxCaption;
std::string g_boxText;
bool RecordBox(const char* text, const char* caption, MessageBoxKind) {
  g_boxText = text;
  g_boxCaption = caption;
  return true;
}

// RunCommand resets the hooks before the command starts, so a failing allocation set up beforehand
// would be lost. The callback sets it while the command runs, at the moment the table is about to
// be obtained.
TEST_F(RestoreTest, NameTableThatCannotBeObtainedEndsBeforeAnyWork) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  for (void (*command)() : {RestoreGroup, ResumeRestore}) {
    g_boxCaption.clear();
    std::string out =
        RunCommand(command, g.base + "\n3\n" + work / "out/\nN\n", [](const std::string& seen) {
          static const std::string kObtaining = "作業用メモリを確保しています....";
          // Matches only when the output so far ends with the text, that is, before the rest of
          // the line with Done is printed.
          if (seen.size() >= kObtaining.size() &&
              seen.compare(seen.size() - kObtaining.size(), kObtaining.size(), kObtaining) == 0) {
            g_platformHooks.messageBox = RecordBox;
            g_platformHooks.failAllocAt = 1000;
          }
        });
    EXPECT_EQ(g_boxCaption, "Err-0101");
    // Segments are numbered from 0, so the failure requested at allocation 1000 is reported as
    // segment 999.
    EXPECT_EQ(g_boxText,
              "作業メモリを確保中にセグメント999でエラーが発生しました\n"
              "アプリケーションを再起動してください\n"
              "それでもこのエラーが出る場合はバージョン2.03を使用してください。");
    const std::string obtaining = "作業用メモリを確保しています....";
    // Nothing may follow the unfinished line: neither Done nor the release message.
    EXPECT_EQ(out.substr(out.size() - obtaining.size()), obtaining);
    EXPECT_FALSE(FileExists(work / "out"));
  }
}

// ---- Free space and direct mode ------------------------------------------------------

TEST_F(RestoreTest, FreeBytesEqualToNeededAreShortAndDirectModeDeletesEachPart) {
  // Free and needed bytes are both 10000: an exact fit counts as too little, so the direct mode is
  // offered. Y accepts it, N answers the delete question.
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 10000, 4096);
  g_freeBytes = 10000;
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nY\nN\n");
  EXPECT_NE(out.find(std::string("空き容量の計算中...") + kShortage +
                     "\nダイレクト復元モードに切り替えますか？( Y/N )\n"
                     "この場合は空き容量が4096バイト以上あれば復元できます。\n" +
                     Fmt(" 現在の空き容量            % 12dﾊﾞｲﾄ\n", 10000) +
                     Fmt("通常の復元方式に必要な空き容量% 12dﾊﾞｲﾄ\n", 10000) +
                     "UnDivType-->設定の変更中......Done\n" + Restoring(0, 3) + kDelFiles),
            std::string::npos);
  EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
  // The parts are gone although the delete question got N, because direct mode removes them while
  // appending. The information file stays, since only that question would take it.
  for (int i = 0; i < 3; i++) EXPECT_FALSE(FileExists(g.part(i)));
  EXPECT_TRUE(FileExists(g.info()));
  EXPECT_NE(SplLog().find(Crlf("\n動作モード：ダイレクト復元モード")), std::string::npos);
}

TEST_F(RestoreTest, ShortSpaceWithoutDirectModeEndsBeforeWriting) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 10000, 4096);
  const std::string giveUp =
      std::string("\nディスクの空き容量を増やしてから、もう一度実行して下さい。") + kRelease;
  struct Case {
    uint64_t free;
    // What follows the directory in the script; an empty string means the input ends at the
    // question.
    std::string answer;
    // Whether the direct mode question must appear. The limit is one unit: 4095 free bytes are one
    // short of 4096, so the prepared Y is not read by it.
    bool asked;
  } cases[] = {
      {9999, "N\n", true},   // declined
      {9999, "", true},      // end of input is no
      {4095, "Y\n", false},  // below one unit: not asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    g_freeBytes = c.free;
    std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n" + c.answer);
    EXPECT_EQ(out.find("UnDivType-->") != std::string::npos, c.asked);
    // All three cases end alike, with the advice and the release message last, whether the user
    // was asked or not.
    EXPECT_EQ(out.substr(out.size() - giveUp.size()), giveUp);
    EXPECT_FALSE(FileExists(work / "out/movie.avi"));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(FileExists(g.part(i)));
  }
}

TEST_F(RestoreTest, FoundBytesAboveNeededLeaveNothingStillNeeded) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 10000, 4096);
  // A stray file that matches the pattern makes the found bytes exceed the
  // needed bytes; the question must still come.
  WriteFile(work / "g/mvXXXX.STC", std::string(20000, 'x'));
  g_freeBytes = 5000;
  // The matching files add up to 30000 bytes while only 10000 are needed, so what is still needed
  // must stop at zero rather than go below it. With 5000 bytes free, more than one unit, the
  // question then appears; N declines it.
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nN\n");
  EXPECT_NE(out.find("UnDivType-->"), std::string::npos);
}

}  // namespace
