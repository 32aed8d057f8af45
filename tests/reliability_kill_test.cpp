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
    std::string restored = HeldData(dir / "out/movie.avi");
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
    std::string restored = HeldData(dir / "out/movie.avi");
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
    ExpectNothingLost(group, HeldData(out));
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
      ExpectNothingLost(group, HeldData(out));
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

// ---- Self-restoring groups ---------------------------------------------------------

// A plain self-restoring group of 5 units as Tvak's split leaves it (part 0
// holds the stub, the record and unit - 26964 bytes), its parts only, as a
// group received from someone: no information file, no checksum file.
struct SfxParts {
  std::string data;
  std::vector<std::string> parts;  // part 0 whole, with its stub and record
};

const SfxParts& ReceivedSfxGroup() {
  static SfxParts group;
  if (!group.parts.empty()) return group;
  TempDir dir;
  PrepareWorkDir(dir.path());
  group.data = RandomBytes(5 * kUnit, 86);
  WriteFile(dir / "film.mpg", group.data);
  RunTvak(dir,
          "1\n" + dir / "film.mpg\n" + dir / "g/mv\n2\nB\n" + std::to_string(kUnit) + "\nN\n\nA\n");
  for (size_t i = 0; FileExists(ReliPartName(dir / "g/mv", i, i == 0 ? "EXE" : "STC")); ++i)
    group.parts.push_back(ReadFile(ReliPartName(dir / "g/mv", i, i == 0 ? "EXE" : "STC")));
  return group;
}

// Lays the parts out under base; part 0 can run.
void LayOut(const SfxParts& group, const std::string& base) {
  MakeDirs(base.substr(0, base.rfind('/')));
  for (size_t i = 0; i < group.parts.size(); ++i)
    WriteFile(ReliPartName(base, i, i == 0 ? "EXE" : "STC"), group.parts[i]);
  chmod((base + "00000.EXE").c_str(), 0755);
}

// The parts still on disk are whole and follow the gone ones, whose data
// starts the output.
void ExpectSfxNothingLost(const SfxParts& group, const std::string& base,
                          const std::string& restored) {
  size_t gone = 0;
  while (gone < group.parts.size() &&
         !FileExists(ReliPartName(base, gone, gone == 0 ? "EXE" : "STC")))
    ++gone;
  size_t covered = 0;
  for (size_t i = 0; i < gone; ++i) covered += group.parts[i].size() - (i == 0 ? 26964 : 0);
  EXPECT_GE(restored.size(), covered) << "a deleted part's data is not in the output";
  EXPECT_TRUE(group.data.compare(0, covered, restored, 0, covered) == 0);
  for (size_t i = gone; i < group.parts.size(); ++i) {
    std::string name = ReliPartName(base, i, i == 0 ? "EXE" : "STC");
    ASSERT_TRUE(FileExists(name)) << "part " << i << " was deleted out of order";
    EXPECT_TRUE(ReadFile(name) == group.parts[i]) << "part " << i << " changed";
  }
}

// Runs program (Tvak or part 0) under the kill shim: killed after `bytes`
// bytes went to files, or (0) counting them into dir/count.
RunResult RunShimmed(const TempDir& dir, const std::string& program, const std::string& input,
                     uint64_t bytes) {
  RunOptions options;
  options.input = input;
  options.env = {
      std::string("LD_PRELOAD=") + TVAK_KILL_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
      bytes ? "TVAK_KILL_AFTER_BYTES=" + std::to_string(bytes) : "TVAK_COUNT_TO=" + dir / "count"};
  return Run(program, dir.path(), dir.home(), options);
}

