// The custom restore from the resume file, failures while appending, and
// end of input at every prompt.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "group/dialogs.h"
#include "group/name_table.h"
#include "restore/restore.h"
#include "shell/console.h"
#include "shell/platform/platform.h"
#include "tests/harness.h"
#include "tests/restore_helpers.h"

using namespace harness;
using namespace restore_test;

namespace {

// ---- Custom restore ---------------------------------------------------------------------

TEST_F(RestoreTest, CustomRestoreReadsWhatItNeedsFromTheResumeFile) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 5000, 1000);
  struct Case {
    const char* label;
    std::string resume;
    std::string before;    // the destination before: what was appended
    std::string expected;  // the destination afterwards
  } cases[] = {
      {"count of several digits, other lines anything",
       "whatever\nTotal Num = x\nComplete Num = 0002\nMaking Now Files = " + work / "g/d.bin" +
           "\nrubbish\n",
       g.data.substr(0, 2000), g.data},
      {"count beyond the parts appends nothing",
       "[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 70000\nMaking Now Files = " +
           work / "g/d.bin" + "\nComplete Load Files = x\n",
       g.data, g.data},
  };
  // A count of 0002 reads as two: the destination already holds 2000 bytes, and parts 2 to 4 are
  // appended to reach 5000. With a count of 70000 no part is left to append, so the full file must
  // stay as it is. The first case has no usable total in the resume file, so the run cannot depend
  // on that line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(work / "g/d.bin", c.before);
    WriteFile(g.resume(), Crlf(c.resume));
    // The * takes the destination named in the resume file. N declines the deletion, which keeps
    // the parts for the next round.
    std::string out = RunCommand(ResumeRestore, g.base + "\n*\nN\n");
    EXPECT_NE(out.find(kDelFiles), std::string::npos);  // report and question still follow
    EXPECT_TRUE(HoldsBytes(work / "g/d.bin", c.expected));
  }
}

TEST_F(RestoreTest, CustomRestoreWithoutAUsableResumeFile) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  std::string out = RunCommand(ResumeRestore, g.base + "\n*\n");
  EXPECT_NE(out.find("作業データファイル" + g.resume() + "がありません。"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - strlen(kRelease)), kRelease);
  // Each text breaks one thing: a negative count, no destination line, an empty count, and a
  // destination path of 300 characters.
  for (std::string bad : std::vector<std::string>{
           "[x]\nTotal Num = 3\nComplete Num = -1\nMaking Now Files = /tmp/a\n",
           "[x]\nTotal Num = 3\nComplete Num = 2\n",
           "[x]\nTotal Num = 3\nComplete Num = \nMaking Now Files = /tmp/a\n",
           "[x]\nTotal Num = 3\nComplete Num = 1\nMaking Now Files = " + std::string(300, 'a') +
               "\n"}) {
    WriteFile(g.resume(), Crlf(bad));
    out = RunCommand(ResumeRestore, g.base + "\n*\n");
    EXPECT_NE(out.find("の内容が正しくありません。"), std::string::npos) << bad;
  }
  // Two of the bad files name this path, and a rejected resume file must not lead to a file being
  // created.
  EXPECT_FALSE(FileExists("/tmp/a"));
}

TEST_F(RestoreTest, CustomRestoreMissingPartNeverSkips) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  WriteFile(
      g.resume(),
      Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 3\nComplete Num = 1\nMaking Now Files = " +
           work / "g/d.bin" + "\nComplete Load Files = x\n"));
  WriteFile(work / "g/d.bin", g.slice(0));
  std::string kept = ReadFile(g.part(2));
  std::remove(g.part(2).c_str());
  // Unlisted answers and a declined quit ask about the same part again.
  std::string out = RunCommand(ResumeRestore, g.base + "\n*\n\n4\n3\nN\n3\nY\n");
  // Restoring(1, 3) stands for parts 1 and 2, the end being excluded. The dialogue appears four
  // times: at first, after the empty line, after the unlisted 4 and after the declined quit. Each
  // time the progress line for part 2 is printed again, because the same part is tried again.
  EXPECT_NE(out.find(Restoring(1, 3) + Missing3(g.part(2)) + "\n復元中...2" + Missing3(g.part(2)) +
                     "\n復元中...2" + Missing3(g.part(2)) + kQuitConfirm + "\n復元中...2" +
                     Missing3(g.part(2)) + kQuitConfirm + kRelease),
            std::string::npos);
  EXPECT_TRUE(HoldsBytes(work / "g/d.bin", g.slice(0) + g.slice(1)));
  WriteFile(g.part(2), kept);
}

