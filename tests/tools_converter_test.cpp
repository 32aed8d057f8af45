// The SFX converter: the simple conversion that puts the stub before part
// zero, and the full conversion that joins and splits the group again.
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/platform/platform.h"
#include "tests/harness.h"
#include "tests/tools_helpers.h"
#include "tools/tools.h"

using namespace harness;
using namespace tools_test;

namespace {

// ---- SFX converter ----------------------------------------------------------

const std::string kDots(16, '.');
const char kConverterHead[] =
    "\n\nSFX Converter Ver 10.70 By Draskol\n\n\n"
    "                                <information>                                   "
    " すでに分割されているファイルグループをSFX(自己復元ﾌﾟﾛｸﾞﾗﾑ)復元方式に変換します "
    " 暗号化されているファイルグループ(拡張子SPFのﾌｧｲﾙ)に対しては設定できません。    "
    " この場合は、先に復号化してから変換を行ってください。                           "
    " この操作を行う前に必ず全ての分割データを同一フォルダ内に入れておいてください   ";
const char kMethodPrompt[] =
    "変換方式を選択してください\n\n1:簡易変換(高速)\n2:完全変換(サイズの均一化)\nConvertOption--->";

std::string ConverterStart() {
  return "\nローカルメモリを取得中..." + kDots + "Done!" + kClear + kConverterHead + kBasePrompt +
         "検索中......Done!\nファイル情報の取得中......Done!\n";
}
std::string ConverterEnd() { return "\nローカルメモリを開放中..." + kDots + "Done!"; }

std::string Header(const char* tag, int lastIndex, int part0Size, int unit, int last,
                   const std::string& name, const std::string& user) {
  char text[64];
  snprintf(text, sizeof text, "%s%08d%012d%012d%012d", tag, lastIndex, part0Size, unit, last);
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
    const std::string stub = RandomBytes(c.stubSize + 100, 11);  // only its head is used
    WriteFile(work / c.stubFile, stub);
    Group group = MakeGroup(work / c.type, RandomBytes(70000, 12), 30000, c.type);
    WriteFile(group.base + "00000.EXE", "an older one");  // replaced whatever the letter case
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
    EXPECT_EQ(ShellIn(group.dir, "sha256sum -c --strict mv.sha256 | grep -q 'mv00000.EXE: OK'"), 0);
    EXPECT_SAME(ReadFile(sfxPart), stub.substr(0, c.stubSize) +
                                       Header(c.tag, 2, static_cast<int>(30000 + c.stubSize + 340),
                                              30000, 10000, "movie.avi", "draskol") +
                                       group.parts[0]);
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
    ASSERT_EQ(ShellIn(group.dir,
                      "sha256sum mv00000.STC mv00001.STC mv00002.STC movie.avi "
                      "> mv.sha256 && rm movie.avi"),
              0);
    const std::string listed = ReadFile(group.dir + "/mv.sha256");
    if (damaged) {
      std::string part0 = group.parts[0];
      part0[100] ^= 1;
      WriteFile(PartName(group.base, 0, "STC"), part0);
    }
    RunCommand(ConvertToSfx, group.base + "\n1\n");
    ASSERT_TRUE(FileExists(FindNoCase(group.dir, "mv00000.exe")));
    const std::string now = ReadFile(group.dir + "/mv.sha256");
    if (damaged) {
      EXPECT_EQ(now, listed);
    } else {
      EXPECT_EQ(now.substr(0, Crlf(listed).size()), Crlf(listed));
      EXPECT_NE(now.find("  mv00000.exe\r\n"), std::string::npos) << now;
      EXPECT_EQ(ShellIn(group.dir, "sha256sum -c --ignore-missing --strict mv.sha256"), 0);
    }
  }
}

TEST_F(ToolsTest, SimpleConversionWithoutStubOrPartZeroWritesNothing) {
  Group group = MakeGroup(work / "grp", RandomBytes(500, 13), 200, "Type-Compres");
  std::string out = RunCommand(ConvertToSfx, group.base + "\n1\n");
  EXPECT_EQ(out, ConverterStart() + kMethodPrompt +
                     "\nArch.sfxが存在しないか、サイズが正しくありません。変換できません。\n");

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
  for (const char* answer : {"3", "1"}) {
    std::string out = RunCommand(ConvertToSfx, group.base + "\n" + answer + "\n");
    EXPECT_EQ(out.substr(0, (ConverterStart() + kMethodPrompt).size()),
              ConverterStart() + kMethodPrompt);
    EXPECT_TRUE(EndsWith(out, ConverterEnd())) << out;
    EXPECT_EQ(ReadFile(work / "Default.STD"), "the user's own");
  }
}

TEST_F(ToolsTest, ConverterNameTooLongForTheHeaderIsLogged) {
  const std::string name = std::string(252, 'n') + ".avi";
  Group group = MakeGroup(work / "grp", RandomBytes(500, 16), 200, "Type-Default", name);
  std::string out = RunCommand(ConvertToSfx, group.base + "\n1\n");
  EXPECT_EQ(out, ConverterStart());
  std::string log;
  for (const std::string& name : ListDir(work.path()))
    if (EndsWith(name, ".log")) log = ReadFile(work / name);
  EXPECT_TRUE(EndsWith(log, "秒      FileSize Is OverFlow!------fatal-err1000\r\n")) << log;
}

