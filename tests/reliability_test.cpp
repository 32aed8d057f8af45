// Reliability: a full disk, a killed program, end of input and hostile input,
// end to end through the built programs. After each fault the source and every
// part the user still needs are intact, no information file describes a group
// that is not whole, and the console says what happened.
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

using namespace harness;

namespace {

const uint32_t kUnit = 40000;

std::string ReliPartName(const std::string& base, size_t index, const char* extension = "STC") {
  char digits[16];
  snprintf(digits, sizeof digits, "%05zu", index);
  return base + digits + "." + extension;
}

std::string ReliInfoText(uint32_t count, uint32_t unit, uint32_t last, const std::string& base,
                         const std::string& sourceName = "movie.avi") {
  char text[4096];
  snprintf(text, sizeof text,
           "[Vantel-Divide Ver 10.70:Type-Default]\nDivFileNum = %u\nDivFileSize = %u\n"
           "LastFileSize = %u\nDividingFilePath = %s\nGenuine FilePath = /data/%s\n"
           "DividingFilename = mv\nGenuine Filename = %s\n",
           count, unit, last, base.c_str(), sourceName.c_str(), sourceName.c_str());
  return Crlf(text);
}

// A plain group on disk as a split leaves it.
struct ReliGroup {
  std::string dir;
  std::string base;
  std::string data;
  std::vector<std::string> parts;
  std::string Part(size_t i, const char* extension = "STC") const {
    return ReliPartName(base, i, extension);
  }
};

ReliGroup MakeReliGroup(const std::string& dir, const std::string& data, uint32_t unit = kUnit,
                        const char* extension = "STC") {
  ReliGroup group{dir, dir + "/mv", data, {}};
  MakeDirs(dir);
  for (size_t at = 0; at < data.size(); at += unit) group.parts.push_back(data.substr(at, unit));
  for (size_t i = 0; i < group.parts.size(); ++i)
    WriteFile(group.Part(i, extension), group.parts[i]);
  WriteFile(group.base + "_sys.STS", ReliInfoText((uint32_t)group.parts.size(), unit,
                                                  (uint32_t)group.parts.back().size(), group.base));
  return group;
}

// Every part still on disk is byte-identical; the parts gone (deleted in
// direct mode) lead the group and their bytes start the restored file.
void ExpectNothingLost(const ReliGroup& group, const std::string& restored,
                       const char* extension = "STC", size_t part0Skip = 0) {
  size_t gone = 0;
  while (gone < group.parts.size() && !FileExists(group.Part(gone, extension))) ++gone;
  size_t covered = 0;
  for (size_t i = 0; i < gone; ++i) covered += group.parts[i].size() - (i == 0 ? part0Skip : 0);
  std::string want = group.data.substr(0, covered);
  EXPECT_GE(restored.size(), covered) << "a deleted part's bytes are not in the restored file";
  EXPECT_TRUE(restored.compare(0, covered, want) == 0)
      << "the restored file does not start with the deleted parts";
  for (size_t i = gone; i < group.parts.size(); ++i) {
    ASSERT_TRUE(FileExists(group.Part(i, extension)))
        << "part " << i << " was deleted out of order";
    EXPECT_TRUE(ReadFile(group.Part(i, extension)) == group.parts[i]) << "part " << i << " changed";
  }
}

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

// A small tmpfs where the machine lets us mount one.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, size_t bytes) : path_(path) {
    MakeDirs(path);
    std::string options = "size=" + std::to_string(bytes);
    // TVAK_TEST_NO_TMPFS=1 tries the fallback where mounting works.
    mounted_ = !getenv("TVAK_TEST_NO_TMPFS") &&
               mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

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
  std::string restored = ReadFile(Full() + "/out/movie.avi");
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
  ExpectSfxNothingLost(group, ReadFile(Full() + "/out/film.mpg"));
}

