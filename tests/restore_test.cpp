// The restore commands (standard and custom), the resume file, and the
// dialogues they share with the self-restoring restores and the group tools.
#include "restore/restore.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "group/dialogs.h"
#include "group/name_table.h"
#include "shell/console.h"
#include "shell/platform/platform.h"
#include "tests/harness.h"

using namespace harness;

namespace {

// ---- Texts of the dialogue, as the user sees them ----------------------------------

const char kStdOpening[] =
    "\n\nﾌｧｲﾙ復元 Ver 3.00 By Draskol\n\n\n"
    "\n\n分割情報ﾌｧｲﾙの名前(拡張子STSのﾌｧｲﾙ)を\nフルパス<但し、_sys.STS の部分を含まずに>で記述\nBaseFile-->"
    "\nＣｈｅｃｋＮｏｗ......Complete!\n作業用メモリを確保しています.......Done!\n"
    "システムファイルのロード中......Done!\n";
// Comes right after an opening in the expected output, because the scripted answers are not part
// of what the console collects.
const char kPutFiles[] =
    "\n復元後の保存場所を指定して下さい。\n\n\n1:元の場所へ\n2:ファイル名と場所変更\n3:場所だけ変更\nPutFiles-->";
const char kSetDir[] = "\n保存場所を指定して下さい。( 存在しない時は自動作成されます )\nSetDir-->";
// The command prints this line in two pieces, split after the third dot: either Done follows or
// kShortage, which begins with three dots of its own.
const char kFreeOk[] = "空き容量の計算中......Done\n";
// Appears once the appending loop has run to its end, so tests search for it to tell a finished
// restore from one that was quit or saved.
const char kDelFiles[] =
    "\n\n終わりました。\n\nここで復元元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";
// Has no newline at the end. Tests compare it with the last bytes of the output to show that a
// command ended by releasing its memory.
const char kRelease[] = "\n作業用メモリを開放しています.......Done";
// The standard opening has no counterpart to the last prompt here: a custom restore asks for the
// unfinished file instead of a destination menu.
const char kCustomOpening[] =
    "\n\nファイル復元( カスタム復元 ) Ver 3.00 By Draskol\n\n\n"
    "\n\n分割情報ファイルの名前(拡張子STSとPOMのファイル)を\nフルパス<但し、_sys.STS の部分を含まずに>で記述\n"
    "BaseFile-->\n検索中......Done!\n作業用メモリを確保しています.......Done!\n"
    "システムファイルのロード中......Complete\n"
    "復元途中のファイルの場所を絶対パスで記述\n( 前回作業時から変更されていない時は、( *←アスタリスク )を入力。\n"
    "OpnFile-->";
const char kQuitConfirm[] = "\n本当に終了してもよろしいですか？( Y:OK N:NO )\nSELECT-->";
const char kShortage[] = "...ディスクの空き容量が不足しています。";

// The menu of the standard restore, the only one of the variants tested here with the save choice.
std::string Missing4(const std::string& part) {
  return "\nファイル" + part +
         "がありません。\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\n3:強制終了\n"
         "4:ここまでの状態を保存して終了\nSELECT-->";
}
// The menu without choice 4, shown by the custom restore and by the group tools.
std::string Missing3(const std::string& part) {
  return "\nファイル" + part +
         "がありません。\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\n3:強制終了\nSELECT-->";
}
// The range is half open: Restoring(0, 3) gives the lines for parts 0, 1 and 2, and equal bounds
// give an empty string. A part is announced before it is looked for, so when part 2 is missing the
// expected text is Restoring(0, 3) followed by the missing-part menu.
std::string Restoring(int from, int to) {
  std::string text;
  for (int i = from; i < to; i++) text += "\n復元中..." + std::to_string(i);
  return text;
}
// Declared apart from the definition because GCC takes the format attribute on a declaration, not
// on a function definition. It lets the compiler check the arguments against the format.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // Text beyond 2047 bytes would be cut off, not overflow the buffer.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Compares a file with the bytes expected, reporting sizes, not the bytes.
::testing::AssertionResult HoldsBytes(const std::string& path, const std::string& expected) {
  // Reported separately, so that a file that was never written is not mistaken for one with the
  // wrong content.
  if (!FileExists(path)) return ::testing::AssertionFailure() << path << " is missing";
  std::string actual = ReadFile(path);
  if (actual == expected) return ::testing::AssertionSuccess();
  // Stops at the end of the shorter string. A file cut off after 1000 of 3000 bytes therefore
  // reports its first difference at 1000.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) at++;
  return ::testing::AssertionFailure() << path << " holds " << actual.size() << " bytes, expected "
                                       << expected.size() << ", first difference at " << at;
}

// ---- Seams -------------------------------------------------------------------------

uint64_t g_freeBytes = 0;
// Ignores the path, so each directory seems to lie on the same disk with g_freeBytes bytes free.
// Tests change that variable between commands to move from plenty to shortage.
bool FakeFreeBytes(const char*, uint64_t* freeBytes) {
  *freeBytes = g_freeBytes;
  return true;
}
// Report writes the same six numbers into the expected text; the two have to be changed together.
void FixedTime(LocalTime* now) { *now = LocalTime{2026, 12, 5, 9, 7, 3}; }

// Lets a test act on what a command has printed so far (a part appears
// while the dialogue waits, the disk gets room again).
void (*g_capture)(const char*, size_t) = nullptr;
// Collects the output from the start of the command, so a callback can look for text that came in
// several pieces.
std::string g_seen;
// Empty unless a test passes a callback to RunCommand.
std::function<void(const std::string&)> g_onOutput;
// Stands in front of the scripted console's own output hook. The callback runs inside the
// command's output call, so whatever it changes on disk or in the hooks is in place before the
// command reads its next answer.
void WatchOutput(const char* bytes, size_t length) {
  // Passed on first, otherwise console.output() would stay without the text.
  g_capture(bytes, length);
  g_seen.append(bytes, length);
  // Called for each piece of output, so a callback has to bear being run repeatedly and must find
  // its moment from the text itself.
  if (g_onOutput) g_onOutput(g_seen);
}

// The console seam starts a script afresh only when it sees a new input
// address, which a new script may share with the last one: start afresh,
// keeping the seams the test has set.
void FreshSeam() {
  // Copied before the reset. Only the two seams restored below survive; a failing write, a failing
  // allocation or a message box hook set before this call is dropped, which is why tests set those
  // from an output callback.
  PlatformHooks kept = g_platformHooks;
  ResetPlatformHooks();
  g_platformHooks.freeBytes = kept.freeBytes;
  g_platformHooks.localTime = kept.localTime;
}

// Runs a command as the menu does, with scripted answers; returns its output.
std::string RunCommand(void (*command)(), const std::string& input,
                       std::function<void(const std::string&)> onOutput = nullptr) {
  // The work state is global and shared by the commands, so each run starts from a reset state and
  // not from what the last command left behind.
  ResetWorkState();
  // The report shows this time; with the clock from SetUp it has the values that Report expects.
  TakeCommandStartTime();
  FreshSeam();
  // Has to be created after FreshSeam, which would otherwise wipe its hooks, and before the next
  // line, which takes over its output hook. WatchOutput calls that pointer without checking it.
  ScriptedConsole console(input);
  g_capture = g_platformHooks.consoleOutput;
  // Without this a callback would find the prompts of the previous command and act too early.
  g_seen.clear();
  g_onOutput = onOutput;
  g_platformHooks.consoleOutput = WatchOutput;
  command();
  // Callbacks may capture the test's local variables by reference, so none is kept beyond the
  // command it was meant for.
  g_onOutput = nullptr;
  return console.output();
}

// ---- Groups on disk ------------------------------------------------------------------

std::string InfoText(uint32_t count, uint32_t unit, uint32_t last, const std::string& base,
                     const std::string& source, const std::string& baseName,
                     const std::string& sourceName, const std::string& countText = "") {
  // When countText is given it takes the place of count, so a test can write values that no
  // uint32_t can hold, such as -3 or x12.
  return Crlf("[Vantel-Divide Ver 10.70:Type-Default]\nDivFileNum = " +
              (countText.empty() ? std::to_string(count) : countText) + "\nDivFileSize = " +
              std::to_string(unit) + "\nLastFileSize = " + std::to_string(last) +
              "\nDividingFilePath = " + base + "\nGenuine FilePath = " + source +
              "\nDividingFilename = " + baseName + "\nGenuine Filename = " + sourceName + "\n");
}

// Pads the number to five digits: index 1 of a base ending in mv gives mv00001.STC.
std::string PartName(const std::string& base, int index) {
  // Room for five digits and the terminator, with two bytes to spare.
  char digits[8];
  snprintf(digits, sizeof digits, "%05d", index);
  return base + digits + ".STC";
}

// A plain group as the split command leaves it: parts and information file.
struct Group {
  std::string base;  // directory + "mv"
  std::string data;  // the source's bytes
  // Bytes in each part except the last, which may be shorter.
  uint32_t unit;
  int count;
  std::string source;  // the recorded path
  std::string part(int i) const { return PartName(base, i); }
  // Only builds the path. MakeGroup writes this file.
  std::string info() const { return base + "_sys.STS"; }
  // Only builds the path. MakeGroup writes no such file: it comes from a restore that saves its
  // state, or from the test itself.
  std::string resume() const { return base + "_rec.POM"; }
  // substr cuts the last slice to what is left: with 10000 bytes in units of 4096, slice(2) starts
  // at 8192 and has 1808 bytes. The cast makes the product a size_t, so a large offset does not
  // wrap at 32 bits.
  std::string slice(int i) const { return data.substr(static_cast<size_t>(i) * unit, unit); }
};

// Writes a group straight to disk without running the split. The source path is only recorded: no
// file is created there, so a restore to the recorded place finds it free. The fixed seed gives
// the same bytes in each run, and calling it again for the same directory rewrites parts that were
// deleted. The size has to be above zero, as the last part is computed from count - 1.
Group MakeGroup(const std::string& directory, const std::string& source, size_t size, uint32_t unit,
                uint32_t seed = 7) {
  Group group;
  MakeDirs(directory);
  group.base = directory + "/mv";
  group.data = RandomBytes(size, seed);
  group.unit = unit;
  // Rounds up: 10000 bytes in units of 4096 give 14095 / 4096 = 3. An exact multiple gets no extra
  // empty part: 3999 / 1000 = 3 for 3000 bytes.
  group.count = static_cast<int>((size + unit - 1) / unit);
  group.source = source;
  for (int i = 0; i < group.count; i++) WriteFile(group.part(i), group.slice(i));
  // What remains after the full parts: 10000 - 2 * 4096 = 1808. For an exact multiple it is a
  // whole unit, as in 3000 - 2 * 1000 = 1000, and not zero.
  uint32_t last = static_cast<uint32_t>(size - static_cast<size_t>(group.count - 1) * unit);
  // Takes what follows the last slash. Without a slash rfind gives npos, which plus one wraps to
  // 0, so the whole string is the name.
  std::string sourceName = source.substr(source.rfind('/') + 1);
  WriteFile(group.info(), InfoText(group.count, unit, last, group.base, source, "mv", sourceName));
  return group;
}

// Gives each test its own work directory, a fixed clock and a disk with room. googletest builds a
// new fixture object for each test, so files do not carry over.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This and the next hook are the two that FreshSeam keeps, so setting them once here is enough
    // for all commands a test runs.
    g_platformHooks.localTime = FixedTime;
    g_platformHooks.freeBytes = FakeFreeBytes;
    g_freeBytes = 1ull << 40;  // plenty
  }
  // Builds the complete report, so tests can compare the log as a whole. The caller passes the
  // last part's size itself rather than have it derived, which keeps the expected number
  // independent of the program's arithmetic.
  std::string Report(const std::string& kind, bool direct, const std::string& destination,
                     uint32_t size, uint32_t unit, uint32_t last, uint32_t count) {
    const std::string stars = "☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆";
    return Crlf(
        stars + "\n\n☆☆☆☆☆☆☆☆☆☆☆選択動作→ファイル復元( " + kind + " )\n" +
        "\nアプリケーションバージョン Ver.3.00" +
        (direct ? "\n動作モード：ダイレクト復元モード" : "\n動作モード：通常") +
        Fmt("\n☆動作日  ：%d/% 2d/% 2d\n☆動作時間：% 2d:% 2d.% 2d\n", 2026, 12, 5, 9, 7, 3) +
        "\n\n\n☆復元ファイル          ：" + destination +
        Fmt("\n復元後ファイルサイズ　　：% 12dBytes", (int)size) +
        Fmt("\n単位分割サイズ          ：% 12dBytes", (int)unit) +
        Fmt("\n単位分割サイズ( 端数 )  ：% 12dBytes", (int)last) +
        Fmt("\n単位分割数              ：% 12dFiles", (int)count) +
        "\nTranslation Rate = Default Level\n\n" + stars + "\n\n\n\n");
  }
  // Tests compare it with a single report, which shows that one command wrote one report and
  // nothing else.
  std::string SplLog() { return ReadFile(work.windowsDir() + "/Spl.log"); }

  WorkDir work;
};

