// The group tools: lock and unlock, the batch builder and the SFX converter.
#include "tools/tools.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "shell/platform/platform.h"
#include "tests/harness.h"

using namespace harness;

// A shell command's status, run in dir with its output dropped.
static int ShellIn(const std::string& dir, const std::string& command) {
  // The appended redirection binds to the last command of the string alone, so an earlier command
  // may still write to a file with its own ">". The folder stands in single quotes and so must not
  // contain one itself.
  int raw = system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str());
  // system() returns a wait status, not an exit code. A shell that did not exit normally gives -1,
  // which matches no exit code a test expects. For a pipeline the code is that of its last
  // command.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

namespace {

// The tools push old text off the screen with 64 line breaks, which the exact output comparisons
// have to include.
const std::string kClear(64, '\n');
// Half-width and full-width kana are mixed here exactly as the tools print them. Changing one to
// the other makes the exact comparisons fail.
const char kBasePrompt[] =
    "\n\n分割情報ﾌｧｲﾙの名前(拡張子STSのﾌｧｲﾙ)を\nフルパス<但し、_sys.STS の部分を含まずに>で記述\nBaseFile-->";
// The rows below the title run into each other without line breaks, so the padding blanks are part
// of the expected text and must not be trimmed.
const char kLockHead[] =
    "\n\n Lock Divider  Ver 1.29 By Draskol\n\n\n"
    "                            <information>                                       "
    "     すでに分割されているファイルグループに対して暗号化処理をします。           "
    "    SFX(自己復元プログラム)モードで作成されているファイルグループに対しては     "
    "    暗号化処理は適用できません                                                  "
    " この操作を行う前に必ず全ての分割データを同一フォルダ内に入れておいてください   ";
// Used in both directions: tests look for it where deleting is offered and for its absence where a
// failure or a quit must not lead to that offer.
const char kDeleteQuestion[] = "ここで元データを消去できます( Y:実行 N:終了 )\nSELECT--->";

// A group on disk as the split command leaves it: parts of `unit` bytes cut
// from data, and the information file.
struct Group {
  std::string dir;
  std::string base;  // dir + "/" + name
  std::string data;
  std::vector<std::string> parts;
};

std::string InfoText(const char* type, uint32_t count, uint32_t unit, uint32_t last,
                     const std::string& base, const std::string& baseName,
                     const std::string& sourceName) {
  // A text of more than 2047 bytes would be cut by snprintf without notice, so paths and names
  // passed in have to stay well below that.
  char text[2048];
  // The source name fills two fields and the base name another; the count, unit and last size are
  // written as given and not checked against real parts. Tests use this to describe groups that
  // have no parts on disk.
  snprintf(text, sizeof text,
           "[Vantel-Divide Ver 10.70:%s]\nDivFileNum = %u\nDivFileSize = %u\nLastFileSize = %u\n"
           "DividingFilePath = %s\nGenuine FilePath = D:\\data\\%s\nDividingFilename = %s\n"
           "Genuine Filename = %s\n",
           type, count, unit, last, base.c_str(), sourceName.c_str(), baseName.c_str(),
           sourceName.c_str());
  // Lines are put together with plain "\n" and turned to CRLF at the end, the form the tests also
  // expect when the converter writes this file anew.
  return Crlf(text);
}

std::string PartName(const std::string& base, size_t index, const char* extension) {
  char digits[16];
  // The index is padded to five digits, so "mv", 1 and "STC" give "mv00001.STC". A larger index
  // would simply become wider; the buffer has room for 15 digits.
  snprintf(digits, sizeof digits, "%05zu", index);
  return base + digits + "." + extension;
}

Group MakeGroup(const std::string& dir, const std::string& data, uint32_t unit,
                const char* type = "Type-Default", const std::string& sourceName = "movie.avi") {
  Group group{dir, dir + "/mv", data, {}};
  MakeDirs(dir);
  // The unit must not be 0, or this loop never ends. The last part takes what is left: 50000 bytes
  // with a unit of 20000 give 20000, 20000 and 10000. Data that divides evenly gives a full last
  // part, not an extra empty one.
  for (size_t at = 0; at < data.size(); at += unit) group.parts.push_back(data.substr(at, unit));
  for (size_t i = 0; i < group.parts.size(); ++i)
    WriteFile(PartName(group.base, i, "STC"), group.parts[i]);
  // Empty data leaves no parts, and back() on an empty vector is undefined, hence the separate 0.
  uint32_t last = group.parts.empty() ? 0 : static_cast<uint32_t>(group.parts.back().size());
  WriteFile(group.base + "_sys.STS", InfoText(type, static_cast<uint32_t>(group.parts.size()), unit,
                                              last, group.base, "mv", sourceName));
  return group;
}

std::string Xor(std::string bytes, unsigned char cipher) {
  // XOR with the same byte twice restores the input, so this one helper describes both encryption
  // and decryption.
  for (char& c : bytes) c = static_cast<char>(c ^ cipher);
  return bytes;
}

// Compares file bytes without printing them whole.
::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // If one text is merely the beginning of the other, the offset reported is the length of the
  // shorter one.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure()
         << got.size() << " bytes instead of " << want.size() << ", first difference at " << at;
}
#define EXPECT_SAME(got, want) EXPECT_TRUE(Same(got, want))

bool EndsWith(const std::string& text, const std::string& end) {
  // The size check has to come first: the sizes are unsigned, and the subtraction would wrap for a
  // text shorter than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The one entry of dir whose name matches without regard to ASCII case.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  std::string found;
  for (const std::string& entry : ListDir(dir)) {
    if (entry.size() != name.size()) continue;
    // Sizes are equal at this point, so indexing entry by the length of name stays in range.
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) same = same && tolower(entry[i]) == tolower(name[i]);
    if (same) {
      // A second match fails the test but does not stop it, and the later entry is returned. With
      // no match the result is an empty string, which callers then pass on as a path.
      EXPECT_TRUE(found.empty()) << "two entries named " << name;
      found = dir + "/" + entry;
    }
  }
  return found;
}

std::string RunCommand(void (*command)(), const std::string& input) {
  // Allocations and written bytes are counted from the command's start.
  PlatformHooks hooks = g_platformHooks;
  // The reset starts the counters anew but would also drop the hooks a test has just set, so they
  // are saved before it and put back after it. The order matters: thresholds such as failAllocAt
  // count from here.
  ResetPlatformHooks();
  g_platformHooks = hooks;
  // The console must exist before the command runs, as it supplies the input lines and collects
  // the output that is returned.
  ScriptedConsole console(input);
  command();
  return console.output();
}

std::string g_boxes;
bool RecordBox(const char* text, const char* caption, MessageBoxKind) {
  // Each box becomes "[caption]text" and a line break, so a test can check the caption by the
  // first characters or compare the whole record. Returning true lets the command go on as after a
  // confirmed box.
  g_boxes += std::string("[") + caption + "]" + text + "\n";
  return true;
}
bool FixedUser(char* out, size_t size) {
  // The name is fixed because the converter writes the user into the part header, which tests
  // compare byte for byte.
  snprintf(out, size, "draskol");
  return true;
}
// Set by a test before it runs a command; FixedFreeBytes reports it for whatever path is asked
// about.
uint32_t g_freeBytes;
bool FixedFreeBytes(const char*, uint64_t* freeBytes) {
  *freeBytes = g_freeBytes;
  return true;
}