TEST_F(ToolsTest, ConverterMemoryFailure) {
  Group group = MakeGroup(work / "grp", RandomBytes(500, 17), 200);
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
    for (size_t i = 1; i < c.newParts.size(); ++i) expected.push_back(PartName("mv", i, "STC"));
    expected.push_back("mv_sys.STS");
    EXPECT_EQ(ListDir(group.dir), expected);
    std::string first = ReadFile(group.base + "00000.EXE");
    ASSERT_EQ(first.size(), c.newParts[0]);
    const int lastIndex = static_cast<int>(c.newParts.size() - 1);
    EXPECT_EQ(first.substr(c.stubSize, 340),
              Header(c.tag, lastIndex, static_cast<int>(c.unit), static_cast<int>(c.unit),
                     static_cast<int>(c.newParts.back()), "movie.avi", "draskol"));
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

// Under the joined file's name (the base path and "_sfx.tmp") a stopped
// run's start of the group is removed and made again, and a whole join
// beside a group without its old part 0 (the run had begun the new group) is
// split; anything else there is the user's, and the conversion leaves it and
// the group. The source beside its parts is never touched.
TEST_F(ToolsTest, FullConversionTakesUpOnlyItsOwnJoinedFile) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 23));
  struct Case {
    const char* what;
    std::string joined;  // under the joined file's name ("-": nothing)
    bool partZero;       // old part 0 there
    bool converted;
    const char* told;
  };
  const std::string data = RandomBytes(70000, 24);
  const std::vector<Case> cases = {
      {"the source beside its parts", "-", true, true, ""},
      {"a stopped join", data.substr(0, 31234), true, true, "結合途中のファイル"},
      {"a stopped join, empty", "", true, true, "結合途中のファイル"},
      {"a whole join, the new group begun", data, false, true, "から変換を続けます。"},
      {"a file of the user's", RandomBytes(500, 25), true, false, "既に存在"},
      {"a short join, the new group begun", data.substr(0, 60000), false, false, "既に存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Group group = MakeGroup(work / "grp", data, 30000);
    WriteFile(group.dir + "/movie.avi", data);
    const std::string joined = group.base + "_sfx.tmp";
    if (c.joined != "-") WriteFile(joined, c.joined);
    if (!c.partZero) std::remove(PartName(group.base, 0, "STC").c_str());
    const std::string info = ReadFile(group.base + "_sys.STS");
    std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n");
    if (c.told[0]) {
      EXPECT_NE(out.find(c.told), std::string::npos) << out;
    }
    EXPECT_SAME(ReadFile(group.dir + "/movie.avi"), data);
    if (c.converted) {
      if (!c.told[0]) {
        EXPECT_TRUE(EndsWith(out, "\n\n変換中..." + ConverterEnd())) << out;
      }
      EXPECT_FALSE(FileExists(joined));
      std::string made = ReadFile(group.base + "00000.EXE").substr(26964);
      for (int i = 1; i <= 3; ++i) made += ReadFile(PartName(group.base, i, "STC"));
      EXPECT_SAME(made, data);
    } else {
      EXPECT_NE(out.find("\n\n変換中......Error\n" + joined +
                         "が既に存在するため変換できません。\n"
                         "このファイルを別の場所へ移してから、もう一度実行して下さい\n"),
                std::string::npos)
          << out;
      EXPECT_SAME(ReadFile(joined), c.joined);
      for (size_t i = c.partZero ? 0 : 1; i < 3; ++i)
        EXPECT_EQ(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);
      EXPECT_FALSE(FileExists(group.base + "00000.EXE"));
      EXPECT_EQ(ReadFile(group.base + "_sys.STS"), info);
    }
    std::filesystem::remove_all(group.dir);
  }
}

