// Reliability when the program is killed at a chosen byte: the source and
// every part survive, and a killed direct restore can be finished.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/menu.h"
#include "codec/codec.h"
#include "shell/platform/platform.h"
#include "split/split_engine.h"
#include "tests/harness.h"
#include "tests/reliability_helpers.h"

using namespace harness;
using namespace reliability;

namespace {

// Runs Tvak under the kill shim: SIGKILL once `bytes` bytes went to files.
RunResult RunTvakKilledAfter(const TempDir& dir, const std::string& input, uint64_t bytes) {
  RunOptions options;
  options.input = input;
  options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                 "TVAK_KILL_AFTER_BYTES=" + std::to_string(bytes),
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  return Run(Dist("Tvak"), dir.path(), dir.home(), options);
}

// The values of an information file, when it reads as a whole one.
bool ReadInfo(const std::string& path, std::map<std::string, std::string>* values) {
  std::string text = ReadFile(path);
  size_t lines = 0;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
       at = end + 2, ++lines) {
    std::string line = text.substr(at, end - at);
    size_t eq = line.find(" = ");
    if (eq != std::string::npos) (*values)[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return lines == 8;
}

TEST(ReliKill, SplitKilledAnywhereLeavesTheSourceAndNoFalseInformationFile) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  std::string data = RandomBytes(3 * kUnit + 123, 81);
  // In part 0, at a part's end, in the last part, all through the
  // information file, in the log.
  std::vector<uint64_t> points = {1, 39999, 40000, 40001, 120123, 120124};
  for (uint64_t at = 120150; at <= 120700; at += 25) points.push_back(at);
  points.push_back(121000);
  for (uint64_t at : points) {
    SCOPED_TRACE(at);
    TempDir dir;
    PrepareWorkDir(dir.path());
    WriteFile(dir / "movie.avi", data);
    RunResult r = RunTvakKilledAfter(
        dir, "1\n" + dir / "movie.avi\n" + dir / "g/mv\n3\nB\n40000\nN\n\nA\n", at);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(ReadFile(dir / "movie.avi") == data);
    std::string info = dir / "g/mv_sys.STS";
    if (!FileExists(info)) continue;
    std::map<std::string, std::string> values;
    ASSERT_TRUE(ReadInfo(info, &values)) << "a torn information file:\n" << ReadFile(info);
    EXPECT_EQ(values["DivFileNum"], "4");
    std::string joined;
    for (int i = 0; i < 4; ++i) joined += ReadFile(ReliPartName(dir / "g/mv", i));
    EXPECT_TRUE(joined == data) << "the information file describes a group that is not whole";
  }
}

TEST(ReliKill, RestoreKilledAnywhereKeepsEveryPart) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  for (uint64_t at : {1ull, 40000ull, 100000ull, 199999ull, 200010ull}) {
    SCOPED_TRACE(at);
    TempDir dir;
    PrepareWorkDir(dir.path());
    ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(5 * kUnit, 82));
    std::string info = ReadFile(group.base + "_sys.STS");
    RunResult r = RunTvakKilledAfter(dir, "2\n" + group.base + "\n3\n" + dir / "out/\nN\nA\n", at);
    EXPECT_FALSE(r.timedOut);
    if (at < 200000) {
      EXPECT_EQ(r.status, 128 + SIGKILL);
    }
    ExpectNothingLost(group, "");
    EXPECT_TRUE(ReadFile(group.base + "_sys.STS") == info);
    std::string restored = FileExists(dir / "out/movie.avi") ? ReadFile(dir / "out/movie.avi") : "";
    EXPECT_TRUE(group.data.compare(0, restored.size(), restored) == 0);
  }
}

TEST(ReliKill, DirectRestoreKilledAnywhereLosesNothing) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  for (uint64_t at : {1ull, 40000ull, 40001ull, 100000ull, 160000ull}) {
    SCOPED_TRACE(at);
    TempDir dir;
    PrepareWorkDir(dir.path());
    ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(5 * kUnit, 83));
    SmallDisk disk(dir / "out", 192 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "direct mode needs a small disk (no tmpfs here)";
    RunResult r =
        RunTvakKilledAfter(dir, "2\n" + group.base + "\n3\n" + dir / "out/\nY\nY\nA\n", at);
    EXPECT_FALSE(r.timedOut);
    std::string restored = FileExists(dir / "out/movie.avi") ? ReadFile(dir / "out/movie.avi") : "";
    ExpectNothingLost(group, restored);
  }
}

// Runs Tvak under the kill shim without a kill: gives the bytes it wrote to files.
uint64_t CountTvakWrites(const TempDir& dir, const std::string& input) {
  RunOptions options;
  options.input = input;
  options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                 "ASAN_OPTIONS=verify_asan_link_order=0", "TVAK_COUNT_TO=" + dir / "count"};
  Run(Dist("Tvak"), dir.path(), dir.home(), options);
  return std::stoull(ReadFile(dir / "count"));
}