// In-process commands run in a fresh working directory with recorded boxes.
class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_boxes is shared by the whole program, so a box recorded in one test would otherwise show
    // up in the next.
    g_boxes.clear();
    g_platformHooks.messageBox = RecordBox;
    g_platformHooks.userName = FixedUser;
  }
  // A member of the fixture, and gtest builds a new fixture object for each test, so the directory
  // is in place before SetUp and the test body run.
  WorkDir work;
};

// ---- Key ------------------------------------------------------------------

TEST(ToolsKey, ReadAsAtoiWithWrapping) {
  // The signs and blanks follow atoi, but overflow is defined here as wrapping to 32 bits.
  // 99999999999999999999 is 10^20 - 1, whose remainder modulo 2^32 is 1661992959; a saturating
  // conversion would give another key and so other encrypted bytes.
  struct Case {
    const char* text;
    int32_t key;
  } cases[] = {
      {"300", 300},
      {"  \t-5", -5},
      {"+7x", 7},
      {"abc", 0},
      {"", 0},
      {"12abc34", 12},
      {"- 5", 0},
      {"4294967296", 0},
      {"4294967297", 1},
      {"2147483648", INT32_MIN},
      {"-2147483649", INT32_MAX},
      {"99999999999999999999", 1661992959},
  };
  for (const Case& c : cases) EXPECT_EQ(CipherKeyFromText(c.text), c.key) << c.text;
}

// ---- Lock and unlock ------------------------------------------------------

TEST_F(ToolsTest, LockThenUnlockGivesThePartsBack) {
  // Parts of 8192, 8193 and 0 bytes: full chunks, a one-byte rest, nothing.
  struct Case {
    const char* lockKey;
    const char* unlockKey;
    // Expected XOR byte, the key modulo 256. The negative keys check that the sign does not matter
    // beyond that: -200 and 56 share the same low byte.
    unsigned char cipher;
  } cases[] = {{"300", "44", 44}, {"-1", "255", 255}, {"-200", "56", 56}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lockKey);
    const std::string root = work / c.lockKey;
    // The data member stays empty, as the comparisons below use the parts alone. Each case has its
    // own root folder, so files of one key cannot satisfy the checks of the next.
    Group group{
        root + "/grp", root + "/grp/mv", "", {RandomBytes(8192, 1), RandomBytes(8193, 2), ""}};
    MakeDirs(group.dir);
    for (size_t i = 0; i < 3; ++i) WriteFile(PartName(group.base, i, "STC"), group.parts[i]);
    WriteFile(group.base + "_sys.STS",
              InfoText("Type-Default", 3, 8193, 0, group.base, "mv", "movie.avi"));

    std::string out =
        RunCommand(LockGroup, group.base + "\n" + root + "/safe/\n" + c.lockKey + "\nN\n");
    const std::string safe = root + "/safe/mv";
    EXPECT_EQ(
        out,
        kClear + kLockHead + kBasePrompt +
            "\nﾌｧｲﾙをﾁｪｯｸしています......Done!\nファイル情報の取得中......Done!\n"
            "暗号化後のファイルの保存先を指定してください\nLockPath--->調べています......Done!\n"
            "暗号化準備中......done\n空き容量の計算中......Done!\n"
            "暗号キーを入力して下さい( 1 ～ 2147483647 )\nProtectKey--->変換中...\n"
            "encode--" +
            safe +
            "00000.SPFDone!\n"
            "encode--" +
            safe +
            "00001.SPFDone!\n"
            "encode--" +
            safe + "00002.SPFDone!\n" + kDeleteQuestion);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_SAME(ReadFile(PartName(safe, i, "SPF")), Xor(group.parts[i], c.cipher));
      EXPECT_SAME(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);  // answer N keeps them
    }
    EXPECT_FALSE(FileExists(root + "/safe/mv_sys.STS"));  // the information file stays where it was

    // Decryption finds the information file beside the encrypted parts.
    CopyFile(group.base + "_sys.STS", safe + "_sys.STS");
    // The third line is the unlock key, which differs in text from the lock key but has the same
    // low byte. Y then has the encrypted parts deleted, which the loop below confirms.
    out = RunCommand(UnlockGroup, safe + "\n" + root + "/plain/\n" + c.unlockKey + "\nY\n");
    EXPECT_NE(out.find("decode--" + root + "/plain/mv00002.STCDone!\n...Done!" + kDeleteQuestion +
                       "\n消去しました。"),
              std::string::npos)
        << out;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_SAME(ReadFile(PartName(root + "/plain/mv", i, "STC")), group.parts[i]);
      EXPECT_FALSE(FileExists(PartName(safe, i, "SPF")));
    }
    EXPECT_TRUE(FileExists(safe + "_sys.STS"));
  }
}

TEST_F(ToolsTest, KeysWithoutALowByteCopyUnchanged) {
  // The group and the destination are the same in each pass, so later passes also write over the
  // copies of earlier ones. Answer N keeps the originals that the comparison and the next pass
  // need.
  for (const char* key : {"0", "256", "-512", "abc"}) {
    SCOPED_TRACE(key);
    Group group = MakeGroup(work / "grp", RandomBytes(20000, 3), 9000);
    RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n" + key + "\nN\n");
    for (size_t i = 0; i < group.parts.size(); ++i)
      EXPECT_SAME(ReadFile(PartName(work / "safe/mv", i, "SPF")), group.parts[i]);
  }
}

TEST_F(ToolsTest, DestinationWithoutSeparatorNamesTheFolder) {
  Group group = MakeGroup(work / "grp", RandomBytes(100, 4), 60);
  MakeDirs(work / "out");
  // The folder SAFE itself is not made by the test, just its parent.
  RunCommand(LockGroup, group.base + "\n" + work.path() + "/out/SAFE\n7\nN\n");
  EXPECT_SAME(ReadFile(work / "out/SAFE/mv00000.SPF"), Xor(group.parts[0], 7));
  EXPECT_SAME(ReadFile(work / "out/SAFE/mv00001.SPF"), Xor(group.parts[1], 7));
}

TEST_F(ToolsTest, SkippedPartHasNoEncryptedCopyAndDeleteKeepsTheInformationFile) {
  Group group = MakeGroup(work / "grp", RandomBytes(300, 5), 100);
  std::remove(PartName(group.base, 1, "STC").c_str());
  // "x" answers the dialogue for part 1 and Y the delete question. The dialogue appears between
  // the lines of parts 0 and 2, so parts are looked for one at a time during the encryption and
  // not all in advance.
  std::string out = RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n9\nx\nY\n");
  EXPECT_NE(
      out.find(
          "encode--" + work.path() + "/safe/mv00000.SPFDone!\n\nファイル" + group.base +
          "00001.STCがありません。\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\n3:強制終了\n"
          "SELECT-->encode--" +
          work.path() + "/safe/mv00002.SPFDone!\n" + kDeleteQuestion + "\n消去しました。"),
      std::string::npos)
      << out;
  EXPECT_TRUE(FileExists(work / "safe/mv00000.SPF"));
  EXPECT_FALSE(FileExists(work / "safe/mv00001.SPF"));
  EXPECT_TRUE(FileExists(work / "safe/mv00002.SPF"));
  EXPECT_EQ(ListDir(group.dir), std::vector<std::string>{"mv_sys.STS"});
}

