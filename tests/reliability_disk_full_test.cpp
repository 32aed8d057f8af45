// Reliability on a full disk: split, restore, the ciphers, the converter and
// the stubs stop with a message and lose neither the source nor a part
// still needed.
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

// The restored file holds whole leading parts of the data only, never a torn
// part: what a failed append leaves after it is cut back.
void ExpectWholePrefix(const std::string& restored, const ReliGroup& group) {
  EXPECT_TRUE(group.data.compare(0, restored.size(), restored) == 0)
      << "the restored file is not a prefix";
  size_t at = 0;
  bool whole = restored.empty();
  for (const std::string& part : group.parts) {
    at += part.size();
    if (at == restored.size()) whole = true;
  }
  EXPECT_TRUE(whole) << "the restored file ends inside a part (" << restored.size() << " bytes)";
}

// Runs Tvak's menu with a full disk: on the tmpfs as a separate program when
// it is mounted, otherwise in this process, where the write seam fails every
// write after capacity bytes. Gives the console and the message boxes.
class ReliDiskFull : public ::testing::Test {
 protected:
  void SetUp() override { PrepareWorkDir(dir_.path()); }

  std::string Full() const { return dir_ / "full"; }
  bool Mount(size_t capacity) {
    capacity_ = capacity;
    disk_.reset(new SmallDisk(Full(), capacity));
    return disk_->mounted();
  }
  // smallDisk: in this process, every free-space query also answers the
  // capacity, so that a restore offers its direct mode as on the small disk.
  std::string RunMenu(const std::string& input, bool smallDisk = false) {
    if (disk_ && disk_->mounted()) {
      RunResult r = RunTvak(dir_, input);
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 0) << r.err;
      return r.out + r.err;
    }
    ScriptedConsole console(input);
    static std::string boxes;
    boxes.clear();
    g_platformHooks.messageBox = [](const char* text, const char* caption, MessageBoxKind) {
      boxes += std::string("\n[") + caption + "]\n" + text + "\n";
      return true;
    };
    static uint64_t freeBytes;
    freeBytes = capacity_;
    if (smallDisk) {
      g_platformHooks.freeBytes = [](const char*, uint64_t* bytes) {
        *bytes = freeBytes;
        return true;
      };
    }
    g_platformHooks.failWritesAfterBytes = capacity_;
    EXPECT_EQ(RunTvak(), 0);
    g_platformHooks.failWritesAfterBytes = 0;
    g_platformHooks.messageBox = nullptr;
    g_platformHooks.freeBytes = nullptr;
    return console.output() + boxes;
  }
  // No tmpfs: the write seam alone fills the disk after capacity bytes,
  // while the free-space test sees the real, roomy disk.
  void FillAfter(size_t capacity) { capacity_ = capacity; }
  // A stub program with a full disk: only where the tmpfs is mounted.
  RunResult RunProgram(const std::string& program, const std::string& input) {
    return harness::Run(program, dir_, input);
  }

  WorkDir dir_;
  size_t capacity_ = 0;
  std::unique_ptr<SmallDisk> disk_;
};

const char kSplitWriteFailed[] = "ファイルの読み書きに失敗しました。";
const char kRestoreWriteFailed[] = "ディスクの空き容量と書き込みの権限を確認して下さい。";

TEST_F(ReliDiskFull, SplitKeepsTheSourceAndWritesNoInformationFile) {
  Mount(64 * 1024);
  std::string data = RandomBytes(200000, 71);
  WriteFile(dir_ / "movie.avi", data);
  std::string out = RunMenu("1\n" + dir_ / "movie.avi\n" + Full() + "/g/mv\n3\nB\n50000\nY\n\nA\n");
  EXPECT_NE(out.find(kSplitWriteFailed), std::string::npos) << out;
  EXPECT_TRUE(ReadFile(dir_ / "movie.avi") == data);
  EXPECT_FALSE(FileExists(Full() + "/g/mv_sys.STS"));
}

