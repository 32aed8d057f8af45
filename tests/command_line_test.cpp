// The command line beside the menu, run as a script runs it (no standard
// input, exit statuses, the files on disk); the installed program; the
// progress line and the 80-column screen on a pseudo-terminal.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "group/sfx_header.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"
#include "split/split_engine.h"
#include "tests/harness.h"

using namespace harness;

namespace {

bool HavePrograms() {
  return FileExists(Dist("Tvak")) && FileExists(Dist("Def.sfx")) && FileExists(Dist("Arch.sfx"));
}

// Tvak with arguments in dir, standard input closed at once, speaking
// Japanese (LANGUAGE=ja): what it wrote in the locale's UTF-8 comes back as
// CP932.
RunResult Tvak(const TempDir& dir, const std::vector<std::string>& args,
               const std::string& program = Dist("Tvak"),
               const std::vector<std::string>& env = {"LANGUAGE=ja"}) {
  RunOptions options;
  options.args = args;
  options.env = env;
  RunResult r = harness::Run(program, dir.path(), dir.home(), options);
  r.out = Cp932(r.out);
  r.err = Cp932(r.err);
  return r;
}

// Every file of a directory, name and bytes.
std::vector<std::pair<std::string, std::string>> Files(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& name : ListDir(dir)) files.push_back({name, ReadFile(dir + "/" + name)});
  return files;
}

// What the terminal showed, with the line discipline's CR LF back to LF.
std::string Screen(const std::string& tty) {
  std::string out;
  for (size_t i = 0; i < tty.size(); ++i) {
    if (tty[i] == '\r' && i + 1 < tty.size() && tty[i + 1] == '\n') continue;
    out += tty[i];
  }
  return out;
}

// How the progress line writes a total ("3.0 MiB").
std::string TotalText(uint64_t bytes) {
  char line[96];
  FormatProgress(line, sizeof line, bytes, bytes, 1);
  std::string text = line;
  size_t from = text.find(" / ") + 3;
  return text.substr(from, text.find("  ", from) - from);
}

// The progress lines a run drew on its terminal: each ends with the erase
// that is not part of a drawing (ESC [ K without ESC 8 after it); their
// texts, "|" between two drawings of one line.
std::vector<std::string> ProgressLines(const std::string& tty) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t at = 0; (at = tty.find("\x1b", at)) != std::string::npos; ++at) {
    if (tty.compare(at, 2, "\0337") == 0) {  // ESC 7, octal: at most three digits
      size_t end = tty.find("\033[K\0338", at);
      if (end == std::string::npos) break;
      current += (current.empty() ? "" : "|") + tty.substr(at + 2, end - at - 2);
      at = end + 4;
    } else if (tty.compare(at, 3, "\x1b[K") == 0) {
      lines.push_back(current);
      current.clear();
    }
  }
  return lines;
}

}  // namespace

TEST(CommandLine, SizeArgument) {
  struct Case {
    const char* text;
    bool accepted;
    uint64_t count;
    int scale;
  } cases[] = {
      {"1400K", true, 1400, kScaleKilo},
      {"100m", true, 100, kScaleMega},
      {"2G", true, 2, kScaleGiga},
      {"700", true, 700, kScaleBytes},
      {"1.44M", false, 0, 0},
      {"-5", false, 0, 0},
      {"10KB", false, 0, 0},
      {"K", false, 0, 0},
      {"", false, 0, 0},
      {"4294967296", true, 4294967296ull, kScaleBytes},
      {"12 K", false, 0, 0},
      // The media by name, in either case, each a little under its capacity.
      {"fat32", true, 4294967295ull, kScaleBytes},
      {"FAT32", true, 4294967295ull, kScaleBytes},
      {"cd", true, 734003200ull, kScaleBytes},
      {"dvd", true, 4697620480ull, kScaleBytes},
      {"DVD-DL", true, 8535408640ull, kScaleBytes},
      {"bd", true, 24956108800ull, kScaleBytes},
      {"fat", false, 0, 0},
      {"fat32x", false, 0, 0},
      // More digits than any part: held at the largest, which the split
      // refuses with its own message.
      {"99999999999999999999999", true, 0xFFFFFFFFFFFFFFFFull, kScaleBytes},
  };
  for (const Case& c : cases) {
    uint64_t count = 0;
    int scale = 0;
    EXPECT_EQ(ParseSizeArgument(c.text, &count, &scale), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(count, c.count) << c.text;
      EXPECT_EQ(scale, c.scale) << c.text;
    }
  }
}

// Each split mode leaves exactly the files menu item 1 leaves for the same
// answers, byte for byte, and says nothing.
TEST(CommandLine, SplitMakesTheMenusGroup) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  struct Mode {
    const char* option;
    const char* menuAnswer;
  } modes[] = {{nullptr, "3"}, {"--batch", "1"}, {"--sfx", "2"}};
  const std::string source = RandomBytes(250000, 7);
  for (const Mode& mode : modes) {
    TempDir byMenu, byLine;
    for (TempDir* dir : {&byMenu, &byLine}) {
      PrepareWorkDir(dir->path());
      WriteFile(*dir / "movie.avi", source);
    }
    RunResult menu = RunTvak(
        byMenu, std::string("1\nmovie.avi\ng/mv\n") + mode.menuAnswer + "\nB\n100K\nN\n\nA\n");
    ASSERT_EQ(menu.status, 0);
    std::vector<std::string> args = {"split", "--size", "100K"};
    if (mode.option) args.push_back(mode.option);
    args.insert(args.end(), {"movie.avi", "g/mv"});
    // A script's stray input is never read: a delete answer would cost the source.
    RunOptions options;
    options.args = args;
    options.input = "Y\nY\n";
    RunResult line = harness::Run(Dist("Tvak"), byLine.path(), byLine.home(), options);
    EXPECT_EQ(line.status, 0) << line.err;
    EXPECT_EQ(line.out, "");
    EXPECT_EQ(line.err, "");
    EXPECT_EQ(Files(byLine / "g"), Files(byMenu / "g")) << (mode.option ? mode.option : "plain");
    EXPECT_EQ(ReadFile(byLine / "movie.avi"), source);
  }
}

