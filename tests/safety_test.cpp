// Safe by default, through the real programs: a restore never appends to a
// file that was there before it, a folder answer names that folder with or
// without its final separator, and the custom restore goes on only after
// what it appends to.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/harness.h"

using namespace harness;

namespace {

const char kDelFiles[] = "\nここで復元元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";

std::string Exists(const std::string& path, uint64_t size) {
  return "\n" + path + "はすでに存在します。( " + std::to_string(size) +
         "バイト )\n置き換えますか？( Y:置き換える N:中止 )\nReplace-->";
}
const char kNothingWritten[] = "\n中止しました。何も書き込んでいません。";

// Every way the system restores a group.
enum Host { kMenu2, kMenu4Plain, kOssuvar, kMenu4Compressed, kBelquorimante };

struct HostCase {
  const char* label;
  Host host;
};
const HostCase kHosts[] = {
    {"standard restore", kMenu2},
    {"menu 4, plain", kMenu4Plain},
    {"Ossuvar", kOssuvar},
    {"menu 4, compressed", kMenu4Compressed},
    {"Belquorimante", kBelquorimante},
};

class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareWorkDir(dir.path());
    data = RandomBytes(70000, 11);
    MakeDirs(dir / "src");
    WriteFile(dir / "src/movie.avi", data);
  }

  RunResult Tvak(const std::string& input) { return RunTvak(dir, input); }

  // Splits src/movie.avi into g/mv with Tvak: mode "2" self-restoring,
  // "3" plain.
  void Split(const std::string& mode, const std::string& source = "",
             const std::string& unit = "30000") {
    RunResult r = Tvak("1\n" + (source.empty() ? dir / "src/movie.avi" : source) + "\n" +
                       dir / "g/mv\n" + mode + "\nB\n" + unit + "\nN\n\nA\n");
    ASSERT_EQ(r.status, 0) << r.out;
  }

  // A compressed self-restoring group the way a user makes one: the stream
  // split by Tvak, the information file marked compressed, converted by the
  // full conversion behind "Arch.sfx".
  void MakeCompressedGroup() {
    void* library = dlopen(Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    CodecFileFunction compress = reinterpret_cast<CodecFileFunction>(dlsym(library, "Compress2"));
    ASSERT_NE(compress, nullptr);
    MakeDirs(dir / "stream");
    ASSERT_EQ(compress((dir / "src/movie.avi").c_str(), (dir / "stream/movie.avi").c_str()), 32);
    dlclose(library);
    // Part 0 holds the stub and the header within the unit.
    Split("3", dir / "stream/movie.avi", "70000");
    std::string info = ReadFile(dir / "g/mv_sys.STS");
    info.replace(info.find("Type-Default"), 12, "Type-Compres");
    WriteFile(dir / "g/mv_sys.STS", info);
    RunResult convert = Tvak("6\n" + dir / "g/mv\n2\nA\n");
    ASSERT_TRUE(FileExists(dir / "g/mv00000.EXE")) << convert.out;
  }

  void MakeGroupFor(Host host) {
    if (host == kMenu2) Split("3");
    if (host == kMenu4Plain || host == kOssuvar) Split("2");
    if (host == kMenu4Compressed || host == kBelquorimante) MakeCompressedGroup();
  }

  // Restores g/mv into folder (typed as given), then answers. The menu is
  // left with "A" when Tvak runs it.
  RunResult Restore(Host host, const std::string& folder, const std::string& answers) {
    const std::string exe = dir / "g/mv00000.EXE";
    switch (host) {
      case kMenu2:
        return Tvak("2\n" + dir / "g/mv\n3\n" + folder + "\n" + answers + "A\n");
      case kMenu4Plain:
      case kMenu4Compressed:
        return Tvak("4\n" + exe + "\n" + folder + "\n" + answers + "A\n");
      case kOssuvar:
      case kBelquorimante:
        return harness::Run(exe, dir, "Y\n" + folder + "\n" + answers);
    }
    return RunResult();
  }

  std::vector<std::string> Group() { return ListDir(dir / "g"); }
  void RemoveGroup() {
    std::filesystem::remove_all(dir / "g");
    std::filesystem::remove_all(dir / "stream");
  }
  void RemoveOut() { std::filesystem::remove_all(dir / "out"); }

  TempDir dir;
  std::string data;
};

