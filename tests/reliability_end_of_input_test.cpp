// Reliability at end of input: every dialogue of Tvak and of both stubs,
// cut after each answer, ends by itself with nothing deleted or changed.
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

// A dialogue: the program, what lies on disk before it, and its answers in
// order. Only the last answer may delete (a delete question answered Y).
struct Dialogue {
  const char* name;
  // Called again for every cut, in a fresh directory and before answers, so whatever it writes is
  // part of the state the run must leave alone.
  std::function<std::string(const TempDir&)> setup;  // gives the program to run
  // A function rather than a fixed list, because the answers hold paths inside a directory that is
  // new for every cut.
  std::function<std::vector<std::string>(const TempDir&)> answers;
  // When true, the complete list is never fed: n answers give n runs (cuts 0 to n-1). When false
  // there are n+1 runs, the last with every answer given.
  bool lastDeletes;
  // Relative to the test's directory. This file may grow, but its original bytes must still stand
  // at its start; with null, every file must stay identical.
  const char* appendedTo = nullptr;  // a file the answers given append to
};

// Feeds the answers cut after each one in turn: the program ends by itself,
// and every file that was there is still there, unchanged.
void CheckEveryCut(const Dialogue& dialogue) {
  SCOPED_TRACE(dialogue.name);
  size_t count = 0;
  // The loop has no bound of its own, since the number of answers is known only once the directory
  // exists and answers has been called.
  for (size_t cut = 0;; ++cut) {
    SCOPED_TRACE("answers given: " + std::to_string(cut));
    WorkDir dir;
    PrepareWorkDir(dir.path());
    std::string program = dialogue.setup(dir);
    std::vector<std::string> answers = dialogue.answers(dir);
    count = answers.size();
    if (cut > count || (cut == count && dialogue.lastDeletes)) break;
    // Taken after setup and before the run. Files the program adds are not looked at, only the
    // ones listed here.
    std::map<std::string, std::string> before = Snapshot(dir.path());
    std::string input;
    // Each answer gets its own newline, so an answer of "" is an empty line and not the end of
    // input. At cut 0 the input is empty and the first question already meets its end.
    for (size_t i = 0; i < cut; ++i) input += answers[i] + "\n";
    RunOptions options;
    options.input = input;
    options.timeoutSeconds = 20;
    RunResult r = harness::Run(program, dir.path(), dir.home(), options);
    EXPECT_FALSE(r.timedOut) << "the program waited on end of input";
    EXPECT_EQ(r.status, 0) << r.err;
    if (getenv("TVAK_TEST_SHOW")) printf("%s\n", r.out.c_str());
    for (const auto& [path, bytes] : before) {
      // A fatal failure leaves only this function: the dialogue's later cuts are skipped, but the
      // calling test goes on with the next dialogue.
      ASSERT_TRUE(FileExists(path)) << path << " was deleted";
      std::string now = ReadFile(path);
      // Drops what was appended before comparing. Taking the smaller size keeps resize from
      // padding a shortened file with zeros, so a truncated file still fails.
      if (dialogue.appendedTo && path == dir / dialogue.appendedTo)
        now.resize(std::min(now.size(), bytes.size()));
      // Compared inside EXPECT_TRUE so that a failure doesn't print the binary contents.
      EXPECT_TRUE(now == bytes) << path << " was changed";
    }
  }
  // Catches a dialogue with an empty answer list, which could otherwise pass without a single run.
  EXPECT_GT(count, 0u);
}

TEST(ReliEndOfInput, EveryDialogueOfTvakEndsByItselfWithNothingDeleted) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  // The answers below capture this by reference, so the dialogues must be run before this test
  // returns.
  auto base = [](const TempDir& dir) { return dir / "grp/mv"; };
  std::vector<Dialogue> dialogues = {
      {"split",
       [](const TempDir& dir) {
         WriteFile(dir / "movie.avi", RandomBytes(100000, 93));
         return Dist("Tvak");
       },
       [](const TempDir& dir) {
         // Eight answers, the last withheld: the longest run gives seven and ends at the final
         // question, with movie.avi still whole.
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
         // Nothing is deleted here, so all eight answers are fed in the ninth run: 3 asks to quit,
         // N takes it back, and the second 3 with Y confirms.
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
         // The destination starts with part 0's bytes, matching Complete Num = 1 in the resume
         // file below. The run appends to it, hence appendedTo.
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
         // The returned program is dropped because Tvak is to run here; it gets the group's EXE as
         // an answer instead.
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
         // All three answers are fed, so even a conversion carried to its end must leave the
         // original files unchanged.
         return std::vector<std::string>{"6", base(dir), "1"};
       },
       false},
      {"full conversion (it deletes the parts it joins)",
       [](const TempDir& dir) { return PlainGroupWithMovedPart(dir); },
       [&](const TempDir& dir) {
         // The withheld answer is the choice of conversion itself, not a Y to a delete question,
         // as that choice leads to the parts being deleted.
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
         // Done before the snapshot, so part 2 is expected to stay in other/, where the answers 2
         // and other/ point the stub.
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
         // Lower case, where the plain stub's dialogue declines with N.
         return std::vector<std::string>{"n", ""};
       },
       false},
  };
  for (const Dialogue& dialogue : dialogues) CheckEveryCut(dialogue);
}

}  // namespace