TEST_F(ToolsTest, FailedWriteStopsWithoutOfferingToDelete) {
  Group group = MakeGroup(work / "grp", RandomBytes(3 * 8192, 6), 8192);
  // Written bytes are counted over the whole command: 8192 for part 0 leave 1808 for part 1, which
  // needs 8192. That puts the failure inside a part and not on a border between two.
  g_platformHooks.failWritesAfterBytes = 10000;  // the second part cannot be written
  std::string out = RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n5\nY\n");
  g_platformHooks.failWritesAfterBytes = 0;
  const std::string second = work.path() + "/safe/mv00001.SPF";
  EXPECT_EQ(
      out.substr(out.find("変換中...\n")),
      "変換中...\nencode--" + work.path() + "/safe/mv00000.SPFDone!\nencode--" + second +
          "...Failed!\nファイル" + second +
          "を書き込めませんでした。ディスクの空き容量を確認して下さい。\n元のファイルは消去していません。\n");
  // The partly written file has to be removed again. The Y in the input goes unused, because the
  // delete question is not asked after a failure and the originals stay.
  EXPECT_FALSE(FileExists(second));  // no part that looks whole but is not
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);
}

TEST_F(ToolsTest, FreeSpaceEqualToTheGroupIsNotEnough) {
  Group group = MakeGroup(work / "grp", RandomBytes(250, 7), 100);  // 100 + 100 + 50
  g_platformHooks.freeBytes = FixedFreeBytes;
  // First the exact size of the group, later one byte more. The first run ends before the key
  // prompt, so its remaining answers are not read.
  g_freeBytes = 250;
  std::string out = RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n5\nN\n");
  EXPECT_NE(out.find("\n空き容量の計算中......ディスクの空き容量が不足しています。\n"
                     "ディスクの空き容量を増やしてから、もう一度実行して下さい"),
            std::string::npos);
  EXPECT_EQ(out.find("ProtectKey"), std::string::npos);
  EXPECT_FALSE(FileExists(work / "safe/mv00000.SPF"));
  g_freeBytes = 251;
  RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n5\nN\n");
  EXPECT_TRUE(FileExists(work / "safe/mv00002.SPF"));
}

TEST_F(ToolsTest, QuitAtTheMissingPartDialogueEndsWithoutTheDeleteQuestion) {
  Group group = MakeGroup(work / "grp", RandomBytes(200, 8), 100);
  std::remove(PartName(group.base, 0, "STC").c_str());
  // End of input at the key prompt writes nothing; at the dialogue it quits.
  std::string out = RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n");
  EXPECT_TRUE(EndsWith(out, "ProtectKey--->")) << out;
  // The three answers are the key, 3 to quit and Y to confirm. Quitting ends the whole run: part 1
  // is there and readable, yet it gets no encrypted copy and keeps its original.
  out = RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n5\n3\nY\n");
  EXPECT_NE(out.find("\n本当に終了してもよろしいですか？( Y:OK N:NO )\nSELECT-->"),
            std::string::npos);
  EXPECT_EQ(out.find("ここで元データ"), std::string::npos);
  EXPECT_FALSE(FileExists(work / "safe/mv00001.SPF"));
  EXPECT_TRUE(FileExists(PartName(group.base, 1, "STC")));
}

TEST_F(ToolsTest, NameTableFailureNamesTheTable) {
  Group group = MakeGroup(work / "grp", RandomBytes(200, 9), 100);
  struct Case {
    // Position of the failing allocation. Both tables are filled during the preparation, so the
    // output ends at the same text in both cases and the box caption alone shows which table
    // failed.
    long failAt;
    const char* caption;
  } cases[] = {{3, "[Err-0101]"}, {64000 + 3, "[Err-0102]"}};
  for (const Case& c : cases) {
    g_boxes.clear();
    g_platformHooks.failAllocAt = c.failAt;  // counted from the command's start
    std::string out = RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n5\nN\n");
    g_platformHooks.failAllocAt = 0;
    EXPECT_TRUE(EndsWith(out, "暗号化準備中...")) << c.caption;
    // "[Err-0101]" is 10 characters long, so this compares the caption of the first box with its
    // brackets.
    EXPECT_EQ(g_boxes.substr(0, 10), c.caption);
    EXPECT_NE(g_boxes.find("でエラーが発生しました\nアプリケーションを再起動してください\n"),
              std::string::npos);
  }
  EXPECT_FALSE(FileExists(work / "safe/mv00000.SPF"));
}

TEST_F(ToolsTest, UnlockWithoutTheInformationFileStops) {
  MakeDirs(work / "safe");
  WriteFile(work / "safe/mv00000.SPF", "x");
  // An encrypted part alone is not enough: the number and sizes of the parts come from the
  // information file, without which the command stops at its first check.
  std::string out = RunCommand(UnlockGroup, work.path() + "/safe/mv\n");
  EXPECT_TRUE(EndsWith(out, "\nﾌｧｲﾙをﾁｪｯｸしています......NotFound!!\nﾌｧｲﾙが存在しません。")) << out;
}

// ---- Batch builder ----------------------------------------------------------

std::string BatchHead() {
  // Everything printed up to the first prompt. Starting with kClear, a std::string, makes the
  // following "+" join strings, which two plain literals could not do.
  return kClear +
         "\n\nBatch Builder  Ver 3.02 By Draskol\n\n\n"
         "                            <information>                                       "
         "すでに分割されているファイルグループに対してバッチファイルを生成します          "
         "SFX(自己復元プログラム)モードで作成されているファイルグループに対しては         "
         "バッチファイルは作成できません                                                  "
         " なお、分割ファイル数が５０００ファイルを超えるものに対しては作成できません     " +
         kBasePrompt;
}

TEST_F(ToolsTest, BatchFileForOnePart) {
  Group group = MakeGroup(work / "grp", "abc", 3);
  // The old file is longer than the new one, so an overwrite that did not shorten it would leave a
  // tail of "z" and fail the comparison below.
  WriteFile(group.base + "_mcr.bat", std::string(5000, 'z'));  // replaced, not appended to
  std::string out = RunCommand(BuildBatchFile, group.base + "\n");
  EXPECT_EQ(out, BatchHead() +
                     "\nﾌｧｲﾙをﾁｪｯｸしています......Done!\nファイル情報の取得中......Done!"
                     "\nメモリを確保しています......Done!\nファイル名生成中......Done!"
                     "\n作成中......Done!\nメモリ開放中......Done!");
  // Part 0 starts the joined file, so a group of one part needs just the plain copy and no line
  // with "+".
  EXPECT_EQ(ReadFile(group.base + "_mcr.bat"), "COPY /B mv00000.STC movie.avi\r\n");
}