TEST_F(SafetyTest, ARestoreAsksBeforeReplacingAndNeverAppends) {
  for (const HostCase& c : kHosts) {
    SCOPED_TRACE(c.label);
    RemoveGroup();
    MakeGroupFor(c.host);
    const std::vector<std::string> group = Group();
    const std::string out = dir / "out/new/movie.avi";

    // The folder typed without its final separator is the folder used.
    RunResult r = Restore(c.host, dir / "out/new", "N\n");
    EXPECT_EQ(r.out.find("はすでに存在します"), std::string::npos);
    ASSERT_TRUE(ReadFile(out) == data) << r.out;

    struct Answer {
      const char* label;
      std::string answers;
    } answers[] = {{"no", "N\n"}, {"anything but yes", "x\n"}, {"end of input", ""}};
    const std::string mine = "the user's own file";
    for (const Answer& a : answers) {
      SCOPED_TRACE(a.label);
      WriteFile(out, mine);
      r = Restore(c.host, dir / "out/new/", a.answers);
      EXPECT_NE(r.out.find(Exists(out, mine.size()) + kNothingWritten), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("復元中..."), std::string::npos);
      EXPECT_EQ(ReadFile(out), mine);
      EXPECT_EQ(Group(), group);
      EXPECT_EQ(ListDir(dir / "out/new"), std::vector<std::string>{"movie.avi"});
    }

    // Yes replaces it with the restored file, never after it.
    r = Restore(c.host, dir / "out/new", "Y\nN\n");
    EXPECT_NE(r.out.find(Exists(out, mine.size())), std::string::npos);
    EXPECT_NE(r.out.find(kDelFiles), std::string::npos);
    EXPECT_TRUE(ReadFile(out) == data);
    EXPECT_EQ(Group(), group);
    RemoveOut();
  }
}

// The probe that tells whether SaveFile's directory exists never touches a
// user's file of its name.
TEST_F(SafetyTest, DirectoryProbeLeavesAFileOfItsName) {
  Split("3");
  MakeDirs(dir / "there");
  WriteFile(dir / "there/DirTest.Dir", "the user's");
  Tvak("2\n" + dir / "g/mv\n2\n" + dir / "there/copy.bin\nN\nA\n");
  EXPECT_EQ(ReadFile(dir / "there/DirTest.Dir"), "the user's");
  EXPECT_TRUE(ReadFile(dir / "there/copy.bin") == data);
}

// Restoring to the original place while the original is still there.
TEST_F(SafetyTest, RestoringOverTheOriginalLeavesItWhole) {
  Split("3");
  RunResult r = Tvak("2\n" + dir / "g/mv\n1\nN\nA\n");
  EXPECT_NE(r.out.find(Exists(dir / "src/movie.avi", data.size()) + kNothingWritten),
            std::string::npos);
  EXPECT_TRUE(ReadFile(dir / "src/movie.avi") == data);
}