TEST(CommandLine, RefusalsAndTheirStatuses) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "src", RandomBytes(60000));
  WriteFile(dir / "zeros", std::string(200000, '\0'));
  WriteFile(dir / "noise", RandomBytes(100000, 6));
  MakeDirs(dir / "folder");
  // A large file that holds the self-restoring tag twice, far from where a
  // stub would end.
  std::string tagged = RandomBytes(200000, 5);
  tagged.replace(1000, 8, "STC-Data");
  tagged.replace(150000, 8, "STC-Data");
  WriteFile(dir / "tagged", tagged);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // part of standard error
  } cases[] = {
      {{"split", "--size", "1.44M", "src", "g/a"}, 2, "分割サイズ 1.44M は使えません。"},
      {{"split", "src", "g/a"}, 2, "分割サイズを --size SIZE で指定してください。"},
      {{"split", "--size", "1K", "src", "g/"}, 2, "BASE g/ に名前の部分がありません。"},
      {{"split", "--size", "1K", "folder", "g/a"},
       1,
       "folder はディレクトリです。分割するファイルを指定してください。"},
      {{"split", "--size", "1K", "--sfx", "--batch", "src", "g/a"},
       2,
       "--batch, --sfx, --compressed-sfx はどれか1つだけ指定してください。"},
      {{"split", "--size", "1K", "--quiet", "src", "g/a"},
       2,
       "--quiet というオプションはありません"},
      {{"split", "--size", "1K", "src"}, 2, "引数が正しくありません。"},
      {{"frobnicate"}, 2, "引数が正しくありません。"},
      {{"split", "--size", "1K", "nothing", "g/a"}, 1, "nothing が見つかりません。"},
      {{"split", "--size", "0", "src", "g/a"}, 1, "分割サイズは1バイト以上にしてください。"},
      {{"split", "--size", "100K", "src", "g/a"},
       1,
       "分割サイズ 102400 バイトが分割元ファイル src ( 60000 バイト ) より大きくなっています。"},
      {{"split", "--compressed-sfx", "--size", "100K", "zeros", "g/a"},
       1,
       "分割サイズ 102400 バイトが zeros を圧縮したデータ ( "},
      {{"split", "--size", "20K", "--sfx", "src", "g/a"},
       1,
       "自己復元型では、分割サイズは 26964 バイト以上にしてください。"},
      {{"split", "--size", "63315", "--compressed-sfx", "noise", "g/a"},
       1,
       "自己復元型では、分割サイズは 63316 バイト以上にしてください。"},
      {{"restore", "g/none", "out"}, 1, "g/none_sys.STS が見つかりません。"},
      {{"restore", "src", "out"},
       1,
       "src は分割ファイルのグループでも自己復元ファイルでもありません。"},
      {{"restore", "tagged", "out"},
       1,
       "tagged は分割ファイルのグループでも自己復元ファイルでもありません。"},
      {{"restore", "g/none", "src"}, 1, "DIR src はファイルです。"},
  };
  for (const Case& c : cases) {
    RunResult r = Tvak(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find("Tvak: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A refused job leaves no folder, here or in the state folder.
  EXPECT_FALSE(DirExists(dir / "out"));
  EXPECT_FALSE(DirExists(dir / "g"));
  EXPECT_FALSE(DirExists(dir.windowsDir() + "/temp/split"));

  for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"split", "--help"}}) {
    RunResult help = Tvak(dir, args);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Tvak split --size SIZE"), std::string::npos);
  }
  RunResult version = Tvak(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Tvak ファイル分割＆復元 Ver 10.70\n");
}