TEST_F(ToolsTest, BatchFileUpToFiveThousandParts) {
  MakeDirs(work / "grp");
  const std::string base = work / "grp/mv";
  // No parts are created at all; the batch file is built from the counts and names in the
  // information file.
  WriteFile(base + "_sys.STS", InfoText("Type-Default", 5000, 10, 10, base, "mv", "movie.avi"));
  RunCommand(BuildBatchFile, base + "\n");
  std::string batch = ReadFile(base + "_mcr.bat");
  size_t lines = 0;
  for (char c : batch) lines += c == '\n';
  EXPECT_EQ(lines, 5000u);
  // The first line has 31 bytes with its CRLF and each following one 41, so 72 bytes cover the
  // first two lines and the last 41 the final one. With 5000 parts the last index is 4999.
  EXPECT_EQ(batch.substr(0, 72),
            "COPY /B mv00000.STC movie.avi\r\nCOPY /B movie.avi+mv00001.STC movie.avi\r\n");
  EXPECT_EQ(batch.substr(batch.size() - 41), "COPY /B movie.avi+mv04999.STC movie.avi\r\n");

  // One part over the limit and one far over it. The batch file of the previous run is removed
  // first, or its presence would hide whether the refused run wrote one.
  for (uint32_t count : {5001u, 12345u}) {
    std::remove((base + "_mcr.bat").c_str());
    WriteFile(base + "_sys.STS", InfoText("Type-Default", count, 10, 10, base, "mv", "movie.avi"));
    std::string out = RunCommand(BuildBatchFile, base + "\n");
    EXPECT_TRUE(EndsWith(out, "......Error\nファイル数が５０００を超えています。")) << out;
    EXPECT_FALSE(FileExists(base + "_mcr.bat"));
  }
}

// Names from the information file reach cmd: a name that needs nothing
// stays as it is, one with a blank or an operator is quoted, "%" is doubled;
// a name that leads out of the parts' folder, or that no quoting can carry,
// is refused before the batch file is made.
TEST_F(ToolsTest, BatchFileNamesAsCmdReadsThem) {
  struct Case {
    const char* baseName;
    const char* sourceName;
    const char* lines;  // the two lines; null: refused
  };
  // Quotes go around a whole name, so "my mv" gives "my mv00000.STC" in one pair, while "+"
  // between two names stays outside as the operator of COPY. A percent sign is doubled even in an
  // unquoted name, since cmd expands it in batch files. The refused names hold a quote, control
  // characters, a path, a drive or just "..".
  const Case cases[] = {
      {"mv", "ソフト表.avi",
       "COPY /B mv00000.STC ソフト表.avi\nCOPY /B ソフト表.avi+mv00001.STC ソフト表.avi\n"},
      {"mv", "my movie.avi",
       "COPY /B mv00000.STC \"my movie.avi\"\n"
       "COPY /B \"my movie.avi\"+mv00001.STC \"my movie.avi\"\n"},
      {"mv", "a&b(1).avi",
       "COPY /B mv00000.STC \"a&b(1).avi\"\nCOPY /B \"a&b(1).avi\"+mv00001.STC \"a&b(1).avi\"\n"},
      {"mv", "a+b,c;d=e.avi",
       "COPY /B mv00000.STC \"a+b,c;d=e.avi\"\n"
       "COPY /B \"a+b,c;d=e.avi\"+mv00001.STC \"a+b,c;d=e.avi\"\n"},
      {"mv", "100%.avi",
       "COPY /B mv00000.STC 100%%.avi\nCOPY /B 100%%.avi+mv00001.STC 100%%.avi\n"},
      {"my mv", "x.avi",
       "COPY /B \"my mv00000.STC\" x.avi\nCOPY /B x.avi+\"my mv00001.STC\" x.avi\n"},
      {"mv", "a\"b.avi", nullptr},
      {"mv", "a\tb\x01.avi", nullptr},
      {"mv", "..\\..\\escaped.bin", nullptr},
      {"mv", "../escaped.bin", nullptr},
      {"mv", "C:x.avi", nullptr},
      {"mv", "..", nullptr},
      {"../mv", "x.avi", nullptr},
  };
  MakeDirs(work / "grp");
  const std::string base = work / "grp/mv";
  for (const Case& c : cases) {
    std::remove((base + "_mcr.bat").c_str());
    // Only the names inside the information file vary. The batch file still lies at the typed base
    // path, which shows that its location comes from the input and the names in its lines from the
    // file.
    WriteFile(base + "_sys.STS",
              InfoText("Type-Default", 2, 10, 5, base, c.baseName, c.sourceName));
    std::string out = RunCommand(BuildBatchFile, base + "\n");
    if (c.lines) {
      EXPECT_EQ(ReadFile(base + "_mcr.bat"), Crlf(c.lines)) << c.sourceName;
    } else {
      // The output is searched for an error without fixing its reason, because the cases are
      // refused on different grounds.
      EXPECT_NE(out.find("...Error\n"), std::string::npos) << c.sourceName << out;
      EXPECT_FALSE(FileExists(base + "_mcr.bat")) << c.sourceName;
    }
  }
}

// ---- SFX converter ----------------------------------------------------------

const std::string kDots(16, '.');
// The converter's own heading, without line breaks between the rows, as the padding already
// belongs to the text.
const char kConverterHead[] =
    "\n\nSFX Converter Ver 10.70 By Draskol\n\n\n"
    "                                <information>                                   "
    " すでに分割されているファイルグループをSFX(自己復元ﾌﾟﾛｸﾞﾗﾑ)復元方式に変換します "
    " 暗号化されているファイルグループ(拡張子SPFのﾌｧｲﾙ)に対しては設定できません。    "
    " この場合は、先に復号化してから変換を行ってください。                           "
    " この操作を行う前に必ず全ての分割データを同一フォルダ内に入れておいてください   ";
// Answer 1 leads to the simple conversion and 2 to the full one; the information text of the
// chosen method follows directly after it.
const char kMethodPrompt[] =
    "変換方式を選択してください\n\n1:簡易変換(高速)\n2:完全変換(サイズの均一化)\nConvertOption--->";

std::string ConverterStart() {
  // Output from the start of the command up to the method prompt, for a group whose information
  // file was found and read. Runs refused later begin with exactly this text.
  return "\nローカルメモリを取得中..." + kDots + "Done!" + kClear + kConverterHead + kBasePrompt +
         "検索中......Done!\nファイル情報の取得中......Done!\n";
}
// Not every run reaches this text: the tests for a missing stub, a missing part 0 and a name that
// is too long expect the output to end before it.
std::string ConverterEnd() { return "\nローカルメモリを開放中..." + kDots + "Done!"; }

std::string Header(const char* tag, int lastIndex, int part0Size, int unit, int last,
                   const std::string& name, const std::string& user) {
  char text[64];
  // The tag has 8 characters and the numbers 8 + 3 * 12 = 44, which makes 52 bytes. With 256 for
  // the name and 32 for the user the record has 340 bytes, the number the size calculations in the
  // tests add to the stub.
  snprintf(text, sizeof text, "%s%08d%012d%012d%012d", tag, lastIndex, part0Size, unit, last);
  // Both fields are padded with zero bytes to a fixed width. A name over 256 or a user over 32
  // characters would make the unsigned subtraction wrap, so callers have to keep within that.
  return text + name + std::string(256 - name.size(), '\0') + user +
         std::string(32 - user.size(), '\0');
}

