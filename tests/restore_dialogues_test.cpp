// The missing-part dialogue of the standard restore, saving for the custom
// restore, and the shared dialogues as other commands show them.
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

// ---- The missing-part dialogue of the standard restore --------------------------------

TEST_F(RestoreTest, MissingPartRecheckFindsAPartThatAppeared) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  std::string kept = ReadFile(g.part(1));
  std::remove(g.part(1).c_str());
  // RunCommand hands the callback the output so far while the run goes on. The part is written
  // back when that output ends with the SELECT prompt, so it is there when the answer 1 asks for a
  // recheck.
  std::string out = RunCommand(
      RestoreGroup, g.base + "\n3\n" + work / "out/\n1\nN\n", [&](const std::string& seen) {
        // The size test comes first because size() - 9 would wrap on shorter output.
        if (seen.size() >= 9 && seen.compare(seen.size() - 9, 9, "SELECT-->") == 0) {
          WriteFile(g.part(1), kept);
        }
      });
  // The recheck tries part 1 again, so its number is shown twice: 0 and 1 before the dialogue,
  // then 1 and 2.
  EXPECT_NE(out.find(Restoring(0, 2) + Missing4(g.part(1)) + Restoring(1, 3) + kDelFiles),
            std::string::npos);
  EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
}

TEST_F(RestoreTest, MissingPartInAnotherDirectory) {
  struct Case {
    const char* label;
    std::string partDir;  // where part 1 lies
    std::string typed;    // the NewLoad answer
  } cases[] = {
      {"trailing separator", work / "moved", work / "moved/"},
      {"no trailing separator names the folder as well", work / "moved2", work / "moved2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew in each round, because the Y at the end deletes the parts and the information
    // file.
    Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
    MakeDirs(c.partDir);
    WriteFile(c.partDir + "/mv00001.STC", ReadFile(g.part(1)));
    std::remove(g.part(1).c_str());
    std::string out =
        RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n2\n" + c.typed + "\nY\n");
    // Part 2 still lies in the first folder and is found without another question, though part 1
    // came from the typed place.
    EXPECT_NE(out.find(Missing4(g.part(1)) +
                       "mv00001の存在場所を入力して下さい( ドライブ名＆ディレクトリ名だけ )\n"
                       "NewLoad-->\n復元中...1\n復元中...2"),
              std::string::npos);
    EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
    // The delete question removes the part where it was found.
    EXPECT_FALSE(FileExists(c.partDir + "/mv00001.STC"));
    EXPECT_FALSE(FileExists(g.info()));
    // Left in place, the file of the first round could satisfy the content check of the second.
    std::remove((work / "out/movie.avi").c_str());
  }
}

TEST_F(RestoreTest, MissingPartQuitSkipAndDeclinedQuit) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  std::remove(g.part(1).c_str());
  // 3, N asks again; 3, Y ends with what was appended, no report.
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n3\nN\n3\nY\n");
  EXPECT_NE(out.find(Restoring(0, 2) + Missing4(g.part(1)) + kQuitConfirm + "\n復元中...1" +
                     Missing4(g.part(1)) + kQuitConfirm + kRelease),
            std::string::npos);
  EXPECT_EQ(out.substr(out.size() - strlen(kRelease)), kRelease);
  // Every part is still there: nothing of the run is left.
  EXPECT_TRUE(ListDir(work / "out").empty());
  EXPECT_FALSE(FileExists(work.windowsDir() + "/Spl.log"));
  // An empty line asks again; an unlisted answer skips the part, and the
  // restore is not done: it names the missing part and where the rest lies,
  // with no report and no delete question.
  out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n\n7\n");
  std::string kept = WorkingFileIn(work / "out");
  EXPECT_NE(out.find(Missing4(g.part(1)) + "\n復元中...1" + Missing4(g.part(1)) + "\n復元中...2" +
                     "\n\n復元は完了していません。次の分割ファイルのデータが含まれていません。\n" +
                     g.part(1) + "\n欠けたままのデータを" + kept + "に残しました。" + kRelease),
            std::string::npos)
      << out;
  // The skipped part leaves no gap: the 1000 bytes of part 2 follow directly on those of part 0,
  // which makes 2000 bytes.
  EXPECT_TRUE(HoldsBytes(kept, g.slice(0) + g.slice(2)));
  // Incomplete data stays in the working file and must not take the restored file's name.
  EXPECT_FALSE(FileExists(work / "out/movie.avi"));
  EXPECT_EQ(out.find("終わりました"), std::string::npos);
  // The log belongs to a completed restore, so neither a quit nor a skipped part leaves one.
  EXPECT_FALSE(FileExists(work.windowsDir() + "/Spl.log"));
  for (int i : {0, 2}) EXPECT_TRUE(FileExists(g.part(i)));
}

