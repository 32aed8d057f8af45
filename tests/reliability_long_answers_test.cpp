// Reliability with over-long answers: every path prompt takes 255, 256 and
// 4096 bytes without a crash, a hang or a changed file.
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

// Each setup returns the path of the program to run. This one leaves the folder without movie.avi,
// since the only path its dialogue gives is the one made long.
std::string TvakOnly(const TempDir&) { return Dist("Tvak"); }
std::string WithSource(const TempDir& dir) {
  // The "split For-Div" dialogue names this file as its first path, unchanged; only the answer
  // after it is made long.
  WriteFile(dir / "movie.avi", RandomBytes(100000, 94));
  return Dist("Tvak");
}
std::string WithResume(const TempDir& dir) {
  PlainGroupWithMovedPart(dir);
  // The record sits at the group's base name plus "_rec.POM". "/" binds tighter than "+", so the
  // output path is joined before it is added to the text.
  WriteFile(dir / "grp/mv_rec.POM",
            Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 5\nComplete Num = 1\n"
                 "Making Now Files = " +
                 dir / "out/movie.avi\nComplete Load Files = x\n"));
  return Dist("Tvak");
}
std::string SfxGroupTvak(const TempDir& dir) {
  // The stub's path that SfxGroup returns is dropped: here the menu program runs, and the dialogue
  // names the stub as an answer.
  SfxGroup(dir);
  return Dist("Tvak");
}
std::string SfxGroupMoved(const TempDir& dir) {
  std::string exe = SfxGroup(dir);
  MakeDirs(dir / "other");
  // With this part gone from beside the stub, the dialogue can go on to name "other/" as the
  // folder to look in.
  std::rename((dir / "sfx/mv00002.STC").c_str(), (dir / "other/mv00002.STC").c_str());
  return exe;
}

// answer made exactly length bytes long, keeping its start (and a final "/").
std::string Lengthen(const std::string& answer, size_t length) {
  // The empty check comes first because back() on an empty string is undefined.
  bool directory = !answer.empty() && answer.back() == '/';
  std::string out = answer.substr(0, answer.size() - (directory ? 1 : 0));
  // The test keeps the unsigned subtraction from wrapping: at least one byte is left for the "/",
  // and one more for a directory's final "/". For "/tmp/x/out/" and 255, out holds 10 bytes, gains
  // "/" and 243 n's, and the closing "/" makes 255.
  if (out.size() + 1 < length)
    out += "/" + std::string(length - out.size() - 1 - (directory ? 1 : 0), 'n');
  if (directory) out += "/";
  // Does nothing after the padding above. It adds the one byte a file name may still lack, and
  // cuts an answer that was already too long, which then loses its final "/".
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
  // The lambdas below that capture by reference use this local, so the cases must not outlive the
  // test body.
  auto base = [](const TempDir& dir) { return dir / "grp/mv"; };
  // Answers before the last stay as they are, so that the dialogue gets as far as the prompt under
  // test. A new case must keep its path last, as only that one is lengthened.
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
         // The same path the resume record names, so once lengthened it no longer matches the
         // record.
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
         // The setup returned the stub itself, so the answers start with its own question and no
         // menu number.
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
    // 255 is the largest length one byte can hold and 256 the first it cannot; 4096 bytes leave no
    // room for the closing null within Linux's PATH_MAX.
    for (size_t length : {255u, 256u, 4096u}) {
      SCOPED_TRACE(std::string(c.prompt) + ", " + std::to_string(length) + " bytes");
      // A fresh folder for each length, so nothing a run leaves behind reaches the next.
      WorkDir dir;
      PrepareWorkDir(dir.path());
      std::string program = c.setup(dir);
      std::vector<std::string> answers = c.answers(dir);
      answers.back() = Lengthen(answers.back(), length);
      ExpectSurvives(dir, program, answers);
    }
  }
}

}  // namespace
