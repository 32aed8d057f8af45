// Reliability with hostile records: impossible counts in the information
// file, the resume file and the header record, and names in the header
// record, are refused and change nothing.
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

// Each value replaces one count as text: a zero, a negative, a number too large for 32 bits
// (99999999999), digits followed by letters, letters alone and nothing at all. 64000 and 64001 are
// well formed, so they test a count that parses but does not fit the small groups used here.
const char* const kBadCounts[] = {"0", "64000", "64001", "-1", "99999999999", "12abc", "abc", ""};

// The information file of grp/mv with one value replaced.
void SetInfoValue(const TempDir& dir, const std::string& label, const std::string& value) {
  std::string path = dir / "grp/mv_sys.STS";
  std::string info = ReadFile(path);
  // The first match in the file is taken. Call this after the group is made, since it edits the
  // information file already on disk.
  size_t at = info.find(label + " = ");
  // ASSERT_ macros need a function that returns void, and on failure leave only this helper: the
  // caller goes on with the file unchanged, though the test is already marked as failed.
  ASSERT_NE(at, std::string::npos);
  // Stopping before the line's CRLF keeps the line ending and the lines after it: "DivFileNum = 5"
  // given "-1" becomes "DivFileNum = -1", and the empty value leaves "DivFileNum = ". On a last
  // line without CRLF, end is npos and replace runs to the end of the file.
  size_t end = info.find("\r\n", at);
  info.replace(at, end - at, label + " = " + value);
  WriteFile(path, info);
}

// Five commands, three labels and eight values make 120 runs, each in a directory of its own so
// that leftovers of one cannot affect the next. The answers are functions, not lists, because
// their paths depend on that directory.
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
             // The answer "1" picks the simple conversion. "2" would pick the full one, which
             // deletes the parts it joins and is tested separately below.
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
      // 4010 bytes in units of 1000: four full parts and a last one of 10, so the true
      // LastFileSize differs from DivFileSize.
      ReliGroup group = MakeReliGroup(dir / "grp", RandomBytes(4 * 1000 + 10, 95), 1000);
      SetInfoValue(dir, label, value);
      RunResult r = RunTvak(dir, "6\n" + group.base + "\n2\n");
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 0) << r.err;
      // The old parts in order, a missing one adding nothing. A gap therefore makes this differ
      // from the data instead of stopping the test.
      std::string old;
      for (size_t i = 0; i < group.parts.size(); ++i)
        old += FileExists(group.Part(i)) ? ReadFile(group.Part(i)) : "";
      std::string joined =
          FileExists(group.dir + "/movie.avi") ? ReadFile(group.dir + "/movie.avi") : "";
      std::string fresh;
      // A converted group starts with a new EXE part, whose first 26964 bytes are stub and header,
      // not data. Its later parts are read up to the first missing number.
      if (FileExists(group.Part(0, "EXE"))) {
        fresh = ReadFile(group.Part(0, "EXE")).substr(26964);
        for (size_t i = 1; FileExists(group.Part(i)); ++i) fresh += ReadFile(group.Part(i));
      }
      // The two sums accept a run that stopped halfway, with the data split between the joined
      // file and the remaining parts: 2000 bytes joined and parts 2 to 4 left still give all 4010.
      EXPECT_TRUE(old == group.data || joined == group.data || fresh == group.data ||
                  old + joined == group.data || joined + old == group.data)
          << "files left: " << ::testing::PrintToString(ListDir(group.dir));
    }
  }
}

TEST(ReliBadInput, CountsInTheResumeFile) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  for (const char* value : kBadCounts) {
    // With total "5" only the completed count is bad. With the same value in both, the two agree,
    // so comparing them with each other cannot expose the bad count.
    for (const char* total : {"5", value}) {
      SCOPED_TRACE(std::string("Complete Num = \"") + value + "\", Total Num = \"" + total + "\"");
      WorkDir dir;
      PrepareWorkDir(dir.path());
      PlainGroupWithMovedPart(dir);
      MakeDirs(dir / "out");
      WriteFile(dir / "out/movie.avi", "x");
      // The / binds tighter than +, so dir is joined to the whole last literal, which holds the
      // file name and also the "Complete Load Files" line.
      WriteFile(dir / "grp/mv_rec.POM",
                Crlf(std::string("[Corvastrellen Ver 3.00設定]\nTotal Num = ") + total +
                     "\nComplete Num = " + value +
                     "\nMaking Now Files = " + dir / "out/movie.avi\nComplete Load Files = x\n"));
      ExpectSurvives(dir, Dist("Tvak"), {"3", dir / "grp/mv", "*", "1", "1"}, "out/movie.avi");
    }
  }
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
        // These defaults agree with each other: 27964 is the 26964 bytes before the data plus 1000
        // bytes of data. Only one field is then replaced, without zero padding, so a refusal can
        // be traced to it.
        std::string fields[4] = {"00000001", "000000027964", "000000001000", "000000001000"};
        fields[field] = value;
        std::string exe = CraftedPart0(dir, fields[0], fields[1], fields[2], fields[3], "film.mpg");
        // The stub is the crafted program itself, run directly, while Tvak is given its path at
        // menu item 4. The same record thus goes through both readers.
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
      // The destination lies two levels down, so "../escape.bin" would land in deep, inside the
      // work directory, where the listings can show it. Both listings are taken after the program
      // and the folders exist, leaving only the run's own changes to differ.
      MakeDirs(dir / "deep/out");
      std::vector<std::string> outside = ListDir(dir.path());
      std::vector<std::string> deep = ListDir(dir / "deep");
      if (stub)
        ExpectSurvives(dir, exe, {"Y", dir / "deep/out/", "N"});
      else
        ExpectSurvives(dir, Dist("Tvak"), {"4", exe, dir / "deep/out/", "N"});
      EXPECT_EQ(ListDir(dir / "deep"), deep);
      std::vector<std::string> now = ListDir(dir.path());
      // The log is dropped from both lists, so the comparison holds whether or not the run creates
      // it.
      now.erase(std::remove(now.begin(), now.end(), std::string(u8"自動処理.log")), now.end());
      outside.erase(std::remove(outside.begin(), outside.end(), std::string(u8"自動処理.log")),
                    outside.end());
      EXPECT_EQ(now, outside);
      // A file directly in the destination is allowed, but a directory would mean that a name such
      // as "a/b/c.bin" had been followed as a path. An empty destination passes too.
      for (const std::string& file : ListDir(dir / "deep/out"))
        EXPECT_FALSE(DirExists(dir / "deep/out/" + file));
    }
  }
}

}  // namespace