TEST_F(ReliDiskFull, PlainStubDirectModeLosesNothing) {
  if (!Mount(64 * 1024)) GTEST_SKIP() << "no tmpfs here";
  ReliGroup group = MakeSfxGroup(dir_, dir_ / "sfx", RandomBytes(5 * kUnit, 80));
  RunResult r = RunProgram(group.Part(0, "EXE"), "Y\n" + Full() + "/out/\nY\nY\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("書き込めませんでした"), std::string::npos) << r.out;
  ExpectSfxNothingLost(group, ReadFile(Full() + "/out/film.mpg"));
}

// The compressed groups: in direct mode a part leaves the disk once its
// bytes are in the gathered stream, so when the restore fails the stream
// must stay and hold every deleted part's bytes.
std::string CompressedGroup(const TempDir& dir);

void ExpectCompressedNothingLost(const TempDir& dir, const std::string& stream) {
  std::string whole = ReadFile(dir / "film.mpg");  // the stream the group carries
  std::vector<std::string> parts;
  for (size_t i = 0;; ++i) {
    std::string name = ReliPartName(dir / "cmp/mv", i, i == 0 ? "EXE" : "STC");
    if (i > 0 && !FileExists(name) && !FileExists(ReliPartName(dir / "cmp/mv", i + 1))) break;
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

TEST_F(ReliDiskFull, CompressedRestoreInTvakKeepsWhatItDeleted) {
  Mount(100 * 1024);
  std::string exe = CompressedGroup(dir_);
  std::string out = RunMenu("4\n" + exe + "\n" + Full() + "/out/\nY\nY\nA\n", true);
  if (getenv("TVAK_TEST_SHOW")) printf("%s\n", out.c_str());
  EXPECT_EQ(out.find("終わりました"), std::string::npos) << out;
  EXPECT_NE(out.find("のデータを最後まで書き込めませんでした。"), std::string::npos) << out;
  std::string kept = KeptStream(Full() + "/out", "Tvak1000");
  EXPECT_NE(out.find("\n結合したデータを" + kept + "に残しました。"), std::string::npos) << out;
  ExpectCompressedNothingLost(dir_, kept);
}

TEST_F(ReliDiskFull, CompressedStubKeepsWhatItDeleted) {
  if (!Mount(100 * 1024)) GTEST_SKIP() << "no tmpfs here";
  std::string exe = CompressedGroup(dir_);
  RunResult r = RunProgram(exe, "Y\n" + Full() + "/out/\nY\nY\n");
  if (getenv("TVAK_TEST_SHOW")) printf("%s\n%s\n", r.out.c_str(), r.err.c_str());
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out.find("全てのプロセスが終了しました"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n圧縮解除に失敗しました。( エラーコード 100 )"), std::string::npos)
      << r.out;
  std::string kept = KeptStream(dir_.windowsDir() + "/temp", "Dist");
  EXPECT_NE(r.out.find(kept + "に残しました。"), std::string::npos) << r.out;
  ExpectCompressedNothingLost(dir_, kept);
}

// ---- Killed at a chosen point -------------------------------------------------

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

// ---- End of input after each answer ---------------------------------------------

// Every file under dir (the home and the logs aside), with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("/home/") != std::string::npos ||
        path.find(".log") != std::string::npos)
      continue;
    files[path] = ReadFile(path);
  }
  return files;
}

// A dialogue: the program, what lies on disk before it, and its answers in
// order. Only the last answer may delete (a delete question answered Y).
struct Dialogue {
  const char* name;
  std::function<std::string(const TempDir&)> setup;  // gives the program to run
  std::function<std::vector<std::string>(const TempDir&)> answers;
  bool lastDeletes;
  const char* appendedTo = nullptr;  // a file the answers given append to
};

// Feeds the answers cut after each one in turn: the program ends by itself,
// and every file that was there is still there, unchanged.
void CheckEveryCut(const Dialogue& dialogue) {
  SCOPED_TRACE(dialogue.name);
  size_t count = 0;
  for (size_t cut = 0;; ++cut) {
    SCOPED_TRACE("answers given: " + std::to_string(cut));
    WorkDir dir;
    PrepareWorkDir(dir.path());
    std::string program = dialogue.setup(dir);
    std::vector<std::string> answers = dialogue.answers(dir);
    count = answers.size();
    if (cut > count || (cut == count && dialogue.lastDeletes)) break;
    std::map<std::string, std::string> before = Snapshot(dir.path());
    std::string input;
    for (size_t i = 0; i < cut; ++i) input += answers[i] + "\n";
    RunOptions options;
    options.input = input;
    options.timeoutSeconds = 20;
    RunResult r = harness::Run(program, dir.path(), dir.home(), options);
    EXPECT_FALSE(r.timedOut) << "the program waited on end of input";
    EXPECT_EQ(r.status, 0) << r.err;
    if (getenv("TVAK_TEST_SHOW")) printf("%s\n", r.out.c_str());
    for (const auto& [path, bytes] : before) {
      ASSERT_TRUE(FileExists(path)) << path << " was deleted";
      std::string now = ReadFile(path);
      if (dialogue.appendedTo && path == dir / dialogue.appendedTo)
        now.resize(std::min(now.size(), bytes.size()));
      EXPECT_TRUE(now == bytes) << path << " was changed";
    }
  }
  EXPECT_GT(count, 0u);
}

// A plain group in grp/ whose part 2 lies in other/.
std::string PlainGroupWithMovedPart(const TempDir& dir, const char* extension = "STC") {
  ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(4 * 1000 + 10, 90), 1000, extension);
  MakeDirs(dir / "other");
  std::rename(group.Part(2, extension).c_str(), (dir / "other/" + "mv00002." + extension).c_str());
  return Dist("Tvak");
}

// A plain self-restoring group in sfx/ as Tvak's split makes it.
std::string SfxGroup(const TempDir& dir) {
  WriteFile(dir / "film.mpg", RandomBytes(3 * kUnit, 91));
  RunResult r = RunTvak(dir, "1\n" + dir / "film.mpg\n" + dir / "sfx/mv\n2\nB\n" +
                                 std::to_string(kUnit) + "\nN\n\nA\n");
  EXPECT_TRUE(FileExists(dir / "sfx/mv00000.EXE")) << r.out;
  PlatformDeleteFile((dir / "film.mpg").c_str());
  return dir / "sfx/mv00000.EXE";
}

// A compressed self-restoring group in cmp/: the codec library's stream of
// some data, cut behind "Arch.sfx".
std::string CompressedGroup(const TempDir& dir) {
  MakeDirs(dir / "cmp");
  WriteFile(dir / "film.src", RandomBytes(150000, 92));
  void* library = PlatformLoadLibrary(Dist("libcodec.so").c_str());
  EXPECT_NE(library, nullptr);
  if (!library) return dir / "cmp/mv00000.EXE";
  auto compress = (CodecFileFunction)PlatformLibrarySymbol(library, "Compress2");
  EXPECT_EQ(compress((dir / "film.src").c_str(), (dir / "film.mpg").c_str()), kCodecDone);
  PlatformFreeLibrary(library);
  EXPECT_EQ(SplitIntoParts((dir / "film.mpg").c_str(), 70000, kScaleBytes, (dir / "cmp/mv").c_str(),
                           kSplitCompressedSfx, (dir / "Arch.sfx").c_str()),
            kSplitDone);
  return dir / "cmp/mv00000.EXE";
}

