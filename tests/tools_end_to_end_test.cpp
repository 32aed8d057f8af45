// The group tools end to end through the built programs: lock and unlock,
// the batch file and both conversions from the menu.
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

// ---- End to end through the built programs ---------------------------------

// Tvak only needs a "Def.sfx" to start; the conversions need the real stub.
bool HaveDist() { return FileExists(Dist("Tvak")) && FileExists(Dist("Def.sfx")); }
void PrepareToolsDir(const TempDir& dir) { WriteFile(dir / "Def.sfx", "stub"); }

TEST(ToolsEndToEnd, LockAndUnlockThroughTheMenu) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareToolsDir(dir);
  Group group = MakeGroup(dir / "grp", RandomBytes(50000, 31), 20000);
  RunResult r = RunTvak(dir, "7\n" + group.base + "\n" + dir.path() + "/safe/\n1234\nY\nA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("1234"), std::string::npos);  // the key is never shown
  EXPECT_EQ(ListDir(group.dir), std::vector<std::string>{"mv_sys.STS"});
  CopyFile(group.base + "_sys.STS", dir / "safe/mv_sys.STS");
  r = RunTvak(dir, "8\n" + dir.path() + "/safe/mv\n" + dir.path() + "/back/\n210\nY\nA\n");
  EXPECT_EQ(r.status, 0);
  for (size_t i = 0; i < group.parts.size(); ++i)
    EXPECT_SAME(ReadFile(PartName(dir / "back/mv", i, "STC")), group.parts[i]);
  // The lines of the parts each run wrote lie beside them (those of the
  // encrypted parts, deleted now, travel along and are passed over).
  EXPECT_EQ(ListDir(dir / "safe"), (std::vector<std::string>{"mv.sha256", "mv_sys.STS"}));
  EXPECT_EQ(ShellIn(dir / "back", "sha256sum -c --ignore-missing --strict mv.sha256"), 0);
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
  split.args = {"split", "--size", "20000", "movie.avi", "grp/mv"};
  ASSERT_EQ(harness::Run(Dist("Tvak"), dir.path(), dir.home(), split).status, 0);
  RunResult r = RunTvak(dir, "7\n" + (dir / "grp/mv") + "\n" + (dir / "safe/") + "\n1234\nN\nA\n");
  EXPECT_EQ(ShellIn(dir / "safe", "sha256sum -c --ignore-missing --strict mv.sha256"), 0);
  CopyFile(dir / "grp/mv_sys.STS", dir / "safe/mv_sys.STS");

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
  EXPECT_NE(ShellIn(dir / "wrong", "sha256sum -c --ignore-missing mv.sha256"), 0);

  r = RunTvak(dir, "8\n" + (dir / "safe/mv") + "\n" + (dir / "right/") + "\n1234\nN\nA\n");
  EXPECT_EQ(r.out.find("一致しません"), std::string::npos) << r.out;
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
  std::string log = ReadFile(dir.windowsDir() + "/Spl.log");
  EXPECT_NE(log.find("選択動作→Batch Builder "), std::string::npos);
  EXPECT_NE(log.find("ファイル数              ：           3Files"), std::string::npos);
}

// The stub's dialogue: restore? Y, destination, delete question N. Without a
// terminal its certificate box takes Yes.
RunResult RunPartZero(const std::string& program, const TempDir& dir,
                      const std::string& destination) {
  RunOptions options;
  options.input = "Y\n" + destination + "/\nN\n";
  return harness::Run(program, dir.path(), dir.home(), options);
}

TEST(ToolsEndToEnd, SimpleConversionRestoresByRunningThePart) {
  if (!HaveDist()) GTEST_SKIP() << "build/dist is not complete";
  TempDir dir;
  PrepareWorkDir(dir.path());
  Group group = MakeGroup(dir / "grp", RandomBytes(90000, 33), 30000);
  RunTvak(dir, "6\n" + group.base + "\n1\nA\n");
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
  base += std::string(255 - base.size(), 'b');
  harness::RunResult r = harness::RunTvak(
      dir, "1\n" + source + "\n" + base + "\n3\nB\n1000\nn\n\n5\n" + base + "\nA\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(
      harness::ReadFile(base + "_mcr.bat"),
      harness::Crlf("COPY /B " + base.substr(base.rfind('/') + 1) + "00000.STC src.bin\n" +
                    "COPY /B src.bin+" + base.substr(base.rfind('/') + 1) + "00001.STC src.bin\n" +
                    "COPY /B src.bin+" + base.substr(base.rfind('/') + 1) + "00002.STC src.bin\n"));
}