TEST_F(ToolsTest, SimpleConversionPutsStubAndHeaderBeforePartZero) {
  struct Case {
    const char* type;
    const char* stubFile;
    size_t stubSize;
    const char* tag;
    const char* sizeRow;
  } cases[] = {
      {"Type-Default", "Def.sfx", 26624, "STC-Data",
       " その為、最初のファイルのサイズが約53KB増加します。                             "},
      {"Type-Compres", "Arch.sfx", 62976, "CMP-Data",
       " その為、最初のファイルのサイズが約145KB増加します。                            "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The 100 surplus bytes show that a stub file may be longer than expected and that just its
    // first stubSize bytes go into the part.
    const std::string stub = RandomBytes(c.stubSize + 100, 11);  // only its head is used
    WriteFile(work / c.stubFile, stub);
    Group group = MakeGroup(work / c.type, RandomBytes(70000, 12), 30000, c.type);
    WriteFile(group.base + "00000.EXE", "an older one");  // replaced whatever the letter case
    // The conversion is made with the old EXE in place. FindNoCase below fails if a second file
    // remains that differs from it just in letter case.
    std::string out = RunCommand(ConvertToSfx, group.base + "\n1\n");
    EXPECT_EQ(
        out,
        ConverterStart() + kMethodPrompt +
            "                                <information>                                   "
            " 簡易変換方式では、最初の分割ファイルに自己復元ﾌﾟﾛｸﾞﾗﾑを追加します。            " +
            c.sizeRow +
            " この方式では速度重視のため、ファイルサイズの均一化は行いません。               "
            "\n\n変換中...Done!" +
            ConverterEnd());
    // three parts, the information file, one first part and its checksum line
    EXPECT_EQ(ListDir(group.dir).size(), 6u);
    const std::string sfxPart = FindNoCase(group.dir, "mv00000.exe");
    // The pipeline's status is that of grep, which looks for the line of the new part. It is
    // expected as ".EXE", the letter case of the older file; the test that follows has no older
    // file and expects ".exe".
    EXPECT_EQ(ShellIn(group.dir, "sha256sum -c --strict mv.sha256 | grep -q 'mv00000.EXE: OK'"), 0);
    // The header's part 0 size counts stub and header too: 30000 + 26624 + 340 = 56964 for the
    // first case. The last index is 2, and the last part has 70000 - 60000 = 10000 bytes.
    EXPECT_SAME(ReadFile(sfxPart), stub.substr(0, c.stubSize) +
                                       Header(c.tag, 2, static_cast<int>(30000 + c.stubSize + 340),
                                              30000, 10000, "movie.avi", "draskol") +
                                       group.parts[0]);
    // The simple conversion adds a file and leaves the old part 0 as it was. Leftovers in the
    // working directory or the temporary folder are checked for next.
    EXPECT_SAME(ReadFile(PartName(group.base, 0, "STC")), group.parts[0]);
    EXPECT_FALSE(FileExists(work / "Default.STD"));
    EXPECT_EQ(ListDir(work.windowsDir() + "/temp"), std::vector<std::string>{});
  }
}

// The simple conversion adds part 0's line beside the split's lines, but
// never vouches for a part 0 unlike the split's own line of it.
TEST_F(ToolsTest, SimpleConversionListsTheNewPartZeroOnlyWhenItIsRight) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 11));
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "part 0 damaged" : "part 0 right");
    Group group = MakeGroup(work / (damaged ? "bad" : "good"), RandomBytes(70000, 13), 30000);
    WriteFile(group.dir + "/movie.avi", group.data);
    // The sums are taken while part 0 is still right, and movie.avi exists just long enough to be
    // listed. ShellIn's redirection falls on the "rm" at the end; without that command it would
    // override "> mv.sha256" and leave the list empty.
    ASSERT_EQ(ShellIn(group.dir,
                      "sha256sum mv00000.STC mv00001.STC mv00002.STC movie.avi "
                      "> mv.sha256 && rm movie.avi"),
              0);
    const std::string listed = ReadFile(group.dir + "/mv.sha256");
    if (damaged) {
      std::string part0 = group.parts[0];
      // One flipped bit keeps the size the same, so nothing but the checksum can reveal the
      // damage.
      part0[100] ^= 1;
      WriteFile(PartName(group.base, 0, "STC"), part0);
    }
    RunCommand(ConvertToSfx, group.base + "\n1\n");
    // The part is converted in both cases; damage only decides whether a checksum line is added
    // for it.
    ASSERT_TRUE(FileExists(FindNoCase(group.dir, "mv00000.exe")));
    const std::string now = ReadFile(group.dir + "/mv.sha256");
    if (damaged) {
      // Compared with the text as sha256sum wrote it, with plain line feeds: a damaged part 0 must
      // leave the file untouched, not even rewritten with CRLF.
      EXPECT_EQ(now, listed);
    } else {
      // The old lines are kept in front, now with CRLF ends, and the new line comes after them.
      // The check that follows has to ignore missing files because movie.avi was removed.
      EXPECT_EQ(now.substr(0, Crlf(listed).size()), Crlf(listed));
      EXPECT_NE(now.find("  mv00000.exe\r\n"), std::string::npos) << now;
      EXPECT_EQ(ShellIn(group.dir, "sha256sum -c --ignore-missing --strict mv.sha256"), 0);
    }
  }
}

TEST_F(ToolsTest, SimpleConversionWithoutStubOrPartZeroWritesNothing) {
  Group group = MakeGroup(work / "grp", RandomBytes(500, 13), 200, "Type-Compres");
  // The type Type-Compres asks for Arch.sfx, which does not exist yet. The output ends with the
  // message, without the text about releasing memory.
  std::string out = RunCommand(ConvertToSfx, group.base + "\n1\n");
  EXPECT_EQ(out, ConverterStart() + kMethodPrompt +
                     "\nArch.sfxが存在しないか、サイズが正しくありません。変換できません。\n");

  // Now the stub has the accepted size, so the run gets as far as part 0. The final listing covers
  // both runs: neither an EXE nor a checksum file may appear.
  WriteFile(work / "Arch.sfx", RandomBytes(62976, 14));
  std::remove(PartName(group.base, 0, "STC").c_str());
  out = RunCommand(ConvertToSfx, group.base + "\n1\n");
  EXPECT_EQ(out, ConverterStart() + kMethodPrompt + "\nファイル" + group.base +
                     "00000.stcが存在しません。変換できません。\n");
  EXPECT_EQ(ListDir(group.dir),
            (std::vector<std::string>{"mv00001.STC", "mv00002.STC", "mv_sys.STS"}));
}

// The header record never passes through a file of the working directory:
// a user's own "Default.STD" stays as it was, whatever the answer.
TEST_F(ToolsTest, ConverterLeavesNoHeaderFile) {
  Group group = MakeGroup(work / "grp", RandomBytes(500, 15), 200);
  WriteFile(work / "Default.STD", "the user's own");
  WriteFile(work / "Def.sfx", RandomBytes(26624, 14));
  // "3" is not one of the offered methods and "1" runs the simple conversion. Both have to end
  // with the text about releasing memory and leave the user's file alone.
  for (const char* answer : {"3", "1"}) {
    std::string out = RunCommand(ConvertToSfx, group.base + "\n" + answer + "\n");
    EXPECT_EQ(out.substr(0, (ConverterStart() + kMethodPrompt).size()),
              ConverterStart() + kMethodPrompt);
    EXPECT_TRUE(EndsWith(out, ConverterEnd())) << out;
    EXPECT_EQ(ReadFile(work / "Default.STD"), "the user's own");
  }
}