// ---- Standard restore ----------------------------------------------------------------

TEST_F(RestoreTest, SplitThenRestoreGivesTheSameBytesAndReport) {
  // Three parts: 4096, 4096 and 1808 bytes. The short last part checks that the restore does not
  // pad it to a full unit.
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 10000, 4096);
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nN\n");

  // The whole dialogue in order. As the destination is new and the disk has room, neither the
  // replace question nor the direct mode question may come up.
  EXPECT_EQ(out, std::string(kStdOpening) + kPutFiles + kSetDir + kFreeOk + Restoring(0, 3) +
                     kDelFiles + kRelease);
  EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
  EXPECT_EQ(SplLog(),
            Report("通常復元", false, work / "out/movie.avi", 10000, 4096, 10000 - 8192, 3));
  // N keeps everything.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(FileExists(g.part(i)));
  EXPECT_TRUE(FileExists(g.info()));
}

// Goes through the destination menu with one group. N at the delete question keeps the parts for
// the next restore, and the order matters: the last run relies on the file that the first one
// wrote at the recorded place.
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
  EXPECT_EQ(out.find("存在しません"), std::string::npos);
  EXPECT_TRUE(HoldsBytes(work / "there/copy.bin", g.data));
  // Checks the complete listing, so a probe file left behind by the directory check would show up
  // here.
  EXPECT_EQ(ListDir(work / "there"), (std::vector<std::string>{"DirTest.Dir", "copy.bin"}));
  EXPECT_EQ(ReadFile(work / "there/DirTest.Dir"), "mine");
  // 2 with a missing directory and Y: made after answers that are neither.
  out = RunCommand(RestoreGroup, g.base + "\n2\n" + work / "new/deep/copy.bin\nx\n\ny\nN\n");
  // The script gives x, an empty line and then y. Only the y creates the directory, and its
  // message follows the last question directly.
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

