// The one way a restore writes its file (group/restored_file.h), end to end
// through the built programs: the user's file stays until its replacement is
// whole, working names are the run's own, names are matched exactly, and two
// runs at once never share a working file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/reliability_helpers.h"

namespace {

using namespace reliability;

RunResult Cli(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.args = args;
  return harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
}

// Replace? Y, then the restore stops at a missing part (quit, or end of
// input for the stubs): the user's file is as it was, and nothing of the
// run is left, every part being there.
TEST(ReliRestoredFile, TheUsersFileStaysUntilItsReplacementIsWhole) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  struct Case {
    const char* label;
    bool sfx;
    bool stub;
  } cases[] = {
      {"menu item 2", false, false},
      {"menu item 4", true, false},
      {"the plain stub", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    PrepareWorkDir(dir.path());
    std::string mine = dir / (c.sfx ? "out/film.mpg" : "out/movie.avi");
    MakeDirs(dir / "out");
    WriteFile(mine, "the user's own file");
    RunResult r;
    if (!c.sfx) {
      ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(3 * kUnit, 61));
      std::remove(group.Part(1).c_str());
      r = RunTvak(dir, "2\n" + group.base + "\n3\n" + dir / "out/\nY\n3\nY\nA\n");
    } else {
      std::string exe = SfxGroup(dir);
      std::remove((dir / "sfx/mv00001.STC").c_str());
      if (c.stub)
        r = harness::Run(exe, dir, "Y\n" + dir / "out/\nY\n3\nY\n");
      else
        r = RunTvak(dir, "4\n" + exe + "\n" + dir / "out/\nY\n3\nY\nA\n");
    }
    EXPECT_NE(r.out.find("置き換えますか"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("本当に終了してもよろしいですか"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("終わりました"), std::string::npos);
    EXPECT_EQ(ReadFile(mine), "the user's own file");
    EXPECT_EQ(ListDir(dir / "out").size(), 1u) << ::testing::PrintToString(ListDir(dir / "out"));
  }
}

// Files of the user's under the names the command line's restore used to
// write (the output and "~", "Tvak1000.tmc"), links among them, are neither
// written through nor removed; a file whose name differs in letter case
// only is another file.
TEST(ReliRestoredFile, CommandLineWorkingNamesAreTheRunsOwn) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  const std::string source = RandomBytes(250000, 62);
  WriteFile(dir / "text.txt", source);
  ASSERT_EQ(Cli(dir, {"split", "--size", "100K", "text.txt", "g/t"}).status, 0);
  ASSERT_EQ(Cli(dir, {"split", "--size", "100K", "--compressed-sfx", "text.txt", "c/t"}).status, 0);
  for (const char* group : {"g/t", "c/t00000.EXE"}) {
    SCOPED_TRACE(group);
    std::filesystem::remove_all(dir / "out");
    MakeDirs(dir / "out");
    WriteFile(dir / "victim", "twelve bytes");
    symlink((dir / "victim").c_str(), (dir / "out/text.txt~").c_str());
    symlink((dir / "victim").c_str(), (dir / "out/Tvak1000.tmc").c_str());
    WriteFile(dir / "out/TEXT.TXT", "upper case");
    RunResult r = Cli(dir, {"restore", group, "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(dir / "out/text.txt") == source);
    EXPECT_EQ(ReadFile(dir / "out/TEXT.TXT"), "upper case");
    // --force replaces the exact name only.
    r = Cli(dir, {"restore", "--force", group, "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(dir / "out/text.txt") == source);
    EXPECT_EQ(ReadFile(dir / "out/TEXT.TXT"), "upper case");
    EXPECT_EQ(ReadFile(dir / "victim"), "twelve bytes");
    EXPECT_EQ(ListDir(dir / "out"),
              (std::vector<std::string>{"TEXT.TXT", "Tvak1000.tmc", "text.txt", "text.txt~"}));
  }
}

// Two compressed restores started together into one folder, of two groups:
// each run gathers into a stream of its own and makes its own file.
TEST(ReliRestoredFile, TwoCompressedRestoresIntoOneFolder) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  const std::string a = RandomBytes(400000, 63), b = RandomBytes(400000, 64);
  WriteFile(dir / "a.bin", a);
  WriteFile(dir / "b.bin", b);
  ASSERT_EQ(Cli(dir, {"split", "--size", "100K", "--compressed-sfx", "a.bin", "ga/a"}).status, 0);
  ASSERT_EQ(Cli(dir, {"split", "--size", "100K", "--compressed-sfx", "b.bin", "gb/b"}).status, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove_all(dir / "out");
    RunResult ra, rb;
    std::thread first([&] { ra = Cli(dir, {"restore", "ga/a00000.EXE", "out"}); });
    std::thread second([&] { rb = Cli(dir, {"restore", "gb/b00000.EXE", "out"}); });
    first.join();
    second.join();
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_TRUE(ReadFile(dir / "out/a.bin") == a);
    EXPECT_TRUE(ReadFile(dir / "out/b.bin") == b);
    EXPECT_EQ(ListDir(dir / "out"), (std::vector<std::string>{"a.bin", "b.bin"}));
  }
}

}  // namespace

namespace {

using namespace reliability;

// One byte of a number field of the header that is not a digit: the stub,
// menu item 4, `Tvak verify` and `Tvak restore` refuse the group before
// anything is written (it was read as its leading digits: one part, and
// "終わりました").
TEST(ReliForged, HeaderNumbersAreDigits) {
  if (!FileExists(Dist("Tvak")) || !FileExists(Dist("Def.sfx"))) GTEST_SKIP() << "not built";
  const char* kTold = "\nヘッダの数値が壊れています。( 数字以外の文字があります )";
  for (size_t at : {8u + 7, 16u + 11, 28u + 5, 40u + 11}) {
    for (int host = 0; host < 4; ++host) {
      SCOPED_TRACE(std::to_string(at) + " by host " + std::to_string(host));
      TempDir dir;
      PrepareWorkDir(dir.path());
      std::string exe = SfxGroup(dir);
      std::string part0 = ReadFile(exe);
      part0[26624 + at] = 'A';
      WriteFile(exe, part0);
      std::map<std::string, std::string> before = Snapshot(dir / "sfx");
      RunResult r;
      if (host == 0) r = harness::Run(exe, dir, "Y\n" + dir / "out/\nY\n");
      if (host == 1) r = RunTvak(dir, "4\n" + exe + "\n" + dir / "out/\nY\nA\n");
      if (host == 2) r = Cli(dir, {"verify", exe});
      if (host == 3) r = Cli(dir, {"restore", exe, "out"});
      if (host < 2) {
        EXPECT_NE(r.out.find(kTold), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.status, 1);
        // The command line speaks the locale's language (English here).
        EXPECT_NE(r.err.find("the header record of " + exe + " is not right"), std::string::npos)
            << r.err;
      }
      EXPECT_EQ(r.out.find("終わりました"), std::string::npos);
      EXPECT_FALSE(DirExists(dir / "out") && !ListDir(dir / "out").empty());
      EXPECT_TRUE(Snapshot(dir / "sfx") == before);
    }
  }
}

}  // namespace

namespace {

using namespace reliability;

// Menu item 2 given a self-restoring group (its information file records
// the plain division): told in one line that menu item 4 restores it, with
// no part blamed and nothing written.
TEST(ReliForged, StandardRestoreOfASelfRestoringGroupNamesMenuItemFour) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  std::string exe = SfxGroup(dir);
  std::map<std::string, std::string> before = Snapshot(dir / "sfx");
  RunResult r = RunTvak(dir, "2\n" + dir / "sfx/mv\n3\n" + dir / "out/\nY\nA\n");
  EXPECT_NE(r.out.find("\nこのグループは自己復元形式です。メニュー「4:SFXを復元」で" + exe +
                       "を指定して下さい。\n作業用メモリを開放しています.......Done"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("大きさが違います"), std::string::npos);
  EXPECT_EQ(r.out.find("PutFiles"), std::string::npos);
  EXPECT_FALSE(DirExists(dir / "out"));
  EXPECT_TRUE(Snapshot(dir / "sfx") == before);
}

}  // namespace

namespace {

using namespace reliability;

// The information file is written beside its place ("_sys.STS~") and
// renamed in: a link planted under that name is removed, never written
// through, and a stale file of a killed run is replaced.
TEST(ReliRestoredFile, TheSplitsBesideFileIsItsOwn) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "data.bin", RandomBytes(250000, 65));
  MakeDirs(dir / "g");
  WriteFile(dir / "victim", "twelve bytes");
  symlink((dir / "victim").c_str(), (dir / "g/d_sys.STS~").c_str());
  RunResult r = Cli(dir, {"split", "--size", "100K", "data.bin", "g/d"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "victim"), "twelve bytes");
  EXPECT_FALSE(FileExists(dir / "g/d_sys.STS~"));
  struct stat st;
  EXPECT_NE(lstat((dir / "g/d_sys.STS~").c_str(), &st), 0);
  EXPECT_NE(ReadFile(dir / "g/d_sys.STS").find("DivFileNum = 3"), std::string::npos);
}

}  // namespace
