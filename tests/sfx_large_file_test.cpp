// Self-restoring groups of a 5 GiB source (sparse: see large_file_helpers.h):
// part 0 run as a program, menu item 4, a direct restore's progress record
// past 4 GiB, and a compressed group.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "group/sfx_header.h"
#include "sfx/sfx.h"
#include "shell/console.h"
#include "shell/platform/platform.h"
#include "tests/harness.h"
#include "tests/large_file_helpers.h"

using namespace harness;
using namespace large;

namespace {

// 4500 MiB: part 0 holds both boundaries, and its own offsets pass 2^32.
const char kUnit[] = "4500M";
const uint64_t kUnitBytes = 4500ull << 20;

std::string Real(const std::string& path) {
  char out[4096];
  return realpath(path.c_str(), out) ? out : path;
}

// Copies a file keeping its holes.
void SparseCopy(const std::string& from, const std::string& to) {
  ASSERT_EQ(system(("cp --sparse=always '" + from + "' '" + to + "'").c_str()), 0);
}

const char kDeleteQuestion[] =
    "\n\n終わりました。\n\nここで復元元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";

// One source and its plain self-restoring group, split once by Tvak for the
// whole suite.
class LargeFileSfx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    source_ = FiveGiBSource();
    PrepareWorkDir(dir_->path());
    WriteSource(*dir_ / "disk.img", source_);
    RunOptions options;
    options.args = {"split", "--size", kUnit, "--sfx", "--no-checksum", "disk.img", "g/mv"};
    options.timeoutSeconds = 600;
    split_ = harness::Run(Dist("Tvak"), dir_->path(), dir_->home(), options);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(split_.status, 0) << split_.out << split_.err;
    ASSERT_EQ(FileSize(*dir_ / "g/mv00000.EXE"), kUnitBytes);
  }
  static std::string Part0() { return Real(*dir_ / "g/mv00000.EXE"); }

  static TempDir* dir_;
  static SparseSource source_;
  static RunResult split_;
};
TempDir* LargeFileSfx::dir_ = nullptr;
SparseSource LargeFileSfx::source_;
RunResult LargeFileSfx::split_;

}  // namespace

// The header carries the sizes past 4 GiB in its 12-digit fields, and the
// stub joins them: part 0 read from past 2^32 of its own file.
TEST_F(LargeFileSfx, PlainGroupRestoresItself) {
  SfxHeader header;
  ASSERT_TRUE(ReadSfxHeader(Part0().c_str(), kPlainStubSize, &header));
  EXPECT_EQ(header.lastIndex, 1u);
  EXPECT_EQ(header.part0Size, kUnitBytes);
  EXPECT_EQ(header.unitSize, kUnitBytes);
  EXPECT_EQ(header.lastSize, source_.size - (kUnitBytes - 26964));

  RunOptions options;
  options.input = "Y\n" + Real(dir_->path()) + "/stub/\nN\n";
  options.timeoutSeconds = 600;
  RunResult r = harness::Run(Part0(), dir_->path(), dir_->home(), options);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find(kDeleteQuestion), std::string::npos) << r.out;
  EXPECT_TRUE(SameAsSource(*dir_ / "stub/disk.img", source_));
  PlatformDeleteFile((*dir_ / "stub/disk.img").c_str());
}

TEST_F(LargeFileSfx, PlainGroupThroughMenu4) {
  RunOptions options;
  options.input = "4\n" + Part0() + "\n" + Real(dir_->path()) + "/menu/\nN\nA\n";
  options.timeoutSeconds = 600;
  RunResult r = harness::Run(Dist("Tvak"), dir_->path(), dir_->home(), options);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(kDeleteQuestion), std::string::npos) << r.out;
  EXPECT_TRUE(SameAsSource(*dir_ / "menu/disk.img", source_));
}

namespace {

uint64_t g_free = 0;
bool FixedFree(const char*, uint64_t* freeBytes) {
  *freeBytes = g_free;
  return true;
}
bool Trusted(const char*, const char*, MessageBoxKind) { return true; }

}  // namespace