// After the refusal the restore names its fallback directory on screen and writes there under the
// recorded name, not under the typed copy.bin. The second N is for the delete question.
TEST_F(RestoreTest, DeclinedDirectoryGoesToTheSystemDirectoryItNames) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  std::string out = RunCommand(RestoreGroup, g.base + "\n2\n" + work / "nowhere/copy.bin\nN\nN\n");
  std::string system = work.windowsDir() + "/system";
  EXPECT_NE(out.find("\n今回の作成場所は、\n\n" + system + "\n\nです。"), std::string::npos);
  EXPECT_TRUE(HoldsBytes(system + "/movie.avi", g.data));
  EXPECT_FALSE(DirExists(work / "nowhere"));
}

// In the loop the destination already exists. The three rounds decline, end the input, and accept;
// the extra N after the Y keeps the parts. 5000 bytes must remain 5000, so a restore that appended
// to the old file would fail.
TEST_F(RestoreTest, RestoringTwiceReplacesOnlyOnYes) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 5000, 2048);
  RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nN\n");
  for (std::string answer : {"N\n", "", "Y\nN\n"}) {
    RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n" + answer);
    EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
  }
}

// The standard restore is compared whole to show that it stops right at the error, before a name
// table is obtained or a destination asked for.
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

// Each count is refused by both commands. The destination answers are supplied all the same, so
// that a count wrongly accepted would lead to a file and fail the check below.
TEST_F(RestoreTest, PartCountsThatDoNotFitAreRefused) {
  MakeDirs(work / "g");
  for (std::string count : {"64001", "-3", "x12", "99999999999", "0"}) {
    SCOPED_TRACE(count);
    WriteFile(work / "g/mv_sys.STS",
              InfoText(0, 10, 10, work / "g/mv", work / "o/movie.avi", "mv", "movie.avi", count));
    // Gives the group a real first part, which leaves the count as the only reason to refuse it.
    WriteFile(work / "g/mv00000.STC", "0123456789");
    std::string out = RunCommand(RestoreGroup, work / "g/mv\n3\n" + work / "out/\nN\n");
    EXPECT_NE(out.find("の分割数( DivFileNum )が正しくありません。"), std::string::npos);
    // The length test comes first because substr throws when its start lies beyond the end of the
    // string.
    EXPECT_TRUE(out.size() >= strlen(kRelease) &&
                out.substr(out.size() - strlen(kRelease)) == kRelease);
    EXPECT_FALSE(FileExists(work / "out/movie.avi"));
    out = RunCommand(ResumeRestore, work / "g/mv\n*\n");
    EXPECT_NE(out.find("の分割数( DivFileNum )が正しくありません。"), std::string::npos);
  }
}

// Globals, because RecordBox is a plain function and has nowhere else to leave what it was told.
std::string g_boxCaption;
std::string g_boxText;
// Replaces the real message box, which would wait for a user, and keeps the text for comparison.
bool RecordBox(const char* text, const char* caption, MessageBoxKind) {
  g_boxText = text;
  g_boxCaption = caption;
  return true;
}

// Both commands obtain the table in the same way, so both must stop with the same box and go no
// further. The answers after the base path are not reached.
TEST_F(RestoreTest, NameTableThatCannotBeObtainedEndsBeforeAnyWork) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  for (void (*command)() : {RestoreGroup, ResumeRestore}) {
    g_boxCaption.clear();
    std::string out =
        RunCommand(command, g.base + "\n3\n" + work / "out/\nN\n", [](const std::string& seen) {
          static const std::string kObtaining = "作業用メモリを確保しています....";
          // The length check keeps the subtraction from wrapping while little has been printed
          // yet. The match is at the end of the text, so the hooks are set after the line has
          // begun and before the allocations it announces.
          if (seen.size() >= kObtaining.size() &&
              seen.compare(seen.size() - kObtaining.size(), kObtaining.size(), kObtaining) == 0) {
            g_platformHooks.messageBox = RecordBox;
            // The box reports segment 999 for allocation 1000, since segments count from 0.
            g_platformHooks.failAllocAt = 1000;
          }
        });
    EXPECT_EQ(g_boxCaption, "Err-0101");
    EXPECT_EQ(g_boxText,
              "作業メモリを確保中にセグメント999でエラーが発生しました\n"
              "アプリケーションを再起動してください\n"
              "それでもこのエラーが出る場合はバージョン2.03を使用してください。");
    const std::string obtaining = "作業用メモリを確保しています....";
    // The output breaks off in the middle of the progress line: no Done and no release message
    // come after it.
    EXPECT_EQ(out.substr(out.size() - obtaining.size()), obtaining);
    EXPECT_FALSE(FileExists(work / "out"));
  }
}

// ---- Free space and direct mode ------------------------------------------------------