TEST(CommandLine, NoJobOverwritesUnlessForced) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  const std::string source = RandomBytes(300001, 3);
  WriteFile(dir / "data.bin", source);
  ASSERT_EQ(Tvak(dir, {"split", "--size", "100K", "data.bin", "g/d"}).status, 0);

  RunResult first = Tvak(dir, {"restore", "g/d", "out"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(ReadFile(dir / "out/data.bin"), source);

  WriteFile(dir / "out/data.bin", "mine");
  RunResult again = Tvak(dir, {"restore", "g/d", "out"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err,
            "Tvak: out/data.bin は既にあります。置き換えるには --force を付けてください。\n");
  EXPECT_EQ(ReadFile(dir / "out/data.bin"), "mine");

  RunResult forced = Tvak(dir, {"restore", "--force", "g/d", "out"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadFile(dir / "out/data.bin"), source);
  EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(ListDir(dir / "g").size(), 5u);  // nothing of the group deleted
  // The command line's jobs keep no report: "Spl.log" is the menu's.
  EXPECT_FALSE(FileExists(dir.windowsDir() + "/Spl.log"));

  // A split over the group: refused, then replaced whole, its extra part gone.
  auto group = Files(dir / "g");
  WriteFile(dir / "small.bin", RandomBytes(150000, 8));
  RunResult over = Tvak(dir, {"split", "--size", "100K", "--sfx", "small.bin", "g/d"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err,
            "Tvak: g/d には既に分割ファイルのグループがあります。置き換えるには --force "
            "を付けてください。\n");
  EXPECT_EQ(Files(dir / "g"), group);
  RunResult replaced =
      Tvak(dir, {"split", "--force", "--size", "100K", "--sfx", "small.bin", "g/d"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ListDir(dir / "g"),
            (std::vector<std::string>{"d.sha256", "d00000.EXE", "d00001.STC", "d_sys.STS"}));
}

// A missing or short part stops the restore before anything is written:
// the part is named, the status is 1 and every file stays.
TEST(CommandLine, RestoreStopsAtAMissingOrShortPart) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  struct Case {
    const char* option;
    const char* part;
    int size;  // the part's new size; -1 removes it
    std::string message;
  } cases[] = {
      {nullptr, "g/d00001.STC", -1, "分割ファイル g/d00001.STC がありません。"},
      {nullptr, "g/d00002.STC", 10,
       "分割ファイル g/d00002.STC の大きさが違います。( 10 バイト、正しくは 1 バイト )"},
      {"--sfx", "g/d00002.STC", -1, "分割ファイル g/d00002.STC がありません。"},
      {"--sfx", "g/d00000.EXE", 30000, "分割ファイル g/d00000.EXE の大きさが違います。"},
      {"--compressed-sfx", "g/d00001.STC", 5, "分割ファイル g/d00001.STC の大きさが違います。"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PrepareWorkDir(dir.path());
    WriteFile(dir / "data.bin", RandomBytes(204801, 5));
    std::vector<std::string> args = {"split", "--size", "100K", "data.bin", "g/d"};
    if (c.option) args.insert(args.begin() + 3, c.option);
    ASSERT_EQ(Tvak(dir, args).status, 0);
    if (c.size < 0) {
      remove((dir / c.part).c_str());
    } else {
      std::string bytes = ReadFile(dir / c.part);
      bytes.resize(c.size, 'x');
      WriteFile(dir / c.part, bytes);
    }
    auto before = Files(dir / "g");
    for (const char* named : {"g/d", "g/d00000.EXE"}) {
      if (!c.option && std::string(named) != "g/d") continue;
      RunResult r = Tvak(dir, {"restore", named, "out"});
      EXPECT_EQ(r.status, 1) << c.part;
      EXPECT_NE(r.err.find("Tvak: " + c.message), std::string::npos) << r.err;
      EXPECT_EQ(Files(dir / "g"), before);
      EXPECT_FALSE(DirExists(dir / "out"));
    }
  }
}

// The compressed self-restoring group that only the command line makes:
// its part 0, run as a program, restores the file; so do menu item 4 and
// the command line.
TEST(CommandLine, CompressedSfxGroupRestoresEveryWay) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  // Hexadecimal lines: text that bzip2 halves, so the stream needs three parts.
  std::string text;
  const std::string random = RandomBytes(200000, 11);
  for (size_t i = 0; i < random.size(); ++i) {
    text += "0123456789abcdef"[(unsigned char)random[i] >> 4];
    text += "0123456789abcdef"[random[i] & 15];
    if (i % 32 == 31) text += '\n';
  }
  WriteFile(dir / "report.txt", text);
  RunResult split =
      Tvak(dir, {"split", "--compressed-sfx", "--size", "100K", "report.txt", "g/rp"});
  ASSERT_EQ(split.status, 0) << split.err;
  std::string info = ReadFile(dir / "g/rp_sys.STS");
  EXPECT_EQ(info.substr(0, 40), "[Vantel-Divide Ver 10.70:Type-Compres]\r\n");
  EXPECT_NE(info.find("Genuine Filename = report.txt\r\n"), std::string::npos);
  std::string part0 = ReadFile(dir / "g/rp00000.EXE");
  ASSERT_EQ(part0.size(), 102400u);
  EXPECT_EQ(part0.substr(0, 62976), ReadFile(Dist("Arch.sfx")));
  EXPECT_EQ(part0.substr(62976, 8), "CMP-Data");
  EXPECT_EQ(part0.substr(63316, 5), "-qel-");
  EXPECT_LT(FileSize(dir / "g/rp00001.STC") + part0.size(), text.size());

  // Run as a program, in a place without Tvak.
  TempDir away;
  for (const auto& name : ListDir(dir / "g"))
    if (name != "rp_sys.STS") CopyFile(dir / ("g/" + name), away / name);
  chmod((away / "rp00000.EXE").c_str(), 0755);
  RunResult stub =
      harness::Run(away / "rp00000.EXE", away, "Y\n" + away.path() + "/restored/\nN\n");
  EXPECT_EQ(stub.status, 0) << stub.err;
  EXPECT_EQ(ReadFile(away / "restored/report.txt"), text);

  RunResult menu =
      RunTvak(dir, "4\n" + dir.path() + "/g/rp00000.EXE\n" + dir.path() + "/m/\nN\nA\n");
  EXPECT_EQ(menu.status, 0);
  EXPECT_EQ(ReadFile(dir / "m/report.txt"), text);

  RunResult line = Tvak(dir, {"restore", "g/rp", "c"});
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_EQ(ReadFile(dir / "c/report.txt"), text);
  EXPECT_EQ(ListDir(dir / "c"), std::vector<std::string>{"report.txt"});
}

// Installed with cmake --install, Tvak works from any directory: the stubs
// and the codec library come from its installed place. A program without
// them anywhere still refuses to start.
TEST(CommandLine, InstalledProgramWorksFromAnywhere) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir prefix;
  std::string install = std::string("cmake --install ") + TVAK_BINARY_DIR + " --prefix " +
                        prefix.path() + " >/dev/null 2>&1";
  ASSERT_EQ(system(install.c_str()), 0);
  const std::string tvak = prefix / "bin/Tvak";
  for (const char* file : {"lib/tvak/Def.sfx", "lib/tvak/Arch.sfx", "lib/tvak/libcodec.so",
                           "share/man/man1/Tvak.1.gz", "share/locale/ja/LC_MESSAGES/tvak.mo"})
    EXPECT_TRUE(FileExists(prefix / file)) << file;

  TempDir work;  // no stub here
  const std::string source = RandomBytes(150000, 9);
  WriteFile(work / "f.bin", source);
  for (const char* mode : {"--sfx", "--compressed-sfx"}) {
    RunResult split =
        Tvak(work, {"split", "--force", mode, "--size", "100K", "f.bin", "g/f"}, tvak);
    ASSERT_EQ(split.status, 0) << mode << split.err;
    RunResult back = Tvak(work, {"restore", "--force", "g/f00000.EXE", "out"}, tvak);
    EXPECT_EQ(back.status, 0) << mode << back.err;
    EXPECT_EQ(ReadFile(work / "out/f.bin"), source) << mode;
  }
  // The installed catalog speaks Japanese when asked.
  EXPECT_EQ(Tvak(work, {"restore", "g/none", "out"}, tvak).err,
            "Tvak: g/none_sys.STS が見つかりません。\n");
  RunResult menu = harness::Run(tvak, work, "A\n");
  EXPECT_EQ(menu.status, 0);
  EXPECT_NE(menu.out.find("1:分割"), std::string::npos);

  TempDir bare;
  CopyFile(tvak, bare / "Tvak");
  chmod((bare / "Tvak").c_str(), 0755);
  RunResult refused = harness::Run(bare / "Tvak", bare, "A\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out,
            "            デフォルトのSFXシステムが指定の位置に存在しません               ");

  // The command line asks for a stub only when it copies one, and says
  // where it looked (the working directory is the program's: once).
  WriteFile(bare / "f.bin", source);
  RunResult plain = Tvak(bare, {"split", "--size", "100K", "f.bin", "g/f"}, bare / "Tvak");
  EXPECT_EQ(plain.status, 0) << plain.err;
  RunResult back = Tvak(bare, {"restore", "g/f", "out"}, bare / "Tvak");
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(ReadFile(bare / "out/f.bin"), source);
  RunResult sfx = Tvak(bare, {"split", "--sfx", "--size", "100K", "f.bin", "s/f"}, bare / "Tvak");
  EXPECT_EQ(sfx.status, 1);
  const std::string lib = bare.path().substr(0, bare.path().rfind('/')) + "/lib/tvak/";
  // Without its catalogs beside it or installed, the program speaks English.
  EXPECT_EQ(sfx.err, "Tvak: Def.sfx: not found. ( looked in: " + bare.path() + "/Def.sfx, " + lib +
                         "Def.sfx )\n");
  EXPECT_FALSE(DirExists(bare / "s"));
}

// On a terminal a long job shows its progress after the cursor and erases
// it at the end; on a pipe nothing of it appears.
TEST(CommandLine, ProgressOnATerminalOnly) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "big.bin", RandomBytes(6 << 20, 4));
  RunOptions options;
  options.args = {"split", "--size", "1M", "big.bin", "g/b"};
  options.stderrTty = true;
  RunResult shown = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.tty.find("\x1b"
                           "7"),
            std::string::npos)
      << shown.tty;
  EXPECT_NE(shown.tty.find("%  "), std::string::npos);
  EXPECT_NE(shown.tty.find(" / 6.0 MiB "), std::string::npos);
  // The last thing on the terminal is the erase.
  EXPECT_EQ(shown.tty.substr(shown.tty.size() - 3), "\x1b[K");

  // The compression says what it does until the codec tells its first count.
  options.args = {"split", "--compressed-sfx", "--size", "1M", "big.bin", "c/b"};
  RunResult compressed = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  EXPECT_EQ(compressed.status, 0);
  EXPECT_NE(compressed.tty.find(" compressing..."), std::string::npos);
  EXPECT_EQ(compressed.tty.substr(compressed.tty.size() - 3), "\x1b[K");

  RunResult piped = Tvak(dir, {"restore", "g/b", "out"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  options.args = {"restore", "--force", "g/b", "out"};
  RunResult restored = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  EXPECT_EQ(restored.status, 0);
  EXPECT_NE(restored.tty.find(" / 6.0 MiB "), std::string::npos) << restored.tty;

  // The menu's standard restore, on a terminal for both streams: the
  // progress and the dialogue share the screen; a pipe gets neither.
  RunOptions menu;
  menu.stdoutTty = menu.stderrTty = true;
  menu.input = "2\ng/b\n3\nm/\nN\nA\n";
  RunResult onScreen = harness::Run(Dist("Tvak"), dir.path(), dir.home(), menu);
  EXPECT_EQ(onScreen.status, 0);
  EXPECT_NE(onScreen.tty.find("\x1b"
                              "7"),
            std::string::npos);
  EXPECT_EQ(FileSize(dir / "m/big.bin"), 6u << 20);
  RunResult piping = RunTvak(dir, "2\ng/b\n3\np/\nN\nA\n");
  EXPECT_EQ(piping.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(piping.err, "");
}

// The codec tells how far it has got: compressing, the line counts the
// source; decompressing, the gathered stream, on a line of its own after
// the gathering's (command line and menu item 4 alike). Pipes get none of it.
TEST(CommandLine, CompressionAndDecompressionShowTheirProgress) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  // Half noise, half zeros: the stream is half the source, so the
  // compression's line is told from the split's.
  const std::string data = RandomBytes(3 << 20, 8) + std::string(3 << 20, '\0');
  WriteFile(dir / "half.bin", data);
  RunOptions options;
  options.stderrTty = true;
  options.args = {"split", "--compressed-sfx", "--size", "1M", "half.bin", "c/h"};
  RunResult split = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  ASSERT_EQ(split.status, 0) << split.err;
  std::vector<std::string> lines = ProgressLines(split.tty);
  ASSERT_EQ(lines.size(), 2u) << split.tty;  // the compression, the split
  EXPECT_EQ(lines[0].find(" compressing..."), 0u);
  EXPECT_NE(lines[0].find("%  "), std::string::npos);
  EXPECT_NE(lines[0].find(" / 6.0 MiB "), std::string::npos) << lines[0];

  // The stream, as the restore gathers it: part 0's data, then the rest.
  std::string stream = ReadFile(dir / "c/h00000.EXE").substr(62976 + 340);
  for (const std::string& part : ListDir(dir / "c"))
    if (part.find(".STC") != std::string::npos) stream += ReadFile(dir / ("c/" + part));
  ASSERT_GT(stream.size(), 1u << 20);
  const std::string streamTotal = " / " + TotalText(stream.size()) + " ";
  EXPECT_NE(lines[1].find(streamTotal), std::string::npos) << lines[1];

  options.args = {"restore", "c/h00000.EXE", "back"};
  RunResult restored = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_TRUE(ReadFile(dir / "back/half.bin") == data);
  lines = ProgressLines(restored.tty);
  ASSERT_EQ(lines.size(), 2u) << restored.tty;  // the gathering, the decompression
  for (const std::string& line : lines) EXPECT_NE(line.find(streamTotal), std::string::npos);

  // Menu item 4 finishing a kept stream: the decompression alone.
  WriteFile(dir / "Tvak1000kept.tmc", stream);
  RunOptions menu;
  menu.stdoutTty = menu.stderrTty = true;
  menu.input = "4\n" + (dir / "Tvak1000kept.tmc") + "\n" + (dir / "menu/half.bin") + "\nA\n";
  RunResult finished = harness::Run(Dist("Tvak"), dir.path(), dir.home(), menu);
  EXPECT_EQ(finished.status, 0);
  EXPECT_TRUE(ReadFile(dir / "menu/half.bin") == data);
  lines = ProgressLines(finished.tty);
  ASSERT_EQ(lines.size(), 1u) << finished.tty;
  EXPECT_NE(lines[0].find(streamTotal), std::string::npos) << lines[0];

  // On pipes: the same jobs, no byte of progress.
  RunResult piped = Tvak(dir, {"split", "--compressed-sfx", "--size", "1M", "half.bin", "p/h"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  piped = Tvak(dir, {"restore", "p/h00000.EXE", "pback"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out + piped.err, "");
  EXPECT_TRUE(ReadFile(dir / "pback/half.bin") == data);
}

// What a command prints on its standard output, in the C.UTF-8 locale.
static std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(("LC_ALL=C.UTF-8 " + command).c_str(), "r");
  if (!pipe) return out;
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, pipe)) > 0) out.append(b, n);
  pclose(pipe);
  return out;
}

// The rows of a tmux pane 120 columns wide in which Tvak's menu waits for
// its first answer, with TVAK_BOX_WIDTH=boxWidth.
// Each run has a server of its own (a server told to end may still be
// ending when the next starts); one that ends at its start under load is
// started again.
static std::vector<std::string> MenuPane(const TempDir& dir, const std::string& boxWidth) {
  const std::string tvak = "env -i PATH=/usr/bin:/bin HOME=" + dir.home() +
                           " LANG=C.UTF-8 TVAK_BOX_WIDTH=" + boxWidth + " " + Dist("Tvak");
  std::string pane;
  for (int attempt = 0; attempt < 5 && pane.find(u8"SELECT:>") == std::string::npos; ++attempt) {
    const std::string tmux = "tmux -L tvak-test-" + std::to_string(getpid()) + "-" + boxWidth +
                             "-" + std::to_string(attempt) + " -f /dev/null ";
    Output(tmux + "new-session -d -x 120 -y 50 -c " + dir.path() + " '" + tvak + "' 2>&1");
    for (int i = 0; i < 1000 && pane.find(u8"SELECT:>") == std::string::npos; ++i) {
      usleep(10000);
      pane = Output(tmux + "capture-pane -p 2>&1");
      if (pane.find("no server running") != std::string::npos) break;
    }
    Output(tmux + "kill-server 2>&1");
  }
  std::vector<std::string> rows;
  for (size_t at = 0, end; (end = pane.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(pane.substr(at, end - at));
  return rows;
}

static std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// On a UTF-8 terminal the title box lines up in 80 columns whether the
// terminal draws a box-drawing character in one column (each gets its
// second from a fill) or in two (TVAK_BOX_WIDTH=2: the characters alone,
// which tmux draws in one); each row ends at column 80 however wide the
// terminal is, with no blank row after it. A pipe keeps the bytes.
TEST(CommandLine, TitleBoxLinesUpOnATerminal) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  TempDir dir;
  PrepareWorkDir(dir.path());
  const std::string title = u8"ファイル分割＆復元 Ver 10.70 Free" + std::string(43, ' ');
  const std::vector<std::string> narrow = {
      u8"┌" + Repeat(u8"─", 78) + u8"┐",
      u8"│ " + title + u8" │",
      u8"│ " + std::string(76, ' ') + u8" │",
      u8"└" + Repeat(u8"─", 78) + u8"┘",
      "",
      u8"動作選択",
  };
  const std::vector<std::string> wide = {
      u8"┌" + Repeat(u8"─", 38) + u8"┐",
      u8"│" + title + u8"│",
      u8"│" + std::string(76, ' ') + u8"│",
      u8"└" + Repeat(u8"─", 38) + u8"┘",
      "",
      u8"動作選択",
  };
  for (const auto& [width, box] : {std::pair{"1", narrow}, std::pair{"2", wide}}) {
    std::vector<std::string> rows = MenuPane(dir, width);
    ASSERT_GE(rows.size(), box.size()) << width;
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + box.size()), box) << width;
  }

  RunResult piped = RunTvak(dir, "A\n");
  EXPECT_EQ(piped.out.find("┐│"), 38 * 2 + 2u);  // rows run together, as on the console
}

