// A run beside another, a run stopped by a signal it sees, and the room a
// run needs, end to end through the built programs: the stopped run leaves
// no working file unless it holds data of parts already deleted; a second
// run that would take the same parts or write the same file is refused while
// the first goes on, and the first one's locks die with it; a compressed
// restore deletes a part only when the whole job can finish.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/reliability_helpers.h"

namespace {

using namespace reliability;

// Runs program under the kill shim: at `bytes` bytes written to files it is
// sent `signal`, or (pauseFile) stopped there, its id in that file.
RunResult RunShimmed(const TempDir& dir, const std::string& program, const std::string& input,
                     uint64_t bytes, int signal, const std::string& pauseFile = "") {
  RunOptions options;
  options.input = input;
  options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                 "ASAN_OPTIONS=verify_asan_link_order=0",
                 "TVAK_KILL_AFTER_BYTES=" + std::to_string(bytes),
                 "TVAK_KILL_SIGNAL=" + std::to_string(signal)};
  if (!pauseFile.empty()) options.env.push_back("TVAK_PAUSE_FILE=" + pauseFile);
  return harness::Run(program, dir.path(), dir.home(), options);
}

RunResult Cli(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.args = args;
  return harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
}

// The files a run of this system names for its own: working files, streams,
// lock files.
std::vector<std::string> RunsFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : ListDir(folder))
    if (name.rfind("Tvak1000", 0) == 0 || name.rfind("Tvak2000", 0) == 0 ||
        name.rfind("Tvak3000", 0) == 0)
      found.push_back(name);
  return found;
}

// The restores that write a working file, each on a group of its own kind.
struct Restore {
  const char* label;
  int kind;  // 0 menu item 2, 1 menu item 4 (plain), 2 menu item 4 (compressed)
};
const Restore kRestores[] = {
    {"menu item 2", 0}, {"menu item 4, plain", 1}, {"menu item 4, compressed", 2}};

// Makes the group for a restore in dir; gives Tvak's answers up to the end
// of the restore (the delete question answered no) and the restored file.
std::string GroupFor(const Restore& restore, const TempDir& dir, std::string* output,
                     std::string* data = nullptr) {
  if (restore.kind == 0) {
    ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(5 * kUnit, 71));
    *output = dir / "out/movie.avi";
    if (data) *data = group.data;
    return "2\n" + group.base + "\n3\n" + dir / "out/\nN\n";
  }
  std::string exe = restore.kind == 1 ? SfxGroup(dir) : CompressedGroup(dir);
  // The compressed group's recorded name is its stream's; it restores the source.
  *output = dir / "out/film.mpg";
  if (data && restore.kind == 2) *data = ReadFile(dir / "film.src");
  return "4\n" + exe + "\n" + dir / "out/\nN\n";
}

// Stopped by SIGINT, SIGTERM or SIGHUP in the middle of the data (the
// compressed restore while it gathers its stream and while it decompresses):
// the run's working file and stream go with it, every part stays.
TEST(ReliRuns, ASignalTheRunSeesRemovesItsWorkingFiles) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  for (const Restore& restore : kRestores) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      for (uint64_t at : restore.kind == 2 ? std::vector<uint64_t>{60000, 200000}
                                           : std::vector<uint64_t>{60000}) {
        SCOPED_TRACE(std::string(restore.label) + ", signal " + std::to_string(signal) + " at " +
                     std::to_string(at));
        TempDir dir;
        PrepareWorkDir(dir.path());
        std::string output;
        std::string input = GroupFor(restore, dir, &output);
        std::map<std::string, std::string> before = Snapshot(dir / (restore.kind == 0   ? "grp"
                                                                    : restore.kind == 1 ? "sfx"
                                                                                        : "cmp"));
        RunResult r = RunShimmed(dir, Dist("Tvak"), input + "A\n", at, signal);
        EXPECT_EQ(r.status, 128 + signal) << r.out;
        EXPECT_EQ(RunsFilesIn(dir / "out"), std::vector<std::string>{});
        EXPECT_EQ(ListDir(dir.windowsDir() + "/temp"), std::vector<std::string>{});
        EXPECT_FALSE(FileExists(output));
        for (const auto& [path, bytes] : before)
          EXPECT_TRUE(FileExists(path) && ReadFile(path) == bytes) << path;
      }
    }
  }
}