TEST_F(RestoreTest, FreeBytesEqualToNeededAreShortAndDirectModeDeletesEachPart) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 10000, 4096);
  // Exactly what the file needs. The restore wants more than that, so an equal amount already
  // leads to the direct mode question.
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
  // Direct mode deletes each part after appending it, which is how it manages with little free
  // space. The N at the delete question therefore saves only the information file.
  for (int i = 0; i < 3; i++) EXPECT_FALSE(FileExists(g.part(i)));
  EXPECT_TRUE(FileExists(g.info()));
  EXPECT_NE(SplLog().find(Crlf("\n動作モード：ダイレクト復元モード")), std::string::npos);
}

TEST_F(RestoreTest, ShortSpaceWithoutDirectModeEndsBeforeWriting) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 10000, 4096);
  const std::string giveUp =
      std::string("\nディスクの空き容量を増やしてから、もう一度実行して下さい。") + kRelease;
  struct Case {
    // Free bytes reported for the case, against 10000 needed and a unit of 4096.
    uint64_t free;
    std::string answer;
    // True where the direct mode question must appear. It is offered only if at least one part
    // fits: 9999 is enough for that, 4095 is one byte short.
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
    EXPECT_EQ(out.substr(out.size() - giveUp.size()), giveUp);
    EXPECT_FALSE(FileExists(work / "out/movie.avi"));
    // The parts must survive in all three cases, as nothing has been written that could replace
    // them.
    for (int i = 0; i < 3; i++) EXPECT_TRUE(FileExists(g.part(i)));
  }
}

TEST_F(RestoreTest, FoundBytesAboveNeededLeaveNothingStillNeeded) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 10000, 4096);
  // A stray file that matches the pattern makes the found bytes exceed the
  // needed bytes; the question must still come.
  WriteFile(work / "g/mvXXXX.STC", std::string(20000, 'x'));
  // Above one unit but below the 10000 needed. The matching files total 30000 bytes, so
  // subtracting them from the need has to end at zero instead of turning negative or wrapping.
  g_freeBytes = 5000;
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nN\n");
  EXPECT_NE(out.find("UnDivType-->"), std::string::npos);
}

// ---- The missing-part dialogue of the standard restore --------------------------------

TEST_F(RestoreTest, MissingPartRecheckFindsAPartThatAppeared) {
  // Part 1 is missing when the restore reaches it and is put back while the menu waits, as a user
  // would do after changing a disk.
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  std::string kept = ReadFile(g.part(1));
  std::remove(g.part(1).c_str());
  std::string out = RunCommand(
      RestoreGroup, g.base + "\n3\n" + work / "out/\n1\nN\n", [&](const std::string& seen) {
        // Nine is the length of the prompt. Acting only when the output ends with it puts the part
        // back before the answer 1 is read.
        if (seen.size() >= 9 && seen.compare(seen.size() - 9, 9, "SELECT-->") == 0) {
          WriteFile(g.part(1), kept);
        }
      });
  // Part 1 is announced twice, before the menu and again after the recheck, hence the two ranges
  // that overlap at 1.
  EXPECT_NE(out.find(Restoring(0, 2) + Missing4(g.part(1)) + Restoring(1, 3) + kDelFiles),
            std::string::npos);
  EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
}

TEST_F(RestoreTest, MissingPartInAnotherDirectory) {
  struct Case {
    const char* label;
    std::string partDir;  // where part 1 lies
    std::string typed;    // the NewLoad answer
  } cases[] = {
      {"trailing separator", work / "moved", work / "moved/"},
      {"no trailing separator names the folder as well", work / "moved2", work / "moved2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew in each round, because the Y at the end of the script deletes the group.
    Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
    MakeDirs(c.partDir);
    WriteFile(c.partDir + "/mv00001.STC", ReadFile(g.part(1)));
    std::remove(g.part(1).c_str());
    std::string out =
        RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n2\n" + c.typed + "\nY\n");
    // Part 2 still lies in the original directory and is appended without another question, so the
    // typed place serves the missing part alone.
    EXPECT_NE(out.find(Missing4(g.part(1)) +
                       "mv00001の存在場所を入力して下さい( ドライブ名＆ディレクトリ名だけ )\n"
                       "NewLoad-->\n復元中...1\n復元中...2"),
              std::string::npos);
    EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
    // The delete question removes the part where it was found.
    EXPECT_FALSE(FileExists(c.partDir + "/mv00001.STC"));
    EXPECT_FALSE(FileExists(g.info()));
    // A file left here would bring up the replace question in the next round and shift the
    // remaining answers by one prompt.
    std::remove((work / "out/movie.avi").c_str());
  }
}

// Covers the ways out of the menu that do not find the part: a quit that is declined, a quit that
// is confirmed, and skipping.
TEST_F(RestoreTest, MissingPartQuitSkipAndDeclinedQuit) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  std::remove(g.part(1).c_str());
  // 3, N asks again; 3, Y ends with what was appended, no report.
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n3\nN\n3\nY\n");
  // The declined quit leads back to part 1, announced again and still missing; the confirmed one
  // goes straight to the release message.
  EXPECT_NE(out.find(Restoring(0, 2) + Missing4(g.part(1)) + kQuitConfirm + "\n復元中...1" +
                     Missing4(g.part(1)) + kQuitConfirm + kRelease),
            std::string::npos);
  EXPECT_EQ(out.substr(out.size() - strlen(kRelease)), kRelease);
  // Quitting keeps what was appended so far, here the 1000 bytes of part 0.
  EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.slice(0)));
  EXPECT_FALSE(FileExists(work.windowsDir() + "/Spl.log"));
  // An unlisted answer, or an empty line, skips the part.
  for (std::string answer : {"\n", "7\n"}) {
    // Removed so that the answer under test reaches the missing-part menu and not a replace
    // question.
    std::remove((work / "out/movie.avi").c_str());
    RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n" + answer + "N\n");
    // A skipped part leaves no gap: part 2 follows part 0 directly, giving 2000 bytes.
    EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.slice(0) + g.slice(2)));
  }
}