TEST(ReliEndOfInput, EveryDialogueOfTvakEndsByItselfWithNothingDeleted) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  auto base = [](const TempDir& dir) { return dir / "grp/mv"; };
  std::vector<Dialogue> dialogues = {
      {"split",
       [](const TempDir& dir) {
         WriteFile(dir / "movie.avi", RandomBytes(100000, 93));
         return Dist("Tvak");
       },
       [](const TempDir& dir) {
         return std::vector<std::string>{"1", dir / "movie.avi", dir / "g/mv", "3", "Z",
                                         "B", "40000",           "Y"};
       },
       true},
      {"standard restore, new name, new directory, part looked for elsewhere",
       [](const TempDir& dir) { return PlainGroupWithMovedPart(dir); },
       [&](const TempDir& dir) {
         return std::vector<std::string>{
             "2", base(dir), "2", dir / "new/x/movie.avi", "Q", "Y", "2", dir / "other/", "Y"};
       },
       true},
      {"standard restore, quit declined then confirmed",
       [](const TempDir& dir) { return PlainGroupWithMovedPart(dir); },
       [&](const TempDir& dir) {
         return std::vector<std::string>{"2", base(dir), "3", dir / "out/", "3", "N", "3", "Y"};
       },
       false},
      {"standard restore, saved at the missing part",
       [](const TempDir& dir) { return PlainGroupWithMovedPart(dir); },
       [&](const TempDir& dir) {
         return std::vector<std::string>{"2", base(dir), "3", dir / "out/", "4", ""};
       },
       false},
      {"custom restore",
       [](const TempDir& dir) {
         PlainGroupWithMovedPart(dir);
         MakeDirs(dir / "out");
         WriteFile(dir / "out/movie.avi", ReadFile(dir / "grp/mv00000.STC"));
         WriteFile(
             dir / "grp/mv_rec.POM",
             Crlf(
                 "[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 1\nMaking Now Files = " +
                 dir / "out/movie.avi\nComplete Load Files = x\n"));
         return Dist("Tvak");
       },
       [&](const TempDir& dir) {
         return std::vector<std::string>{"3", base(dir), "*", "3", "N", "2", dir / "other/", "Y"};
       },
       true, "out/movie.avi"},
      {"restore of a self-restoring group", SfxGroup,
       [](const TempDir& dir) {
         return std::vector<std::string>{"4", dir / "sfx/mv00000.EXE", dir / "out/", "Y"};
       },
       true},
      {"restore of a compressed self-restoring group",
       [](const TempDir& dir) {
         CompressedGroup(dir);
         return Dist("Tvak");
       },
       [](const TempDir& dir) {
         return std::vector<std::string>{"4", dir / "cmp/mv00000.EXE", dir / "out/", "Y"};
       },
       true},
      {"batch file", [](const TempDir& dir) { return PlainGroupWithMovedPart(dir); },
       [&](const TempDir& dir) {
         return std::vector<std::string>{"5", base(dir)};
       },
       false},
      {"simple conversion", [](const TempDir& dir) { return PlainGroupWithMovedPart(dir); },
       [&](const TempDir& dir) {
         return std::vector<std::string>{"6", base(dir), "1"};
       },
       false},
      {"full conversion (it deletes the parts it joins)",
       [](const TempDir& dir) { return PlainGroupWithMovedPart(dir); },
       [&](const TempDir& dir) {
         return std::vector<std::string>{"6", base(dir), "2"};
       },
       true},
      {"encryption", [](const TempDir& dir) { return PlainGroupWithMovedPart(dir); },
       [&](const TempDir& dir) {
         return std::vector<std::string>{"7", base(dir), dir / "safe/",  "1234", "3",
                                         "N", "2",       dir / "other/", "Y"};
       },
       true},
      {"decryption", [](const TempDir& dir) { return PlainGroupWithMovedPart(dir, "SPF"); },
       [&](const TempDir& dir) {
         return std::vector<std::string>{"8", base(dir), dir / "back/",  "1234", "3",
                                         "N", "2",       dir / "other/", "Y"};
       },
       true},
  };
  for (const Dialogue& dialogue : dialogues) CheckEveryCut(dialogue);
}

TEST(ReliEndOfInput, BothStubsEndByThemselvesWithNothingDeleted) {
  if (!FileExists(Dist("Def.sfx")) || !FileExists(Dist("Arch.sfx")))
    GTEST_SKIP() << "stubs not built";
  std::vector<Dialogue> dialogues = {
      {"plain stub, a part looked for elsewhere",
       [](const TempDir& dir) {
         std::string exe = SfxGroup(dir);
         MakeDirs(dir / "other");
         std::rename((dir / "sfx/mv00002.STC").c_str(), (dir / "other/mv00002.STC").c_str());
         return exe;
       },
       [](const TempDir& dir) {
         return std::vector<std::string>{"Q", "Y", dir / "out/",   "3",
                                         "N", "2", dir / "other/", "Y"};
       },
       true},
      {"plain stub, declined", SfxGroup,
       [](const TempDir&) {
         return std::vector<std::string>{"N", ""};
       },
       false},
      {"compressed stub", CompressedGroup,
       [](const TempDir& dir) {
         return std::vector<std::string>{"Q", "Y", dir / "out/", "Y"};
       },
       true},
      {"compressed stub, declined", CompressedGroup,
       [](const TempDir&) {
         return std::vector<std::string>{"n", ""};
       },
       false},
  };
  for (const Dialogue& dialogue : dialogues) CheckEveryCut(dialogue);
}