// ---- Failures while appending --------------------------------------------------------------

TEST_F(RestoreTest, DiskFullCutsBackAndSavesSoTheCustomRestoreCanFinish) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 5000, 2000);
  // The disk fills in the middle of part 1, in direct mode; room comes back
  // once the command has told the user (the resume file lies elsewhere).
  g_freeBytes = 5000;
  // 5000 bytes free for a 5000-byte file counts as a shortage, so the run asks about direct mode
  // and Y accepts it. The callback gets the output so far and switches the write limit by what it
  // has seen.
  std::string out =
      RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nY\n", [](const std::string& seen) {
        if (seen.find("UnDivType-->") != std::string::npos &&
            seen.find("追加できませんでした") == std::string::npos) {
          // Part 0 takes 2000 of the 3000 bytes, so the write of part 1 breaks off after 1000. The
          // limit is set only while it is zero, so later calls in this phase leave it alone.
          if (g_platformHooks.failWritesAfterBytes == 0)
            g_platformHooks.failWritesAfterBytes = 3000;
        } else {
          // This branch runs before the direct mode question and again once the failure has been
          // reported, so the limit covers only the appending.
          g_platformHooks.failWritesAfterBytes = 0;
        }
      });
  // The parts so far are in the run's working file, kept and named.
  std::string dest = work / "out/movie.avi", working = WorkingFileIn(work / "out");
  EXPECT_NE(out.find("\n\nファイル" + g.part(1) + "を" + working + "に追加できませんでした。"),
            std::string::npos);
  EXPECT_NE(out.find("\nファイル" + g.part(1) + "は消去せずに残してあります。"), std::string::npos);
  EXPECT_NE(out.find("\n復元途中のデータを" + working + "に残しました。"), std::string::npos);
  // The 1000 bytes of part 1 that got through are cut off again. If they stayed, the continued run
  // would append part 1 behind them and the file would come out wrong.
  EXPECT_TRUE(HoldsBytes(working, g.slice(0)));
  EXPECT_FALSE(FileExists(dest));
  EXPECT_FALSE(FileExists(g.part(0)));  // appended whole in direct mode
  EXPECT_TRUE(FileExists(g.part(1)));
  EXPECT_TRUE(FileExists(g.part(2)));
  // Part 0 is deleted by now and exists only in the working file, so the count of 1 is what makes
  // the next run go on with part 1.
  EXPECT_NE(ReadFile(g.resume()).find(Crlf("Complete Num = 1\n")), std::string::npos);
  EXPECT_FALSE(FileExists(work.windowsDir() + "/Spl.log"));

  g_freeBytes = 1ull << 40;
  RunCommand(ResumeRestore, g.base + "\n*\nN\n");
  EXPECT_TRUE(HoldsBytes(dest, g.data));
  EXPECT_EQ(ListDir(work / "out"), std::vector<std::string>{"movie.avi"});
}

TEST_F(RestoreTest, DestinationThatDoesNotOpenDeletesNothing) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  MakeDirs(work / "out/movie.avi");  // a directory where the file should go
  // Room equal to the file size is a shortage, so the direct mode question comes up. That mode
  // deletes parts as they are appended, so a destination that does not open must be noticed first.
  g_freeBytes = 3000;
  // Refused before anything is written, in direct mode too.
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\nY\n");
  EXPECT_NE(out.find("\nファイル" + work / "out/movie.avi" + "を作成できませんでした。" + kRelease),
            std::string::npos)
      << out;
  for (int i = 0; i < 3; i++) EXPECT_TRUE(FileExists(g.part(i)));
  EXPECT_TRUE(DirExists(work / "out/movie.avi"));
  EXPECT_EQ(ListDir(work / "out"), std::vector<std::string>{"movie.avi"});
}