TEST_F(ReliDiskFull, StandardRestoreCutsBackAndKeepsEveryPart) {
  // The free-space test passes (a part of another size than the information
  // file says is refused before anything is written), and the disk fills
  // during the appends.
  FillAfter(64 * 1024);
  ReliGroup group = MakeReliGroup(dir_ / "grp", RandomBytes(5 * kUnit, 72));
  std::string out = RunMenu("2\n" + group.base + "\n3\n" + Full() + "/out/\nY\nA\n");
  EXPECT_NE(out.find(kRestoreWriteFailed), std::string::npos) << out;
  EXPECT_EQ(out.find("終わりました"), std::string::npos);
  ExpectNothingLost(group, "");
  EXPECT_TRUE(FileExists(group.base + "_sys.STS"));
  if (FileExists(Full() + "/out/movie.avi"))
    ExpectWholePrefix(ReadFile(Full() + "/out/movie.avi"), group);
}

TEST_F(ReliDiskFull, DirectRestoreDeletesOnlyPartsThatReachedTheFile) {
  Mount(64 * 1024);
  ReliGroup group = MakeReliGroup(dir_ / "grp", RandomBytes(5 * kUnit, 73));
  std::string out = RunMenu("2\n" + group.base + "\n3\n" + Full() + "/out/\nY\nY\nA\n", true);
  EXPECT_NE(out.find("ダイレクト復元モードに切り替えますか"), std::string::npos) << out;
  EXPECT_NE(out.find(kRestoreWriteFailed), std::string::npos) << out;
  std::string restored = HeldData(Full() + "/out/movie.avi");
  ExpectWholePrefix(restored, group);
  ExpectNothingLost(group, restored);
  EXPECT_TRUE(FileExists(group.base + "_sys.STS"));
}

TEST_F(ReliDiskFull, CustomRestoreCutsBackAndKeepsTheResumeFile) {
  FillAfter(64 * 1024);
  ReliGroup group = MakeReliGroup(dir_ / "grp", RandomBytes(5 * kUnit, 74));
  MakeDirs(Full() + "/out");
  std::string destination = Full() + "/out/movie.avi";
  WriteFile(destination, group.parts[0]);
  std::string resume =
      Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 1\nMaking Now Files = " +
           destination + "\nComplete Load Files = " + group.Part(0) + "\n");
  WriteFile(group.base + "_rec.POM", resume);
  std::string out = RunMenu("3\n" + group.base + "\n*\nY\nA\n");
  EXPECT_NE(out.find(kRestoreWriteFailed), std::string::npos) << out;
  ExpectNothingLost(group, "");
  EXPECT_TRUE(ReadFile(group.base + "_rec.POM") == resume);
  ExpectWholePrefix(ReadFile(destination), group);
}

TEST_F(ReliDiskFull, EncryptionStopsAndTheDeleteQuestionCannotTakeThePlainParts) {
  Mount(64 * 1024);
  ReliGroup group = MakeReliGroup(dir_ / "grp", RandomBytes(5 * kUnit, 75));
  std::string out = RunMenu("7\n" + group.base + "\n" + Full() + "/safe/\n1234\nY\nA\n");
  EXPECT_NE(out.find("書き込めませんでした"), std::string::npos) << out;
  ExpectNothingLost(group, "");
}

TEST_F(ReliDiskFull, DecryptionStopsAndTheDeleteQuestionCannotTakeTheEncryptedParts) {
  Mount(64 * 1024);
  ReliGroup group = MakeReliGroup(dir_ / "enc", RandomBytes(5 * kUnit, 76), kUnit, "SPF");
  std::string out = RunMenu("8\n" + group.base + "\n" + Full() + "/back/\n1234\nY\nA\n");
  EXPECT_NE(out.find("書き込めませんでした"), std::string::npos) << out;
  ExpectNothingLost(group, "", "SPF");
}