// A split that cannot begin (a unit below the stub) leaves the group as it
// was; one that stops after it began (a full disk) keeps the joined file,
// the group's only copy then, and the old information file, and a rerun
// goes on from it.
TEST_F(ToolsTest, FullConversionKeepsTheDataWhenTheSplitFails) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 25));
  Group group = MakeGroup(work / "grp", RandomBytes(2500, 26), 1000);
  std::string info = ReadFile(group.base + "_sys.STS");
  std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n");
  EXPECT_EQ(out.substr(out.find("\n\n変換中...")),
            "\n\n変換中......Failed!\n再分割に失敗しました( コード 6 )。\n"
            "変換を中止しました。ファイルは変更していません。\n");
  EXPECT_EQ(ListDir(group.dir),
            (std::vector<std::string>{"mv00000.STC", "mv00001.STC", "mv00002.STC", "mv_sys.STS"}));
  EXPECT_EQ(ReadFile(group.base + "_sys.STS"), info);

  Group big = MakeGroup(work / "big", RandomBytes(100000, 37), 30000);
  info = ReadFile(big.base + "_sys.STS");
  g_platformHooks.failWritesAfterBytes = 100000 + 40000;  // in the new group's part 1
  out = RunCommand(ConvertToSfx, big.base + "\n2\n");
  g_platformHooks.failWritesAfterBytes = 0;
  const std::string joined = big.base + "_sfx.tmp";
  EXPECT_TRUE(EndsWith(out,
                       "...Failed!\n再分割に失敗しました( コード 7 )。\n"
                       "変換を中止しました。結合したデータは" +
                           joined +
                           "にあります。\n"
                           "もう一度同じ変換を実行すると、このファイルから変換を続けます。\n"))
      << out;
  EXPECT_SAME(ReadFile(joined), big.data);
  EXPECT_EQ(ReadFile(big.base + "_sys.STS"), info);
  out = RunCommand(ConvertToSfx, big.base + "\n2\n");
  EXPECT_NE(out.find("\n前回止まった変換の結合したデータ" + joined + "から変換を続けます。"),
            std::string::npos)
      << out;
  std::string made = ReadFile(big.base + "00000.EXE").substr(26964);
  for (int i = 1; i <= 4; ++i) made += ReadFile(PartName(big.base, i, "STC"));
  EXPECT_SAME(made, big.data);
  EXPECT_FALSE(FileExists(joined));
}

// No part goes before the whole group is joined: a part that cannot be
// joined (a full disk) ends the conversion with every part as it was.
TEST_F(ToolsTest, FullConversionKeepsEveryPartUntilTheGroupIsJoined) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 35));
  Group group = MakeGroup(work / "grp", RandomBytes(100000, 36), 30000);
  const std::string info = ReadFile(group.base + "_sys.STS");
  g_platformHooks.failWritesAfterBytes = 45000;  // part 1 does not fit any more
  std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n");
  g_platformHooks.failWritesAfterBytes = 0;
  EXPECT_TRUE(
      EndsWith(out, "\n\n変換中......Failed!\nファイル" + group.base +
                        "00001.STCを結合できませんでした。ディスクの空き容量を確認して下さい。\n"
                        "変換を中止しました。ファイルは変更していません。\n"))
      << out;
  for (size_t i = 0; i < 4; ++i)
    EXPECT_SAME(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);
  EXPECT_EQ(ReadFile(group.base + "_sys.STS"), info);
  EXPECT_FALSE(FileExists(group.base + "_sfx.tmp"));
}

TEST_F(ToolsTest, FullConversionNeedsRoomForTheDataTwice) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 27));
  Group group = MakeGroup(work / "grp", RandomBytes(70000, 28), 30000);
  g_platformHooks.freeBytes = FixedFreeBytes;
  g_freeBytes = 70000 + 26964 - 1;
  std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n");
  EXPECT_TRUE(EndsWith(out, "\n\n変換中......Not Enough!\n")) << out;
  EXPECT_EQ(g_boxes, "[Error]ディスクの空き容量が不足しているため、このプロセスを実行できません\n");
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);
}

// A part that is not there makes no new group of short data: after the
// questions (an empty answer asks again, another skips) the conversion says
// which parts are missing and ends with every part and the information file
// as they were. End of input at the question ends it the same way.
TEST_F(ToolsTest, FullConversionWithAPartMissingKeepsTheGroup) {
  WriteFile(work / "Def.sfx", RandomBytes(26624, 29));
  const std::string missing =
      "00001.STCがありません。\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\nSELECT-->";
  struct Case {
    const char* what;
    const char* answers;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"skipped", "\nx\n", "\n\n変換できません。次の分割ファイルのデータがありません。\n"},
      {"end of input", "", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Group group = MakeGroup(work / "grp", RandomBytes(100000, 30), 30000);
    std::remove(PartName(group.base, 1, "STC").c_str());
    const std::string info = ReadFile(group.base + "_sys.STS");
    std::string out = RunCommand(ConvertToSfx, group.base + "\n2\n" + c.answers);
    std::string told = c.told;
    if (std::string(c.what) == "skipped") told += PartName(group.base, 1, "STC") + "\n";
    told += "変換を中止しました。ファイルは変更していません。\n";
    EXPECT_NE(out.find("\nファイル" + group.base + missing + told), std::string::npos) << out;
    if (std::string(c.what) == "skipped") {
      // The empty answer asked again.
      EXPECT_NE(out.find(missing + "\nファイル" + group.base + missing), std::string::npos);
    }
    EXPECT_EQ(ReadFile(group.base + "_sys.STS"), info);
    for (size_t i : {0, 2, 3})
      EXPECT_SAME(ReadFile(PartName(group.base, i, "STC")), group.parts[i]);
    EXPECT_EQ(ListDir(group.dir), (std::vector<std::string>{"mv00000.STC", "mv00002.STC",
                                                            "mv00003.STC", "mv_sys.STS"}));
    std::filesystem::remove_all(group.dir);
  }
}

}  // namespace