// The command line's texts are no 80-column rows: on a terminal --help has
// the lines it has on a pipe, the longest of them longer than 80 columns.
TEST(CommandLine, HelpIsNotCutOnATerminal) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  RunOptions options;
  options.stdoutTty = true;
  options.args = {"--help"};
  RunResult shown = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  EXPECT_EQ(shown.status, 0);
  RunResult piped = Tvak(dir, {"--help"});
  const std::string screen = Screen(shown.tty);
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'),
            std::count(piped.out.begin(), piped.out.end(), '\n'))
      << screen;
  size_t longest = 0;
  for (size_t at = 0, end; (end = piped.out.find('\n', at)) != std::string::npos; at = end + 1)
    longest = std::max(longest, end - at);
  EXPECT_GT(longest, 80u);
}

// verify and restore against every fault a travelled group comes back with,
// for a plain group and a self-restoring one: verify names each wrong part
// on a line of its own and writes nothing; restore names the first, writes
// nothing and deletes nothing; both end with status 1. Without a checksum
// file only the sizes can tell.
TEST(CommandLine, VerifyAndRestoreFindEveryWrongPart) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  const std::string data = RandomBytes(300000, 21);
  WriteFile(dir / "data.bin", data);
  WriteFile(dir / "other.bin", RandomBytes(300000, 22));
  ASSERT_EQ(Tvak(dir, {"split", "--size", "100K", "other.bin", "o/d"}).status, 0);
  const std::string other1 = ReadFile(dir / "o/d00001.STC");

  enum Fault { kNone, kShort, kDamaged, kOther, kMissing, kShortAndMissing };
  enum Checksums { kListed, kNoFile, kSourceOnly };
  const std::string p1 = "g/d00001.STC", p2 = "g/d00002.STC";
  const std::string sizeLine =
      "Tvak: 分割ファイル " + p1 + " の大きさが違います。( 102399 バイト、正しくは 102400 バイト )";
  const std::string contentsLine =
      "Tvak: 分割ファイル " + p1 +
      " の内容がチェックサムファイル g/d.sha256 の記録と一致しません。";
  const std::string missingLine = "Tvak: 分割ファイル " + p2 + " がありません。";
  const std::string nothing = "何も復元していません。\n";
  struct Case {
    const char* label;
    Fault fault;
    Checksums checksums;
    std::string verifyErr;   // all of standard error; status 1 unless empty
    std::string restoreErr;  // all of standard error; status 1 unless empty
  } cases[] = {
      {"good group", kNone, kListed, "", ""},
      {"short part", kShort, kListed, sizeLine + "\n", sizeLine + " " + nothing},
      {"damaged part", kDamaged, kListed, contentsLine + "\n", contentsLine + nothing},
      {"another group's part", kOther, kListed, contentsLine + "\n", contentsLine + nothing},
      {"missing part", kMissing, kListed, missingLine + "\n", missingLine + nothing},
      {"short and missing", kShortAndMissing, kListed, sizeLine + "\n" + missingLine + "\n",
       sizeLine + " " + nothing},
      {"no checksum file, short part", kShort, kNoFile, sizeLine + "\n", sizeLine + " " + nothing},
      {"no checksum file, damaged part", kDamaged, kNoFile, "", ""},
      {"source line only, damaged part", kDamaged, kSourceOnly, "",
       "Tvak: 復元したデータがチェックサムファイル g/d.sha256 の data.bin "
       "の記録と一致しません。" +
           nothing},
  };
  for (const char* kind : {"plain", "--sfx"}) {
    std::vector<std::string> split = {"split", "--force", "--size", "100K", "data.bin", "g/d"};
    if (std::string(kind) != "plain") split.insert(split.begin() + 1, kind);
    ASSERT_EQ(Tvak(dir, split).status, 0);
    const std::string named = std::string(kind) == "plain" ? "g/d" : "g/d00000.EXE";
    const auto made = Files(dir / "g");
    const std::string sums = ReadFile(dir / "g/d.sha256");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.label);
      std::filesystem::remove_all(dir / "g");
      MakeDirs(dir / "g");
      for (const auto& file : made) WriteFile(dir / ("g/" + file.first), file.second);
      std::string part1 = ReadFile(dir / p1);
      if (c.fault == kShort || c.fault == kShortAndMissing) part1.pop_back();
      if (c.fault == kDamaged) part1[5000] ^= 0x20;
      if (c.fault == kOther) part1 = other1;
      WriteFile(dir / p1, part1);
      if (c.fault == kMissing || c.fault == kShortAndMissing) remove((dir / p2).c_str());
      if (c.checksums == kNoFile) remove((dir / "g/d.sha256").c_str());
      if (c.checksums == kSourceOnly)
        WriteFile(dir / "g/d.sha256", sums.substr(sums.rfind('\n', sums.size() - 2) + 1));
      const auto group = Files(dir / "g");
      const auto work = ListDir(dir.path());

      RunResult verify = Tvak(dir, {"verify", named});
      EXPECT_EQ(verify.status, c.verifyErr.empty() ? 0 : 1);
      EXPECT_EQ(verify.err, c.verifyErr);
      EXPECT_EQ(verify.out, "");
      EXPECT_EQ(ListDir(dir.path()), work);

      RunResult restore = Tvak(dir, {"restore", named, "out"});
      EXPECT_EQ(restore.status, c.restoreErr.empty() ? 0 : 1);
      EXPECT_EQ(restore.err, c.restoreErr);
      if (c.restoreErr.empty()) {
        EXPECT_EQ(ReadFile(dir / "out/data.bin") == data, c.fault == kNone);
      } else {
        EXPECT_TRUE(ListDir(dir / "out").empty());
      }
      EXPECT_EQ(Files(dir / "g"), group);
      std::filesystem::remove_all(dir / "out");
    }
  }
  // --no-checksum: no checksum file, and none of an earlier group stays to
  // list other parts.
  ASSERT_EQ(Tvak(dir, {"split", "--force", "--size", "100K", "data.bin", "g/d"}).status, 0);
  ASSERT_TRUE(FileExists(dir / "g/d.sha256"));
  ASSERT_EQ(
      Tvak(dir, {"split", "--force", "--no-checksum", "--size", "150K", "data.bin", "g/d"}).status,
      0);
  EXPECT_FALSE(FileExists(dir / "g/d.sha256"));
  EXPECT_EQ(Tvak(dir, {"verify", "g/d"}).status, 0);

  // A compressed group lists its parts alone: a restored file beside them
  // is no line's business, and a damaged part is still found.
  ASSERT_EQ(Tvak(dir, {"split", "--force", "--compressed-sfx", "--size", "100K", "data.bin", "c/d"})
                .status,
            0);
  ASSERT_EQ(Tvak(dir, {"restore", "c/d00000.EXE", "c"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "c/data.bin"), data);
  EXPECT_EQ(ReadFile(dir / "c/d.sha256").find("data.bin"), std::string::npos);
  EXPECT_EQ(
      system(("cd '" + (dir / "c") + "' && sha256sum -c --strict d.sha256 >/dev/null").c_str()), 0);
  std::string part0 = ReadFile(dir / "c/d00000.EXE");
  part0[part0.size() - 10] ^= 1;
  WriteFile(dir / "c/d00000.EXE", part0);
  RunResult damaged = Tvak(dir, {"verify", "c/d00000.EXE"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(
      damaged.err,
      "Tvak: 分割ファイル c/d00000.EXE の内容がチェックサムファイル c/d.sha256 の記録と一致しません。\n");
}

// scripts/run.sh runs Tvak where the user stands: relative paths are the
// user's, and the stubs come from beside the built program.
TEST(CommandLine, RunScriptWorksFromAnotherDirectory) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;  // no stub here
  const std::string source = RandomBytes(150000, 12);
  WriteFile(dir / "mytext.txt", source);
  WriteFile(dir / "other.bin", source);
  RunOptions options;
  options.env = {std::string("TVAK_BUILD_DIR=") + TVAK_BINARY_DIR};
  const std::string script = std::string(TVAK_SOURCE_DIR) + "/scripts/run.sh";
  options.args = {"split", "--sfx", "--size", "100K", "mytext.txt", "out/a"};
  RunResult split = harness::Run(script, dir.path(), dir.home(), options);
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_TRUE(FileExists(dir / "out/a00000.EXE"));
  options.args = {"split", "--size", "100K", dir / "other.bin", "out/b"};
  split = harness::Run(script, dir.path(), dir.home(), options);
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_TRUE(FileExists(dir / "out/b00001.STC"));
  options.args = {"restore", "out/a", "back"};
  RunResult restored = harness::Run(script, dir.path(), dir.home(), options);
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(ReadFile(dir / "back/mytext.txt"), source);
}

// The command line speaks the locale's language and codeset, on a pipe as on
// a terminal: the same failing jobs in English (the C locale, LANGUAGE or
// not) and in Japanese, UTF-8 both. The menu keeps its CP932 bytes.
TEST(CommandLine, MessagesSpeakTheLocalesLanguage) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  WriteFile(dir / "src", RandomBytes(60000));
  struct Case {
    std::vector<std::string> args;
    std::string english, japanese;
  } cases[] = {
      {{"restore", "g/none", "out"},
       "Tvak: g/none_sys.STS: not found.\n",
       u8"Tvak: g/none_sys.STS が見つかりません。\n"},
      {{"split", "src", "g/a"},
       "Tvak: give the part size: --size SIZE. ( e.g. --size 100M )\n",
       u8"Tvak: 分割サイズを --size SIZE で指定してください。( 例: --size 100M )\n"},
      {{"repair", "g/none"},
       "Tvak: the recovery parts of g/none ( g/none.r00000.TVR ... ) are not found.\n",
       u8"Tvak: g/none の回復用ファイル ( g/none.r00000.TVR など ) が見つかりません。\n"},
      {{"protect", "g/none"},
       "Tvak: give the share or the count of recovery parts after --recovery. ( e.g. --recovery "
       "10% )\n",
       u8"Tvak: --recovery で回復用ファイルの割合か数を指定してください。( 例: --recovery 10% )\n"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.args = c.args;
    for (const auto& env : std::vector<std::vector<std::string>>{{}, {"LC_ALL=C", "LANGUAGE=ja"}}) {
      options.env = env;
      EXPECT_EQ(harness::Run(Dist("Tvak"), dir.path(), dir.home(), options).err, c.english);
    }
    options.env = {"LANGUAGE=ja"};
    EXPECT_EQ(harness::Run(Dist("Tvak"), dir.path(), dir.home(), options).err, c.japanese);
  }
  RunOptions help;
  help.args = {"--help"};
  EXPECT_EQ(harness::Run(Dist("Tvak"), dir.path(), dir.home(), help).out.find("Usage:\n"), 0u);
}

// Every text the command line says is marked for translation, and each one
// marked has its Japanese in po/ja.po: its sources hold no Japanese of their
// own, hand Tell and ConsoleWrite only catalog texts, and mark every kText.
TEST(CommandLine, JapaneseCatalogCoversEveryText) {
  const std::string source = TVAK_SOURCE_DIR;
  const std::regex unmarkedText(R"(const char kText\w*\[\]\s*=\s*")");
  const std::regex told(R"(\b(Tell|ConsoleWrite(Error)?)\(\s*([^)]*))");
  const std::regex fromCatalog(
      R"(_\(|"%s", _\(|[\w.]+ \? _\(|const char\* format|text$|"Tvak: "|"\\n")");
  for (const std::string& name : ListDir(source + "/app")) {
    if (name.rfind("command_", 0) != 0) continue;
    const std::string text = ReadFile(source + "/app/" + name);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        << name << " holds a text of its own: it belongs in po/ja.po";
    EXPECT_FALSE(std::regex_search(text, unmarkedText)) << name << ": a kText without N_()";
    std::smatch m;
    for (std::string rest = text; std::regex_search(rest, m, told); rest = m.suffix())
      EXPECT_TRUE(
          std::regex_search(m[3].str(), fromCatalog, std::regex_constants::match_continuous))
          << name << ": " << m[0];
  }
  if (system("xgettext --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gettext tools";
  TempDir dir;
  const std::string command = "xgettext --from-code=UTF-8 -k_ -kN_ -o " + dir / "tvak.pot" + " " +
                              source + "/app/*.cpp && msgcmp " + source + "/po/ja.po " +
                              dir / "tvak.pot" + " 2>&1";
  EXPECT_EQ(system(command.c_str()), 0) << command;
}

// Stopped by Ctrl-C (or told to end), a job leaves no file of its own
// making half written: the restore's temporary output, the codec's working
// files of a compressed restore, the split's new checksum file and recovery
// part. Nothing a job had finished is touched.
TEST(CommandLine, AnInterruptedJobLeavesNoHalfFile) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  const std::string data = RandomBytes(3 << 20, 14);
  WriteFile(dir / "data.bin", data);
  ASSERT_EQ(Tvak(dir, {"split", "--size", "1M", "data.bin", "g/d"}).status, 0);
  ASSERT_EQ(Tvak(dir, {"split", "--compressed-sfx", "--size", "1M", "data.bin", "c/d"}).status, 0);
  const std::string checksums = ReadFile(dir / "g/d.sha256");
  struct Case {
    std::vector<std::string> args;
    int signal;
    uint64_t bytes;
  } cases[] = {
      {{"restore", "g/d", "out"}, SIGINT, 1500000},
      // The stream is gathered (3 MiB and more), then decompressed.
      {{"restore", "c/d00000.EXE", "out"}, SIGINT, 4500000},
      {{"split", "--force", "--size", "1M", "data.bin", "g/d"}, SIGTERM, 1500000},
      {{"split", "--force", "--size", "1M", "--recovery", "1", "data.bin", "g/d"},
       SIGTERM,
       1500000},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.args = c.args;
    options.stderrTty = true;
    options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                   "ASAN_OPTIONS=verify_asan_link_order=0",
                   "TVAK_KILL_AFTER_BYTES=" + std::to_string(c.bytes),
                   "TVAK_KILL_SIGNAL=" + std::to_string(c.signal)};
    RunResult r = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
    EXPECT_EQ(r.status, 128 + c.signal) << c.args[0];
    if (r.tty.find("\x1b"
                   "7") != std::string::npos) {
      EXPECT_EQ(r.tty.substr(r.tty.size() - 3), "\x1b[K");  // the progress line erased
    }
  }
  EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{});
  EXPECT_EQ(ListDir(dir.windowsDir() + "/temp"), std::vector<std::string>{});
  EXPECT_FALSE(FileExists(dir / "g/d.sha256~"));
  EXPECT_FALSE(FileExists(dir / "g/d.r00000.TVR~"));
  EXPECT_EQ(ReadFile(dir / "g/d.sha256"), checksums);
  EXPECT_EQ(ReadFile(dir / "data.bin"), data);
}