// A full conversion (menu item 6, choice 2) killed anywhere: the old group
// or the joined file beside it holds every byte, part 0 of the new group has
// its run bit from the first byte, and running the conversion again finishes
// it (a stopped join is removed and made again, a whole one is split), with
// nothing of the run left.
TEST(ReliKill, KilledFullConversionIsFinishedByItsRerun) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  const std::string data = RandomBytes(3 * kUnit + 5000, 83);
  const uint64_t size = data.size();
  auto convert = [](const TempDir& dir, const ReliGroup& group, uint64_t bytes) {
    return RunShimmed(dir, Dist("Tvak"), "6\n" + group.base + "\n2\nA\n", bytes);
  };
  // The span: Tvak's start, the join, the new group, its checksum and
  // information file.
  uint64_t start = 0, total = 0;
  {
    TempDir dir;
    PrepareWorkDir(dir.path());
    RunShimmed(dir, Dist("Tvak"), "A\n", 0);
    start = std::stoull(ReadFile(dir / "count"));
    ReliGroup group = MakeReliGroup(dir / "grp", data);
    RunResult r = convert(dir, group, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    total = std::stoull(ReadFile(dir / "count"));
    ASSERT_GT(total, start + 2 * size + 26964);
  }
  const uint64_t split = start + size;  // the new group's first byte
  const std::vector<uint64_t> points = {
      start + 1,         start + kUnit,        start + size - 1,
      split + 1,         split + 26624 + 100,  split + 26964 + 20000,
      split + kUnit + 1, split + size + 26000, total - 100,
      total - 1,
  };
  for (uint64_t at : points) {
    SCOPED_TRACE(at);
    TempDir dir;
    PrepareWorkDir(dir.path());
    ReliGroup group = MakeReliGroup(dir / "grp", data);
    RunResult r = convert(dir, group, at);
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.out;
    const std::string joined = group.base + "_sfx.tmp";
    bool oldWhole = true;
    for (size_t i = 0; i < group.parts.size(); ++i)
      oldWhole = oldWhole && FileExists(group.Part(i)) && ReadFile(group.Part(i)) == group.parts[i];
    EXPECT_TRUE(oldWhole || (FileExists(joined) && ReadFile(joined) == data));
    struct stat info;
    if (stat(group.Part(0, "EXE").c_str(), &info) == 0) {
      EXPECT_TRUE(info.st_mode & S_IXUSR) << "part 0 without its run bit";
    }

    r = convert(dir, group, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("既に存在"), std::string::npos) << r.out;
    std::string made = ReadFile(group.Part(0, "EXE"));
    ASSERT_GT(made.size(), 26964u) << r.out;
    made = made.substr(26964);
    for (size_t i = 1; FileExists(group.Part(i)); ++i) made += ReadFile(group.Part(i));
    EXPECT_TRUE(made == data);
    ASSERT_EQ(stat(group.Part(0, "EXE").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_FALSE(FileExists(group.Part(0)));
    EXPECT_FALSE(FileExists(joined));
    std::map<std::string, std::string> values;
    ASSERT_TRUE(ReadInfo(group.base + "_sys.STS", &values));
    EXPECT_EQ(values["DivFileNum"], "4");
  }
}

// The simple conversion (menu item 6, choice 1) killed the moment the new
// part 0 takes its name: it is whole and runs, as a split's part 0 does.
TEST(ReliKill, SimpleConversionKilledAsPartZeroTakesItsNameLeavesItRunnable) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(3 * kUnit + 5000, 85));
  RunOptions options;
  options.input = "6\n" + group.base + "\n1\nA\n";
  options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                 "ASAN_OPTIONS=verify_asan_link_order=0", "TVAK_KILL_AFTER_RENAME_TO=00000.exe"};
  RunResult r = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.out;
  const std::string partZero = group.base + "00000.exe";
  const std::string made = ReadFile(partZero);
  ASSERT_EQ(made.size(), 26964 + group.parts[0].size());
  EXPECT_TRUE(made.substr(26964) == group.parts[0]);
  struct stat info;
  ASSERT_EQ(stat(partZero.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR) << "part 0 without its run bit";
  ExpectNothingLost(group, "");
}