TEST_F(RestoreTest, SaveThenCustomRestoreGivesTheSameFile) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 5000, 1000);
  std::string kept = ReadFile(g.part(3));
  std::remove(g.part(3).c_str());
  std::string out = RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n4\n\n");
  // The work so far lies in the run's working file, which the resume file
  // names with the restored file's name.
  std::string working = WorkingFileIn(work / "out");
  EXPECT_NE(
      out.find(
          Missing4(g.part(3)) +
          "\nここで現在の作業データを保存します。\n次回<カスタム復元>を選択すると作業を再開できます。"
          "\n設定が保存されました。\n復元途中のデータを" +
          working + "に残しました。" + kRelease),
      std::string::npos)
      << out;
  // Complete Num = 3 covers parts 0 to 2, and Complete Load Files names the last of them. Since
  // Making Now Files points at the working file, the line Restored File keeps the name that the
  // finished file has to get.
  EXPECT_EQ(ReadFile(g.resume()),
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 3\n"
                 "Making Now Files = " +
                 working + "\nComplete Load Files = " + g.part(2) +
                 "\nRestored File = " + work / "out/movie.avi" + "\n"));
  EXPECT_FALSE(FileExists(work / "out/movie.avi"));
  EXPECT_FALSE(FileExists(work.windowsDir() + "/Spl.log"));

  WriteFile(g.part(3), kept);
  // An answer that begins with * accepts the place in the resume file, whatever follows it. The Y
  // accepts the deletion.
  out = RunCommand(ResumeRestore, g.base + "\n*anything\nY\n");
  // The whole output is compared, so any extra prompt or message fails the test. Restoring(3, 5)
  // covers parts 3 and 4, the end being excluded.
  EXPECT_EQ(out, std::string(kCustomOpening) + kFreeOk + Restoring(3, 5) + kDelFiles +
                     "\n消去しました。" + kRelease);
  EXPECT_TRUE(HoldsBytes(work / "out/movie.avi", g.data));
  EXPECT_EQ(ListDir(work / "out"), std::vector<std::string>{"movie.avi"});
  // The report gives the full 5000 bytes and 5 parts, although this run appended only the last
  // two.
  EXPECT_EQ(SplLog(), Report("カスタム復元", false, work / "out/movie.avi", 5000, 1000, 1000, 5));
  // The delete question takes the parts and the information file, never the
  // resume file.
  for (int i = 0; i < 5; i++) EXPECT_FALSE(FileExists(g.part(i)));
  EXPECT_FALSE(FileExists(g.info()));
  EXPECT_TRUE(FileExists(g.resume()));
}

TEST_F(RestoreTest, SaveAtPartZeroThenCustomRestoreToATypedPlace) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 2500, 1000);
  std::string kept = ReadFile(g.part(0));
  std::remove(g.part(0).c_str());
  RunCommand(RestoreGroup, g.base + "\n3\n" + work / "out/\n4\n\n");
  // With part 0 missing nothing has been appended, so the resume file names the final path itself,
  // has no last part to name and lacks the Restored File line.
  EXPECT_EQ(ReadFile(g.resume()),
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 3\nComplete Num = 0\n"
                 "Making Now Files = " +
                 work / "out/movie.avi" + "\nComplete Load Files = \n"));
  WriteFile(g.part(0), kept);
  // A typed path takes the place of the one in the resume file. With a count of 0 the new file
  // starts at part 0 and comes out whole.
  RunCommand(ResumeRestore, g.base + "\n" + work / "else.bin\nN\n");
  EXPECT_TRUE(HoldsBytes(work / "else.bin", g.data));
  EXPECT_TRUE(ListDir(work / "out").empty());
}

// ---- The shared dialogues as other commands show them ----------------------------------------