std::string TvakOnly(const TempDir&) { return Dist("Tvak"); }
std::string WithSource(const TempDir& dir) {
  WriteFile(dir / "movie.avi", RandomBytes(100000, 94));
  return Dist("Tvak");
}
std::string WithResume(const TempDir& dir) {
  PlainGroupWithMovedPart(dir);
  WriteFile(dir / "grp/mv_rec.POM",
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 1\n"
                 "Making Now Files = " +
                 dir / "out/movie.avi\nComplete Load Files = x\n"));
  return Dist("Tvak");
}
std::string SfxGroupTvak(const TempDir& dir) {
  SfxGroup(dir);
  return Dist("Tvak");
}
std::string SfxGroupMoved(const TempDir& dir) {
  std::string exe = SfxGroup(dir);
  MakeDirs(dir / "other");
  std::rename((dir / "sfx/mv00002.STC").c_str(), (dir / "other/mv00002.STC").c_str());
  return exe;
}

// ---- Hostile input ---------------------------------------------------------------

// Runs program with the answers and then end of input: it ends by itself,
// clean, and every file that was there is still there.
void ExpectSurvives(const TempDir& dir, const std::string& program,
                    const std::vector<std::string>& answers, const char* appendedTo = nullptr) {
  std::map<std::string, std::string> before = Snapshot(dir.path());
  std::string input;
  for (const std::string& answer : answers) input += answer + "\n";
  RunOptions options;
  options.input = input;
  options.timeoutSeconds = 20;
  RunResult r = harness::Run(program, dir.path(), dir.home(), options);
  EXPECT_FALSE(r.timedOut) << "the program waited";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  if (getenv("TVAK_TEST_SHOW")) printf("%s\n%s\n", r.out.c_str(), r.err.c_str());
  for (const auto& [path, bytes] : before) {
    ASSERT_TRUE(FileExists(path)) << path << " was deleted";
    std::string now = ReadFile(path);
    if (appendedTo && path == dir / appendedTo) now.resize(std::min(now.size(), bytes.size()));
    EXPECT_TRUE(now == bytes) << path << " was changed";
  }
}

// answer made exactly length bytes long, keeping its start (and a final "/").
std::string Lengthen(const std::string& answer, size_t length) {
  bool directory = !answer.empty() && answer.back() == '/';
  std::string out = answer.substr(0, answer.size() - (directory ? 1 : 0));
  if (out.size() + 1 < length)
    out += "/" + std::string(length - out.size() - 1 - (directory ? 1 : 0), 'n');
  if (directory) out += "/";
  out.resize(length, 'n');
  return out;
}

TEST(ReliBadInput, OverLongAnswersAtEveryPathPrompt) {
  if (!FileExists(Dist("Tvak")) || !FileExists(Dist("Def.sfx"))) GTEST_SKIP() << "not built";
  // Each dialogue, cut after its path answer, with that answer made long.
  struct Case {
    const char* prompt;
    std::function<std::string(const TempDir&)> setup;
    std::function<std::vector<std::string>(const TempDir&)> answers;  // the last is the path
  };
  auto group = [](const TempDir& dir) { return PlainGroupWithMovedPart(dir); };
  auto base = [](const TempDir& dir) { return dir / "grp/mv"; };
  std::vector<Case> cases = {
      {"split BaseFile", TvakOnly,
       [](const TempDir& dir) {
         return std::vector<std::string>{"1", dir / "movie.avi"};
       }},
      {"split For-Div", WithSource,
       [](const TempDir& dir) {
         return std::vector<std::string>{"1", dir / "movie.avi", dir / "g/mv"};
       }},
      {"restore BaseFile", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"2", base(dir)};
       }},
      {"restore SaveFile", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"2", base(dir), "2", dir / "new/movie.avi"};
       }},
      {"restore SetDir", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"2", base(dir), "3", dir / "out/"};
       }},
      {"restore NewLoad", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"2", base(dir), "3", dir / "out/", "2", dir / "other/"};
       }},
      {"custom restore BaseFile", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"3", base(dir)};
       }},
      {"custom restore OpnFile", WithResume,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"3", base(dir), dir / "out/movie.avi"};
       }},
      {"restore-SFX BaseFile", SfxGroupTvak,
       [](const TempDir& dir) {
         return std::vector<std::string>{"4", dir / "sfx/mv00000.EXE"};
       }},
      {"restore-SFX ExtractAddr", SfxGroupTvak,
       [](const TempDir& dir) {
         return std::vector<std::string>{"4", dir / "sfx/mv00000.EXE", dir / "out/"};
       }},
      {"batch BaseFile", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"5", base(dir)};
       }},
      {"converter BaseFile", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"6", base(dir)};
       }},
      {"lock BaseFile", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"7", base(dir)};
       }},
      {"lock LockPath", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"7", base(dir), dir / "safe/"};
       }},
      {"unlock BaseFile", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"8", base(dir)};
       }},
      {"unlock UnLockPath", group,
       [&](const TempDir& dir) {
         return std::vector<std::string>{"8", base(dir), dir / "back/"};
       }},
      {"plain stub ExtractAddr", SfxGroup,
       [](const TempDir& dir) {
         return std::vector<std::string>{"Y", dir / "out/"};
       }},
      {"plain stub NewLoad", SfxGroupMoved,
       [](const TempDir& dir) {
         return std::vector<std::string>{"Y", dir / "out/", "2", dir / "other/"};
       }},
      {"compressed stub DestinationDir", CompressedGroup,
       [](const TempDir& dir) {
         return std::vector<std::string>{"Y", dir / "out/"};
       }},
  };
  for (const Case& c : cases) {
    for (size_t length : {255u, 256u, 4096u}) {
      SCOPED_TRACE(std::string(c.prompt) + ", " + std::to_string(length) + " bytes");
      WorkDir dir;
      PrepareWorkDir(dir.path());
      std::string program = c.setup(dir);
      std::vector<std::string> answers = c.answers(dir);
      answers.back() = Lengthen(answers.back(), length);
      ExpectSurvives(dir, program, answers);
    }
  }
}