// The converter tests the group's disk before it writes; where that test
// passes (the seam), the write itself fails.
bool SaysNoRoom(const std::string& out) {
  return out.find("[Error]\nディスクの空き容量が不足しているため、このプロセスを実行できません") !=
             std::string::npos ||
         out.find("を書き込めませんでした。ディスクの空き容量を確認して下さい。") !=
             std::string::npos ||
         out.find("変換を中止しました。結合したデータは") != std::string::npos;
}

TEST_F(ReliDiskFull, SimpleConversionLeavesTheGroupAsItWas) {
  Mount(128 * 1024);
  ReliGroup group = MakeReliGroup(Full() + "/grp", RandomBytes(2 * 50000, 77), 50000);
  std::string out = RunMenu("6\n" + group.base + "\n1\nA\n");
  EXPECT_TRUE(SaysNoRoom(out)) << out;
  ExpectNothingLost(group, "");
  EXPECT_TRUE(FileExists(group.base + "_sys.STS"));
}

TEST_F(ReliDiskFull, FullConversionNeverLosesTheData) {
  Mount(160 * 1024);
  ReliGroup group = MakeReliGroup(Full() + "/grp", RandomBytes(3 * kUnit, 78));
  std::string out = RunMenu("6\n" + group.base + "\n2\nA\n");
  EXPECT_TRUE(SaysNoRoom(out)) << out;
  // The data is whole somewhere: the old parts, or the joined file.
  bool oldGroupWhole = true;
  for (size_t i = 0; i < group.parts.size(); ++i)
    oldGroupWhole =
        oldGroupWhole && FileExists(group.Part(i)) && ReadFile(group.Part(i)) == group.parts[i];
  bool joinedWhole =
      FileExists(group.dir + "/movie.avi") && ReadFile(group.dir + "/movie.avi") == group.data;
  EXPECT_TRUE(oldGroupWhole || joinedWhole)
      << "files left: " << ::testing::PrintToString(ListDir(group.dir));
}

// A self-restoring group made by Tvak's split, parts beside each other.
ReliGroup MakeSfxGroup(const TempDir& dir, const std::string& groupDir, const std::string& data) {
  WriteFile(dir / "film.mpg", data);
  RunResult r = RunTvak(dir, "1\n" + dir / "film.mpg\n" + groupDir + "/mv\n2\nB\n" +
                                 std::to_string(kUnit) + "\nN\n\nA\n");
  EXPECT_EQ(r.status, 0);
  ReliGroup group{groupDir, groupDir + "/mv", data, {}};
  size_t first = kUnit - 26964;
  group.parts.push_back(ReadFile(group.Part(0, "EXE")));
  for (size_t at = first; at < data.size(); at += kUnit)
    group.parts.push_back(data.substr(at, kUnit));
  return group;
}

void ExpectSfxNothingLost(const ReliGroup& group, const std::string& restored) {
  // Part 0 carries stub and header before its data.
  bool part0Gone = !FileExists(group.Part(0, "EXE"));
  size_t covered = part0Gone ? group.parts[0].size() - 26964 : 0;
  for (size_t i = 1; i < group.parts.size() && part0Gone && !FileExists(group.Part(i)); ++i)
    covered += group.parts[i].size();
  EXPECT_GE(restored.size(), covered);
  EXPECT_TRUE(group.data.compare(0, covered, restored, 0, covered) == 0);
  if (!part0Gone) {
    EXPECT_TRUE(ReadFile(group.Part(0, "EXE")) == group.parts[0]);
  }
  for (size_t i = 1; i < group.parts.size(); ++i) {
    if (FileExists(group.Part(i))) {
      EXPECT_TRUE(ReadFile(group.Part(i)) == group.parts[i]) << i;
    }
  }
}

TEST_F(ReliDiskFull, SfxRestoreInTvakDirectModeLosesNothing) {
  Mount(64 * 1024);
  ReliGroup group = MakeSfxGroup(dir_, dir_ / "sfx", RandomBytes(5 * kUnit, 79));
  std::string out =
      RunMenu("4\n" + group.Part(0, "EXE") + "\n" + Full() + "/out/\nY\nY\nA\n", true);
  EXPECT_NE(out.find("書き込めませんでした"), std::string::npos) << out;
  EXPECT_EQ(out.find("終わりました"), std::string::npos) << out;
  ExpectSfxNothingLost(group, HeldData(Full() + "/out/film.mpg"));
}