// The custom restore appends to the file the standard restore began: it
// must be there and hold what was appended.
TEST_F(SafetyTest, CustomRestoreChecksTheFileItAppendsTo) {
  Split("3");  // three parts of 30000, 30000 and 10000 bytes
  const std::string part2 = ReadFile(dir / "g/mv00002.STC");
  std::remove((dir / "g/mv00002.STC").c_str());
  RunResult r = Tvak("2\n" + dir / "g/mv\n3\n" + dir / "out\n4\n\nA\n");
  // The run's working file holds the parts appended; the resume file names it.
  const std::string out = WorkingFileIn(dir / "out");
  ASSERT_TRUE(ReadFile(out) == data.substr(0, 60000)) << r.out;
  EXPECT_FALSE(FileExists(dir / "out/movie.avi"));
  WriteFile(dir / "g/mv00002.STC", part2);

  const std::string goOn = "\nこのまま続けますか？( Y/N )\nContinue-->";
  struct Case {
    const char* label;
    std::string before;   // the destination before the run ("-": none)
    std::string answers;  // after OpnFile
    std::string told;
    std::string after;  // the destination after the run ("-": none)
  } cases[] = {
      {"missing", "-", "",
       "\n復元途中のファイル" + out +
           "がありません。\n残りの分割ファイルだけでは元のファイルになりません。",
       "-"},
      {"another size, declined", data.substr(0, 30000), "N\n",
       "\n" + out + "は30000バイトですが、これまでに追加した分割ファイルは60000バイトです。" + goOn,
       data.substr(0, 30000)},
      {"another size, end of input", data.substr(0, 30000), "",
       "これまでに追加した分割ファイルは60000バイトです。" + goOn, data.substr(0, 30000)},
      {"another size, the user goes on", data.substr(0, 30000), "Y\nN\n",
       "これまでに追加した分割ファイルは60000バイトです。" + goOn,
       data.substr(0, 30000) + data.substr(60000)},
      {"the size appended", data.substr(0, 60000), "N\n", "", data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove(out.c_str());
    if (c.before != "-") WriteFile(out, c.before);
    r = Tvak("3\n" + dir / "g/mv\n*\n" + c.answers + "A\n");
    if (c.told.empty()) {
      EXPECT_EQ(r.out.find(goOn), std::string::npos);
    } else {
      EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
    }
    // A file that takes every part goes under the restored file's name.
    const std::string whole = dir / "out/movie.avi";
    if (c.after == "-") {
      EXPECT_FALSE(FileExists(out));
    } else {
      // (not a file that fails the group's checksum file)
      EXPECT_TRUE(ReadFile(c.after == data ? whole : out) == c.after);
    }
    std::remove(whole.c_str());
    for (const char* name : {"mv00000.STC", "mv00001.STC", "mv00002.STC", "mv_rec.POM"})
      EXPECT_TRUE(FileExists(dir / "g/" + name)) << name;
  }
}

}  // namespace

// ---- A full disk in the self-restoring restores --------------------------------

class TornOutputTest : public SafetyTest {
 protected:
  // The data each part carries (part 0's after stub and header).
  std::vector<std::string> PartData(size_t stubAndHeader) {
    std::vector<std::string> data;
    for (size_t i = 0;; ++i) {
      char name[32];
      snprintf(name, sizeof name, "g/mv%05zu.%s", i, i == 0 ? "EXE" : "STC");
      if (!FileExists(dir / name)) break;
      std::string bytes = ReadFile(dir / name);
      data.push_back(i == 0 ? bytes.substr(stubAndHeader) : bytes);
    }
    return data;
  }
  static std::string PartName(const TempDir& dir, size_t i) {
    char name[32];
    snprintf(name, sizeof name, "g/mv%05zu.%s", i, i == 0 ? "EXE" : "STC");
    return dir / name;
  }
  // The part the output stopped before: the output must hold exactly the
  // data of the parts before it, and the text must say so.
  size_t ExpectCutBack(const RunResult& r, const std::vector<std::string>& data,
                       const std::string& target) {
    std::string held = ReadFile(target);
    size_t k = 0, size = 0;
    while (k < data.size() && size + data[k].size() <= held.size()) size += data[k++].size();
    EXPECT_EQ(held.size(), size) << "the output ends inside a part";
    std::string whole;
    for (size_t i = 0; i < k; ++i) whole += data[i];
    EXPECT_TRUE(held == whole);
    EXPECT_NE(r.out.find("\n" + PartName(dir, k) + "のデータを最後まで書き込めませんでした。\n" +
                         target + "は分割ファイル" + std::to_string(k) + "の手前まで( " +
                         std::to_string(size) + "バイト )に戻しました。\n" + PartName(dir, k) +
                         "から後の分割ファイルは残してあります。"),
              std::string::npos)
        << r.out;
    for (size_t i = k; i < data.size(); ++i) EXPECT_TRUE(FileExists(PartName(dir, i))) << i;
    return k;
  }
  RunResult RunFull(const std::string& input, uint64_t bytes) {
    RunOptions options;
    options.input = input;
    options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                   "TVAK_FULL_AFTER_BYTES=" + std::to_string(bytes)};
    return harness::Run(dir / "g/mv00000.EXE", dir.path(), dir.home(), options);
  }
};