const char* const kBadCounts[] = {"0", "64000", "64001", "-1", "99999999999", "12abc", "abc", ""};

// The information file of grp/mv with one value replaced.
void SetInfoValue(const TempDir& dir, const std::string& label, const std::string& value) {
  std::string path = dir / "grp/mv_sys.STS";
  std::string info = ReadFile(path);
  size_t at = info.find(label + " = ");
  ASSERT_NE(at, std::string::npos);
  size_t end = info.find("\r\n", at);
  info.replace(at, end - at, label + " = " + value);
  WriteFile(path, info);
}

TEST(ReliBadInput, CountsInTheInformationFile) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  auto base = [](const TempDir& dir) { return dir / "grp/mv"; };
  // Every command that reads the file, up to the point where it would delete.
  std::vector<std::pair<const char*, std::function<std::vector<std::string>(const TempDir&)>>>
      commands = {
          {"restore",
           [&](const TempDir& dir) {
             return std::vector<std::string>{"2", base(dir), "3", dir / "out/", "1", "1"};
           }},
          {"batch",
           [&](const TempDir& dir) {
             return std::vector<std::string>{"5", base(dir)};
           }},
          {"simple conversion",
           [&](const TempDir& dir) {
             return std::vector<std::string>{"6", base(dir), "1"};
           }},
          {"lock",
           [&](const TempDir& dir) {
             return std::vector<std::string>{"7", base(dir), dir / "safe/", "5", "1", "1"};
           }},
          {"unlock",
           [&](const TempDir& dir) {
             return std::vector<std::string>{"8", base(dir), dir / "back/", "5", "1", "1"};
           }},
      };
  for (const char* label : {"DivFileNum", "DivFileSize", "LastFileSize"}) {
    for (const char* value : kBadCounts) {
      for (const auto& [name, answers] : commands) {
        SCOPED_TRACE(std::string(name) + ": " + label + " = \"" + value + "\"");
        WorkDir dir;
        PrepareWorkDir(dir.path());
        PlainGroupWithMovedPart(dir);
        SetInfoValue(dir, label, value);
        ExpectSurvives(dir, Dist("Tvak"), answers(dir));
      }
    }
  }
}

// The full conversion deletes the parts it joins: with any count, the data
// stays whole somewhere, or the command refuses before it touches a part.
TEST(ReliBadInput, CountsInTheInformationFileAtTheFullConversion) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  for (const char* label : {"DivFileNum", "DivFileSize", "LastFileSize"}) {
    for (const char* value : kBadCounts) {
      SCOPED_TRACE(std::string(label) + " = \"" + value + "\"");
      WorkDir dir;
      PrepareWorkDir(dir.path());
      ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(4 * 1000 + 10, 95), 1000);
      SetInfoValue(dir, label, value);
      RunResult r = RunTvak(dir, "6\n" + group.base + "\n2\n");
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 0) << r.err;
      std::string old;
      for (size_t i = 0; i < group.parts.size(); ++i)
        old += FileExists(group.Part(i)) ? ReadFile(group.Part(i)) : "";
      std::string joined =
          FileExists(group.dir + "/movie.avi") ? ReadFile(group.dir + "/movie.avi") : "";
      std::string fresh;
      if (FileExists(group.Part(0, "EXE"))) {
        fresh = ReadFile(group.Part(0, "EXE")).substr(26964);
        for (size_t i = 1; FileExists(group.Part(i)); ++i) fresh += ReadFile(group.Part(i));
      }
      EXPECT_TRUE(old == group.data || joined == group.data || fresh == group.data ||
                  old + joined == group.data || joined + old == group.data)
          << "files left: " << ::testing::PrintToString(ListDir(group.dir));
    }
  }
}

TEST(ReliBadInput, CountsInTheResumeFile) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  for (const char* value : kBadCounts) {
    for (const char* total : {"5", value}) {
      SCOPED_TRACE(std::string("Complete Num = \"") + value + "\", Total Num = \"" + total + "\"");
      WorkDir dir;
      PrepareWorkDir(dir.path());
      PlainGroupWithMovedPart(dir);
      MakeDirs(dir / "out");
      WriteFile(dir / "out/movie.avi", "x");
      WriteFile(dir / "grp/mv_rec.POM",
                Crlf(std::string("[Corvastrellen Ver 3.00設定]\nTotal Num = ") + total +
                     "\nComplete Num = " + value +
                     "\nMaking Now Files = " + dir / "out/movie.avi\nComplete Load Files = x\n"));
      ExpectSurvives(dir, Dist("Tvak"), {"3", dir / "grp/mv", "*", "1", "1"}, "out/movie.avi");
    }
  }
}

// Part 0 of a plain self-restoring group with a header of the given field
// texts, each written into its field as it is (cut to the field).
std::string CraftedPart0(const TempDir& dir, const std::string& lastIndex,
                         const std::string& part0Size, const std::string& unit,
                         const std::string& last, const std::string& name) {
  std::string record(340, '\0');
  auto put = [&](size_t at, size_t width, const std::string& text) {
    record.replace(at, std::min(width, text.size()), text.substr(0, width));
  };
  put(0, 8, "STC-Data");
  put(8, 8, lastIndex);
  put(16, 12, part0Size);
  put(28, 12, unit);
  put(40, 12, last);
  put(52, 256, name);
  put(308, 32, "maker");
  MakeDirs(dir / "sfx");
  std::string path = dir / "sfx/mv00000.EXE";
  WriteFile(path, ReadFile(Dist("Def.sfx")) + record + RandomBytes(1000, 96));
  chmod(path.c_str(), 0755);
  WriteFile(dir / "sfx/mv00001.STC", RandomBytes(1000, 97));
  return path;
}

