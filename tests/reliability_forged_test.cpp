// Reliability with forged groups: what a travelling information file,
// header record or resume file says never leads a restore or a tool out
// of the folder the user chose, nor past what the user has seen.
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
    WriteFile(group.dir + "/out.bin", held);
    WriteFile(group.base + "_rec.POM",
              Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = " +
                   std::to_string(c.complete) + "\nMaking Now Files = " + group.dir + "/out.bin" +
                   "\nComplete Load Files = x\n"));
    RunResult r = RunTvak(dir, "3\n" + group.base + "\n*\n" + c.answers + "A\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("終わりました") != std::string::npos, c.finished || c.answers == "Y\nY\n")
        << r.out;
    std::string now = ReadFile(group.dir + "/out.bin");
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

// The resume file a self-restoring group's join writes says, in a sixth
// line, what part 0 gave the output. Only the figures such a group can have
// (part 0 of one unit beyond its stub and record, or of one unit in all
// behind the plain or the compressed stub) are taken, and only for the
// information file's count of parts: anything else is refused before a byte
// is written.
TEST(ReliForged, FirstFileDataIsOneOfTheFiguresAGroupCanHave) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  const uint32_t kUnit30 = 30000, kFirst = kUnit30 - 26964;
  struct Case {
    std::string line;  // the sixth line
    uint32_t first;    // the bytes part 0 really gave
    const char* total;
    const char* complete;
    bool taken;
    uint32_t unit = 30000;
    uint32_t last = 500;  // the group's last part (part 3)
    // The information file's count and last part (0: the group's own, as
    // the join writes it); a self-restoring split's records the plain
    // division of the source.
    uint32_t infoCount = 0, infoLast = 0;
  };
  const std::vector<Case> cases = {
      {"First File Data = 3036", kFirst, "4", "1", true},
      {"First File Data = 30000", kUnit30, "4", "1", true},
      {"First File Data = 3037", kFirst, "4", "1", false},
      {"First File Data = 0", kFirst, "4", "1", false},
      {"First File Data = 29999", kUnit30, "4", "1", false},
      {"First File Data = 60000", kFirst, "4", "1", false},
      {"First File Data = 4294967296", kFirst, "4", "1", false},
      {"First File Data = 3036x", kFirst, "4", "1", false},
      {"First File Data = ", kFirst, "4", "1", false},
      {"First File Data = 3036", kFirst, "5", "1", false},
      // Part 0 (here a program whose data lies behind its stub) not yet in.
      {"First File Data = 3036", kFirst, "4", "0", false},
      // Behind the compressed stub, which the unit must outgrow.
      {"First File Data = 6684", 6684, "4", "1", true, 70000},
      {"First File Data = 6685", 6684, "4", "1", false, 70000},
      // Beside a self-restoring split's information file: a part fewer, as
      // the stub and record pushed the last one out; the last part shorter
      // by them; behind the compressed stub; a count two over, and one over
      // where nothing was pushed out (a part 0 of one unit's data).
      {"First File Data = 3036", kFirst, "4", "1", true, 30000, 500, 3, 3536},
      {"First File Data = 3036", kFirst, "4", "1", true, 30000, 28000, 4, 1036},
      {"First File Data = 6684", 6684, "4", "1", true, 70000, 500, 3, 7184},
      {"First File Data = 3036", kFirst, "5", "1", false, 30000, 500, 3, 3536},
      {"First File Data = 30000", kUnit30, "4", "1", false, 30000, 500, 3, 500},
      {"First File Data = 4294933980", kFirst, "4", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " of " + c.total + ", " + c.complete + " in");
    TempDir dir;
    PrepareWorkDir(dir.path());
    const std::string data = RandomBytes(c.first + 2 * c.unit + c.last, 99);
    const std::string base = dir / "grp/mv", out = dir / "grp/out.bin";
    MakeDirs(dir / "grp");
    for (int i = 1; i <= 3; ++i)
      WriteFile(ReliPartName(base, i), data.substr(c.first + (i - 1) * c.unit, c.unit));
    WriteFile(base + "_sys.STS", ReliInfoText(c.infoCount ? c.infoCount : 4, c.unit,
                                              c.infoCount ? c.infoLast : c.last, base));
    WriteFile(out, data.substr(0, c.first));
    // Part 0 as a kill just before its delete leaves it.
    const char* stub = c.first == c.unit - 63316 ? "Arch.sfx" : "Def.sfx";
    WriteFile(base + "00000.EXE",
              ReadFile(Dist(stub)) + std::string(340, 'h') + data.substr(0, c.first));
    const std::string resume =
        Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = " + std::string(c.total) +
             "\nComplete Num = " + c.complete + "\nMaking Now Files = " + out +
             "\nComplete Load Files = " + base + "00000.EXE\n" + c.line + "\n");
    WriteFile(base + "_rec.POM", resume);
    RunResult r = RunTvak(dir, "3\n" + base + "\n*\nY\nA\n");
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.taken) {
      EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
      EXPECT_TRUE(ReadFile(out) == data);
      // Part 0 goes with the group under its program's name.
      for (int i = 0; i <= 3; ++i)
        EXPECT_FALSE(FileExists(ReliPartName(base, i, i ? "STC" : "EXE")));
      EXPECT_FALSE(FileExists(base + "_rec.POM"));
    } else {
      EXPECT_NE(r.out.find("作業データファイル" + base + "_rec.POMの内容が正しくありません。"),
                std::string::npos)
          << r.out;
      EXPECT_TRUE(ReadFile(out) == data.substr(0, c.first));
      for (int i = 0; i <= 3; ++i)
        EXPECT_TRUE(FileExists(ReliPartName(base, i, i ? "STC" : "EXE")));
      EXPECT_TRUE(ReadFile(base + "_rec.POM") == resume);
    }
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