TEST_F(ToolsTest, ConverterNameTooLongForTheHeaderIsLogged) {
  // 252 + 4 = 256 characters fill the header's name field completely, with no zero byte left after
  // the name. The converter gives up before it asks for the method.
  const std::string name = std::string(252, 'n') + ".avi";
  Group group = MakeGroup(work / "grp", RandomBytes(500, 16), 200, "Type-Default", name);
  std::string out = RunCommand(ConvertToSfx, group.base + "\n1\n");
  EXPECT_EQ(out, ConverterStart());
  std::string log;
  // The log is found by its ending, so the test does not depend on the rest of its name.
  for (const std::string& name : ListDir(work.path()))
    if (EndsWith(name, ".log")) log = ReadFile(work / name);
  EXPECT_TRUE(EndsWith(log, "秒      FileSize Is OverFlow!------fatal-err1000\r\n")) << log;
}

TEST_F(ToolsTest, ConverterMemoryFailure) {
  Group group = MakeGroup(work / "grp", RandomBytes(500, 17), 200);
  // The 20th allocation fails between the dots for blocks 16 and 32, which is why exactly two have
  // been printed by then.
  g_platformHooks.failAllocAt = 20;  // counted from the command's start
  std::string out = RunCommand(ConvertToSfx, group.base + "\n1\n");
  g_platformHooks.failAllocAt = 0;
  EXPECT_EQ(out, std::string("\nローカルメモリを取得中...") + "..");  // dots after blocks 0 and 16
  EXPECT_EQ(g_boxes, "[Mem-Err]MemoryGetter Is Failed!\n");
}

// The full conversion needs the split engine's real work, with a stub of the
// right size (its bytes do not matter here).
TEST_F(ToolsTest, FullConversionResplitsTheGroup) {
  // The group type chooses stub, split mode, tag and the information file's header.
  struct Case {
    const char* type;
    const char* stubFile;
    size_t stubSize;
    uint32_t unit;
    const char* tag;
    const char* sizeRow;
    // Stub, header and data are cut as one stream. For the first case 26624 + 340 + 100000 =
    // 126964, which is four times 30000 and a rest of 6964; for the second 163316 is twice 70000
    // and a rest of 23316.
    std::vector<size_t> newParts;  // sizes on disk, the first with stub and header
  } cases[] = {
      {"Type-Default",
       "Def.sfx",
       26624,
       30000,
       "STC-Data",
       " その為、合計ファイルサイズが約53KB増加します。                                   ",
       {30000, 30000, 30000, 30000, 6964}},
      {"Type-Compres",
       "Arch.sfx",
       62976,
       70000,
       "CMP-Data",
       " その為、合計ファイルサイズが約145KB増加します。                                  ",
       {70000, 70000, 23316}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    WriteFile(work / c.stubFile, RandomBytes(c.stubSize, 21));
    Group group = MakeGroup(work / c.type, RandomBytes(100000, 22), c.unit, c.type);
    // Taken from the old division, 10000 or 30000 bytes, because the rewritten information file
    // keeps this value while the header in the first part records the new last size.
    const uint32_t oldLast = static_cast<uint32_t>(group.parts.back().size());
    std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n");
    EXPECT_EQ(
        out,
        ConverterStart() + kMethodPrompt +
            "                                <information>                                   "
            " ｻｲｽﾞ修正変換変換方式では、最初の分割ファイルに自己復元ﾌﾟﾛｸﾞﾗﾑを追加します。      " +
            c.sizeRow +
            " この方式ではファイルサイズの均一化を行うため\n ｻｲｽﾞが大きいﾃﾞｰﾀの変換には時間がかかります"
            "\n\n変換中..." +
            ConverterEnd());
    // The new group's checksum file comes with it.
    std::vector<std::string> expected = {"mv.sha256", "mv00000.EXE"};
    // The list starts at index 1, as part 0 is now the EXE. Comparing the whole folder also shows
    // that the old mv00000.STC and the joined movie.avi are gone.
    for (size_t i = 1; i < c.newParts.size(); ++i) expected.push_back(PartName("mv", i, "STC"));
    expected.push_back("mv_sys.STS");
    EXPECT_EQ(ListDir(group.dir), expected);
    std::string first = ReadFile(group.base + "00000.EXE");
    ASSERT_EQ(first.size(), c.newParts[0]);
    const int lastIndex = static_cast<int>(c.newParts.size() - 1);
    // Here the header's part 0 size equals the unit, since stub and header count towards the first
    // part instead of being added to it as in the simple conversion.
    EXPECT_EQ(first.substr(c.stubSize, 340),
              Header(c.tag, lastIndex, static_cast<int>(c.unit), static_cast<int>(c.unit),
                     static_cast<int>(c.newParts.back()), "movie.avi", "draskol"));
    // Dropping stub and header from the first part and appending the others has to give back the
    // source data without a gap.
    std::string joined = first.substr(c.stubSize + 340);
    for (int i = 1; i <= lastIndex; ++i) {
      std::string part = ReadFile(PartName(group.base, i, "STC"));
      EXPECT_EQ(part.size(), c.newParts[i]);
      joined += part;
    }
    EXPECT_SAME(joined, group.data);
    // The information file keeps the plain division: C = ceil(S / U), L as read.
    EXPECT_EQ(ReadFile(group.base + "_sys.STS"),
              InfoText(c.type, static_cast<uint32_t>((100000 + c.unit - 1) / c.unit), c.unit,
                       oldLast, group.base, "mv", "movie.avi"));
  }
}

TEST_F(ToolsTest, FullConversionRefusesWhenTheSourceStandsBesideItsParts) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 23));
  Group group = MakeGroup(work / "grp", RandomBytes(70000, 24), 30000);
  // The full conversion joins the parts into a file of this name in the same folder. A file
  // already there would be overwritten, so the run has to refuse before it touches any part.
  WriteFile(group.dir + "/movie.avi", group.data);
  const std::string info = ReadFile(group.base + "_sys.STS");
  std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n");
  EXPECT_NE(out.find("\n\n変換中......Error\n" + group.dir +
                     "/movie.aviが既に存在するため変換できません。\n"
                     "このファイルを別の場所へ移してから、もう一度実行して下さい\n"),
            std::string::npos);
  EXPECT_SAME(ReadFile(group.dir + "/movie.avi"), group.data);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);
  EXPECT_EQ(ReadFile(group.base + "_sys.STS"), info);
}

TEST_F(ToolsTest, FullConversionKeepsTheJoinedFileWhenTheSplitFails) {
  // A unit below the stub's size cannot be split in self-restoring mode.
  WriteFile(work / "Def.sfx", RandomBytes(26624, 25));
  // The parts have 1000, 1000 and 500 bytes, while stub and header alone take 26964. Joining
  // works, and the failure comes when the joined file is split again.
  Group group = MakeGroup(work / "grp", RandomBytes(2500, 26), 1000);
  const std::string info = ReadFile(group.base + "_sys.STS");
  std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n");
  EXPECT_EQ(
      out.substr(out.find("\n\n変換中...")),
      "\n\n変換中......Failed!\n再分割に失敗しました( コード 6 )。\n変換を中止しました。結合したデータは" +
          group.dir +
          "/movie.aviにあります。\n結合していない分割ファイルと分割情報ﾌｧｲﾙは変更していません。\n");
  EXPECT_SAME(ReadFile(group.dir + "/movie.avi"), group.data);
  EXPECT_EQ(ReadFile(group.base + "_sys.STS"), info);
  // By now the parts have been deleted, each after it was joined, so movie.avi is the one place
  // that holds the data and must not be cleaned up.
  EXPECT_EQ(ListDir(group.dir), (std::vector<std::string>{"movie.avi", "mv_sys.STS"}));
}

