// Self-restoring groups of a 5 GiB source (sparse: see large_file_helpers.h):
// part 0 run as a program, menu item 4, a direct restore's progress record
// past 4 GiB, and a compressed group.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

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

const char kDeleteQuestion[] =
    "\n\n終わりました。\n\nここで復元元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";

// The source, in a directory of its own for each test (ctest runs each
// alone).
class LargeFileSfx : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareWorkDir(dir_.path());
    WriteSource(dir_ / "disk.img", source_);
  }
  RunResult Tvak(const std::vector<std::string>& args, const std::string& input) {
    RunOptions options;
    options.args = args;
    options.input = input;
    options.timeoutSeconds = 900;
    return harness::Run(Dist("Tvak"), dir_.path(), dir_.home(), options);
  }
  RunResult RunPart0(const std::string& part0, const std::string& input) {
    RunOptions options;
    options.input = input;
    options.timeoutSeconds = 900;
    return harness::Run(part0, dir_.path(), dir_.home(), options);
  }

  TempDir dir_;
  const SparseSource source_ = FiveGiBSource();
};

uint64_t g_free = 0;
bool FixedFree(const char*, uint64_t* freeBytes) {
  *freeBytes = g_free;
  return true;
}
bool Trusted(const char*, const char*, MessageBoxKind) { return true; }

}  // namespace

// One plain self-restoring group split by Tvak: the header carries the
// sizes past 4 GiB in its 12-digit fields; the stub joins it, reading part
// 0 past 2^32 of its own file; menu item 4 joins it; a direct restore
// stopped after part 0 writes down how far it came (the first part's data,
// past 4 GiB) and the custom restore finishes the file from there.
TEST_F(LargeFileSfx, PlainGroupByItsStubMenu4AndDirectMode) {
  RunResult split =
      Tvak({"split", "--size", kUnit, "--sfx", "--no-checksum", "disk.img", "g/mv"}, "");
  ASSERT_EQ(split.status, 0) << split.out << split.err;
  const std::string part0 = Real(dir_ / "g/mv00000.EXE");
  ASSERT_EQ(FileSize(part0), kUnitBytes);
  SfxHeader header;
  ASSERT_TRUE(ReadSfxHeader(part0.c_str(), kPlainStubSize, &header));
  EXPECT_EQ(header.lastIndex, 1u);
  EXPECT_EQ(header.part0Size, kUnitBytes);
  EXPECT_EQ(header.unitSize, kUnitBytes);
  const uint64_t first = kUnitBytes - 26964;
  EXPECT_EQ(header.lastSize, source_.size - first);

  RunResult stub = RunPart0(part0, "Y\n" + Real(dir_.path()) + "/stub/\nN\n");
  EXPECT_EQ(stub.status, 0);
  EXPECT_FALSE(stub.timedOut);
  EXPECT_NE(stub.out.find(kDeleteQuestion), std::string::npos) << stub.out;
  EXPECT_TRUE(SameAsSource(dir_ / "stub/disk.img", source_));
  PlatformDeleteFile((dir_ / "stub/disk.img").c_str());

  RunResult menu = Tvak({}, "4\n" + part0 + "\n" + Real(dir_.path()) + "/menu/\nN\nA\n");
  EXPECT_EQ(menu.status, 0);
  EXPECT_NE(menu.out.find(kDeleteQuestion), std::string::npos) << menu.out;
  EXPECT_TRUE(SameAsSource(dir_ / "menu/disk.img", source_));
  PlatformDeleteFile((dir_ / "menu/disk.img").c_str());

  // Direct mode, in process (the free space is the test's): the group moves
  // to a place of its own, part 1 aside for now; the free-space test counts
  // a file of its size under another name, so that direct mode is offered.
  WorkDir work;
  PrepareWorkDir(work.path());
  MakeDirs(work / "g");
  ASSERT_EQ(rename(part0.c_str(), (work / "g/mv00000.EXE").c_str()), 0);
  ASSERT_EQ(rename((dir_ / "g/mv00001.STC").c_str(), (work / "away.STC").c_str()), 0);
  WriteSlice(work / "g/mv_moved.STC", source_, 0, 0, header.lastSize);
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
  // Units of 70000 bytes: the stream of about 100 KB in two parts.
  RunResult split = Tvak(
      {"split", "--size", "70000", "--compressed-sfx", "--no-checksum", "disk.img", "c/cm"}, "");
  ASSERT_EQ(split.status, 0) << split.out << split.err;
  const std::string part0 = Real(dir_ / "c/cm00000.EXE");
  ASSERT_TRUE(FileExists(dir_ / "c/cm00001.STC"));

  RunResult stub = RunPart0(part0, "Y\n" + Real(dir_.path()) + "/cstub/\nN\n");
  EXPECT_FALSE(stub.timedOut);
  EXPECT_TRUE(SameAsSource(dir_ / "cstub/disk.img", source_)) << stub.out;
  PlatformDeleteFile((dir_ / "cstub/disk.img").c_str());

  RunResult menu = Tvak({}, "4\n" + part0 + "\n" + Real(dir_.path()) + "/cmenu/\nN\nA\n");
  EXPECT_EQ(menu.status, 0);
  EXPECT_TRUE(SameAsSource(dir_ / "cmenu/disk.img", source_)) << menu.out;
}