// Five parts with part 3 missing: the standard restore appends 0 to 2 and saves, the custom one
// continues with 3 and 4. The test fixes the format of the resume file on the way, since that file
// is the only link between the two commands.
TEST_F(RestoreTest, SaveThenCustomRestoreGivesTheSameFile) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 5000, 1000);
  std::string kept = ReadFile(g.part(3));
  std::remove(g.part(3).c_str());
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n4\n\n");
  EXPECT_NE(
      out.find(
          Missing4(g.part(3)) +
          "\nここで現在の作業データを保存します。\n次回<カスタム復元>を選択すると作業を再開できます。"
          "\n設定が保存されました。" +
          kRelease),
      std::string::npos);
  // Complete Num is the number of parts appended and so also the index of the next one: 3 means
  // that parts 0, 1 and 2 are done. The last line names the last part appended, number 2.
  EXPECT_EQ(ReadFile(g.resume()),
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 3\n"
                 "Making Now Files = " +
                 work / "out/movie.avi" + "\nComplete Load Files = " + g.part(2) + "\n"));
  // Saving is not finishing, so no report is written yet.
  EXPECT_FALSE(FileExists(work.windowsDir() + "/Spl.log"));

  WriteFile(g.part(3), kept);
  // Only the leading asterisk of the answer counts; the text after it is ignored and the recorded
  // destination is used.
  out = RunCommand(ResumeRestore, g.base + "\n*anything\nY\n");
  // Starts at part 3. The existing destination raises no replace question here, because continuing
  // that file is the purpose.
  EXPECT_EQ(out, std::string(kCustomOpening) + kFreeOk + Restoring(3, 5) + kDelFiles +
                     "\n消去しました。" + kRelease);
  EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
  // The report shows the sizes of the whole file, not of the two parts added in this run. 5000 is
  // a multiple of 1000, so the last part is a full unit.
  EXPECT_EQ(SplLog(), Report("カスタム復元", false, work / "out/movie.avi", 5000, 1000, 1000, 5));
  // The delete question takes the parts and the information file, never the
  // resume file.
  for (int i = 0; i < 5; i++) EXPECT_FALSE(FileExists(g.part(i)));
  EXPECT_FALSE(FileExists(g.info()));
  EXPECT_TRUE(FileExists(g.resume()));
}

// The smallest saved state: the very first part is missing, so nothing has been appended when the
// user saves.
TEST_F(RestoreTest, SaveAtPartZeroThenCustomRestoreToATypedPlace) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 2500, 1000);
  std::string kept = ReadFile(g.part(0));
  std::remove(g.part(0).c_str());
  RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n4\n\n");
  // With no part appended the count is 0 and the line for the last part stays empty. The custom
  // restore must accept a file like this.
  EXPECT_EQ(ReadFile(g.resume()),
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 3\nComplete Num = 0\n"
                 "Making Now Files = " +
                 work / "out/movie.avi" + "\nComplete Load Files = \n"));
  WriteFile(g.part(0), kept);
  // A path instead of the asterisk overrides the recorded destination. As no part is done yet, the
  // new file can be built completely from the parts.
  RunCommand(ResumeRestore, g.base + "\n" + work / "else.bin\nN\n");
  EXPECT_TRUE(HoldsBytes(work / "else.bin", g.data));
}

// ---- Custom restore ---------------------------------------------------------------------

TEST_F(RestoreTest, CustomRestoreReadsWhatItNeedsFromTheResumeFile) {
  // Five parts of 1000 bytes, so a count of 2 in the resume file corresponds to 2000 bytes already
  // in the destination.
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 5000, 1000);
  struct Case {
    const char* label;
    std::string resume;
    // The custom restore adds to this file and does not rebuild it, so the content has to agree
    // with the count in the resume text.
    std::string before;    // the destination before: what was appended
    std::string expected;  // the destination afterwards
  } cases[] = {
      {"count of several digits, other lines anything",
       "whatever\nTotal Num = x\nComplete Num = 0002\nMaking Now Files = " + work / "d.bin" +
           "\nrubbish\n",
       g.data.substr(0, 2000), g.data},
      {"count beyond the parts appends nothing",
       "[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 70000\nMaking Now Files = " +
           work / "d.bin" + "\nComplete Load Files = x\n",
       g.data, g.data},
  };
  // In the first case 0002 is read as 2 and parts 2 to 4 bring 2000 bytes up to 5000; the bad
  // total and the rubbish line do no harm. In the second, 70000 lies beyond the five parts, so the
  // loop has nothing to do and the file stays as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(work / "d.bin", c.before);
    WriteFile(g.resume(), Crlf(c.resume));
    std::string out = RunCommand(ResumeRestore, g.base + "\n*\nN\n");
    EXPECT_NE(out.find(kDelFiles), std::string::npos);  // report and question still follow
    EXPECT_TRUE(HoldsBytes(work / "d.bin", c.expected));
  }
}

TEST_F(RestoreTest, CustomRestoreWithoutAUsableResumeFile) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  // MakeGroup leaves no resume file, so this first run meets none at all.
  std::string out = RunCommand(ResumeRestore, g.base + "\n*\n");
  EXPECT_NE(out.find("作業データファイル" + g.resume() + "がありません。"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - strlen(kRelease)), kRelease);
  // Four defects, each enough for a refusal: a negative count, no destination line, an empty
  // count, and a destination path of 300 characters.
  for (std::string bad : std::vector<std::string>{
           "[x]\nTotal Num = 3\nComplete Num = -1\nMaking Now Files = /tmp/a\n",
           "[x]\nTotal Num = 3\nComplete Num = 2\n",
           "[x]\nTotal Num = 3\nComplete Num = \nMaking Now Files = /tmp/a\n",
           "[x]\nTotal Num = 3\nComplete Num = 1\nMaking Now Files = " + std::string(300, 'a') +
               "\n"}) {
    WriteFile(g.resume(), Crlf(bad));
    out = RunCommand(ResumeRestore, g.base + "\n*\n");
    // The resume text is added to the failure message, since the loop has no trace label.
    EXPECT_NE(out.find("の内容が正しくありません。"), std::string::npos) << bad;
  }
  // Two of the refused files name this path, so its absence shows that the refusal comes before
  // the destination is opened.
  EXPECT_FALSE(FileExists("/tmp/a"));
}

// Skipping would leave a hole in a file that the user believes to be continued, so here only a
// confirmed quit leaves the menu; the standard restore skips on the same answers.
TEST_F(RestoreTest, CustomRestoreMissingPartNeverSkips) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  WriteFile(
      g.resume(),
      Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 3\nComplete Num = 1\nMaking Now Files = " +
           work / "d.bin" + "\nComplete Load Files = x\n"));
  WriteFile(work / "d.bin", g.slice(0));
  std::string kept = ReadFile(g.part(2));
  std::remove(g.part(2).c_str());
  // Unlisted answers and a declined quit ask about the same part again.
  std::string out = RunCommand(ResumeRestore, g.base + "\n*\n\n4\n3\nN\n3\nY\n");
  EXPECT_NE(out.find(Restoring(1, 3) + Missing3(g.part(2)) + "\n復元中...2" + Missing3(g.part(2)) +
                     "\n復元中...2" + Missing3(g.part(2)) + kQuitConfirm + "\n復元中...2" +
                     Missing3(g.part(2)) + kQuitConfirm + kRelease),
            std::string::npos);
  // Part 1 was appended before the quit, and nothing was added in place of part 2.
  EXPECT_TRUE(HoldsBytes(work / "d.bin", g.slice(0) + g.slice(1)));
  WriteFile(g.part(2), kept);
}