TEST_F(ToolsTest, FullConversionDeletesOnlyPartsWhollyJoined) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 35));
  Group group = MakeGroup(work / "grp", RandomBytes(100000, 36), 30000);
  const std::string info = ReadFile(group.base + "_sys.STS");
  // Part 0 brings the joined file to 30000 bytes; part 1 would bring it to 60000 and breaks off at
  // 45000.
  g_platformHooks.failWritesAfterBytes = 45000;  // part 1 does not fit any more
  std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n");
  g_platformHooks.failWritesAfterBytes = 0;
  EXPECT_TRUE(EndsWith(
      out,
      "\n\n変換中......Failed!\nファイル" + group.base +
          "00001.STCを結合できませんでした。ディスクの空き容量を確認して下さい。\n"
          "変換を中止しました。結合したデータは" +
          group.dir +
          "/movie.aviにあります。\n結合していない分割ファイルと分割情報ﾌｧｲﾙは変更していません。\n"))
      << out;
  // The 15000 bytes of part 1 that did get written are cut off again. The joined file and the
  // remaining parts 1 to 3 then make up the data exactly once, so nothing is lost or doubled.
  EXPECT_SAME(ReadFile(group.dir + "/movie.avi"), group.parts[0]);  // cut back to whole parts
  EXPECT_FALSE(FileExists(PartName(group.base, 0, "STC")));
  for (size_t i = 1; i < 4; ++i)
    EXPECT_SAME(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);
  EXPECT_EQ(ReadFile(group.base + "_sys.STS"), info);
}

TEST_F(ToolsTest, FullConversionNeedsRoomForTheDataTwice) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 27));
  Group group = MakeGroup(work / "grp", RandomBytes(70000, 28), 30000);
  g_platformHooks.freeBytes = FixedFreeBytes;
  // One byte less than the 70000 bytes of data plus 26964 for stub and header. The shortage has to
  // be noticed before joining starts, since joining deletes parts.
  g_freeBytes = 70000 + 26964 - 1;
  std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n");
  EXPECT_TRUE(EndsWith(out, "\n\n変換中......Not Enough!\n")) << out;
  EXPECT_EQ(g_boxes, "[Error]ディスクの空き容量が不足しているため、このプロセスを実行できません\n");
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);
}

TEST_F(ToolsTest, FullConversionSkipsAMissingPart) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 29));
  Group group = MakeGroup(work / "grp", RandomBytes(100000, 30), 30000);
  std::remove(PartName(group.base, 1, "STC").c_str());
  // "x" passes over the missing part. This dialogue offers two choices, without the quit entry
  // that the lock tool's has.
  std::string out = RunCommand(ConvertToSfx, group.base + "\n2\nx\n");
  EXPECT_NE(
      out.find(
          "\nファイル" + group.base +
          "00001.STCがありません。\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\nSELECT-->"),
      std::string::npos);
  // 70000 bytes joined: ceil(70000 / 30000) = 3 parts recorded.
  EXPECT_EQ(ReadFile(group.base + "_sys.STS"),
            InfoText("Type-Default", 3, 30000, 10000, group.base, "mv", "movie.avi"));
  // Parts 0, 2 and 3 give 70000 bytes, and with stub and header 96964, which makes three full
  // files and a rest of 6964. That is why index 3 exists although the information file records 3
  // parts.
  std::string joined = ReadFile(group.base + "00000.EXE").substr(26964);
  for (int i = 1; i <= 3; ++i) joined += ReadFile(PartName(group.base, i, "STC"));
  EXPECT_SAME(joined, group.parts[0] + group.parts[2] + group.parts[3]);
}

// ---- End to end through the built programs ---------------------------------

// Tvak only needs a "Def.sfx" to start; the conversions need the real stub.
bool HaveDist() { return FileExists(Dist("Tvak")) && FileExists(Dist("Def.sfx")); }
// Four bytes are enough for tests that never convert; a conversion would refuse a stub of the
// wrong size.
void PrepareToolsDir(const TempDir& dir) { WriteFile(dir / "Def.sfx", "stub"); }

TEST(ToolsEndToEnd, LockAndUnlockThroughTheMenu) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareToolsDir(dir);
  Group group = MakeGroup(dir / "grp", RandomBytes(50000, 31), 20000);
  // The lines are the menu item, base path, destination, key, the answer to the delete question
  // and a final A, after which the program has to end with status 0.
  RunResult r = RunTvak(dir, "7\n" + group.base + "\n" + dir.path() + "/safe/\n1234\nY\nA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("1234"), std::string::npos);  // the key is never shown
  EXPECT_EQ(ListDir(group.dir), std::vector<std::string>{"mv_sys.STS"});
  CopyFile(group.base + "_sys.STS", dir / "safe/mv_sys.STS");
  // 210 is the low byte of 1234 (1234 - 1024), so it decrypts what the longer key encrypted.
  r = RunTvak(dir, "8\n" + dir.path() + "/safe/mv\n" + dir.path() + "/back/\n210\nY\nA\n");
  EXPECT_EQ(r.status, 0);
  for (size_t i = 0; i < group.parts.size(); ++i)
    EXPECT_SAME(ReadFile(PartName(dir / "back/mv", i, "STC")), group.parts[i]);
  // The lines of the parts each run wrote lie beside them (those of the
  // encrypted parts, deleted now, travel along and are passed over).
  EXPECT_EQ(ListDir(dir / "safe"), (std::vector<std::string>{"mv.sha256", "mv_sys.STS"}));
  EXPECT_EQ(ShellIn(dir / "back", "sha256sum -c --ignore-missing --strict mv.sha256"), 0);
  // 50000 bytes in units of 20000 make three parts, so exactly three lines may name an STC file.
  EXPECT_EQ(ShellIn(dir / "back", "grep -c STC mv.sha256 | grep -qx 3"), 0);
  EXPECT_EQ(ReadFile(dir / u8"自動処理.log").find("1234"), std::string::npos);
}