// A received resume file names the file the parts go on into. With "*"
// it is used without a word only in the group's folder, or where it is a
// run's working file beside the restored file's place; anything else is
// shown first, however much was appended before (a file of the user's whose
// size a sender knows took the parts, with "終わりました").
TEST(ReliForged, ResumeFileFilesOutsideTheGroupAreShownFirst) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  const std::string kAppend = "\nこのファイルに続きを追加しますか？( Y:実行 N: 終了 )\nPlace-->";
  const std::string kPlace = "\nここに復元しますか？( Y:実行 N: 終了 )\nPlace-->";
  struct Case {
    const char* what;
    const char* making;    // "Making Now Files", under the test's folder
    const char* restored;  // "Restored File" ("": no such line)
    const char* answers;   // after OpnFile
    const char* shown;     // the path shown ("": nothing asked)
    bool place;            // shown as the restored file's place
    const char* result;    // where the whole file is afterwards ("": nowhere)
  };
  const std::vector<Case> cases = {
      {"a file of the user's", "home/.bashrc", "", "N\n", "home/.bashrc", false, ""},
      {"a file of the user's as the working file", "home/.bashrc", "grp/movie.avi", "N\n",
       "home/.bashrc", false, ""},
      {"a link in the group's folder", "grp/film.avi", "", "N\n", "grp/film.avi", false, ""},
      {"the restored file elsewhere", "grp/Tvak2000deadbeef.tmp", "home/new.txt", "N\n",
       "home/new.txt", true, ""},
      {"a run's working file beside its place", "out/Tvak2000deadbeef.tmp", "out/movie.avi", "N\n",
       "", false, "out/movie.avi"},
      {"elsewhere, seen and taken", "out/movie.avi", "", "Y\nN\n", "out/movie.avi", false,
       "out/movie.avi"},
      {"a run's stream", "out/Tvak1000deadbeef.tmc", "", "N\n", "", false,
       "out/Tvak1000deadbeef.tmc"},
      {"a stream's name with a restored file elsewhere", "out/Tvak1000deadbeef.tmc", "home/new.txt",
       "N\n", "out/Tvak1000deadbeef.tmc", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareWorkDir(dir.path());
    ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(2500, 101), 1000);
    MakeDirs(dir / "home");
    MakeDirs(dir / "out");
    // The user's file is as long as the part the resume file says is in.
    const std::string users = RandomBytes(1000, 102);
    WriteFile(dir / "home/.bashrc", users);
    const std::string making = dir / c.making;
    if (std::string(c.making) == "grp/film.avi") {
      std::filesystem::create_symlink(dir / "home/.bashrc", making);
    } else if (!FileExists(making)) {
      WriteFile(making, group.parts[0]);
    }
    std::string resume =
        "[Corvastrellen Ver 3.00設定]\nTotal Num = 3\nComplete Num = 1\n"
        "Making Now Files = " +
        making + "\nComplete Load Files = " + group.Part(0) + "\n";
    if (c.restored[0]) resume += "Restored File = " + dir / c.restored + "\n";
    WriteFile(group.base + "_rec.POM", Crlf(resume));
    RunResult r = RunTvak(dir, "3\n" + group.base + "\n*\n" + c.answers + "A\n");
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.shown[0] && c.place) {
      EXPECT_NE(r.out.find("\n記録された復元先は" + dir / c.shown + "です。" + kPlace),
                std::string::npos)
          << r.out;
    } else if (c.shown[0]) {
      EXPECT_NE(r.out.find("\n記録された復元途中のファイルは" + dir / c.shown + "です。" + kAppend),
                std::string::npos)
          << r.out;
    } else {
      EXPECT_EQ(r.out.find("Place-->"), std::string::npos) << r.out;
    }
    EXPECT_EQ(ReadFile(dir / "home/.bashrc"), users);
    EXPECT_FALSE(FileExists(dir / "home/new.txt"));
    if (c.result[0]) {
      EXPECT_NE(r.out.find("終わりました"), std::string::npos) << r.out;
      EXPECT_TRUE(ReadFile(dir / c.result) == group.data);
    } else {
      EXPECT_EQ(r.out.find("終わりました"), std::string::npos) << r.out;
      for (size_t i = 0; i < group.parts.size(); ++i)
        EXPECT_EQ(ReadFile(group.Part(i)), group.parts[i]);
    }
  }
}

// The custom restore asks for room for what is still to come: the parts
// appended before already lie in the destination.
TEST(ReliForged, CustomRestoreNeedsRoomForTheRestOnly) {
  WorkDir dir;
  PrepareWorkDir(dir.path());
  ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(4 * 1000 + 300, 100), 1000);
  WriteFile(group.dir + "/out.bin", group.data.substr(0, 3000));
  WriteFile(group.base + "_rec.POM",
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 3\n"
                 "Making Now Files = " +
                 group.dir + "/out.bin" + "\nComplete Load Files = x\n"));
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
  EXPECT_TRUE(ReadFile(group.dir + "/out.bin") == group.data);
}

}  // namespace