// Every part is still there: the output is cut back, the user is told to
// make room and run again, and the run after that finishes.
TEST_F(TornOutputTest, PlainStubCutsBackAndRunsAgain) {
  data = RandomBytes(150000, 12);
  WriteFile(dir / "src/movie.avi", data);
  Split("2");
  std::vector<std::string> parts = PartData(26964);
  ASSERT_GE(parts.size(), 4u);
  RunResult r = RunFull("Y\n" + dir / "out/\n", 70000);
  // Nothing of the run is left: every part is still there to run again.
  EXPECT_NE(r.out.find("のデータを最後まで書き込めませんでした。\n"
                       "ディスクの空き容量を増やしてから、もう一度実行して下さい"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ListDir(dir / "out").empty());
  EXPECT_EQ(r.out.find("DelFiles"), std::string::npos);
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_TRUE(FileExists(PartName(dir, i))) << i;

  r = harness::Run(dir / "g/mv00000.EXE", dir, "Y\n" + dir / "out/\nY\nN\n");
  EXPECT_TRUE(ReadFile(dir / "out/movie.avi") == data) << r.out;
}

// The compressed stub gathers into its stream file: that is cut back the
// same way, and with every part still there it is not kept.
TEST_F(TornOutputTest, CompressedStubCutsBackItsStream) {
  data = RandomBytes(250000, 13);
  WriteFile(dir / "src/movie.avi", data);
  MakeCompressedGroup();
  std::vector<std::string> parts = PartData(63316);
  ASSERT_GE(parts.size(), 3u);
  // The library image (37376 bytes) is written first, then the stream.
  RunResult r = RunFull("Y\n" + dir / "out/\n", 37376 + 100000);
  // The stream file (a name of its own run: "Dist" and a fresh suffix) goes.
  EXPECT_NE(r.out.find("のデータを最後まで書き込めませんでした。\n"
                       "ディスクの空き容量を増やしてから、もう一度実行して下さい"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ListDir(dir.windowsDir() + "/temp").empty());
  EXPECT_FALSE(FileExists(dir / "out/movie.avi"));
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_TRUE(FileExists(PartName(dir, i))) << i;
}

// Direct mode on a small disk: the parts before the cut are gone (part 0,
// the program, among them); the output holds their data and the user is
// told to join the rest to it, which gives the file back.
TEST_F(TornOutputTest, PlainStubInDirectModeSaysHowToFinish) {
  data = RandomBytes(150000, 14);
  WriteFile(dir / "src/movie.avi", data);
  Split("2");
  std::vector<std::string> parts = PartData(26964);
  const std::string disk = dir / "full";
  MakeDirs(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=65536") != 0) GTEST_SKIP() << "no tmpfs here";
  RunResult r = harness::Run(dir / "g/mv00000.EXE", dir, "Y\n" + disk + "\nY\n");
  // The stub's working file (the output's name and "~") is kept: it holds
  // the parts already deleted, and the run is no success.
  const std::string out = disk + "/movie.avi~";
  size_t k = ExpectCutBack(r, parts, out);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(FileExists(disk + "/movie.avi"));
  EXPECT_NE(
      r.out.find("残してあります。\nディスクの空き容量を増やしてから、残りの分割ファイルを順に" +
                 out + "の後ろに追加して下さい。"),
      std::string::npos);
  for (size_t i = 0; i < k; ++i) EXPECT_FALSE(FileExists(PartName(dir, i))) << i;
  std::string joined = ReadFile(out);
  umount2(disk.c_str(), MNT_DETACH);
  for (size_t i = k; i < parts.size(); ++i) joined += ReadFile(PartName(dir, i));
  EXPECT_TRUE(joined == data);
}

// ---- The converter -----------------------------------------------------------------

// A group of one part shorter than the unit, converted by the simple
// conversion, restores by running its part 0, with the normal end.
TEST_F(SafetyTest, SimpleConversionOfOnePartRestoresByRunningIt) {
  struct Case {
    const char* label;
    bool compressed;
    std::string finished;
  } cases[] = {
      {"plain", false, "\n\n終わりました。\n" + std::string(kDelFiles)},
      {"compressed", true, "\n\n全てのプロセスが終了しました。\n" + std::string(kDelFiles)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RemoveGroup();
    RemoveOut();
    // The split refuses a unit above the file's size: the group is written
    // as another tool or an earlier version may leave it.
    data = RandomBytes(5000, 15);
    WriteFile(dir / "src/movie.avi", data);
    std::string part = data;
    if (c.compressed) {
      void* library = dlopen(Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(library, nullptr);
      CodecFileFunction compress = reinterpret_cast<CodecFileFunction>(dlsym(library, "Compress2"));
      MakeDirs(dir / "stream");
      ASSERT_EQ(compress((dir / "src/movie.avi").c_str(), (dir / "stream/movie.avi").c_str()), 32);
      dlclose(library);
      part = ReadFile(dir / "stream/movie.avi");
    }
    MakeDirs(dir / "g");
    WriteFile(dir / "g/mv00000.STC", part);
    WriteFile(dir / "g/mv_sys.STS",
              Crlf(std::string("[Vantel-Divide Ver 10.70:") +
                   (c.compressed ? "Type-Compres" : "Type-Default") +
                   "]\nDivFileNum = 1\nDivFileSize = 100000\nLastFileSize = " +
                   std::to_string(part.size()) + "\nDividingFilePath = " + dir / "g/mv" +
                   "\nGenuine FilePath = " + dir / "src/movie.avi" +
                   "\nDividingFilename = mv\nGenuine Filename = movie.avi\n"));
    ASSERT_FALSE(FileExists(dir / "g/mv00001.STC"));
    RunResult convert = Tvak("6\n" + dir / "g/mv\n1\nA\n");
    ASSERT_TRUE(FileExists(dir / "g/mv00000.exe")) << convert.out << convert.err;
    RunResult r = harness::Run(dir / "g/mv00000.exe", dir, "Y\n" + dir / "out\nN\n");
    EXPECT_NE(r.out.find(c.finished), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(dir / "out/movie.avi") == data);
  }
}

// Runs Tvak with the disk full after `bytes` bytes written to files
// (0: never), and gives the count it wrote.
RunResult RunTvakFull(const TempDir& dir, const std::string& input, uint64_t bytes,
                      uint64_t* written = nullptr) {
  RunOptions options;
  options.input = input;
  options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                 "ASAN_OPTIONS=verify_asan_link_order=0", "TVAK_COUNT_TO=" + dir / "count"};
  if (bytes) options.env.push_back("TVAK_FULL_AFTER_BYTES=" + std::to_string(bytes));
  RunResult r = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  if (written) *written = std::stoull(ReadFile(dir / "count"));
  return r;
}

// An information file as a whole: its eight lines.
bool WholeInfo(const std::string& path) {
  std::string text = ReadFile(path);
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines == 8 && text.size() > 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 &&
         text.find("Genuine Filename = movie.avi\r\n") != std::string::npos;
}

// The full conversion's last step rewrites the information file: a full
// disk anywhere in it leaves the earlier one whole, and says so.
TEST_F(SafetyTest, FullConversionNeverLeavesTheGroupWithoutItsInformationFile) {
  Split("3");
  std::filesystem::copy(dir / "g", dir / "kept");
  const std::string convert = "6\n" + dir / "g/mv\n2\nA\n";
  uint64_t total = 0;
  RunTvakFull(dir, convert, 0, &total);
  ASSERT_TRUE(WholeInfo(dir / "g/mv_sys.STS"));
  // The information file is the last thing written.
  const uint64_t infoSize = FileSize(dir / "g/mv_sys.STS");
  for (uint64_t back = 1; back <= infoSize; back += 20) {
    SCOPED_TRACE(back);
    RemoveGroup();
    std::filesystem::copy(dir / "kept", dir / "g");
    RunResult r = RunTvakFull(dir, convert, total - back);
    EXPECT_TRUE(WholeInfo(dir / "g/mv_sys.STS")) << r.out;
    EXPECT_FALSE(FileExists(dir / "g/mv_sys.STS~"));
    EXPECT_NE(r.out.find("分割情報ﾌｧｲﾙは変換前のものを残してあります。"), std::string::npos)
        << r.out;
  }
}

// The resume file is written beside its place too: a full disk while it is
// written leaves the earlier one as it was, and says the save failed.
TEST_F(SafetyTest, ResumeFileIsNeverTorn) {
  Split("3");
  std::remove((dir / "g/mv00001.STC").c_str());
  const std::string earlier = "an earlier resume file\r\n";
  const std::string save = "2\n" + dir / "g/mv\n3\n" + dir / "out\n4\n\nA\n";
  uint64_t total = 0;
  RunTvakFull(dir, save, 0, &total);
  const std::string written = ReadFile(dir / "g/mv_rec.POM");
  ASSERT_NE(written.find("Complete Num = 1\r\n"), std::string::npos);
  for (uint64_t back = 1; back < written.size(); back += 13) {
    SCOPED_TRACE(back);
    WriteFile(dir / "g/mv_rec.POM", earlier);
    std::remove((dir / "out/movie.avi").c_str());
    RunResult r = RunTvakFull(dir, save, total - back);
    EXPECT_EQ(ReadFile(dir / "g/mv_rec.POM"), earlier);
    EXPECT_FALSE(FileExists(dir / "g/mv_rec.POM~"));
    EXPECT_NE(r.out.find("を保存できませんでした。"), std::string::npos) << r.out;
  }
}

// ---- Answers and the names built from them ---------------------------------------

// An answer longer than the system can use is refused before anything is
// written, never cut into another name; so is a name built from an answer
// that would not fit.
TEST_F(SafetyTest, OverLongAnswersAreRefusedNotCut) {
  Split("3");
  const std::string tooLong = "\n入力が長すぎます。( 255バイトまで )";
  // A folder of 255 bytes under dir: the longest answer there is.
  auto folder = [&](size_t length) {
    std::string f = dir / "o/";
    return f + std::string(length - f.size(), 'd');
  };
  struct Case {
    const char* label;
    std::string input;
    std::string told;
  } cases[] = {
      {"split base path", "1\n" + dir / "src/movie.avi\n" + folder(256) + "\n",
       "\nファイル名は255文字までです。"},
      {"split source", "1\n" + folder(256) + "\n", tooLong},
      {"restore BaseFile", "2\n" + folder(256) + "\n", tooLong},
      {"restore SaveFile", "2\n" + dir / "g/mv\n2\n" + folder(256) + "\n", tooLong},
      {"restore SetDir", "2\n" + dir / "g/mv\n3\n" + folder(256) + "\n", tooLong},
      // 255 bytes and the recorded name: more than a path holds.
      {"restore SetDir, name built", "2\n" + dir / "g/mv\n3\n" + folder(255) + "\n",
       "\nパスが長すぎます。( 259バイトまで )"},
      {"custom OpnFile", "3\n" + dir / "g/mv\n" + folder(256) + "\n", tooLong},
      {"batch BaseFile", "5\n" + folder(256) + "\n", tooLong},
      {"converter BaseFile", "6\n" + folder(256) + "\n", tooLong},
      {"lock LockPath", "7\n" + dir / "g/mv\n" + folder(256) + "\n", tooLong},
  };
  WriteFile(dir / "g/mv_rec.POM",
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 3\nComplete Num = 0\n"
                 "Making Now Files = " +
                 dir / "x.bin\nComplete Load Files = \n"));
  const std::vector<std::string> group = Group();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = Tvak(c.input + "A\n");
    EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
    EXPECT_FALSE(FileExists(dir / "o")) << "written under a cut name";
    EXPECT_FALSE(FileExists(dir / "x.bin"));
    EXPECT_EQ(Group(), group);
  }
}

// The missing-part dialogue's new place: an over-long answer, or a part name
// that would not fit, asks again.
TEST_F(SafetyTest, NewPlaceThatDoesNotFitAsksAgain) {
  Split("3");
  const std::string part1 = ReadFile(dir / "g/mv00001.STC");
  std::remove((dir / "g/mv00001.STC").c_str());
  MakeDirs(dir / "moved");
  WriteFile(dir / "moved/mv00001.STC", part1);
  std::string deep = dir / "n/";
  deep += std::string(255 - deep.size(), 'd');
  RunResult r = Tvak("2\n" + dir / "g/mv\n3\n" + dir / "out\n2\n" + deep + "\n2\n" +
                     std::string(300, 'e') + "\n2\n" + dir / "moved\nN\nA\n");
  EXPECT_NE(r.out.find("NewLoad-->\nパスが長すぎます。( 265バイトまで )\n復元中...1"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("NewLoad-->\n入力が長すぎます。( 255バイトまで )\n復元中...1"),
            std::string::npos);
  EXPECT_TRUE(ReadFile(dir / "out/movie.avi") == data);
}

// A base path of 252 to 255 bytes: the resume file is the base path and
// "_rec.POM", and the custom restore finishes from it.
TEST_F(SafetyTest, LongBasePathsSaveAWholeResumeFileName) {
  for (size_t length : {252u, 255u}) {
    SCOPED_TRACE(length);
    RemoveGroup();
    RemoveOut();
    std::string base = dir / "g/";
    base += std::string(length - base.size(), 'b');
    RunResult r = Tvak("1\n" + dir / "src/movie.avi\n" + base + "\n3\nB\n30000\nN\n\nA\n");
    const std::string part2 = base + "00002.STC";
    const std::string kept = ReadFile(part2);
    std::remove(part2.c_str());
    r = Tvak("2\n" + base + "\n3\n" + dir / "out\n4\n\nA\n");
    EXPECT_NE(r.out.find("\n設定が保存されました。"), std::string::npos) << r.out;
    EXPECT_TRUE(FileExists(base + "_rec.POM"));
    WriteFile(part2, kept);
    r = Tvak("3\n" + base + "\n*\nN\nA\n");
    EXPECT_TRUE(ReadFile(dir / "out/movie.avi") == data) << r.out;
  }
}

// After "設定が保存されました。" one key is read, not a line: what follows
// it on the line reaches the menu.
TEST_F(SafetyTest, SavedWorkWaitsForOneKey) {
  Split("3");
  std::remove((dir / "g/mv00001.STC").c_str());
  RunResult r = Tvak("2\n" + dir / "g/mv\n3\n" + dir / "out\n4\nx9\nA\n");
  EXPECT_NE(r.out.find("\n設定が保存されました。\n復元途中のデータを" + WorkingFileIn(dir / "out") +
                       "に残しました。\n作業用メモリを開放しています.......Done"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n消去しました。\n"), std::string::npos) << r.out;  // menu item 9
}

// ---- Hand-edited information files ----------------------------------------------------

// A number is its leading digits: a blank or text after them is passed
// over. A field without a usable number is refused by its own name.
TEST_F(SafetyTest, HandEditedNumbersInTheInformationFile) {
  Split("3");
  const std::string written = ReadFile(dir / "g/mv_sys.STS");
  auto edited = [&](const std::string& label, const std::string& value) {
    std::string text = written;
    size_t at = text.find(label + " = ");
    size_t end = text.find("\r\n", at);
    return text.replace(at, end - at, label + " = " + value);
  };
  struct Case {
    const char* label;
    std::string field, value;
    std::string told;  // empty: restores
  } cases[] = {
      {"blank after the count", "DivFileNum", "3 ", ""},
      {"text after the count", "DivFileNum", "3abc", ""},
      {"blank before the size", "DivFileSize", " 30000", ""},
      {"no count", "DivFileNum", "abc", "の分割数( DivFileNum )が正しくありません。"},
      {"no unit size", "DivFileSize", "x", "のDivFileSizeの値が正しくありません。"},
      {"no last size", "LastFileSize", "", "のLastFileSizeの値が正しくありません。"},
      {"a last size beyond what a part holds", "LastFileSize", "1000000000000",
       "のLastFileSizeの値が正しくありません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RemoveOut();
    WriteFile(dir / "g/mv_sys.STS", edited(c.field, c.value));
    RunResult r = Tvak("2\n" + dir / "g/mv\n3\n" + dir / "out\nN\nA\n");
    if (c.told.empty()) {
      EXPECT_TRUE(ReadFile(dir / "out/movie.avi") == data) << r.out;
    } else {
      EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
      EXPECT_FALSE(FileExists(dir / "out"));
    }
  }
  // The group tools name the field too.
  WriteFile(dir / "g/mv_sys.STS", edited("DivFileSize", "x"));
  RunResult r = Tvak("7\n" + dir / "g/mv\nA\n");
  EXPECT_NE(r.out.find("...Error\n分割情報ﾌｧｲﾙのDivFileSizeの値が正しくありません。"),
            std::string::npos)
      << r.out;

  // A recorded path longer than its field would be cut to another name:
  // refused by the restore and by the tools.
  const std::string longPath = dir / "orig/" + std::string(300, 'p');
  WriteFile(dir / "g/mv_sys.STS", edited("Genuine FilePath", longPath));
  r = Tvak("2\n" + dir / "g/mv\n5\n" + dir / "g/mv\nA\n");
  EXPECT_NE(r.out.find("_sys.STSのGenuine FilePathが長すぎます。( 259バイトまで )"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("...Error\n分割情報ﾌｧｲﾙのGenuine FilePathが長すぎます。"),
            std::string::npos);
  EXPECT_FALSE(FileExists(dir / "orig"));
  EXPECT_FALSE(FileExists(dir / "g/mv_mcr.bat"));
}