TEST_F(ReliDiskFull, PlainStubDirectModeLosesNothing) {
  if (!Mount(64 * 1024)) GTEST_SKIP() << "no tmpfs here";
  ReliGroup group = MakeSfxGroup(dir_, dir_ / "sfx", RandomBytes(5 * kUnit, 80));
  RunResult r = RunProgram(group.Part(0, "EXE"), "Y\n" + Full() + "/out/\nY\nY\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("書き込めませんでした"), std::string::npos) << r.out;
  ExpectSfxNothingLost(group, HeldData(Full() + "/out/film.mpg"));
}

// The compressed groups: in direct mode a part leaves the disk once its
// bytes are in the gathered stream, so when the restore fails the stream
// must stay and hold every deleted part's bytes.

void ExpectCompressedNothingLost(const TempDir& dir, const std::string& stream,
                                 std::string base = "") {
  std::string whole = ReadFile(dir / "film.mpg");  // the stream the group carries
  if (base.empty()) base = dir / "cmp/mv";
  std::vector<std::string> parts;
  for (size_t i = 0;; ++i) {
    std::string name = ReliPartName(base, i, i == 0 ? "EXE" : "STC");
    if (i > 0 && !FileExists(name) && !FileExists(ReliPartName(base, i + 1))) break;
    parts.push_back(name);
  }
  size_t covered = 0, at = 0;
  bool gone = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    size_t length = i == 0 ? 70000 - 63316 : std::min<size_t>(70000, whole.size() - at);
    if (FileExists(parts[i])) {
      gone = false;
      std::string data = ReadFile(parts[i]);
      EXPECT_TRUE(data.substr(i == 0 ? 63316 : 0) == whole.substr(at, length))
          << parts[i] << " changed";
    } else {
      EXPECT_TRUE(gone) << parts[i] << " deleted out of order";
      covered = at + length;
    }
    at += length;
  }
  if (covered == 0) return;
  ASSERT_TRUE(FileExists(stream)) << "deleted parts and no stream kept";
  EXPECT_TRUE(ReadFile(stream).compare(0, covered, whole, 0, covered) == 0)
      << "the kept stream lacks deleted parts";
}

// The stream file a run kept in dir: its name is the run's own.
std::string KeptStream(const std::string& dir, const std::string& prefix) {
  for (const std::string& name : ListDir(dir))
    if (name.compare(0, prefix.size(), prefix) == 0) return dir + "/" + name;
  return dir + "/" + prefix + " (none)";
}

// The parts lie on another disk than the output: deleting them would give
// the output's disk no room, and the stream and the file it makes do not fit
// there. Direct mode is not offered, nothing is deleted, and the disk that is
// short is named.
TEST_F(ReliDiskFull, CompressedRestoreInTvakDeletesNothingWhereItCannotFinish) {
  bool mounted = Mount(100 * 1024);
  std::string exe = CompressedGroup(dir_);
  std::string out = RunMenu("4\n" + exe + "\n" + Full() + "/out/\nY\nY\nA\n", true);
  if (getenv("TVAK_TEST_SHOW")) printf("%s\n", out.c_str());
  EXPECT_EQ(out.find("終わりました"), std::string::npos) << out;
  EXPECT_EQ(out.find("UnDivType-->"), std::string::npos) << out;
  if (mounted) {
    EXPECT_NE(out.find("\n" + Full() + "/out/のあるディスクには、"), std::string::npos) << out;
  }
  ExpectCompressedNothingLost(dir_, "");
  for (size_t i = 0; i < 4; ++i)
    EXPECT_TRUE(FileExists(ReliPartName(dir_ / "cmp/mv", i, i == 0 ? "EXE" : "STC"))) << i;
  EXPECT_EQ(KeptStream(Full() + "/out", "Tvak1000"), Full() + "/out/Tvak1000 (none)");
}