// ---- End of input -----------------------------------------------------------------------------

TEST_F(RestoreTest, EndOfInputAtEveryPromptLeavesTheFiles) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  const std::string out = work / "out/";
  struct Case {
    const char* prompt;
    void (*command)();
    std::string input;
    bool part1Missing;
    // 3000 is a shortage for the 3000-byte file and brings up the direct mode question; the other
    // cases have ample room.
    uint64_t free;
    size_t written;  // destination bytes afterwards (a stopped standard
                     // restore leaves nothing under the name: its working
                     // file goes, every part being there)
  } cases[] = {
      {"BaseFile", RestoreGroup, "", false, 1ull << 40, 0},
      {"PutFiles", RestoreGroup, g.base + "\n", false, 1ull << 40, 0},
      {"SaveFile", RestoreGroup, g.base + "\n2\n", false, 1ull << 40, 0},
      {"MakeDir", RestoreGroup, g.base + "\n2\n" + work / "new/x/movie.avi\n", false, 1ull << 40,
       0},
      {"SetDir", RestoreGroup, g.base + "\n3\n", false, 1ull << 40, 0},
      {"UnDivType", RestoreGroup, g.base + "\n3\n" + out + "\n", false, 3000, 0},
      {"SELECT", RestoreGroup, g.base + "\n3\n" + out + "\n", true, 1ull << 40, 0},
      {"NewLoad", RestoreGroup, g.base + "\n3\n" + out + "\n2\n", true, 1ull << 40, 0},
      {"quit confirmation", RestoreGroup, g.base + "\n3\n" + out + "\n3\n", true, 1ull << 40, 0},
      {"DelFiles", RestoreGroup, g.base + "\n3\n" + out + "\n", false, 1ull << 40, 3000},
      {"custom BaseFile", ResumeRestore, "", false, 1ull << 40, 0},
      {"OpnFile", ResumeRestore, g.base + "\n", false, 1ull << 40, 0},
      {"custom Place", ResumeRestore, g.base + "\n*\n", false, 1ull << 40, 0},
      {"custom UnDivType", ResumeRestore, g.base + "\n*\nY\n", false, 3000, 0},
      {"custom SELECT", ResumeRestore, g.base + "\n*\nY\n", true, 1ull << 40, 0},
      {"custom DelFiles", ResumeRestore, g.base + "\n*\nY\n", false, 1ull << 40, 3000},
  };
  std::string part1 = ReadFile(g.part(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    WriteFile(
        g.resume(),
        Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 3\nComplete Num = 0\nMaking Now Files = " +
             out + "movie.avi\nComplete Load Files = \n"));
    // The DelFiles case leaves a finished 3000-byte file here, which would make the check for no
    // file fail in the next case.
    std::remove((out + "movie.avi").c_str());
    if (c.part1Missing) std::remove(g.part(1).c_str());
    g_freeBytes = c.free;
    std::string text = RunCommand(c.command, c.input);
    // Zero means that no file exists under the name, not that it is empty.
    if (c.written == 0) {
      EXPECT_FALSE(FileExists(out + "movie.avi"));
    } else {
      EXPECT_EQ(FileSize(out + "movie.avi"), c.written);
    }
    // Only the MakeDir case names this folder. End of input at its question must count as a
    // refusal.
    EXPECT_FALSE(DirExists(work / "new"));
    EXPECT_TRUE(FileExists(g.info()));
    // Part 0 is already appended when the run asks about a missing part 1, and it must survive the
    // stop all the same.
    EXPECT_TRUE(FileExists(g.part(0)));
    EXPECT_TRUE(FileExists(g.part(2)));
    if (c.part1Missing) WriteFile(g.part(1), part1);
    EXPECT_TRUE(FileExists(g.part(1)));
  }
}

}  // namespace