TEST(ReliBadInput, CountsInTheHeaderRecord) {
  if (!FileExists(Dist("Tvak")) || !FileExists(Dist("Def.sfx"))) GTEST_SKIP() << "not built";
  for (int field = 0; field < 4; ++field) {
    for (const char* value : kBadCounts) {
      for (bool stub : {false, true}) {
        SCOPED_TRACE(std::string(stub ? "stub" : "Tvak") + ", field " + std::to_string(field) +
                     " = \"" + value + "\"");
        WorkDir dir;
        PrepareWorkDir(dir.path());
        std::string fields[4] = {"00000001", "000000027964", "000000001000", "000000001000"};
        fields[field] = value;
        std::string exe = CraftedPart0(dir, fields[0], fields[1], fields[2], fields[3], "film.mpg");
        if (stub)
          ExpectSurvives(dir, exe, {"Y", dir / "out/", "1", "1"});
        else
          ExpectSurvives(dir, Dist("Tvak"), {"4", exe, dir / "out/", "1", "1"});
      }
    }
  }
}

// Names in the header: none, ".", "..", or with separators. Nothing is
// written outside the destination directory.
TEST(ReliBadInput, NamesInTheHeaderRecord) {
  if (!FileExists(Dist("Tvak")) || !FileExists(Dist("Def.sfx"))) GTEST_SKIP() << "not built";
  for (const char* name :
       {"", ".", "..", "../escape.bin", "..\\escape.bin", "a/b/c.bin", "C:\\x\\y.bin", "/", "\\"}) {
    for (bool stub : {false, true}) {
      SCOPED_TRACE(std::string(stub ? "stub" : "Tvak") + ", name \"" + name + "\"");
      WorkDir dir;
      PrepareWorkDir(dir.path());
      std::string exe =
          CraftedPart0(dir, "00000001", "000000027964", "000000001000", "000000001000", name);
      MakeDirs(dir / "deep/out");
      std::vector<std::string> outside = ListDir(dir.path());
      std::vector<std::string> deep = ListDir(dir / "deep");
      if (stub)
        ExpectSurvives(dir, exe, {"Y", dir / "deep/out/", "N"});
      else
        ExpectSurvives(dir, Dist("Tvak"), {"4", exe, dir / "deep/out/", "N"});
      EXPECT_EQ(ListDir(dir / "deep"), deep);
      std::vector<std::string> now = ListDir(dir.path());
      now.erase(std::remove(now.begin(), now.end(), std::string(u8"自動処理.log")), now.end());
      outside.erase(std::remove(outside.begin(), outside.end(), std::string(u8"自動処理.log")),
                    outside.end());
      EXPECT_EQ(now, outside);
      for (const std::string& file : ListDir(dir / "deep/out"))
        EXPECT_FALSE(DirExists(dir / "deep/out/" + file));
    }
  }
}

// A header whose part 0 size is 1000 bytes below part 0's real size: the
// stub and menu item 4 name the wrong size before anything is written, and
// quitting there (or end of input) writes nothing and deletes nothing.
TEST(ReliForged, HeaderBelowPart0sRealSizeIsRefused) {
  if (!FileExists(Dist("Tvak")) || !FileExists(Dist("Def.sfx"))) GTEST_SKIP() << "not built";
  const std::vector<std::vector<std::string>> endings = {{}, {"3", "Y"}, {"1", "3", "Y"}};
  for (bool stub : {false, true}) {
    for (const std::vector<std::string>& ending : endings) {
      SCOPED_TRACE(std::string(stub ? "stub" : "Tvak") +
                   ", answers after the size: " + ::testing::PrintToString(ending));
      WorkDir dir;
      PrepareWorkDir(dir.path());
      std::string exe =
          CraftedPart0(dir, "00000001", "000000026964", "000000001000", "000000001000", "film.mpg");
      std::map<std::string, std::string> before = Snapshot(dir.path());
      std::vector<std::string> answers = {"Y", dir / "out/"};
      if (!stub) answers = {"4", exe, dir / "out/"};
      answers.insert(answers.end(), ending.begin(), ending.end());
      std::string input;
      for (const std::string& answer : answers) input += answer + "\n";
      RunOptions options;
      options.input = input;
      options.timeoutSeconds = 20;
      RunResult r = harness::Run(stub ? exe : Dist("Tvak"), dir.path(), dir.home(), options);
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(
          r.out.find("\nファイル" + exe +
                     "の大きさが違います。( 正しい大きさ 26964ﾊﾞｲﾄ  実際の大きさ 27964ﾊﾞｲﾄ )"),
          std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("終わりました"), std::string::npos) << r.out;
      EXPECT_FALSE(FileExists(dir / "out/film.mpg"));
      for (const auto& [path, bytes] : before) {
        ASSERT_TRUE(FileExists(path)) << path << " was deleted";
        EXPECT_TRUE(ReadFile(path) == bytes) << path << " was changed";
      }
    }
  }
}