// A direct-mode run stopped by a disk that fills under it (the full-disk
// shim, in part 2; the group, received without its information file, and
// the output on one small disk, where direct mode can finish): its stream
// and progress stay, and once there is room the custom restore gathers the
// rest into the stream, and menu item 4 given the stream makes the file.
TEST_F(ReliDiskFull, CompressedRestoreStoppedInTvakIsGatheredByTheCustomRestore) {
  if (!Mount(400 * 1024)) GTEST_SKIP() << "no tmpfs here";
  CompressedGroup(dir_);
  const std::string base = Full() + "/cmp/mv";
  MakeDirs(Full() + "/cmp");
  for (const std::string& name : ListDir(dir_ / "cmp"))
    if (name.rfind("mv0", 0) == 0) CopyFile(dir_ / "cmp/" + name, Full() + "/cmp/" + name);
  RunOptions options;
  options.input = "4\n" + base + "00000.EXE\n" + Full() + "/out/\nY\nY\nA\n";
  options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                 "ASAN_OPTIONS=verify_asan_link_order=0", "TVAK_FULL_AFTER_BYTES=100000"};
  RunResult r = harness::Run(Dist("Tvak"), dir_.path(), dir_.home(), options);
  std::string out = r.out;
  EXPECT_NE(out.find("UnDivType-->"), std::string::npos) << out;
  EXPECT_NE(out.find("のデータを最後まで書き込めませんでした。"), std::string::npos) << out;
  const std::string kept = KeptStream(Full() + "/out", "Tvak1000");
  ExpectCompressedNothingLost(dir_, kept, base);
  ASSERT_TRUE(FileExists(base + "_rec.POM")) << out;
  // Parts are still to come: the way to finish names the custom restore first.
  EXPECT_NE(out.find("\n結合途中のデータを" + kept +
                     "に残しました。\nTvakのメニュー「3:カスタム復元」で残りの分割ファイルを"
                     "追加してから、\nメニュー「4:SFXを復元」でこのファイルを指定すると、"
                     "復元を終えられます。"),
            std::string::npos)
      << out;
  out = RunMenu("3\n" + base + "\n*\nY\nY\nA\n");
  EXPECT_NE(out.find("\n結合したデータを" + kept + "に残しました。"), std::string::npos) << out;
  EXPECT_TRUE(ListDir(Full() + "/cmp").empty()) << ListDir(Full() + "/cmp")[0];
  out = RunMenu("4\n" + kept + "\n" + Full() + "/out/film.src\nA\n");
  EXPECT_TRUE(ReadFile(Full() + "/out/film.src") == ReadFile(dir_ / "film.src")) << out;
  EXPECT_EQ(ListDir(Full() + "/out"), std::vector<std::string>{"film.src"});
}

// The compressed stub cannot count the file it will decompress, and its
// stream would lie where a recipient without Tvak cannot finish it: short of
// room, it offers no direct mode and keeps every part.
TEST_F(ReliDiskFull, CompressedStubKeepsEveryPart) {
  if (!Mount(100 * 1024)) GTEST_SKIP() << "no tmpfs here";
  std::string exe = CompressedGroup(dir_);
  RunResult r = RunProgram(exe, "Y\n" + Full() + "/out/\nY\nY\n");
  if (getenv("TVAK_TEST_SHOW")) printf("%s\n%s\n", r.out.c_str(), r.err.c_str());
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out.find("全てのプロセスが終了しました"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("UnDivType-->"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nディスクの空き容量を増やしてから、もう一度実行して下さい"),
            std::string::npos)
      << r.out;
  ExpectCompressedNothingLost(dir_, "");
  for (size_t i = 0; i < 4; ++i)
    EXPECT_TRUE(FileExists(ReliPartName(dir_ / "cmp/mv", i, i == 0 ? "EXE" : "STC"))) << i;
  EXPECT_EQ(KeptStream(dir_.windowsDir() + "/temp", "Dist"),
            dir_.windowsDir() + "/temp/Dist (none)");
}

}  // namespace