// ---- Failures while appending --------------------------------------------------------------

TEST_F(RestoreTest, DiskFullCutsBackAndSavesSoTheCustomRestoreCanFinish) {
  // Parts of 2000, 2000 and 1000 bytes.
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 5000, 2000);
  // The disk fills in the middle of part 1, in direct mode; room comes back
  // once the command has told the user (the resume file lies elsewhere).
  g_freeBytes = 5000;
  std::string out =
      RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nY\n", [](const std::string& seen) {
        // After the direct mode question and until the failure is reported, writes fail once 3000
        // bytes are through. Part 0 takes 2000 of them and part 1 breaks off after 1000. When the
        // failure message appears the limit is lifted, in time for the resume file to be written.
        if (seen.find("UnDivType-->") != std::string::npos &&
            seen.find("追加できませんでした") == std::string::npos) {
          // The callback runs for each piece of output; the check keeps it from setting the limit
          // again while one is in force.
          if (g_platformHooks.failWritesAfterBytes == 0)
            g_platformHooks.failWritesAfterBytes = 3000;
        } else {
          g_platformHooks.failWritesAfterBytes = 0;
        }
      });
  std::string dest = work / "out/movie.avi";
  EXPECT_NE(out.find("\n\nファイル" + g.part(1) + "を" + dest + "に追加できませんでした。"),
            std::string::npos);
  EXPECT_NE(out.find("\nファイル" + g.part(1) + "は消去せずに残してあります。"), std::string::npos);
  // The 1000 bytes of part 1 that did get written are cut off again. If they stayed, the custom
  // restore would append part 1 behind its own first half.
  EXPECT_TRUE(HoldsBytes(dest, g.slice(0)));
  EXPECT_FALSE(FileExists(g.part(0)));  // appended whole in direct mode
  EXPECT_TRUE(FileExists(g.part(1)));
  EXPECT_TRUE(FileExists(g.part(2)));
  // Matches the file length: one part done, 2000 bytes. The next restore begins with part 1, which
  // direct mode has not deleted.
  EXPECT_NE(ReadFile(g.resume()).find(Crlf("Complete Num = 1\n")), std::string::npos);
  EXPECT_FALSE(FileExists(work.windowsDir() + "/Spl.log"));

  // Gives the second command enough room, so that its N answers the delete question and not one
  // about direct mode.
  g_freeBytes = 1ull << 40;
  RunCommand(ResumeRestore, g.base + "\n*\nN\n");
  EXPECT_TRUE(HoldsBytes(dest, g.data));
}

TEST_F(RestoreTest, DestinationThatDoesNotOpenDeletesNothing) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  // Opening a directory for writing fails, so the very first append cannot succeed.
  MakeDirs(work / "out/movie.avi");  // a directory where the file should go
  // The same amount as needed, which brings in direct mode, the mode in which a failure could cost
  // parts: they are deleted as they are appended.
  g_freeBytes = 3000;
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nY\n");
  EXPECT_NE(out.find("追加できませんでした。"), std::string::npos);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(FileExists(g.part(i)));
  // Nothing was appended, so the saved count is 0 and the custom restore can start over at a
  // different path.
  EXPECT_NE(ReadFile(g.resume()).find(Crlf("Complete Num = 0\n")), std::string::npos);
  // The custom restore, told another place, finishes the job.
  g_freeBytes = 1ull << 40;
  RunCommand(ResumeRestore, g.base + "\n" + work / "fine.bin\nN\n");
  EXPECT_TRUE(HoldsBytes(work / "fine.bin", g.data));
}

// ---- End of input -----------------------------------------------------------------------------

TEST_F(RestoreTest, EndOfInputAtEveryPromptLeavesTheFiles) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  const std::string out = work / "out/";
  struct Case {
    const char* prompt;
    void (*command)();
    std::string input;
    // Part 1 is removed for the rows that have to reach the missing-part menu.
    bool part1Missing;
    // 3000 equals the size of the file and brings up the direct mode question; the other rows have
    // plenty of room.
    uint64_t free;
    // 0 means that no file may exist at all, 1000 that part 0 was appended before the menu for
    // part 1, and 3000 that the restore was complete and only the delete question stayed open.
    size_t written;  // destination bytes afterwards
  } cases[] = {
      {"BaseFile", RestoreGroup, "", false, 1ull << 40, 0},
      {"PutFiles", RestoreGroup, g.base + "\n", false, 1ull << 40, 0},
      {"SaveFile", RestoreGroup, g.base + "\n2\n", false, 1ull << 40, 0},
      {"MakeDir", RestoreGroup, g.base + "\n2\n" + work / "new/x/movie.avi\n", false, 1ull << 40,
       0},
      {"SetDir", RestoreGroup, g.base + "\n3\n", false, 1ull << 40, 0},
      {"UnDivType", RestoreGroup, g.base + "\n3\n" + out + "\n", false, 3000, 0},
      {"SELECT", RestoreGroup, g.base + "\n3\n" + out + "\n", true, 1ull << 40, 1000},
      {"NewLoad", RestoreGroup, g.base + "\n3\n" + out + "\n2\n", true, 1ull << 40, 1000},
      {"quit confirmation", RestoreGroup, g.base + "\n3\n" + out + "\n3\n", true, 1ull << 40, 1000},
      {"DelFiles", RestoreGroup, g.base + "\n3\n" + out + "\n", false, 1ull << 40, 3000},
      {"custom BaseFile", ResumeRestore, "", false, 1ull << 40, 0},
      {"OpnFile", ResumeRestore, g.base + "\n", false, 1ull << 40, 0},
      {"custom Place", ResumeRestore, g.base + "\n*\n", false, 1ull << 40, 0},
      {"custom UnDivType", ResumeRestore, g.base + "\n*\nY\n", false, 3000, 0},
      {"custom SELECT", ResumeRestore, g.base + "\n*\nY\n", true, 1ull << 40, 1000},
      {"custom DelFiles", ResumeRestore, g.base + "\n*\nY\n", false, 1ull << 40, 3000},
  };
  // Kept in memory, because some rows remove the part and later ones need it again.
  std::string part1 = ReadFile(g.part(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    // Written again for each row, so that the custom restore finds the same starting point
    // whatever the row before did.
    WriteFile(
        g.resume(),
        Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 3\nComplete Num = 0\nMaking Now Files = " +
             out + "movie.avi\nComplete Load Files = \n"));
    // A destination left by the previous row would bring up further questions and falsify the size
    // check.
    std::remove((out + "movie.avi").c_str());
    if (c.part1Missing) std::remove(g.part(1).c_str());
    g_freeBytes = c.free;
    std::string text = RunCommand(c.command, c.input);
    if (c.written == 0) {
      EXPECT_FALSE(FileExists(out + "movie.avi"));
    } else {
      EXPECT_EQ(FileSize(out + "movie.avi"), c.written);
    }
    // Concerns the MakeDir row, where end of input at the question must count as a refusal.
    EXPECT_FALSE(DirExists(work / "new"));
    EXPECT_TRUE(FileExists(g.info()));
    EXPECT_TRUE(FileExists(g.part(0)));
    EXPECT_TRUE(FileExists(g.part(2)));
    // Put back only after the run, so that the next line holds for all rows: a part that was not
    // missing must not have been deleted.
    if (c.part1Missing) WriteFile(g.part(1), part1);
    EXPECT_TRUE(FileExists(g.part(1)));
  }
}