// A direct restore stopped after part 0 writes down how far it came: the
// first part's data, past 4 GiB, in the progress record; the custom restore
// finishes the file from it.
TEST_F(LargeFileSfx, DirectModeProgressPast4GiB) {
  WorkDir work;
  PrepareWorkDir(work.path());
  MakeDirs(work / "g");
  SparseCopy(*dir_ / "g/mv00000.EXE", work / "g/mv00000.EXE");
  // Part 1 lies elsewhere for now: the free-space test counts a file of its
  // size under another name, so that direct mode is offered.
  SparseCopy(*dir_ / "g/mv00001.STC", work / "away.STC");
  const uint64_t last = FileSize(work / "away.STC");
  WriteSlice(work / "g/mv_moved.STC", source_, 0, 0, last);
  g_free = kUnitBytes + 1;
  g_platformHooks.freeBytes = FixedFree;
  g_platformHooks.messageBox = Trusted;
  const std::string base = Real(work.path()) + "/g/mv";
  {
    ScriptedConsole console(Real(work.path()) + "/out/\nY\n3\nY\n");
    ResetWorkState();
    EXPECT_FALSE(RestorePlainSfx((base + "00000.EXE").c_str(), kMainSfxHost));
    EXPECT_NE(console.output().find("UnDivType-->"), std::string::npos) << console.output();
  }
  EXPECT_FALSE(FileExists(work / "g/mv00000.EXE"));  // direct mode: gone once joined
  const uint64_t first = kUnitBytes - 26964;
  EXPECT_EQ(FileSize(work / "out/disk.img"), first);
  std::string resume = ReadFile(work / "g/mv_rec.POM");
  EXPECT_NE(resume.find("First File Data = " + std::to_string(first) + "\r\n"), std::string::npos)
      << resume;

  // Part 1 comes back; the custom restore appends it.
  PlatformDeleteFile((work / "g/mv_moved.STC").c_str());
  ASSERT_EQ(rename((work / "away.STC").c_str(), (work / "g/mv00001.STC").c_str()), 0);
  g_platformHooks.freeBytes = nullptr;
  RunResult custom = RunTvak(work, "3\n" + base + "\n*\nN\nA\n");
  EXPECT_TRUE(SameAsSource(work / "out/disk.img", source_)) << custom.out;
}

// A compressed group of the 5 GiB source: the split codes it into a small
// stream (Compress2 on 5 GiB) cut into parts; the stub decodes it through
// its own codec image, menu item 4 through the installed library
// (DeCompress2 to 5 GiB).
TEST_F(LargeFileSfx, CompressedGroupOfA5GiBSource) {
  if (!FileExists(Dist("Arch.sfx"))) GTEST_SKIP() << "Arch.sfx not built";
  RunOptions options;
  options.args = {"split",         "--size",   kUnit, "--compressed-sfx",
                  "--no-checksum", "disk.img", "c/cm"};
  options.timeoutSeconds = 900;
  RunResult split = harness::Run(Dist("Tvak"), dir_->path(), dir_->home(), options);
  ASSERT_EQ(split.status, 0) << split.out << split.err;
  const std::string part0 = Real(*dir_ / "c/cm00000.EXE");
  ASSERT_TRUE(FileExists(*dir_ / "c/cm00001.STC"));

  RunOptions stub;
  stub.input = "Y\n" + Real(dir_->path()) + "/cstub/\nN\n";
  stub.timeoutSeconds = 900;
  RunResult r = harness::Run(part0, dir_->path(), dir_->home(), stub);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(SameAsSource(*dir_ / "cstub/disk.img", source_)) << r.out;
  PlatformDeleteFile((*dir_ / "cstub/disk.img").c_str());

  RunOptions menu;
  menu.input = "4\n" + part0 + "\n" + Real(dir_->path()) + "/cmenu/\nN\nA\n";
  menu.timeoutSeconds = 900;
  RunResult m = harness::Run(Dist("Tvak"), dir_->path(), dir_->home(), menu);
  EXPECT_EQ(m.status, 0);
  EXPECT_TRUE(SameAsSource(*dir_ / "cmenu/disk.img", source_)) << m.out;
}