// In direct mode, once a part is deleted, the working file holds its only
// copy: an interrupt leaves it with the resume file, and the custom restore
// finishes the file from there.
TEST(ReliRuns, AnInterruptedDirectRestoreKeepsWhatItCannotGiveBack) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  SmallDisk disk(dir / "disk", 256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "direct mode needs a small disk (no tmpfs here)";
  ReliGroup group = MakeReliGroup(dir / "disk/grp", RandomBytes(5 * kUnit, 72));
  // In part 1: part 0 is in the working file and deleted.
  RunResult r =
      RunShimmed(dir, Dist("Tvak"), "2\n" + group.base + "\n3\n" + dir / "disk/out/\nY\nY\nA\n",
                 kUnit + kUnit / 2, SIGINT);
  EXPECT_EQ(r.status, 128 + SIGINT) << r.out;
  EXPECT_FALSE(FileExists(group.Part(0)));
  ASSERT_NE(WorkingFileIn(dir / "disk/out"), "");
  ExpectNothingLost(group, HeldData(dir / "disk/out/movie.avi"));
  r = RunTvak(dir, "3\n" + group.base + "\n*\nY\nY\nA\n");
  EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
  EXPECT_TRUE(ReadFile(dir / "disk/out/movie.avi") == group.data);
  EXPECT_EQ(RunsFilesIn(dir / "disk/out"), std::vector<std::string>{});
}