// A direct-mode restore, standard or custom, killed anywhere: the resume file
// it wrote before each delete lets the custom restore finish the file, a torn
// part at its end cut back first.
TEST(ReliKill, KilledDirectRestoreIsFinishedByTheCustomRestore) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  const std::string data = RandomBytes(5 * kUnit, 84);
  // The group and the restored file on one disk with room for the group and
  // one part more: only direct mode restores there.
  const size_t kDisk = 256 * 1024;
  const std::string standard = "2\n" + std::string("%BASE%") + "\n3\n%OUT%/\nY\nY\nA\n";
  auto input = [](std::string text, const std::string& base, const std::string& out) {
    text.replace(text.find("%BASE%"), 6, base);
    text.replace(text.find("%OUT%"), 5, out);
    return text;
  };

  // The span: what the start writes (the log), and the resume file after
  // each part (its two paths, the count and the labels).
  uint64_t start = 0, resumeSize = 0;
  {
    TempDir dir;
    PrepareWorkDir(dir.path());
    SmallDisk disk(dir / "disk", kDisk);
    if (!disk.mounted()) GTEST_SKIP() << "direct mode needs a small disk (no tmpfs here)";
    ReliGroup group = MakeReliGroup(dir / "disk/grp", data);
    start = CountTvakWrites(dir, "A\n");
    std::string line = "[Corvastrellen Ver 3.00" + std::string(4, 'x') +
                       "]\r\nTotal Num = 5\r\nComplete Num = 1\r\nMaking Now Files = " +
                       dir / "disk/out/movie.avi\r\nComplete Load Files = " + group.Part(0) +
                       "\r\n";
    resumeSize = line.size();
    RunResult r = RunTvak(dir, input(standard, group.base, dir / "disk/out"));
    ASSERT_TRUE(ReadFile(dir / "disk/out/movie.avi") == data) << r.out;
    EXPECT_FALSE(FileExists(group.base + "_rec.POM")) << "a finished restore left its progress";
  }

  std::vector<uint64_t> points;
  for (uint64_t i = 0; i < 5; ++i) {
    uint64_t at = start + i * (kUnit + resumeSize);
    for (uint64_t offset :
         std::vector<uint64_t>{1, 20000, 40000, 40000 + resumeSize / 2, 40000 + resumeSize})
      points.push_back(at + offset);
  }
  for (uint64_t at : points) {
    SCOPED_TRACE(at);
    TempDir dir;
    PrepareWorkDir(dir.path());
    SmallDisk disk(dir / "disk", kDisk);
    ReliGroup group = MakeReliGroup(dir / "disk/grp", data);
    const std::string out = dir / "disk/out/movie.avi";
    RunResult r = RunTvakKilledAfter(dir, input(standard, group.base, dir / "disk/out"), at);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    ExpectNothingLost(group, FileExists(out) ? ReadFile(out) : "");
    if (!FileExists(group.base + "_rec.POM")) {
      // Killed before the first delete: every part is there.
      EXPECT_TRUE(FileExists(group.Part(0)));
      continue;
    }
    // The custom restore in direct mode, killed in its turn, then run to
    // its end.
    const std::string custom = "3\n" + group.base + "\n*\nY\nY\nA\n";
    r = RunTvakKilledAfter(dir, custom, start + 30000);
    if (r.status == 128 + SIGKILL) {
      ExpectNothingLost(group, FileExists(out) ? ReadFile(out) : "");
      r = RunTvak(dir, custom);
    }
    EXPECT_EQ(r.out.find("このまま続けますか"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(out) == data) << r.out;
    for (size_t i = 0; i < group.parts.size(); ++i) EXPECT_FALSE(FileExists(group.Part(i)));
  }
}

// When the progress cannot be written (here a folder stands where the resume
// file is written first), the restore says so once and goes on; an earlier
// resume file, which would name deleted parts as still to come, goes.
TEST(ReliKill, DirectRestoreThatCannotRecordItsProgressSaysSoOnce) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  SmallDisk disk(dir / "disk", 256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "direct mode needs a small disk (no tmpfs here)";
  ReliGroup group = MakeReliGroup(dir / "disk/grp", RandomBytes(5 * kUnit, 85));
  MakeDirs(group.base + "_rec.POM~");
  WriteFile(
      group.base + "_rec.POM",
      Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 0\nMaking Now Files = " +
           dir / "disk/out/movie.avi\nComplete Load Files = \n"));
  RunResult r = RunTvak(dir, "2\n" + group.base + "\n3\n" + dir / "disk/out/\nY\nN\nA\n");
  const std::string told = "\n作業データファイル" + group.base + "_rec.POMを保存できませんでした。";
  size_t at = r.out.find(told);
  EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(told, at + 1), std::string::npos) << "told more than once";
  EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
  EXPECT_TRUE(ReadFile(dir / "disk/out/movie.avi") == group.data);
  EXPECT_FALSE(FileExists(group.base + "_rec.POM"));
}

}  // namespace