// Shift-JIS names whose second byte is 0x5C (ソ, 表) in directories and
// file names: split and restore keep every byte.
TEST(ReliBadInput, ShiftJisNamesWithABackslashTrailByte) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  WorkDir dir;
  PrepareWorkDir(dir.path());
  std::string data = RandomBytes(100000, 98);
  MakeDirs(dir / u8"ソフト");
  WriteFile(dir / u8"ソフト/表示.dat", data);
  const std::string source = dir.path() + "/ソフト/表示.dat";  // CP932 bytes, as typed
  const std::string base = dir.path() + "/ソフト/分割/表";
  RunResult r = RunTvak(dir, "1\n" + source + "\n" + base + "\n3\nB\n40000\nN\n\n" + "2\n" + base +
                                 "\n3\n" + dir.path() + "/ソフト/出力/\nN\nA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(FileExists(dir / u8"ソフト/分割/表00002.STC"))
      << ::testing::PrintToString(ListDir(dir / u8"ソフト/分割"));
  std::string info = ReadFile(dir / u8"ソフト/分割/表_sys.STS");
  EXPECT_NE(info.find("DividingFilename = 表\r\n"), std::string::npos);
  EXPECT_NE(info.find("Genuine Filename = 表示.dat\r\n"), std::string::npos);
  EXPECT_TRUE(ReadFile(dir / u8"ソフト/出力/表示.dat") == data);
  // A self-restoring group of such a name restores through the stub too.
  r = RunTvak(dir, "1\n" + source + "\n" + dir.path() + "/ソフト/自己/表\n2\nB\n40000\nN\n\nA\n");
  r = harness::Run(dir / u8"ソフト/自己/表00000.EXE", dir, "Y\n" + dir.path() + "/ソフト/戻/\nN\n");
  EXPECT_TRUE(ReadFile(dir / u8"ソフト/戻/表示.dat") == data) << r.out;
}

}  // namespace

// ---- Forged groups ------------------------------------------------------------------

// A group travels: what its information file and resume file record is outside
// input. Runs Tvak on a group in grp/ whose information file says what the case
// says, and looks at what was written where.
std::string ForgedInfo(const std::string& base, const std::string& sourcePath,
                       const std::string& baseName, const std::string& sourceName,
                       uint32_t count = 3, uint32_t unit = 1000, uint32_t last = 10) {
  char text[4096];
  snprintf(text, sizeof text,
           "[Vantel-Divide Ver 10.70:Type-Default]\nDivFileNum = %u\nDivFileSize = %u\n"
           "LastFileSize = %u\nDividingFilePath = %s\nGenuine FilePath = %s\n"
           "DividingFilename = %s\nGenuine Filename = %s\n",
           count, unit, last, base.c_str(), sourcePath.c_str(), baseName.c_str(),
           sourceName.c_str());
  return Crlf(text);
}

// Every regular file under dir but the home, by path.
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string path = entry.path().string();
    if (entry.is_regular_file() && path.find("/home/") == std::string::npos &&
        path.find(".log") == std::string::npos)
      files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Names in the information file never lead a restore or a tool out of the
// folder the user chose, and the original place is used only once the user
// has seen it.
TEST(ReliForged, InformationFileNamesStayInTheChosenFolder) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  struct Case {
    const char* what;
    const char* sourcePath;  // "@" stands for the test's directory
    const char* baseName;
    const char* sourceName;
    std::vector<std::string> answers;  // after the base path; "@" as above
    const char* written;               // the one file the run may add, or ""
  };
  const Case cases[] = {
      {"3: a name up two folders",
       "/data/x.bin",
       "mv",
       "../../escaped.bin",
       {"3", "@/a/b/out/", "Y"},
       ""},
      {"3: backslashes", "/data/x.bin", "mv", "..\\..\\escaped.bin", {"3", "@/a/b/out/", "Y"}, ""},
      {"3: a drive", "/data/x.bin", "mv", "C:escaped.bin", {"3", "@/a/b/out/", "Y"}, ""},
      {"2, N: the fallback takes the recorded name",
       "/data/x.bin",
       "mv",
       "../escaped.bin",
       {"2", "@/none/x.bin", "N", "Y"},
       ""},
      {"1: a place without a file name", "@/a/", "mv", "x.bin", {"1", "Y", "Y"}, ""},
      {"1: a new place, declined", "@/victim/new.bin", "mv", "x.bin", {"1", "N"}, ""},
      {"1: a new place, accepted",
       "@/victim/new.bin",
       "mv",
       "x.bin",
       {"1", "Y", "N"},
       "@/victim/new.bin"},
      {"7: the parts' base name up a folder", "/data/x.bin", "../mv", "x.bin", {}, ""},
      {"6: the recorded name up a folder", "/data/x.bin", "mv", "../x.bin", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareWorkDir(dir.path());
    auto at = [&](std::string text) {
      if (text[0] == '@') text = dir.path() + text.substr(1);
      return text;
    };
    ReliGroup group = MakeReliGroup(dir / "a/b/grp", RandomBytes(2010, 97), 1000);
    WriteFile(group.base + "_sys.STS",
              ForgedInfo(group.base, at(c.sourcePath), c.baseName, c.sourceName));
    std::vector<std::string> before = FilesUnder(dir.path());
    std::string menu = c.what[0] == '7' ? "7" : c.what[0] == '6' ? "6" : "2";
    std::string input = menu + "\n" + group.base + "\n";
    for (const std::string& answer : c.answers) input += at(answer) + "\n";
    RunResult r = RunTvak(dir, input + "A\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.timedOut);
    std::vector<std::string> after = FilesUnder(dir.path());
    if (c.written[0]) before.push_back(at(c.written));
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before) << r.out;
    if (c.written[0]) {
      EXPECT_TRUE(ReadFile(at(c.written)) == group.data);
    }
    if (c.what[0] == '1' && c.written[0]) {
      EXPECT_NE(r.out.find("\n記録された復元先は" + at(c.written) + "です。"), std::string::npos);
    }
    ExpectNothingLost(group, "");
  }
}