// ---- The shared dialogues as other commands show them ----------------------------------------

TEST_F(RestoreTest, MissingPartPromptVariants) {
  // The values are the number of choices listed, whether an unlisted answer skips the part
  // (otherwise it asks again), and the extension given to a name in a new directory.
  const MissingPartVariant standard = {4, true, "STC"};
  const MissingPartVariant custom = {3, false, "STC"};
  const MissingPartVariant tools = {3, true, "SPF"};
  // With two choices there is no quit in the menu, so 3 is an unlisted answer and skips the part.
  const MissingPartVariant converter = {2, true, "STC"};
  const std::string name = work / "g/mv00003.STC";
  struct Case {
    const char* label;
    const MissingPartVariant* variant;
    std::string input;
    MissingPartChoice choice;
    // The prompt hands a new path back through the slot it was given. Only a typed directory
    // changes it; quitting or ending the input at NewLoad leaves the old name.
    std::string slotAfter;
  } cases[] = {
      {"recheck", &standard, "1\n", kPartRetry, name},
      {"save", &standard, "4\n", kPartSave, name},
      {"empty skips", &standard, "\n", kPartSkip, name},
      {"quit confirmed", &standard, "3\nY\n", kPartQuit, name},
      {"quit declined", &standard, "3\nn\n", kPartRetry, name},
      {"end of input", &standard, "", kPartQuit, name},
      {"end of input at NewLoad", &standard, "2\n", kPartQuit, name},
      {"end of input at the confirmation", &standard, "3\n", kPartQuit, name},
      {"custom: unlisted retries", &custom, "4\n", kPartRetry, name},
      {"tools: unlisted skips", &tools, "4\n", kPartSkip, name},
      {"tools: new place with its extension", &tools, "2\n/x/y/\n", kPartRetry, "/x/y/mv00003.SPF"},
      {"converter: 3 is not a choice", &converter, "3\n", kPartSkip, name},
      {"converter: new place", &converter, "2\n/x/y\n", kPartRetry, "/x/y/mv00003.STC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Filled again for each case because the prompt may overwrite it. The size goes along so that
    // a new path can be kept within the buffer.
    char slot[255];
    snprintf(slot, sizeof slot, "%s", name.c_str());
    FreshSeam();
    ScriptedConsole console(c.input);
    EXPECT_EQ(MissingPartPrompt(slot, sizeof slot, *c.variant), c.choice);
    // With /x/y/ typed, the tools variant turns g/mv00003.STC into /x/y/mv00003.SPF: the number
    // stays, while directory and extension are replaced.
    EXPECT_EQ(std::string(slot), c.slotAfter);
  }
  char slot[255];
  snprintf(slot, sizeof slot, "%s", name.c_str());
  FreshSeam();
  // One script and one console for three prompts, so the three menus stand one after another in a
  // single output and can be compared together.
  ScriptedConsole console("1\n1\n1\n");
  MissingPartPrompt(slot, sizeof slot, converter);
  MissingPartPrompt(slot, sizeof slot, tools);
  MissingPartPrompt(slot, sizeof slot, standard);
  EXPECT_EQ(console.output(),
            "\nファイル" + name +
                "がありません。\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\nSELECT-->" +
                Missing3(name) + Missing4(name));
}

// Calls the check directly, with the destination, the base path, the part count, the unit, the
// bytes needed and the variant. The false selects the texts of the self-restoring restores, which
// differ from the standard ones in small things such as a lower-case done.
TEST_F(RestoreTest, FreeSpaceTestSelfRestoringTexts) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  const FreeSpaceVariant sfx = {false};
  {
    g_freeBytes = 5000;
    // The script is empty, and end of input counts as no, so a true result also shows that no
    // question stood in the way.
    ScriptedConsole console("");
    EXPECT_TRUE(
        FreeSpaceTest((work / "out/movie.avi").c_str(), g.base.c_str(), 3, 1000, 3000, sfx));
    EXPECT_EQ(console.output(), "\n空き容量の計算中......done\n");
  }
  {
    g_freeBytes = 3000;
    // Makes sure that the direct mode found below was set by this call.
    ResetWorkState();
    FreshSeam();
    ScriptedConsole console("y\n");
    EXPECT_TRUE(
        FreeSpaceTest((work / "out/movie.avi").c_str(), g.base.c_str(), 3, 1000, 3000, sfx));
    EXPECT_EQ(console.output(), std::string("\n空き容量の計算中...") + kShortage +
                                    "\nダイレクト復元モードに切り替えますか？( Y/N )\n"
                                    "この場合は空き容量が1000バイト以上あれば復元できます。\n" +
                                    Fmt("現在の空き容量            % 12dﾊﾞｲﾄ\n", 3000) +
                                    Fmt("通常の復元方式に必要な空き容量% 12dﾊﾞｲﾄ\n", 3000) +
                                    "UnDivType-->設定の変更中......done\n");
    // The return value only says whether to go on. The choice of direct mode reaches the rest of
    // the restore through the global work state.
    EXPECT_EQ(g_work.restoreMode, kRestoreDirect);
  }
  {
    // One byte less than a unit, so not even a single part would fit and direct mode is not
    // offered.
    g_freeBytes = 999;
    ScriptedConsole console("");
    EXPECT_FALSE(
        FreeSpaceTest((work / "out/movie.avi").c_str(), g.base.c_str(), 3, 1000, 3000, sfx));
    EXPECT_EQ(console.output(), std::string("\n空き容量の計算中...") + kShortage +
                                    "\nディスクの空き容量を増やしてから、もう一度実行して下さい");
  }
  // The parts found (at most partCount of them) free their room as they go:
  // 1500 bytes free and 3000 needed offer the direct mode when two parts of
  // 1000 bytes count, not when one does.
  g_freeBytes = 1500;
  // All three parts are on disk, but the count passed in limits how many are taken into account.
  // With one, 1500 + 1000 = 2500 falls short of 3000; with two, 1500 + 2000 = 3500 is enough.
  for (uint32_t counted : {1u, 2u}) {
    ScriptedConsole console("");
    // False both times, for different reasons: with one part there is no question, with two the
    // question meets end of input.
    EXPECT_FALSE(
        FreeSpaceTest((work / "out/movie.avi").c_str(), g.base.c_str(), counted, 1000, 3000, sfx));
    EXPECT_EQ(console.output().find("ダイレクト復元モード") != std::string::npos, counted == 2)
        << counted;
  }
}