// A read of part 0 that fails while its checksum is taken (the stub's bytes
// are hashed from the part) fails the split: no checksum file vouches for a
// part by the bytes before the failure, and no information file completes
// the group.
TEST(CommandLine, AFailedReadWhileHashingFailsTheSplit) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "data.bin", harness::RandomBytes(300000, 4));
  RunOptions options;
  options.args = {"split", "--size", "100K", "--sfx", "data.bin", "g"};
  options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                 "ASAN_OPTIONS=verify_asan_link_order=0", "TVAK_READ_FAILS_IN=/g00000.EXE",
                 "TVAK_READ_FAILS_AT=1000"};
  RunResult r = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(FileExists(dir / "g.sha256"));
  EXPECT_FALSE(FileExists(dir / "g_sys.STS"));
}

// The figures the documents give are the program's own: the smallest part
// size of each self-restoring kind (the stub and the header record: one byte
// less is refused), the stubs' sizes, and the bytes to skip in part 0 when a
// group is rejoined without Tvak, which the guide's recipe then does.
TEST(CommandLine, DocumentsGiveTheProgramsFigures) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  const uint64_t plainStub = FileSize(Dist("Def.sfx")), compressedStub = FileSize(Dist("Arch.sfx"));
  const uint64_t plainLeast = plainStub + kSfxHeaderSize;
  const uint64_t compressedLeast = compressedStub + kSfxHeaderSize;
  TempDir dir;
  const std::string source = RandomBytes(200000, 15);
  WriteFile(dir / "f.bin", source);
  struct Kind {
    const char* option;
    uint64_t least;
  } kinds[] = {{"--sfx", plainLeast}, {"--compressed-sfx", compressedLeast}};
  for (const Kind& kind : kinds) {
    for (uint64_t size : {kind.least - 1, kind.least}) {
      RunResult r = Tvak(
          dir, {"split", "--force", kind.option, "--size", std::to_string(size), "f.bin", "g/f"});
      EXPECT_EQ(r.status, size < kind.least ? 1 : 0) << kind.option << " " << size << r.err;
    }
  }

  const std::string source_dir = TVAK_SOURCE_DIR;
  std::string all;
  for (const char* doc : {"README.md", "docs/guide.md", "docs/Tvak.1"}) {
    std::string text = ReadFile(source_dir + "/" + doc);
    all += text;
    std::smatch m;
    // "at least N bytes": a smallest part size.
    for (std::string rest = text;
         std::regex_search(rest, m, std::regex(R"(at\s+least\s+(\d+)\s+bytes)")); rest = m.suffix())
      EXPECT_TRUE(std::stoull(m[1]) == plainLeast || std::stoull(m[1]) == compressedLeast)
          << doc << ": " << m[0];
    // "exactly N bytes": a stub's size.
    for (std::string rest = text;
         std::regex_search(rest, m, std::regex(R"(exactly\s+(\d+)\s+bytes)")); rest = m.suffix())
      EXPECT_TRUE(std::stoull(m[1]) == plainStub || std::stoull(m[1]) == compressedStub)
          << doc << ": " << m[0];
    // "tail -c +N": part 0's data starts after the stub and the record.
    for (std::string rest = text; std::regex_search(rest, m, std::regex(R"(tail \\?-c \+(\d+))"));
         rest = m.suffix())
      EXPECT_EQ(std::stoull(m[1]), plainLeast + 1) << doc << ": " << m[0];
  }
  for (uint64_t figure : {plainLeast, compressedLeast, plainStub, compressedStub})
    EXPECT_NE(all.find(std::to_string(figure)), std::string::npos) << figure;

  // The guide's rejoining without Tvak, plain and self-restoring.
  ASSERT_EQ(Tvak(dir, {"split", "--size", "100K", "f.bin", "p/mv"}).status, 0);
  ASSERT_EQ(Tvak(dir, {"split", "--sfx", "--size", "100K", "f.bin", "s/mv"}).status, 0);
  const std::string rejoin =
      "cd " + dir.path() + " && cat p/mv00000.STC p/mv00001.STC > plain.bin && tail -c +" +
      std::to_string(plainLeast + 1) +
      " s/mv00000.EXE > sfx.bin && cat s/mv00001.STC s/mv00002.STC >> sfx.bin";
  ASSERT_EQ(system(rejoin.c_str()), 0);
  EXPECT_TRUE(ReadFile(dir / "plain.bin") == source);
  EXPECT_TRUE(ReadFile(dir / "sfx.bin") == source);
}