TEST_F(RestoreTest, MissingPartPromptVariants) {
  // The cases below show what the fields do: the number of listed answers, whether an unlisted
  // answer skips the part (true) or asks again (false), and the extension given to the file name
  // when a new folder is typed.
  const MissingPartVariant standard = {4, true, "STC"};
  const MissingPartVariant custom = {3, false, "STC"};
  const MissingPartVariant tools = {3, true, "SPF"};
  const MissingPartVariant converter = {2, true, "STC"};
  const std::string name = work / "g/mv00003.STC";
  struct Case {
    const char* label;
    const MissingPartVariant* variant;
    std::string input;
    MissingPartChoice choice;
    std::string slotAfter;
  } cases[] = {
      {"recheck", &standard, "1\n", kPartRetry, name},
      {"save", &standard, "4\n", kPartSave, name},
      {"empty asks again", &standard, "\n", kPartRetry, name},
      {"quit confirmed", &standard, "3\nY\n", kPartQuit, name},
      {"quit declined", &standard, "3\nn\n", kPartRetry, name},
      {"end of input", &standard, "", kPartQuit, name},
      {"end of input at NewLoad", &standard, "2\n", kPartQuit, name},
      {"end of input at the confirmation", &standard, "3\n", kPartQuit, name},
      {"custom: unlisted retries", &custom, "4\n", kPartRetry, name},
      {"tools: unlisted skips", &tools, "4\n", kPartSkip, name},
      {"tools: new place with its extension", &tools, "2\n/x/y/\n", kPartRetry, "/x/y/mv00003.SPF"},
      {"converter: 3 is not a choice", &converter, "3\n", kPartSkip, name},
      {"converter: new place", &converter, "2\n/x/y\n", kPartRetry, "/x/y/mv00003.STC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char slot[255];
    snprintf(slot, sizeof slot, "%s", name.c_str());
    FreshSeam();
    ScriptedConsole console(c.input);
    EXPECT_EQ(MissingPartPrompt(slot, sizeof slot, *c.variant), c.choice);
    // The prompt rewrites the path in place when a new folder is typed; the other cases expect it
    // unchanged, so a retry looks for the same file.
    EXPECT_EQ(std::string(slot), c.slotAfter);
  }
  char slot[255];
  snprintf(slot, sizeof slot, "%s", name.c_str());
  FreshSeam();
  // One recheck answer for each of the three calls, whose outputs then follow one another in the
  // console.
  ScriptedConsole console("1\n1\n1\n");
  MissingPartPrompt(slot, sizeof slot, converter);
  MissingPartPrompt(slot, sizeof slot, tools);
  MissingPartPrompt(slot, sizeof slot, standard);
  EXPECT_EQ(console.output(),
            "\nファイル" + name +
                "がありません。\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\nSELECT-->" +
                Missing3(name) + Missing4(name));
}

TEST_F(RestoreTest, FreeSpaceTestSelfRestoringTexts) {
  Group g = MakeGroup(work / "g", work / "orig/movie.avi", 3000, 1000);
  const FreeSpaceVariant sfx = {false};
  // Starts as the opposite of the first expected result, so the check shows that the function sets
  // it. The second block likewise starts from plain and ends with direct.
  RestoreMode mode = kRestoreDirect;
  {
    g_freeBytes = 5000;
    ScriptedConsole console("");
    EXPECT_TRUE(
        FreeSpaceTest((work / "out/movie.avi").c_str(), g.base.c_str(), 3, 1000, 3000, sfx, &mode));
    EXPECT_EQ(console.output(), "\n空き容量の計算中......done\n");
    EXPECT_EQ(mode, kRestorePlain);
  }
  {
    // Exactly the 3000 bytes needed still counts as a shortage: the plain restore wants more than
    // the file size.
    g_freeBytes = 3000;
    FreshSeam();
    ScriptedConsole console("y\n");
    EXPECT_TRUE(
        FreeSpaceTest((work / "out/movie.avi").c_str(), g.base.c_str(), 3, 1000, 3000, sfx, &mode));
    EXPECT_EQ(console.output(), std::string("\n空き容量の計算中...") + kShortage +
                                    "\nダイレクト復元モードに切り替えますか？( Y/N )\n"
                                    "この場合は空き容量が1000バイト以上あれば復元できます。\n" +
                                    Fmt("現在の空き容量            % 12dﾊﾞｲﾄ\n", 3000) +
                                    Fmt("通常の復元方式に必要な空き容量% 12dﾊﾞｲﾄ\n", 3000) +
                                    "UnDivType-->設定の変更中......done\n");
    EXPECT_EQ(mode, kRestoreDirect);
  }
  {
    // One byte less than a part, and direct mode needs room for a part of 1000 bytes. The function
    // refuses without asking.
    g_freeBytes = 999;
    ScriptedConsole console("");
    EXPECT_FALSE(
        FreeSpaceTest((work / "out/movie.avi").c_str(), g.base.c_str(), 3, 1000, 3000, sfx, &mode));
    EXPECT_EQ(console.output(), std::string("\n空き容量の計算中...") + kShortage +
                                    "\nディスクの空き容量を増やしてから、もう一度実行して下さい");
  }
  // The parts found (at most partCount of them) free their room as they go:
  // 1500 bytes free and 3000 needed offer the direct mode when two parts of
  // 1000 bytes count, not when one does.
  g_freeBytes = 1500;
  for (uint32_t counted : {1u, 2u}) {
    ScriptedConsole console("");
    // Both rounds return false, one refusing outright and the other meeting end of input at the
    // question, so the text alone tells them apart.
    EXPECT_FALSE(FreeSpaceTest((work / "out/movie.avi").c_str(), g.base.c_str(), counted, 1000,
                               3000, sfx, &mode));
    EXPECT_EQ(console.output().find("ダイレクト復元モード") != std::string::npos, counted == 2)
        << counted;
  }
}

}  // namespace