// ---- Through the real program ------------------------------------------------------------------

TEST(RestoreEndToEnd, SaveInOneRunFinishInTheNext) {
  TempDir dir;
  PrepareWorkDir(dir.path());
  if (!FileExists(dir / "Def.sfx")) WriteFile(dir / "Def.sfx", "stub");
  // Three parts of 30000, 30000 and 10000 bytes; the last one is taken away before the first run.
  Group g = MakeGroup(dir / "g", dir / "orig/movie.avi", 70000, 30000);
  std::string part2 = ReadFile(g.part(2));
  std::remove(g.part(2).c_str());

  // 2 picks the standard restore in the main menu, 4 saves at the missing part, and A leaves the
  // program.
  RunResult first = RunTvak(dir, "2\n" + g.base + "\n3\n" + dir / "out/\n4\n\nA\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.out.find(std::string(kStdOpening) + kPutFiles + kSetDir), std::string::npos);
  EXPECT_NE(first.out.find(Restoring(0, 3) + Missing4(g.part(2))), std::string::npos);
  // The two parts appended before saving, 2 * 30000 bytes.
  EXPECT_TRUE(HoldsBytes(dir / "out/movie.avi", g.data.substr(0, 60000)));

  WriteFile(g.part(2), part2);
  // 3 picks the custom restore. The second run shares no memory with the first, so what it knows
  // of the work comes from the files on disk.
  RunResult second = RunTvak(dir, "3\n" + g.base + "\n*\nY\nA\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.out.find(std::string(kCustomOpening)), std::string::npos);
  EXPECT_TRUE(HoldsBytes(dir / "out/movie.avi", g.data));
  // Y at the delete question took the parts and the information file; the resume file is not among
  // the files it removes.
  EXPECT_EQ(ListDir(dir / "g"), std::vector<std::string>{"mv_rec.POM"});
  EXPECT_NE(ReadFile(dir.windowsDir() + "/Spl.log").find("カスタム復元"), std::string::npos);
}

TEST(RestoreEndToEnd, EndOfInputInTheMiddleEndsTheProgram) {
  TempDir dir;
  PrepareWorkDir(dir.path());
  if (!FileExists(dir / "Def.sfx")) WriteFile(dir / "Def.sfx", "stub");
  Group g = MakeGroup(dir / "g", dir / "orig/movie.avi", 3000, 1000);
  // The input stops at the delete question. That counts as no, and the menu that follows finds the
  // end of input too and has to end the program.
  RunResult r = RunTvak(dir, "2\n" + g.base + "\n3\n" + dir / "out/\n");
  EXPECT_EQ(r.status, 0);
  // A menu that kept asking after the end of input would show up here.
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(HoldsBytes(dir / "out/movie.avi", g.data));
  // Three parts and the information file: nothing was deleted without an answer.
  EXPECT_EQ(ListDir(dir / "g").size(), 4u);
}

}  // namespace

namespace {

TEST(RestoreEndToEnd, SplitThenRestoreThroughTheMenu) {
  TempDir dir;
  PrepareWorkDir(dir.path());
  if (!FileExists(dir / "Def.sfx")) WriteFile(dir / "Def.sfx", "stub");
  // 100000 bytes in units of 30000 give four parts, the last one of 10000 bytes.
  std::string source = RandomBytes(100000, 3);
  MakeDirs(dir / "src");
  WriteFile(dir / "src/movie.avi", source);
  // Split into 30000-byte parts (no self-restore), then restore to another
  // place and delete the group.
  RunResult r = RunTvak(dir, "1\n" + dir / "src/movie.avi\n" + dir / "g/mv\n3\nB\n30000\nN\n\n" +
                                 "2\n" + dir / "g/mv\n3\n" + dir / "out/\nY\nA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(HoldsBytes(dir / "out/movie.avi", source));
  // The delete question took the four parts, the information file and the
  // checksum file.
  EXPECT_TRUE(ListDir(dir / "g").empty());
  // Split and restore ran in one process here, so this also shows that the restore counts its
  // parts from 0 after a split.
  EXPECT_NE(r.out.find(Restoring(0, 4) + kDelFiles + "\n消去しました。" + kRelease),
            std::string::npos);
}

}  // namespace

// A group whose base path is as long as the split accepts (255 bytes) is
// found again by the restore: its information file and part names are longer
// than the 259-byte paths elsewhere.
TEST(RestoreEndToEnd, LongestBasePathRestores) {
  TempDir dir;
  PrepareWorkDir(dir.path());
  std::string source = dir / "src.bin";
  WriteFile(source, RandomBytes(2500, 7));
  std::string base = dir / "g/";
  // Fills up to exactly 255 bytes, however long the temporary directory's own path is, as long as
  // that path is shorter.
  base += std::string(255 - base.size(), 'b');
  ASSERT_EQ(base.size(), 255u);
  // The base path is typed twice, for the split and for the restore. 2500 bytes in units of 1000
  // give three parts.
  RunResult r = RunTvak(dir, "1\n" + source + "\n" + base + "\n3\nB\n1000\nn\n\n2\n" + base +
                                 "\n3\n" + dir.path() + "/back/\nn\nA\n");
  EXPECT_FALSE(r.timedOut);
  // This path has 255 + 8 = 263 bytes, and a part name with its five digits and extension has 264,
  // both beyond 259.
  EXPECT_TRUE(FileExists(base + "_sys.STS"));
  // Finding the information file is not enough: the long part names have to open as well for the
  // bytes to match.
  EXPECT_EQ(ReadFile(dir / "back/src.bin"), ReadFile(source));
}