extern const CompiledCatalog kCompiledCatalogs[];
extern const size_t kCompiledCatalogCount;

// The catalogs compiled into the program for Windows say what the gettext
// catalogs say, text for text (checked here through gettext, in a child
// that may change its locale).
TEST(CommandLine, CompiledCatalogsMatchTheGettextOnes) {
  ASSERT_GE(kCompiledCatalogCount, 1u);
  for (size_t c = 0; c < kCompiledCatalogCount; ++c) {
    const CompiledCatalog& catalog = kCompiledCatalogs[c];
    EXPECT_GT(catalog.count, 30u) << catalog.language;
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("LANGUAGE", catalog.language, 1);
      PlatformInit();
      PlatformStartMessages(TVAK_DIST_DIR "/locale", nullptr, 0);
      int wrong = 0;
      for (size_t i = 0; i < catalog.count; ++i)
        if (strcmp(PlatformMessage(catalog.messages[i].english), catalog.messages[i].text) != 0)
          ++wrong;
      _exit(wrong > 100 ? 100 : wrong);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << catalog.language << " " << status;
  }
}

// The checked jobs give the same digests and the same files whatever the
// count of hashing threads: the split's parts and checksum file, verify's
// answer and the restored file, for one thread, two and more than the cores.
TEST(CommandLine, AnyCountOfThreadsGivesTheSameGroup) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  const std::string data = RandomBytes(2500000, 28);
  WriteFile(dir / "data.bin", data);
  std::vector<std::pair<std::string, std::string>> first;
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const std::vector<std::string> env = {"LANGUAGE=ja", "TVAK_THREADS=" + std::to_string(threads)};
    // One place for every run: the information file names it.
    ASSERT_EQ(
        Tvak(dir, {"split", "--force", "--size", "300K", "data.bin", "g/d"}, Dist("Tvak"), env)
            .status,
        0);
    std::vector<std::pair<std::string, std::string>> files = Files(dir / "g");
    if (first.empty()) first = files;
    ASSERT_EQ(files.size(), first.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].first, first[i].first);
      EXPECT_TRUE(files[i].second == first[i].second) << files[i].first;
    }
    EXPECT_EQ(Tvak(dir, {"verify", "g/d"}, Dist("Tvak"), env).status, 0);
    const std::string out = "out" + std::to_string(threads);
    ASSERT_EQ(Tvak(dir, {"restore", "g/d", out}, Dist("Tvak"), env).status, 0);
    EXPECT_TRUE(ReadFile(dir / (out + "/data.bin")) == data);
  }
  ASSERT_EQ(first.size(), 11u);  // nine parts, the information and checksum files
}

