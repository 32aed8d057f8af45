// The restores end to end through the real program: saving in one run and
// finishing in the next, the menu, end of input and the longest base path.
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

// ---- Through the real program ------------------------------------------------------------------

TEST(RestoreEndToEnd, SaveInOneRunFinishInTheNext) {
  TempDir dir;
  PrepareWorkDir(dir.path());
  if (!FileExists(dir / "Def.sfx")) WriteFile(dir / "Def.sfx", "stub");
  Group g = MakeGroup(dir / "g", dir / "orig/movie.avi", 70000, 30000);
  std::string part2 = ReadFile(g.part(2));
  std::remove(g.part(2).c_str());

  RunResult first = RunTvak(dir, "2\n" + g.base + "\n3\n" + dir / "out/\n4\n\nA\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.out.find(std::string(kStdOpening) + kPutFiles + kSetDir), std::string::npos);
  EXPECT_NE(first.out.find(Restoring(0, 3) + Missing4(g.part(2))), std::string::npos);
  EXPECT_TRUE(HoldsBytes(WorkingFileIn(dir / "out"), g.data.substr(0, 60000)));
  EXPECT_FALSE(FileExists(dir / "out/movie.avi"));

  WriteFile(g.part(2), part2);
  RunResult second = RunTvak(dir, "3\n" + g.base + "\n*\nY\nA\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.out.find(std::string(kCustomOpening)), std::string::npos);
  EXPECT_TRUE(HoldsBytes(dir / "out/movie.avi", g.data));
  EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"movie.avi"});
  EXPECT_EQ(ListDir(dir / "g"), std::vector<std::string>{"mv_rec.POM"});
  EXPECT_NE(ReadFile(dir.windowsDir() + "/Spl.log").find("カスタム復元"), std::string::npos);
}

TEST(RestoreEndToEnd, EndOfInputInTheMiddleEndsTheProgram) {
  TempDir dir;
  PrepareWorkDir(dir.path());
  if (!FileExists(dir / "Def.sfx")) WriteFile(dir / "Def.sfx", "stub");
  Group g = MakeGroup(dir / "g", dir / "orig/movie.avi", 3000, 1000);
  RunResult r = RunTvak(dir, "2\n" + g.base + "\n3\n" + dir / "out/\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(HoldsBytes(dir / "out/movie.avi", g.data));
  EXPECT_EQ(ListDir(dir / "g").size(), 4u);
}

}  // namespace

namespace {

TEST(RestoreEndToEnd, SplitThenRestoreThroughTheMenu) {
  TempDir dir;
  PrepareWorkDir(dir.path());
  if (!FileExists(dir / "Def.sfx")) WriteFile(dir / "Def.sfx", "stub");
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
  base += std::string(255 - base.size(), 'b');
  ASSERT_EQ(base.size(), 255u);
  RunResult r = RunTvak(dir, "1\n" + source + "\n" + base + "\n3\nB\n1000\nn\n\n2\n" + base +
                                 "\n3\n" + dir.path() + "/back/\nn\nA\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(FileExists(base + "_sys.STS"));
  EXPECT_EQ(ReadFile(dir / "back/src.bin"), ReadFile(source));
}