// A resume file is outside input too. The custom restore goes on only after
// what the destination holds: a part cut short by a stopped run is taken off
// (only when its bytes are that part's), anything else is shown and asked
// about, and after a destination that did not match only the parts this run
// appended may be deleted.
TEST(ReliForged, ResumeFileIsCheckedAgainstTheDestination) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  struct Case {
    const char* what;
    uint32_t complete;         // Complete Num
    size_t wholeParts;         // parts the destination holds
    std::string tail;          // bytes after them ("part" for the start of the next part)
    std::string answers;       // after OpnFile
    bool finished;             // "終わりました" and the file whole
    std::vector<size_t> kept;  // parts left after the delete question
    bool infoKept;
  };
  const std::vector<Case> cases = {
      {"as recorded", 3, 3, "", "Y\n", true, {}, false},
      {"a torn part", 3, 3, "part", "Y\n", true, {}, false},
      {"other bytes after the parts", 3, 3, "junk", "N\n", false, {0, 1, 2, 3, 4}, true},
      {"a count too high, stopped", 4, 2, "", "N\n", false, {0, 1, 2, 3, 4}, true},
      {"a count too high, gone on", 4, 2, "", "Y\nY\n", false, {0, 1, 2, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareWorkDir(dir.path());
    ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(4 * 1000 + 300, 98), 1000);
    std::string held = group.data.substr(0, c.wholeParts * 1000);
    if (c.tail == "part") held += group.parts[c.wholeParts].substr(0, 321);
    if (c.tail == "junk") held += std::string(321, 'j');
    WriteFile(dir / "out.bin", held);
    WriteFile(group.base + "_rec.POM",
              Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = " +
                   std::to_string(c.complete) + "\nMaking Now Files = " + dir / "out.bin" +
                   "\nComplete Load Files = x\n"));
    RunResult r = RunTvak(dir, "3\n" + group.base + "\n*\n" + c.answers + "A\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("終わりました") != std::string::npos, c.finished || c.answers == "Y\nY\n")
        << r.out;
    std::string now = ReadFile(dir / "out.bin");
    if (c.finished) {
      EXPECT_TRUE(now == group.data);
    }
    if (!c.finished && c.answers == "N\n") {
      EXPECT_TRUE(now == held);
    }
    if (c.tail == "part") {
      EXPECT_NE(r.out.find("途中で止まった" + group.Part(3) + "のデータを取り除きました。"),
                std::string::npos);
    }
    std::vector<size_t> kept;
    for (size_t i = 0; i < group.parts.size(); ++i)
      if (FileExists(group.Part(i))) kept.push_back(i);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(FileExists(group.base + "_sys.STS"), c.infoKept);
  }
}

// The resume file's destination, taken with "*", is used only once the user
// has seen it when no file is there yet.
TEST(ReliForged, ResumeFileDestinationIsShownBeforeUse) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(2500, 99), 1000);
  MakeDirs(dir / "elsewhere");
  WriteFile(group.base + "_rec.POM",
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 3\nComplete Num = 0\n"
                 "Making Now Files = " +
                 dir / "elsewhere/new.bin" + "\nComplete Load Files = \n"));
  RunResult r = RunTvak(dir, "3\n" + group.base + "\n*\nN\nA\n");
  EXPECT_NE(r.out.find("\n記録された復元先は" + dir / "elsewhere/new.bin" +
                       "です。\nここに復元しますか？( Y:実行 N: 終了 )\nPlace-->"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(FileExists(dir / "elsewhere/new.bin"));
  r = RunTvak(dir, "3\n" + group.base + "\n*\nY\nN\nA\n");
  EXPECT_TRUE(ReadFile(dir / "elsewhere/new.bin") == group.data) << r.out;
}

// The custom restore asks for room for what is still to come: the parts
// appended before already lie in the destination.
TEST(ReliForged, CustomRestoreNeedsRoomForTheRestOnly) {
  WorkDir dir;
  PrepareWorkDir(dir.path());
  ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(4 * 1000 + 300, 100), 1000);
  WriteFile(dir / "out.bin", group.data.substr(0, 3000));
  WriteFile(group.base + "_rec.POM",
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 3\n"
                 "Making Now Files = " +
                 dir / "out.bin" + "\nComplete Load Files = x\n"));
  // Room for the last two parts and a little more, not for the whole file.
  g_platformHooks.freeBytes = [](const char*, uint64_t* bytes) {
    *bytes = 1300 + 100;
    return true;
  };
  ScriptedConsole console("3\n" + group.base + "\n*\nN\nA\n");
  EXPECT_EQ(RunTvak(), 0);
  g_platformHooks.freeBytes = nullptr;
  EXPECT_EQ(console.output().find("ディスクの空き容量が不足しています"), std::string::npos)
      << console.output();
  EXPECT_TRUE(ReadFile(dir / "out.bin") == group.data);
}

// A FIFO or a device where a file should be: refused with a message, never a
// wait for a writer or a read without end.
TEST(ReliBadInput, SpecialFilesAreNoFiles) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  MakeDirs(dir / "grp");
  ASSERT_EQ(mkfifo((dir / "grp/mv_sys.STS").c_str(), 0600), 0);
  const std::string told = "は通常のファイルではありません。";
  struct Case {
    const char* what;
    std::string input;
    std::string path;
  } cases[] = {
      {"split source", "1\n" + dir / "fifo" + "\n", dir / "fifo"},
      {"menu 4, a FIFO", "4\n" + dir / "fifo" + "\n", dir / "fifo"},
      {"menu 4, a device", "4\n/dev/zero\n", "/dev/zero"},
      {"restore, information file", "2\n" + dir / "grp/mv" + "\n", dir / "grp/mv_sys.STS"},
      {"batch builder, information file", "5\n" + dir / "grp/mv" + "\n", dir / "grp/mv_sys.sts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.input = c.input + "A\n";
    options.timeoutSeconds = 20;
    RunResult r = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n" + c.path + told), std::string::npos) << r.out;
  }
}