// Waits for the shim to say the first run stopped: its process id.
pid_t WaitForPause(const std::string& pauseFile) {
  for (int i = 0; i < 6000 && !FileExists(pauseFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return FileExists(pauseFile) ? (pid_t)std::stoi(ReadFile(pauseFile)) : 0;
}

// Two runs started together: the first stops (the shim) in the middle of its
// data, holding the group and the restored file's name; the second, on the
// same group or onto the same name, is refused and writes nothing; the first
// then goes on to a whole file. The command line waits for the first instead,
// then finds its file there.
TEST(ReliRuns, ASecondRunIsRefusedWhileTheFirstGoesOn) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  const std::string kGroupInUse = "は、別の処理が使用中です。";
  const std::string kOutputInUse = "には、別の処理が書き込んでいます。";
  struct Case {
    const char* label;
    int kind;      // of kRestores
    int second;    // 0 the same restore, 1 another group onto the same name, 2 the command
                   // line, 3 encryption of the same group, 4 its conversion
    bool byGroup;  // refused for the group (else for the name)
  } cases[] = {
      {"menu item 2 twice", 0, 0, true},
      {"menu item 2, another group onto the name", 0, 1, false},
      {"menu item 4 twice", 1, 0, true},
      {"menu item 4 compressed twice", 2, 0, true},
      {"menu item 2, then the command line", 0, 2, false},
      {"menu item 2, then menu item 7 on the group", 0, 3, true},
      {"menu item 2, then menu item 6 on the group", 0, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    PrepareWorkDir(dir.path());
    std::string output, data;
    std::string input = GroupFor(kRestores[c.kind], dir, &output, &data);
    const std::string pauseFile = dir / "paused";
    RunResult first;
    std::thread running(
        [&] { first = RunShimmed(dir, Dist("Tvak"), input + "A\n", 60000, SIGKILL, pauseFile); });
    pid_t pid = WaitForPause(pauseFile);
    ASSERT_NE(pid, 0) << "the first run did not stop";
    std::map<std::string, std::string> held = Snapshot(dir / "out");

    RunResult second;
    if (c.second == 0) {
      second = RunTvak(dir, input + "A\n");
    } else if (c.second >= 3) {
      // Refused at its first question: the group's name.
      const std::string base = input.substr(2, input.find('\n', 2) - 2);
      second = RunTvak(dir, (c.second == 3 ? "7\n" : "6\n") + base + "\nA\n");
    } else if (c.second == 1) {
      ReliGroup other = MakeReliGroup(dir / "other", RandomBytes(2 * kUnit, 73));
      second = RunTvak(dir, "2\n" + other.base + "\n3\n" + dir / "out/\nN\nA\n");
    } else {
      // Waits for the first run, which goes on now.
      std::thread waiting([&] { second = Cli(dir, {"restore", dir / "grp/mv", "out"}); });
      kill(pid, SIGCONT);
      waiting.join();
    }
    if (c.second != 2) {
      const std::string told = c.byGroup ? kGroupInUse : kOutputInUse;
      EXPECT_NE(second.out.find(told), std::string::npos) << second.out;
      EXPECT_EQ(second.out.find("終わりました"), std::string::npos) << second.out;
      EXPECT_TRUE(Snapshot(dir / "out") == held) << "the second run wrote beside the first";
      kill(pid, SIGCONT);
    } else {
      EXPECT_EQ(second.status, 1) << second.err;
      EXPECT_NE(second.err.find("is already there"), std::string::npos) << second.err;
    }
    running.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("終わりました"), std::string::npos) << first.out;
    if (!data.empty()) {
      EXPECT_TRUE(ReadFile(output) == data);
    }
    EXPECT_TRUE(FileExists(output));
    EXPECT_EQ(RunsFilesIn(dir / "out"), std::vector<std::string>{});
  }
}

// A run started with the hang-up ignored (nohup, a background job) goes on
// when the terminal hangs up, as such a run is meant to, and finishes.
TEST(ReliRuns, ARunStartedUnderNohupOutlivesTheHangUp) {
  if (!FileExists(Dist("Tvak")) || !FileExists("/usr/bin/nohup")) GTEST_SKIP();
  TempDir dir;
  PrepareWorkDir(dir.path());
  std::string output, data;
  std::string input = GroupFor(kRestores[0], dir, &output, &data);
  const std::string pauseFile = dir / "paused";
  RunOptions options;
  options.input = input + "A\n";
  options.args = {Dist("Tvak")};
  options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                 "ASAN_OPTIONS=verify_asan_link_order=0", "TVAK_KILL_AFTER_BYTES=60000",
                 "TVAK_PAUSE_FILE=" + pauseFile};
  RunResult r;
  std::thread running([&] { r = harness::Run("/usr/bin/nohup", dir.path(), dir.home(), options); });
  pid_t pid = WaitForPause(pauseFile);
  ASSERT_NE(pid, 0) << "the run did not stop";
  kill(pid, SIGHUP);  // waits while it is stopped, arrives as it goes on
  kill(pid, SIGCONT);
  running.join();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
  EXPECT_TRUE(ReadFile(output) == data);
}

// A run killed where it cannot clean up (SIGKILL) holding both locks: the
// next run is not blocked by them and finishes.
TEST(ReliRuns, AKilledRunsLocksDieWithIt) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  for (const Restore& restore : kRestores) {
    SCOPED_TRACE(restore.label);
    TempDir dir;
    PrepareWorkDir(dir.path());
    std::string output;
    std::string input = GroupFor(restore, dir, &output);
    RunResult r = RunShimmed(dir, Dist("Tvak"), input + "A\n", 60000, SIGKILL);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    r = RunTvak(dir, input + "A\n");
    EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
    EXPECT_TRUE(FileExists(output));
  }
}

