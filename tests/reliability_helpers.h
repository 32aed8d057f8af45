// Helpers of the reliability tests (tests/reliability_*_test.cpp: a full
// disk, a killed program, end of input and hostile input, end to end through
// the built programs): plain and self-restoring groups as a split leaves them,
// a small disk, snapshots of a working directory, and the checks that nothing
// a user still needs was lost. What every one of those tests holds to: after
// the fault the source and every part the user still needs are intact, no
// information file describes a group that is not whole, and the console says
// what happened.
#ifndef TVAK_TESTS_RELIABILITY_HELPERS_H
#define TVAK_TESTS_RELIABILITY_HELPERS_H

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

namespace reliability {

using namespace harness;

const uint32_t kUnit = 40000;

inline std::string ReliPartName(const std::string& base, size_t index,
                                const char* extension = "STC") {
  char digits[16];
  snprintf(digits, sizeof digits, "%05zu", index);
  return base + digits + "." + extension;
}

inline std::string ReliInfoText(uint32_t count, uint32_t unit, uint32_t last,
                                const std::string& base,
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

inline ReliGroup MakeReliGroup(const std::string& dir, const std::string& data,
                               uint32_t unit = kUnit, const char* extension = "STC") {
  ReliGroup group{dir, dir + "/mv", data, {}};
  MakeDirs(dir);
  for (size_t at = 0; at < data.size(); at += unit) group.parts.push_back(data.substr(at, unit));
  for (size_t i = 0; i < group.parts.size(); ++i)
    WriteFile(group.Part(i, extension), group.parts[i]);
  WriteFile(group.base + "_sys.STS", ReliInfoText((uint32_t)group.parts.size(), unit,
                                                  (uint32_t)group.parts.back().size(), group.base));
  return group;
}

// What a restore to output holds: the file under its name, or, while the
// restore is not done, its working file beside it (the main program's
// "Tvak2000*.tmp", a stub's output and "~"); "" when there is none.
inline std::string HeldData(const std::string& output) {
  if (FileExists(output)) return ReadFile(output);
  std::string working = WorkingFileIn(output.substr(0, output.rfind('/')));
  if (working.empty() && FileExists(output + "~")) working = output + "~";
  return working.empty() ? "" : ReadFile(working);
}

// Every part still on disk is byte-identical; the parts gone (deleted in
// direct mode) lead the group and their bytes start the restored file.
inline void ExpectNothingLost(const ReliGroup& group, const std::string& restored,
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

// Every file under dir (the home and the logs aside), with its bytes.
inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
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

// A plain group in grp/ whose part 2 lies in other/.
inline std::string PlainGroupWithMovedPart(const TempDir& dir, const char* extension = "STC") {
  ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(4 * 1000 + 10, 90), 1000, extension);
  MakeDirs(dir / "other");
  std::rename(group.Part(2, extension).c_str(), (dir / "other/" + "mv00002." + extension).c_str());
  return Dist("Tvak");
}

// A plain self-restoring group in sfx/ as Tvak's split makes it.
inline std::string SfxGroup(const TempDir& dir) {
  WriteFile(dir / "film.mpg", RandomBytes(3 * kUnit, 91));
  RunResult r = RunTvak(dir, "1\n" + dir / "film.mpg\n" + dir / "sfx/mv\n2\nB\n" +
                                 std::to_string(kUnit) + "\nN\n\nA\n");
  EXPECT_TRUE(FileExists(dir / "sfx/mv00000.EXE")) << r.out;
  PlatformDeleteFile((dir / "film.mpg").c_str());
  return dir / "sfx/mv00000.EXE";
}

// A compressed self-restoring group in cmp/: the codec library's stream of
// some data, cut behind "Arch.sfx".
inline std::string CompressedGroup(const TempDir& dir) {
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

// Runs program with the answers and then end of input: it ends by itself,
// clean, and every file that was there is still there.
inline void ExpectSurvives(const TempDir& dir, const std::string& program,
                           const std::vector<std::string>& answers,
                           const char* appendedTo = nullptr) {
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

// Part 0 of a plain self-restoring group with a header of the given field
// texts, each written into its field as it is (cut to the field).
inline std::string CraftedPart0(const TempDir& dir, const std::string& lastIndex,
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

}  // namespace reliability

#endif  // TVAK_TESTS_RELIABILITY_HELPERS_H