// The split's lines travel with the encrypted parts: a decryption with the
// wrong key is named part by part, keeps those lines and the encrypted
// parts, and asks nothing; the right key gives parts that match them.
TEST(ToolsEndToEnd, UnlockWithTheWrongKeyIsFoundByTheSplitsLines) {
  if (!FileExists(Dist("Tvak")) || !FileExists(Dist("Def.sfx"))) GTEST_SKIP() << "not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "movie.avi", RandomBytes(50000, 33));
  RunOptions split;
  // A real split is needed here instead of MakeGroup, which writes no checksum file; the later
  // comparison depends on those lines.
  split.args = {"split", "--size", "20000", "movie.avi", "grp/mv"};
  ASSERT_EQ(harness::Run(Dist("Tvak"), dir.path(), dir.home(), split).status, 0);
  RunResult r = RunTvak(dir, "7\n" + (dir / "grp/mv") + "\n" + (dir / "safe/") + "\n1234\nN\nA\n");
  // The lines of the STC parts name files that are not in this folder and are ignored, so the
  // check covers the encrypted parts.
  EXPECT_EQ(ShellIn(dir / "safe", "sha256sum -c --ignore-missing --strict mv.sha256"), 0);
  CopyFile(dir / "grp/mv_sys.STS", dir / "safe/mv_sys.STS");

  // 1235 has the low byte 211 and 1234 has 210, so each decrypted byte is wrong in its lowest bit.
  // The script has no answer for the delete question, because it must not be asked; A is read by
  // the menu.
  r = RunTvak(dir, "8\n" + (dir / "safe/mv") + "\n" + (dir / "wrong/") + "\n1235\nA\n");
  for (int i = 0; i < 3; ++i) {
    const std::string part = PartName(dir / "wrong/mv", i, "STC");
    EXPECT_NE(
        r.out.find("decode--" + part + "Done!\nファイル" + part + "の内容がチェックサムファイル" +
                   (dir / "safe/mv.sha256") + "の記録と一致しません。\n"),
        std::string::npos)
        << r.out;
  }
  EXPECT_NE(r.out.find("...Done!元のファイルは消去していません。\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("SELECT--->"), std::string::npos);
  EXPECT_EQ(ListDir(dir / "safe").size(), 5u);  // three parts, information and checksum file
  // The wrong parts do stay on disk, and the checksum file written beside them has to expose them
  // to anyone who checks later.
  EXPECT_NE(ShellIn(dir / "wrong", "sha256sum -c --ignore-missing mv.sha256"), 0);

  r = RunTvak(dir, "8\n" + (dir / "safe/mv") + "\n" + (dir / "right/") + "\n1234\nN\nA\n");
  EXPECT_EQ(r.out.find("一致しません"), std::string::npos) << r.out;
  // The delete question is back once the parts match; N is given so that both sides of the
  // comparison below stay in place.
  EXPECT_NE(r.out.find("SELECT--->"), std::string::npos);
  for (int i = 0; i < 3; ++i)
    EXPECT_SAME(ReadFile(PartName(dir / "right/mv", i, "STC")),
                ReadFile(PartName(dir / "grp/mv", i, "STC")));
  EXPECT_EQ(ShellIn(dir / "right", "sha256sum -c --ignore-missing --strict mv.sha256"), 0);
}

TEST(ToolsEndToEnd, BatchFileThroughTheMenuIsReported) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareToolsDir(dir);
  Group group = MakeGroup(dir / "grp", RandomBytes(250, 32), 100);
  RunResult r = RunTvak(dir, "5\n" + group.base + "\nA\n");
  EXPECT_EQ(ReadFile(group.base + "_mcr.bat"),
            "COPY /B mv00000.STC movie.avi\r\nCOPY /B movie.avi+mv00001.STC movie.avi\r\n"
            "COPY /B movie.avi+mv00002.STC movie.avi\r\n");
  // This log lies in the Windows folder of the test directory. The number is checked with its
  // padding, as the entry has a fixed column layout.
  std::string log = ReadFile(dir.windowsDir() + "/Spl.log");
  EXPECT_NE(log.find("選択動作→Batch Builder "), std::string::npos);
  EXPECT_NE(log.find("ファイル数              ：           3Files"), std::string::npos);
}

// The stub's dialogue: restore? Y, destination, delete question N. Without a
// terminal its certificate box takes Yes.
RunResult RunPartZero(const std::string& program, const TempDir& dir,
                      const std::string& destination) {
  RunOptions options;
  // The slash is added here, so callers pass the destination without one. The three lines must
  // match the order of the stub's questions.
  options.input = "Y\n" + destination + "/\nN\n";
  return harness::Run(program, dir.path(), dir.home(), options);
}

TEST(ToolsEndToEnd, SimpleConversionRestoresByRunningThePart) {
  if (!HaveDist()) GTEST_SKIP() << "build/dist is not complete";
  TempDir dir;
  PrepareWorkDir(dir.path());
  // 90000 is an exact multiple of 30000, so the last part is a full one and no short rest is
  // involved in the restore.
  Group group = MakeGroup(dir / "grp", RandomBytes(90000, 33), 30000);
  RunTvak(dir, "6\n" + group.base + "\n1\nA\n");
  // Without an older file in the folder the simple conversion writes a lower case ".exe"; the full
  // conversion tested next writes ".EXE". On a file system that tells them apart the test needs
  // the right one.
  ASSERT_TRUE(FileExists(group.base + "00000.exe"));
  RunResult r = RunPartZero(group.base + "00000.exe", dir, dir / "out");
  EXPECT_FALSE(r.timedOut);
  EXPECT_SAME(ReadFile(dir / "out/movie.avi"), group.data);
}

TEST(ToolsEndToEnd, FullConversionRestoresThroughThePartAndMenuItemFour) {
  if (!HaveDist()) GTEST_SKIP() << "build/dist is not complete";
  TempDir dir;
  PrepareWorkDir(dir.path());
  Group group = MakeGroup(dir / "grp", RandomBytes(100000, 34), 30000);
  RunTvak(dir, "6\n" + group.base + "\n2\nA\n");
  ASSERT_TRUE(FileExists(group.base + "00000.EXE"));
  RunResult r = RunPartZero(group.base + "00000.EXE", dir, dir / "one");
  EXPECT_FALSE(r.timedOut);
  EXPECT_SAME(ReadFile(dir / "one/movie.avi"), group.data);
  // The same first part is restored a second time, now by the program itself, into another folder.
  // This works only because the run before answered N and kept the parts.
  r = RunTvak(dir, "4\n" + group.base + "00000.EXE\n" + dir.path() + "/two/\nN\nA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_SAME(ReadFile(dir / "two/movie.avi"), group.data) << r.out << r.err;
}

}  // namespace

// The batch file of a group with the longest base path the split accepts is
// written under its full name, not a cut one.
TEST(ToolsEndToEnd, BatchFileOfTheLongestBasePath) {
  harness::TempDir dir;
  harness::PrepareWorkDir(dir.path());
  std::string source = dir / "src.bin";
  harness::WriteFile(source, harness::RandomBytes(2500, 3));
  std::string base = dir / "g/";
  // Fills the path up to exactly 255 characters, which needs a temporary directory with a shorter
  // path than that. With "_mcr.bat" added the name to be written has 263 characters, more than a
  // buffer sized for the base alone would hold.
  base += std::string(255 - base.size(), 'b');
  // One run of the program does both jobs: item 1 splits the 2500 bytes with a unit of 1000 into
  // three parts, then item 5 builds the batch file from the information file just written.
  harness::RunResult r = harness::RunTvak(
      dir, "1\n" + source + "\n" + base + "\n3\nB\n1000\nn\n\n5\n" + base + "\nA\n");
  EXPECT_FALSE(r.timedOut);
  // The lines hold just the last component of the base path, the long run of "b", since COPY is
  // meant to run in the folder of the parts.
  EXPECT_EQ(
      harness::ReadFile(base + "_mcr.bat"),
      harness::Crlf("COPY /B " + base.substr(base.rfind('/') + 1) + "00000.STC src.bin\n" +
                    "COPY /B src.bin+" + base.substr(base.rfind('/') + 1) + "00001.STC src.bin\n" +
                    "COPY /B src.bin+" + base.substr(base.rfind('/') + 1) + "00002.STC src.bin\n"));
}
