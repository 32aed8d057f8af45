// The main program's start-up, menu and logs.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "shell/console.h"
#include "shell/logs.h"
#include "shell/platform/platform.h"
#include "tests/harness.h"

using namespace harness;

namespace {

// Narrow literals here are CP932, so a box or kana character takes two bytes: a border row is 40
// characters, 80 bytes. The rows have no line break between them; only the last ends in one.
const char kBanner[] =
    "┌──────────────────────────────────────┐"
    "│ファイル分割＆復元 Ver 10.70 Free                                           │"
    "│                                                                            │"
    "└──────────────────────────────────────┘\n";
// The prompt ends without a line break, so whatever the program writes next follows SELECT:>
// directly. The tests therefore join their expected texts straight onto this one.
const char kMenu[] =
    "\n動作選択\n\n\n1:分割\n2:標準復元\n3:カスタム復元\n4:SFXを復元\n5:ﾊﾞｯﾁﾌｧｲﾙ作成\n6:SFX変換\n7:"
    "分割ﾌｧｲﾙの暗号化\n8:分割ﾌｧｲﾙを復号化\n9:ログの消去\nA:終了\nSELECT:>";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

bool FixedUser(char* out, size_t size) {
  snprintf(out, size, "draskol");
  return true;
}
// Reports failure and leaves the buffer unset, so the log must fall back to its own word for an
// unknown user.
bool NoUser(char*, size_t) { return false; }
// Day, hour, minute and second have one digit, so the padding of each shows in the expected bytes.
void FixedTime(LocalTime* now) { *now = LocalTime{2026, 12, 5, 9, 7, 3}; }

// The space flag puts a blank before every number even when the width is already full: 2026
// becomes " 2026", 12 becomes " 12" and 5 becomes " 5".
std::string Stamp() {
  char text[128];
  snprintf(text, sizeof text, "% 4d年 % 2d月 % 2d日 % 2d時 % 2d分 % 2d秒", 2026, 12, 5, 9, 7, 3);
  return text;
}

}  // namespace

TEST(MenuBanner, RowsAreEightyBytes) {
  std::string banner = kBanner;
  ASSERT_EQ(banner.size(), 4u * 80 + 1);
}

// Neither the working directory nor the program's own place holds the stub.
TEST(MenuStart, RefusesWithoutDefaultStub) {
  TempDir dir, place;
  CopyFile(Dist("Tvak"), place / "Tvak");
  chmod((place / "Tvak").c_str(), 0755);
  RunResult r = harness::Run(place / "Tvak", dir, "A\n");
  // Equality over the whole output also proves that neither banner nor menu came before the
  // refusal.
  EXPECT_EQ(r.out, "            デフォルトのSFXシステムが指定の位置に存在しません               ");
  EXPECT_EQ(r.err, "\n[     ]\n     \n");
  EXPECT_EQ(r.status, 1);
  // No log anywhere: the working directory holds only the test's home.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"home"});
  EXPECT_FALSE(FileExists(dir.windowsDir() + "/Spl.log"));
}

TEST(MenuStart, BannerMenuAndEnd) {
  TempDir dir;
  WriteFile(dir / "Def.sfx", "stub");
  RunResult r = RunTvak(dir, "A\n");
  EXPECT_EQ(r.out, std::string(kBanner) + kMenu);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timedOut);
}

TEST(MenuStart, AnswersThatNameNoItemRedrawTheMenu) {
  TempDir dir;
  WriteFile(dir / "Def.sfx", "stub");
  // Three answers redraw the menu and the lower-case a ends the program as A does: one first menu
  // and three redraws make four.
  RunResult r = RunTvak(dir, "b\n\nZ\na\n");
  EXPECT_EQ(r.out, std::string(kBanner) + Repeat(kMenu, 4));
  EXPECT_EQ(r.status, 0);
}

TEST(MenuStart, EndOfInputEndsTheProgram) {
  TempDir dir;
  WriteFile(dir / "Def.sfx", "stub");
  RunResult r = RunTvak(dir, "");
  // A menu that took end of input for an unknown answer would redraw forever; the time limit would
  // catch that.
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + kMenu);
}

TEST(MenuStart, NineDeletesBothLogsAndSaysSoEvenWhenAbsent) {
  TempDir dir;
  WriteFile(dir / "Def.sfx", "stub");
  // The first 9 removes the log this start wrote, the second finds none, and both give the same
  // message.
  RunResult r = RunTvak(dir, "9\n9\nA\n");
  EXPECT_EQ(r.out, std::string(kBanner) + kMenu + "\n消去しました。\n" + kMenu +
                       "\n消去しました。\n" + kMenu);
  EXPECT_FALSE(FileExists(dir / u8"自動処理.log"));
  WriteFile(dir.windowsDir() + "/Spl.log", "old");
  RunTvak(dir, "9\nA\n");
  EXPECT_FALSE(FileExists(dir.windowsDir() + "/Spl.log"));
}