// The custom restore with nothing appended yet makes its working file
// afresh; when it then gives up for want of room, the file goes with it.
TEST(ReliRuns, ACustomRestoreThatGivesUpLeavesNoWorkingFile) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  SmallDisk disk(dir / "disk", 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs here";
  ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(5 * kUnit, 74));
  MakeDirs(dir / "disk/out");
  WriteFile(group.base + "_rec.POM",
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 0\n"
                 "Making Now Files = " +
                 dir / "disk/out/movie.avi\nComplete Load Files = \n"));
  RunResult r = RunTvak(dir, "3\n" + group.base + "\n*\nY\nN\nA\n");
  EXPECT_NE(r.out.find("\nディスクの空き容量を増やしてから、もう一度実行して下さい。"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ListDir(dir / "disk/out"), std::vector<std::string>{});
}

// ---- The room a compressed restore needs -------------------------------------------

// Where a compressed restore may need room: its stream beside the output,
// the codec's staging in the state folder, the output; the parts free theirs
// in direct mode only where they lie. Direct mode is offered only when the
// whole job fits; otherwise nothing is deleted and menu item 4 names the
// disk that is short. The compressed stub cannot count the decompressed
// file: it never offers direct mode and keeps every part.
TEST(ReliRoom, CompressedRestoreOffersDirectModeOnlyWhenTheJobCanFinish) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  enum Layout { kAllOnOneDisk, kStateElsewhere, kPartsElsewhere };
  struct Case {
    const char* label;
    Layout layout;
    bool stub;
    bool offered;
  } cases[] = {
      {"group, output and state folder on one disk, menu item 4", kAllOnOneDisk, false, false},
      {"group, output and state folder on one disk, the stub", kAllOnOneDisk, true, false},
      {"group and output on one disk, menu item 4", kStateElsewhere, false, true},
      {"group and output on one disk, the stub", kStateElsewhere, true, false},
      {"output alone on a small disk, menu item 4", kPartsElsewhere, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    PrepareWorkDir(dir.path());
    CompressedGroup(dir);
    const std::string data = ReadFile(dir / "film.src");
    std::unique_ptr<SmallDisk> disk;
    std::string root;
    if (c.layout == kAllOnOneDisk) {
      disk.reset(new SmallDisk(dir.home(), 384 * 1024));
      root = dir.home();
    } else {
      disk.reset(
          new SmallDisk(dir / "disk", c.layout == kStateElsewhere ? 336 * 1024 : 100 * 1024));
      root = dir / "disk";
    }
    if (!disk->mounted()) GTEST_SKIP() << "no tmpfs here";
    std::string group = dir / "cmp";
    if (c.layout != kPartsElsewhere) {
      group = root + "/g";
      MakeDirs(group);
      for (const std::string& name : ListDir(dir / "cmp"))
        if (name.rfind("mv0", 0) == 0) CopyFile(dir / "cmp/" + name, group + "/" + name);
      chmod((group + "/mv00000.EXE").c_str(), 0755);
    }
    std::map<std::string, std::string> parts = Snapshot(group);
    const std::string out = root + "/out";
    RunResult r = c.stub ? harness::Run(group + "/mv00000.EXE", dir, "Y\n" + out + "/\nY\nN\n")
                         : RunTvak(dir, "4\n" + group + "/mv00000.EXE\n" + out + "/\nY\nN\nA\n");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out.find("UnDivType-->") != std::string::npos, c.offered) << r.out;
    if (c.offered) {
      EXPECT_TRUE(ReadFile(out + "/film.mpg") == data) << r.out;
      for (const auto& [path, bytes] : parts) EXPECT_FALSE(FileExists(path)) << path;
      continue;
    }
    EXPECT_NE(r.out.find("\nディスクの空き容量を増やしてから、もう一度実行して下さい"),
              std::string::npos)
        << r.out;
    if (!c.stub) {
      EXPECT_NE(r.out.find("のあるディスクには、"), std::string::npos) << r.out;
    }
    for (const auto& [path, bytes] : parts)
      EXPECT_TRUE(FileExists(path) && ReadFile(path) == bytes) << path;
    EXPECT_FALSE(FileExists(out + "/film.mpg"));
    EXPECT_EQ(RunsFilesIn(out), std::vector<std::string>{});
  }
}

}  // namespace