// A direct-mode restore of a plain self-restoring group, by menu item 4 or
// by running part 0, killed anywhere: the resume file it wrote before each
// delete (and the information file it wrote for the group, which came
// without one) let the custom restore finish the output, byte for byte,
// and nothing of the group is left after it.
TEST(ReliKill, KilledDirectSfxRestoreIsFinishedByTheCustomRestore) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  const SfxParts& group = ReceivedSfxGroup();
  ASSERT_EQ(group.parts.size(), 6u);
  // The group and the output on one disk with room for the group and two
  // parts more (a running part 0 keeps its room until it ends): only direct
  // mode restores there.
  const size_t kDisk = 312 * 1024;
  const uint32_t kFirst = kUnit - 26964;
  struct Driver {
    const char* label;
    bool stub;
  } drivers[] = {{"menu item 4", false}, {"part 0 run", true}};
  for (const Driver& driver : drivers) {
    SCOPED_TRACE(driver.label);
    auto start = [&](const TempDir& dir, const std::string& base, uint64_t bytes) {
      const std::string exe = base + "00000.EXE";
      return driver.stub ? RunShimmed(dir, exe, "Y\n" + dir / "disk/out/\nY\n", bytes)
                         : RunShimmed(dir, Dist("Tvak"),
                                      "4\n" + exe + "\n" + dir / "disk/out/\nY\nN\nA\n", bytes);
    };
    // The span: what the program writes before the first part's data, and
    // the information file and resume file it writes (their sizes known
    // from their lines).
    uint64_t before = 0, info = 0, resume = 0, tvakStart = 0;
    {
      TempDir dir;
      PrepareWorkDir(dir.path());
      SmallDisk disk(dir / "disk", kDisk);
      if (!disk.mounted()) GTEST_SKIP() << "direct mode needs a small disk (no tmpfs here)";
      const std::string base = dir / "disk/g/mv", out = dir / "disk/out/film.mpg";
      LayOut(group, base);
      RunResult r = start(dir, base, 0);
      ASSERT_TRUE(ReadFile(out) == group.data) << r.out;
      uint64_t total = std::stoull(ReadFile(dir / "count"));
      info = Crlf(
                 "[Vantel-Divide Ver 10.70:Type-Default]\nDivFileNum = 6\nDivFileSize = 40000\n"
                 "LastFileSize = 26964\nDividingFilePath = " +
                 base + "\nGenuine FilePath = " + out +
                 "\nDividingFilename = mv\nGenuine Filename = film.mpg\n")
                 .size();
      resume = Crlf("[Corvastrellen Ver 3.00" + std::string(4, 'x') +
                    "]\nTotal Num = 6\nComplete Num = 1\nMaking Now Files = " + out +
                    "\nComplete Load Files = " + base + "00000.EXE\nFirst File Data = 13036\n")
                   .size();
      // Part 0 writes nothing else; Tvak starts with its log.
      const uint64_t written = group.data.size() + info + 6 * resume;
      ASSERT_GE(total, written);
      before = total - written;
      RunShimmed(dir, Dist("Tvak"), "A\n", 0);
      tvakStart = std::stoull(ReadFile(dir / "count"));
      if (!driver.stub) before = tvakStart;
      EXPECT_FALSE(FileExists(base + "_rec.POM")) << "a finished run left its progress";
      EXPECT_FALSE(FileExists(base + "_sys.STS")) << "a finished run left the information file";
    }

    // In part 0's data, at its end, in the information file, in the first
    // resume file, in part 1, at part 2's end, in a later resume file, in
    // the last part, and in the last resume file.
    const uint64_t afterFirst = before + kFirst + info + resume;
    const std::vector<uint64_t> points = {
        before + 1,
        before + kFirst,
        before + kFirst + info / 2,
        before + kFirst + info + resume / 2,
        afterFirst + 20000,
        afterFirst + 2 * (kUnit + resume) - resume,
        afterFirst + 2 * (kUnit + resume) + kUnit + resume / 2,
        afterFirst + 4 * (kUnit + resume) + 10000,
        afterFirst + 4 * (kUnit + resume) + 26964 + resume / 2,
    };
    for (uint64_t at : points) {
      SCOPED_TRACE(at);
      TempDir dir;
      PrepareWorkDir(dir.path());
      SmallDisk disk(dir / "disk", kDisk);
      const std::string base = dir / "disk/g/mv", out = dir / "disk/out/film.mpg";
      LayOut(group, base);
      RunResult r = start(dir, base, at);
      EXPECT_EQ(r.status, 128 + SIGKILL) << r.out;
      ExpectSfxNothingLost(group, base, HeldData(out));
      if (!FileExists(base + "_rec.POM")) {
        // Killed before part 0's progress was written: every part is there.
        EXPECT_LT(at, before + kFirst + info + resume);
        EXPECT_TRUE(FileExists(base + "00000.EXE"));
        continue;
      }
      // The custom restore, killed in its turn in the first part it appends
      // (its own progress carries part 0's figure on), then run to its end.
      // The stub's working file lies beside the output, outside the
      // group's folder, under a name that is no run's own: it is shown first.
      const std::string custom = "3\n" + base + "\n*\n" + (driver.stub ? "Y\n" : "") + "Y\nY\nA\n";
      r = RunShimmed(dir, Dist("Tvak"), custom, tvakStart + 20000);
      if (r.status == 128 + SIGKILL) {
        ExpectSfxNothingLost(group, base, HeldData(out));
        r = RunTvak(dir, custom);
      }
      EXPECT_EQ(r.out.find("このまま続けますか"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
      EXPECT_TRUE(ReadFile(out) == group.data) << r.out;
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(dir / "disk/g"))
        left.push_back(entry.path().filename().string());
      EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left[0] << r.out;
    }
  }
}

