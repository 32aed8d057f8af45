// The lock and unlock tools: the key, the encrypted and decrypted copies,
// and how they stop on a skipped part, a failed write or too little room.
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
#include "tests/tools_helpers.h"
#include "tools/tools.h"

using namespace harness;
using namespace tools_test;

namespace {

// ---- Key ------------------------------------------------------------------

TEST(ToolsKey, ReadAsAtoiWithWrapping) {
  // Digits are read up to the first character that does not fit, and the value wraps modulo 2^32
  // instead of saturating. 4294967297 is 2^32 + 1 and gives 1, while 2147483648 is one past the
  // largest int32_t and lands on INT32_MIN. "- 5" gives 0 because a blank between sign and digits
  // ends the number before it has begun.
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
    // The byte expected to be XORed into the parts is the low byte of the key: 300 - 256 = 44, -1
    // is 255 and -200 + 256 = 56. Unlocking with that low byte instead of the original key shows
    // that the rest of the key has no effect.
    unsigned char cipher;
  } cases[] = {{"300", "44", 44}, {"-1", "255", 255}, {"-200", "56", 56}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lockKey);
    const std::string root = work / c.lockKey;
    // Built by hand because MakeGroup cuts equal parts and never makes an empty one. The
    // information file then records a unit of 8193 and a last size of 0.
    Group group{
        root + "/grp", root + "/grp/mv", "", {RandomBytes(8192, 1), RandomBytes(8193, 2), ""}};
    MakeDirs(group.dir);
    for (size_t i = 0; i < 3; ++i) WriteFile(PartName(group.base, i, "STC"), group.parts[i]);
    WriteFile(group.base + "_sys.STS",
              InfoText("Type-Default", 3, 8193, 0, group.base, "mv", "movie.avi"));

    std::string out =
        RunCommand(LockGroup, group.base + "\n" + root + "/safe/\n" + c.lockKey + "\nN\n");
    const std::string safe = root + "/safe/mv";
    // The whole console text is compared, so a changed blank or line break fails here. The text
    // after "ProtectKey--->" follows at once, as the typed answers are not part of the captured
    // output.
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
    out = RunCommand(UnlockGroup, safe + "\n" + root + "/plain/\n" + c.unlockKey + "\nY\n");
    EXPECT_NE(out.find("decode--" + root + "/plain/mv00002.STCDone!\n...Done!" + kDeleteQuestion +
                       "\n消去しました。"),
              std::string::npos)
        << out;
    // The answer Y removes the encrypted copies after decryption, while the information file
    // copied beside them has to survive.
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_SAME(ReadFile(PartName(root + "/plain/mv", i, "STC")), group.parts[i]);
      EXPECT_FALSE(FileExists(PartName(safe, i, "SPF")));
    }
    EXPECT_TRUE(FileExists(safe + "_sys.STS"));
  }
}

TEST_F(ToolsTest, KeysWithoutALowByteCopyUnchanged) {
  // 256 and -512 are multiples of 256 and "abc" reads as 0, so the low byte is 0 in each case and
  // XOR with it changes nothing. The parts are still written under their SPF names.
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
  // With no slash at the end, SAFE could be taken for a file name prefix. The expected paths show
  // it becomes a folder that holds mv00000.SPF (60 bytes) and mv00001.SPF (40 bytes).
  RunCommand(LockGroup, group.base + "\n" + work.path() + "/out/SAFE\n7\nN\n");
  EXPECT_SAME(ReadFile(work / "out/SAFE/mv00000.SPF"), Xor(group.parts[0], 7));
  EXPECT_SAME(ReadFile(work / "out/SAFE/mv00001.SPF"), Xor(group.parts[1], 7));
}

TEST_F(ToolsTest, SkippedPartHasNoEncryptedCopyAndDeleteKeepsTheInformationFile) {
  Group group = MakeGroup(work / "grp", RandomBytes(300, 5), 100);
  std::remove(PartName(group.base, 1, "STC").c_str());
  // The answers are key 9, then "x" at the missing part dialogue, which is none of the offered
  // choices and passes over the part, then Y to delete the originals.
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
  // Part 0 takes 8192 of the 10000 bytes and is finished; part 1 would bring the total to 16384,
  // so its write fails midway.
  g_platformHooks.failWritesAfterBytes = 10000;  // the second part cannot be written
  std::string out = RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n5\nY\n");
  // RunCommand carries the hooks over into the next command, so the limit is lifted as soon as
  // this one has returned.
  g_platformHooks.failWritesAfterBytes = 0;
  const std::string second = work.path() + "/safe/mv00001.SPF";
  EXPECT_EQ(
      out.substr(out.find("変換中...\n")),
      "変換中...\nencode--" + work.path() + "/safe/mv00000.SPFDone!\nencode--" + second +
          "...Failed!\nファイル" + second +
          "を書き込めませんでした。ディスクの空き容量を確認して下さい。\n元のファイルは消去していません。\n");
  EXPECT_FALSE(FileExists(second));  // no part that looks whole but is not
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);
}

TEST_F(ToolsTest, FreeSpaceEqualToTheGroupIsNotEnough) {
  Group group = MakeGroup(work / "grp", RandomBytes(250, 7), 100);  // 100 + 100 + 50
  g_platformHooks.freeBytes = FixedFreeBytes;
  // The group needs 100 + 100 + 50 = 250 bytes. Exactly 250 free is refused before the key is
  // asked for, and 251 below is enough, so the comparison is strict.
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
  // Key 5, then 3 to quit at the dialogue for part 0, then Y to confirm. Part 1 exists but must
  // not be encrypted after that, and no question about deleting may follow.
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
    // The number of the allocation that fails. The third one falls into the first name table and
    // the one 64000 later into the second, which the two captions tell apart.
    long failAt;
    const char* caption;
  } cases[] = {{3, "[Err-0101]"}, {64000 + 3, "[Err-0102]"}};
  for (const Case& c : cases) {
    g_boxes.clear();
    g_platformHooks.failAllocAt = c.failAt;  // counted from the command's start
    // The run has to stop right after the preparing message, before the destination receives any
    // part; the check after the loop covers both cases.
    std::string out = RunCommand(LockGroup, group.base + "\n" + work.path() + "/safe/\n5\nN\n");
    g_platformHooks.failAllocAt = 0;
    EXPECT_TRUE(EndsWith(out, "暗号化準備中...")) << c.caption;
    EXPECT_EQ(g_boxes.substr(0, 10), c.caption);
    EXPECT_NE(g_boxes.find("でエラーが発生しました\nアプリケーションを再起動してください\n"),
              std::string::npos);
  }
  EXPECT_FALSE(FileExists(work / "safe/mv00000.SPF"));
}

TEST_F(ToolsTest, UnlockWithoutTheInformationFileStops) {
  MakeDirs(work / "safe");
  WriteFile(work / "safe/mv00000.SPF", "x");
  // The input holds nothing but the base path, since the command has to stop at the file check
  // before it asks for a destination or a key.
  std::string out = RunCommand(UnlockGroup, work.path() + "/safe/mv\n");
  EXPECT_TRUE(EndsWith(out, "\nﾌｧｲﾙをﾁｪｯｸしています......NotFound!!\nﾌｧｲﾙが存在しません。")) << out;
}

}  // namespace