TEST(MenuStart, StartLinesOfTheLogOnFirstAndSecondStart) {
  TempDir dir;
  WriteFile(dir / "Def.sfx", "stub");
  RunTvak(dir, "A\n");
  std::string first = ReadFile(dir / u8"自動処理.log");
  EXPECT_EQ(first.find(" Corvastrellen Ver 10.70 の自動処理 結果報告履歴\r\n 記録開始日時 "), 0u);
  RunTvak(dir, "A\n");
  std::string both = ReadFile(dir / u8"自動処理.log");
  // The second start must append: the first run's bytes stay in front, and the heading is not
  // looked for again.
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  std::string second = both.substr(first.size());
  // A time-stamped start line, then the user name without a stamp.
  EXPECT_NE(second.find("  記録開始\r\n  ユーザー名："), std::string::npos);
  EXPECT_EQ(second.substr(second.size() - 2), "\r\n");
}

TEST(Logs, StartLinesExactBytes) {
  WorkDir dir;
  g_platformHooks.userName = FixedUser;
  g_platformHooks.localTime = FixedTime;
  WriteStartLines();
  EXPECT_EQ(ReadFile(dir / u8"自動処理.log"),
            Crlf(" Corvastrellen Ver 10.70 の自動処理 結果報告履歴\n 記録開始日時  2026/ 12/ 5   "
                 "Time: 9: 7. 3\n\n\n" +
                 Stamp() + "  記録開始\n" + Stamp() + "  ユーザー名：draskol\n"));
  g_platformHooks.userName = NoUser;
  WriteStartLines();
  std::string log = ReadFile(dir / u8"自動処理.log");
  // Without a user name the second line loses its time stamp too, unlike the line for draskol
  // above. Only the tail is compared, since the first call's lines still stand before it.
  std::string tail = Crlf(Stamp() + "  記録開始\n  ユーザー名：不明\n");
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST(Logs, ReportLogLiesBesideTheSystemDirectory) {
  WorkDir dir;
  char path[260];
  ReportLogPath(path, sizeof path);
  EXPECT_EQ(std::string(path), dir.windowsDir() + "/Spl.log");
}

TEST(Logs, RestoreAndBatchBlocksExactBytes) {
  WorkDir dir;
  g_platformHooks.localTime = FixedTime;
  ResetWorkState();
  // The report calls below are given no time, so the fixed clock has to be in place before this
  // takes it.
  TakeCommandStartTime();
  WriteRestoreReport({kRestoreStandard, false, "/d/movie.avi", 1234, 1000, 234, 2});
  WriteBatchReport(3);
  std::string stars = Repeat("☆", 34);
  // Figures are right-aligned in 12 columns: 1234 follows eight blanks, 2 follows eleven. The
  // batch block's closing stars come straight after "Files", with no line break.
  std::string expected =
      stars + "\n\n" + "☆☆☆☆☆☆☆☆☆☆☆選択動作→ファイル復元( 通常復元 )\n" +
      "\nアプリケーションバージョン Ver.3.00" + "\n動作モード：通常" +
      "\n☆動作日  ：2026/ 12/ 5\n☆動作時間： 9: 7. 3\n" +
      "\n\n\n☆復元ファイル          ：/d/movie.avi" +
      "\n復元後ファイルサイズ　　：        1234Bytes" +
      "\n単位分割サイズ          ：        1000Bytes" +
      "\n単位分割サイズ( 端数 )  ：         234Bytes" +
      "\n単位分割数              ：           2Files" + "\nTranslation Rate = Default Level\n\n" +
      stars + "\n\n\n\n" + stars + "\n\n" + "☆☆☆☆☆☆☆☆☆☆☆選択動作→Batch Builder \n" +
      "\nアプリケーションバージョン Ver.3.02" + "\n☆動作日  ：2026/ 12/ 5\n☆動作時間： 9: 7. 3\n" +
      "\nファイル数              ：           3Files" + stars + "\n\n\n\n";
  EXPECT_EQ(ReadFile(dir.windowsDir() + "/Spl.log"), Crlf(expected));
}

TEST(MenuStart, OnlyTheFirstByteChoosesTheItem) {
  TempDir dir;
  WriteFile(dir / "Def.sfx", "stub");
  // "10" runs the split command; end of input then ends it and the program.
  RunResult r = RunTvak(dir, "10\n");
  // Only the start is compared, as the split's own prompts follow. Had the whole line been
  // matched, "10" would name no item and a second menu would stand here.
  EXPECT_EQ(r.out.find(std::string(kBanner) + kMenu + "\n\nﾌｧｲﾙ分割 Ver 10.70 By Draskol\n\n\n"),
            0u);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timedOut);
}
