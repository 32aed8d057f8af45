// The batch builder: the COPY /B batch file of a group, up to its limit
// of lines, with names as the command interpreter reads them.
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

// ---- Batch builder ----------------------------------------------------------

std::string BatchHead() {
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
  WriteFile(group.base + "_mcr.bat", std::string(5000, 'z'));  // replaced, not appended to
  std::string out = RunCommand(BuildBatchFile, group.base + "\n");
  EXPECT_EQ(out, BatchHead() +
                     "\nﾌｧｲﾙをﾁｪｯｸしています......Done!\nファイル情報の取得中......Done!"
                     "\nメモリを確保しています......Done!\nファイル名生成中......Done!"
                     "\n作成中......Done!\nメモリ開放中......Done!");
  EXPECT_EQ(ReadFile(group.base + "_mcr.bat"), "COPY /B mv00000.STC movie.avi\r\n");
}

TEST_F(ToolsTest, BatchFileUpToFiveThousandParts) {
  MakeDirs(work / "grp");
  const std::string base = work / "grp/mv";
  WriteFile(base + "_sys.STS", InfoText("Type-Default", 5000, 10, 10, base, "mv", "movie.avi"));
  RunCommand(BuildBatchFile, base + "\n");
  std::string batch = ReadFile(base + "_mcr.bat");
  size_t lines = 0;
  for (char c : batch) lines += c == '\n';
  EXPECT_EQ(lines, 5000u);
  EXPECT_EQ(batch.substr(0, 72),
            "COPY /B mv00000.STC movie.avi\r\nCOPY /B movie.avi+mv00001.STC movie.avi\r\n");
  EXPECT_EQ(batch.substr(batch.size() - 41), "COPY /B movie.avi+mv04999.STC movie.avi\r\n");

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
    WriteFile(base + "_sys.STS",
              InfoText("Type-Default", 2, 10, 5, base, c.baseName, c.sourceName));
    std::string out = RunCommand(BuildBatchFile, base + "\n");
    if (c.lines) {
      EXPECT_EQ(ReadFile(base + "_mcr.bat"), Crlf(c.lines)) << c.sourceName;
    } else {
      EXPECT_NE(out.find("...Error\n"), std::string::npos) << c.sourceName << out;
      EXPECT_FALSE(FileExists(base + "_mcr.bat")) << c.sourceName;
    }
  }
}

}  // namespace