// The recovery parts are read by one thread per processor, each always the
// same parts: any count of them must mend the same bytes, over stripes that
// span more than one chunk.
TEST(CommandLine, AnyCountOfThreadsMendsTheSameGroup) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  WriteFile(dir / "data.bin", RandomBytes(7500000, 29));
  ASSERT_EQ(Tvak(dir, {"split", "--size", "1300K", "data.bin", "g/d"}).status, 0);
  const std::vector<std::pair<std::string, std::string>> whole = Files(dir / "g");
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const std::vector<std::string> env = {"LANGUAGE=ja", "TVAK_THREADS=" + std::to_string(threads)};
    ASSERT_EQ(Tvak(dir, {"protect", "--recovery", "2", "g/d"}, Dist("Tvak"), env).status, 0);
    remove((dir / "g/d00001.STC").c_str());
    std::string damaged = ReadFile(dir / "g/d00004.STC");
    damaged[1100000] ^= 0x5a;  // in its second chunk
    WriteFile(dir / "g/d00004.STC", damaged);
    ASSERT_EQ(Tvak(dir, {"repair", "g/d"}, Dist("Tvak"), env).status, 0);
    for (const auto& file : whole) {
      if (file.first.find(".STC") == std::string::npos) continue;
      EXPECT_TRUE(ReadFile(dir / ("g/" + file.first)) == file.second) << file.first;
    }
  }
}