// The same for the plain stub: told once, the run goes on to its end, and
// neither a resume file nor the information file it wrote is left.
TEST(ReliKill, DirectSfxRestoreThatCannotRecordItsProgressSaysSoOnce) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  const SfxParts& group = ReceivedSfxGroup();
  TempDir dir;
  PrepareWorkDir(dir.path());
  SmallDisk disk(dir / "disk", 312 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "direct mode needs a small disk (no tmpfs here)";
  const std::string base = dir / "disk/g/mv";
  LayOut(group, base);
  MakeDirs(base + "_rec.POM~");
  RunResult r = harness::Run(base + "00000.EXE", dir, "Y\n" + dir / "disk/out/\nY\n");
  const std::string told = "\n作業データファイル" + base + "_rec.POMを保存できませんでした。";
  size_t at = r.out.find(told);
  EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(told, at + 1), std::string::npos) << "told more than once";
  EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
  EXPECT_TRUE(ReadFile(dir / "disk/out/film.mpg") == group.data);
  EXPECT_FALSE(FileExists(base + "_rec.POM"));
  EXPECT_FALSE(FileExists(base + "_sys.STS"));
}

// A plain self-restoring group restored in direct mode by running part 0,
// beside the information file its split wrote, which records the plain
// division of the source (five parts, the last one a unit) where the group
// has six: the join leaves that file as it was, and after a kill the custom
// restore takes the group's parts from the resume file's count and finishes
// the output, byte for byte, with nothing of the group left.
TEST(ReliKill, KilledDirectSfxRestoreBesideItsSplitsInformationFileIsFinished) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  const SfxParts& group = ReceivedSfxGroup();
  for (uint64_t killed : {0, 30000, 100000, 160000}) {
    SCOPED_TRACE(killed);
    TempDir dir;
    PrepareWorkDir(dir.path());
    SmallDisk disk(dir / "disk", 312 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "direct mode needs a small disk (no tmpfs here)";
    const std::string base = dir / "disk/g/mv", out = dir / "disk/out/film.mpg";
    LayOut(group, base);
    const std::string info = ReliInfoText(5, kUnit, kUnit, base, "film.mpg");
    WriteFile(base + "_sys.STS", info);
    RunResult r = RunShimmed(dir, base + "00000.EXE", "Y\n" + dir / "disk/out/\nY\n", killed);
    EXPECT_TRUE(ReadFile(base + "_sys.STS") == info);
    if (!killed) {
      EXPECT_TRUE(ReadFile(out) == group.data) << r.out;
      EXPECT_FALSE(FileExists(base + "_rec.POM"));
      continue;
    }
    ASSERT_TRUE(FileExists(base + "_rec.POM"));
    ExpectSfxNothingLost(group, base, HeldData(out));
    // The stub's working file lies outside the group's folder: shown first.
    r = RunTvak(dir, "3\n" + base + "\n*\nY\nY\nY\nA\n");
    EXPECT_EQ(r.out.find("の内容が正しくありません"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(out) == group.data);
    EXPECT_TRUE(ListDir(dir / "disk/g").empty()) << ListDir(dir / "disk/g").size();
  }
}

// A compressed self-restoring group as Tvak's split leaves it (part 0: the
// stub, the record and 70000 - 63316 bytes of the codec's stream), its parts
// only, and the data the stream decompresses to.
const SfxParts& ReceivedCompressedGroup() {
  static SfxParts group;
  if (!group.parts.empty()) return group;
  TempDir dir;
  PrepareWorkDir(dir.path());
  CompressedGroup(dir);
  group.data = ReadFile(dir / "film.src");
  for (size_t i = 0; FileExists(ReliPartName(dir / "cmp/mv", i, i == 0 ? "EXE" : "STC")); ++i)
    group.parts.push_back(ReadFile(ReliPartName(dir / "cmp/mv", i, i == 0 ? "EXE" : "STC")));
  return group;
}

// Menu item 4's compressed restore in direct mode, killed while it gathers
// the stream: the custom restore gathers the rest into the stream it
// recorded, says to finish with menu item 4, and menu item 4 given the
// stream makes the file, byte for byte. Nothing of the group is left.
TEST(ReliKill, KilledDirectCompressedRestoreIsGatheredByTheCustomRestore) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  const SfxParts& group = ReceivedCompressedGroup();
  ASSERT_EQ(group.parts.size(), 4u);
  const uint32_t kCmpUnit = 70000, kFirst = kCmpUnit - 63316;
  // Room for the group and less than its stream beside it (only direct mode
  // gathers there), and for the stream and the file it makes.
  const size_t kDisk = 336 * 1024;
  // Part 0 carries no creator: no certificate box.
  auto restore = [](const TempDir& dir, const std::string& base, uint64_t bytes) {
    return RunShimmed(dir, Dist("Tvak"),
                      "4\n" + base + "00000.EXE\n" + dir / "disk/out/\nY\nN\nA\n", bytes);
  };
  uint64_t before = 0;
  {
    TempDir dir;
    PrepareWorkDir(dir.path());
    SmallDisk disk(dir / "disk", kDisk);
    if (!disk.mounted()) GTEST_SKIP() << "direct mode needs a small disk (no tmpfs here)";
    LayOut(group, dir / "disk/g/mv");
    RunResult r = restore(dir, dir / "disk/g/mv", 0);
    ASSERT_TRUE(ReadFile(dir / "disk/out/film.mpg") == group.data) << r.out;
    EXPECT_TRUE(ListDir(dir / "disk/g").empty()) << "a finished run left its progress";
    RunShimmed(dir, Dist("Tvak"), "A\n", 0);
    before = std::stoull(ReadFile(dir / "count"));
  }
  // The information file and the resume file, by their lines; the stream is
  // named "Tvak1000", eight digits and ".tmc".
  auto sizes = [&](const TempDir& dir, uint64_t* info, uint64_t* resume) {
    const std::string base = dir / "disk/g/mv",
                      stream = dir / "disk/out/Tvak1000" + std::string(8, '0') + ".tmc";
    *info = Crlf(
                "[Vantel-Divide Ver 10.70:Type-Default]\nDivFileNum = 4\nDivFileSize = 70000\n"
                "LastFileSize = " +
                std::to_string(group.parts.back().size()) + "\nDividingFilePath = " + base +
                "\nGenuine FilePath = " + stream +
                "\nDividingFilename = mv\nGenuine Filename = film.mpg\n")
                .size();
    *resume = Crlf("[Corvastrellen Ver 3.00" + std::string(4, 'x') +
                   "]\nTotal Num = 4\nComplete Num = 1\nMaking Now Files = " + stream +
                   "\nComplete Load Files = " + base +
                   "00000.EXE\nFirst File Data = " + std::to_string(kFirst) + "\n")
                  .size();
  };

  // In part 0's data, in the first resume file, in part 1, in the second
  // resume file (part 1 whole in the stream and still on disk), in the last
  // part.
  for (int point = 0; point < 5; ++point) {
    SCOPED_TRACE(point);
    TempDir dir;
    PrepareWorkDir(dir.path());
    SmallDisk disk(dir / "disk", kDisk);
    const std::string base = dir / "disk/g/mv", out = dir / "disk/out";
    LayOut(group, base);
    uint64_t info = 0, resume = 0;
    sizes(dir, &info, &resume);
    const uint64_t afterFirst = before + kFirst + info + resume;
    const uint64_t at[] = {before + 3000, afterFirst - resume / 2, afterFirst + 30000,
                           afterFirst + kCmpUnit + resume / 2,
                           afterFirst + 2 * (kCmpUnit + resume) + group.parts.back().size() / 2};
    RunResult r = restore(dir, base, at[point]);
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.out;
    // A kill may leave the run's lock file (empty; the next run on the name
    // removes it).
    std::vector<std::string> kept;
    for (const std::string& name : ListDir(out))
      if (name.rfind("Tvak3000", 0) != 0) kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u) << "the stream alone is beside the output";
    const std::string stream = out + "/" + kept[0];
    // The parts gone lead the group, and their data starts the stream.
    std::string gathered = ReadFile(stream), data;
    bool gone = true;
    for (size_t i = 0; i < group.parts.size(); ++i) {
      const std::string name = ReliPartName(base, i, i == 0 ? "EXE" : "STC");
      if (FileExists(name)) {
        gone = false;
        EXPECT_TRUE(ReadFile(name) == group.parts[i]) << "part " << i << " changed";
      } else {
        EXPECT_TRUE(gone) << "part " << i << " was deleted out of order";
        data += group.parts[i].substr(i == 0 ? 63316 : 0);
      }
    }
    EXPECT_TRUE(gathered.compare(0, data.size(), data) == 0) << "a deleted part is not gathered";
    if (!FileExists(base + "_rec.POM")) {
      // Killed before part 0's progress was written: every part is there.
      EXPECT_LT(point, 2);
      EXPECT_TRUE(FileExists(base + "00000.EXE"));
      continue;
    }
    r = RunTvak(dir, "3\n" + base + "\n*\nY\nY\nA\n");
    EXPECT_NE(
        r.out.find(
            "\n結合したデータを" + stream +
            "に残しました。"
            "\nTvakのメニュー「4:SFXを復元」でこのファイルを指定すると、復元を終えられます。"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("終わりました"), std::string::npos) << r.out;
    EXPECT_TRUE(ListDir(dir / "disk/g").empty()) << ListDir(dir / "disk/g")[0];
    r = RunTvak(dir, "4\n" + stream + "\n" + out + "/film.mpg\nA\n");
    EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(out + "/film.mpg") == group.data);
    EXPECT_EQ(ListDir(out), std::vector<std::string>{"film.mpg"});
  }
}
