// Self-restoring groups: the stub Ossuvar run as a group's .EXE, menu item 4,
// the shared plain restore in-process, and the tag scan.
#include "sfx/sfx.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "group/sfx_header.h"
#include "shell/console.h"
#include "shell/platform/platform.h"
#include "tests/harness.h"

using namespace harness;

namespace {

// Size in bytes of Def.sfx, held to by StubFileAndRealPart0. It is 104 * 256, so a header appended
// to the stub starts exactly on a chunk boundary of the tag scan.
const uint32_t kStub = 26624;
// Offset of the data in part 0: 26624 bytes of stub plus the 340-byte header record.
const uint32_t kData = 26964;

// The rows are joined without line feeds; the single one stands in front. Tests compare this text
// byte for byte, so a line feed added between the rows would break them.
const char kOssuvarBanner[] =
    "\n"
    "////////////////////////////////////////////////////////////////////////////////"
    "//                                                                            //"
    "//                            Ossuvar   Ver 6.00                              //"
    "//                                                                            //"
    "////////////////////////////////////////////////////////////////////////////////";
const char kQuestion[] = "\n\n\n復元処理を実行しますか？ ( Y/N )\nSELECT--->";
const char kStubOpening[] =
    "\n\nOssuvar Ver 6.00 By Vantel\n\n\n復元先を絶対パスで指定(ﾌｧｲﾙ名不要)\nExtractAddr-->";
const char kMainOpening[] =
    "\n\nﾌｧｲﾙ復元( SFXから復元 ) Ver 10.70 By Draskol\n\n"
    "                            <information>                                       "
    "自己復元方式のファイル( 拡張子がEXEのﾌｧｲﾙ )を復元します\n"
    "\nファイルを確認中......Done!\n配布元証明を確認中......Done!"
    "\n作業用メモリを確保しています.......Done!\nｼｽﾃﾑ情報をﾛｰﾄﾞしています......Done!\n"
    "復元先を絶対パスで指定(ﾌｧｲﾙ名不要)\nExtractAddr-->";
const char kChecking[] = "\n復元先の確認中......done\n空き容量の計算中......done\n";
const char kDeleteQuestion[] =
    "\n\n終わりました。\n\nここで復元元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";
// Ends where the program prints a number; SelfCheckAndCertificate appends the size of the file
// that was run.
const char kWarning[] =
    "                               WARNING!                                     \n"
    "               このデータは無効な形式、または破損しています                 "
    "\n\n\n\n\n\n\n\n\n\n\n\nDebug-Code = ";

// A stub that is run prints its own path resolved, so expected texts must resolve links in the
// temporary directory too. A path that realpath cannot resolve, such as one that does not exist,
// comes back unchanged.
std::string Real(const std::string& path) {
  char out[4096];
  return realpath(path.c_str(), out) ? out : path;
}

bool HaveStub() { return FileExists(Dist("Def.sfx")); }

// The 340-byte header record, laid out independently of the writer.
std::string Header(const char* tag, uint32_t lastIndex, uint32_t part0Size, uint32_t unit,
                   uint32_t last, const std::string& name, const std::string& user) {
  // Takes 8 + 3 * 12 = 44 digits and the terminating zero. With the 8-byte tag that makes 52
  // bytes, and 52 + 256 + 32 gives the 340 of the record.
  char numbers[64];
  snprintf(numbers, sizeof numbers, "%08u%012u%012u%012u", lastIndex, part0Size, unit, last);
  std::string record = std::string(tag).substr(0, 8) + numbers;
  // The name field is filled up with zeros, but a name of 256 bytes or more fills it completely
  // and leaves no terminating zero.
  record += name.substr(0, 256) + std::string(256 - std::min<size_t>(name.size(), 256), '\0');
  // At most 31 bytes of the user name are taken, so this field ends in at least one zero.
  record += user.substr(0, 31) + std::string(32 - std::min<size_t>(user.size(), 31), '\0');
  EXPECT_EQ(record.size(), 340u);
  return record;
}

// A plain self-restoring group as a mode "2" split makes it: part 0 is the
// stub, the header and unit - 26964 bytes of data; then whole units.
struct Group {
  // The whole file before the split, kept to compare with what a restore writes.
  std::string source;
  std::vector<std::string> parts;  // paths
  // Here last is the number of data bytes in the final part, without stub and header even when
  // part 0 is the final part.
  uint32_t unit = 0, last = 0;
};

// Splits source, writes the parts into dir and returns their paths in order. For 200000 bytes and
// a unit of 60000, part 0 carries 60000 - 26964 = 33036 bytes, followed by parts of 60000, 60000
// and 46964. A source longer than unit needs a unit above 26964, or the size of the first slice
// wraps around.
Group MakeGroup(const std::string& dir, const std::string& base, const std::string& source,
                uint32_t unit, const std::string& name = "movie.avi",
                const std::string& user = "draskol") {
  Group group;
  group.source = source;
  group.unit = unit;
  std::vector<std::string> slices;
  // A source that fits in one unit goes into part 0 whole, even if stub and header then push that
  // file past the unit: 50000 bytes at a unit of 60000 give a single part of 76964.
  size_t first = source.size() <= unit ? source.size() : unit - kData;
  slices.push_back(source.substr(0, first));
  for (size_t at = first; at < source.size(); at += unit) slices.push_back(source.substr(at, unit));
  group.last = (uint32_t)slices.back().size();
  // The header records the full file size of part 0, stub and header included, not just its share
  // of the data.
  uint32_t part0Size = kData + (uint32_t)slices[0].size();
  std::string part0 =
      ReadFile(Dist("Def.sfx")) +
      Header("STC-Data", (uint32_t)slices.size() - 1, part0Size, unit, group.last, name, user) +
      slices[0];
  // Names are the base, a five-digit index and the extension, as in mv00000.EXE and mv00001.STC. A
  // restore is given part 0 alone and derives the other names from it, so this pattern has to
  // hold.
  for (size_t i = 0; i < slices.size(); i++) {
    char suffix[16];
    snprintf(suffix, sizeof suffix, "%05zu.%s", i, i == 0 ? "EXE" : "STC");
    std::string path = dir + "/" + base + suffix;
    WriteFile(path, i == 0 ? part0 : slices[i]);
    group.parts.push_back(path);
  }
  // Part 0 is started as a program, which needs the execute bit.
  chmod(group.parts[0].c_str(), 0755);
  return group;
}

// The progress lines of a complete restore, one for each part. The path of part 0 is passed in
// because a running stub shows it resolved, while menu item 4 shows it as it was typed.
std::string Loop(const Group& group, const std::string& part0) {
  std::string text;
  for (size_t i = 0; i < group.parts.size(); i++)
    text += "\n復元中..." + std::to_string(i) + ", " + (i == 0 ? part0 : group.parts[i]);
  return text;
}

RunResult RunPart0(const Group& group, const TempDir& dir, const std::string& input) {
  return Run(group.parts[0], dir, input);
}

// ---- In-process helpers --------------------------------------------------------

std::vector<std::string> g_boxes;
bool g_boxAnswer = true;
// Stands in for the message box: it notes caption and text as "[caption]text" and returns the
// preset answer, so in-process tests never wait for a terminal.
bool RecordBox(const char* text, const char* caption, MessageBoxKind) {
  g_boxes.push_back(std::string("[") + caption + "]" + text);
  return g_boxAnswer;
}
uint64_t g_freeBytes = 0;
// Reports the preset amount for whatever path is asked about, so a test can stage a full disk.
bool FixedFree(const char*, uint64_t* freeBytes) {
  *freeBytes = g_freeBytes;
  return true;
}

// Work directory for the in-process tests. The box record and the answer are globals, so they are
// reset here, or boxes from an earlier case would show up in the next one. Relative names used
// while it exists, such as "out", land inside it.
struct SfxWorkDir : WorkDir {
  SfxWorkDir() {
    g_boxes.clear();
    g_boxAnswer = true;
    g_platformHooks.messageBox = RecordBox;
    ResetWorkState();
  }
};

}  // namespace

// ---- The stub as a program -------------------------------------------------------

TEST(SfxStub, RestoresItsGroupAsTheUserRunsIt) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  TempDir dir;
  // 200000 bytes at a unit of 60000 make four parts: 33036, 60000, 60000 and 46964 bytes of data.
  Group group = MakeGroup(dir.path(), "mv", RandomBytes(200000, 7), 60000);
  ASSERT_EQ(group.parts.size(), 4u);
  std::string out = Real(dir.path()) + "/restored/";
  // The input answers, in order, the restore question, the destination prompt and the delete
  // question.
  RunResult r = RunPart0(group, dir, "Y\n" + out + "\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timedOut);
  std::string exe = Real(group.parts[0]);
  // The whole output is compared, not searched, so any extra or missing line fails. Input from a
  // pipe is not echoed, which is why prompts and the following text join directly.
  EXPECT_EQ(r.out, kOssuvarBanner + std::string(kQuestion) + kStubOpening + kChecking +
                       Loop(group, exe) + kDeleteQuestion);
  // The certificate box goes to standard error and takes Yes by itself when there is no terminal,
  // so it uses up no line of the input.
  EXPECT_NE(r.err.find("[Tvak-6.00SFX配布元証明]\nこのデータは、[draskol]が作成しました。"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(out + "movie.avi"), group.source);
  for (const auto& part : group.parts) EXPECT_TRUE(FileExists(part)) << part;
}

// The whole road: Tvak splits in mode "2", the parts travel to another
// directory with another HOME, and part 0 is run there; the same group also
// comes back through menu item 4.
TEST(SfxStub, GroupSplitByTvakRestoresItselfElsewhere) {
  if (!HaveStub() || !FileExists(Dist("Tvak"))) GTEST_SKIP() << "programs not built";
  TempDir work, away;
  PrepareWorkDir(work.path());
  std::string source = RandomBytes(150000, 29);
  WriteFile(work.path() + "/film.mpg", source);
  // At a unit of 60000 the 150000 bytes fall into 33036, 60000 and 56964, which gives the three
  // part names below.
  RunResult split = RunTvak(
      work, "1\n" + work.path() + "/film.mpg\n" + work.path() + "/g/mv\n2\nB\n60000\nN\n\nA\n");
  ASSERT_EQ(split.status, 0) << split.out;
  std::vector<std::string> names = {"mv00000.EXE", "mv00001.STC", "mv00002.STC"};
  struct stat st;
  ASSERT_EQ(stat((work.path() + "/g/mv00000.EXE").c_str(), &st), 0) << split.out;
  // The split itself has to make part 0 executable for its owner; this is checked before the copy
  // gets its own chmod.
  EXPECT_NE(st.st_mode & 0100, 0u);
  for (const auto& name : names) CopyFile(work.path() + "/g/" + name, away.path() + "/" + name);
  // Set again on the copy so that the run does not depend on CopyFile keeping the mode.
  chmod((away.path() + "/mv00000.EXE").c_str(), 0755);

  // A destination written the Windows way, with a trailing backslash.
  RunResult r =
      harness::Run(away.path() + "/mv00000.EXE", away, "Y\n" + away.path() + "\\restored\\\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(away.path() + "/restored/film.mpg"), source) << r.out;
  EXPECT_NE(r.out.find(kDeleteQuestion), std::string::npos);

  // Works on the parts still in the first directory, not on the copies, and so also shows that the
  // split group can be restored by the program that made it.
  RunResult menu =
      RunTvak(work, "4\n" + work.path() + "/g/mv00000.EXE\n" + work.path() + "/back/\nN\nA\n");
  EXPECT_EQ(ReadFile(work.path() + "/back/film.mpg"), source) << menu.out;
}

TEST(SfxStub, OnePartGroupAndDeletingTheParts) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  TempDir dir;
  // 30000 bytes are below the unit, so there is no STC part and the last index in the header is 0.
  // The empty user name selects the certificate text without a creator.
  Group group = MakeGroup(dir.path(), "one", RandomBytes(30000, 3), 60000, "a.bin", "");
  ASSERT_EQ(group.parts.size(), 1u);
  // The small y is accepted like Y. The last Y agrees to the deletion, which here removes the very
  // file that is running.
  RunResult r = RunPart0(group, dir, "y\n" + dir.path() + "/x/\nY\n");
  EXPECT_EQ(ReadFile(dir.path() + "/x/a.bin"), group.source);
  EXPECT_NE(r.out.find("\n消去しました。"), std::string::npos);
  EXPECT_FALSE(FileExists(group.parts[0]));
  // No creator name: the other certificate text.
  EXPECT_NE(r.err.find("このデータには、配布元証明がありません\nこのデータを展開しますか？"),
            std::string::npos);
}

// A group in a directory whose name is Japanese (ソ ends in the byte 0x5C in
// Shift-JIS): the stub finds its own parts and writes beside them.
TEST(SfxStub, RunsFromAJapaneseDirectory) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  TempDir dir;
  // The u8 literal is the name on disk in UTF-8. The plain literals for the typed answer and the
  // expected output are in the execution character set instead, the form in which console text is
  // compared.
  std::string japanese = dir.path() + u8"/ソフト";
  MakeDirs(japanese);
  Group group = MakeGroup(japanese, "mv", RandomBytes(100000, 37), 60000);
  RunResult r = RunPart0(group, dir, "Y\n" + dir.path() + "/ソフト/out/\nN\n");
  EXPECT_EQ(ReadFile(japanese + u8"/out/movie.avi"), group.source) << r.out;
  EXPECT_NE(r.out.find("\n復元中...1, " + Real(dir.path()) + "/ソフト/mv00001.STC"),
            std::string::npos);
}

TEST(SfxStub, MissingPartRecheckedMovedAndSkipped) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  TempDir dir;
  // Five parts with 33036, 60000, 60000, 60000 and 46964 bytes of data.
  Group group = MakeGroup(dir.path(), "mv", RandomBytes(260000, 9), 60000);
  ASSERT_EQ(group.parts.size(), 5u);
  MakeDirs(dir.path() + "/moved");
  std::string moved = dir.path() + "/moved/mv00002.STC";
  rename(group.parts[2].c_str(), moved.c_str());
  // Read before the part is removed, because its length is needed to work out the expected output.
  std::string part3 = ReadFile(group.parts[3]);
  remove(group.parts[3].c_str());
  // Part 2: look again (still absent), then name its new directory.
  // Part 3: an empty answer asks again, an unlisted one passes it over: the
  // restore is not done (no delete question, status 2), the data stays
  // under the working name and the missing part is named.
  RunResult r =
      RunPart0(group, dir, "Y\n" + dir.path() + "/out/\n1\n2\n" + dir.path() + "/moved/\n\nN\n");
  std::string expected = group.source;
  // Data in front of part 3: 33036 + 2 * 60000 = 153036 bytes. The 60000 bytes from there are cut
  // out, since the restore appends part 4 right behind part 2 and leaves no gap for the skipped
  // one.
  size_t at3 = (60000 - kData) + 2 * 60000;
  expected.erase(at3, part3.size());
  // The trailing ~ marks the working name. The file gets its recorded name only when the restore
  // is complete, so an incomplete one cannot be mistaken for the finished file.
  EXPECT_EQ(ReadFile(dir.path() + "/out/movie.avi~"), expected);
  EXPECT_FALSE(FileExists(dir.path() + "/out/movie.avi"));
  EXPECT_NE(r.out.find("\n復元中...2, " + moved), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mv00002の存在場所を入力して下さい"), std::string::npos);
  EXPECT_NE(r.out.find("SELECT-->\n復元中...3, " + group.parts[3]), std::string::npos);
  EXPECT_NE(
      r.out.find("\n\n復元は完了していません。次の分割ファイルのデータが含まれていません。\n" +
                 group.parts[3] + "\n欠けたままのデータを" + dir.path() +
                 "/out/movie.avi~に残しました。"),
      std::string::npos)
      << r.out;
  // Offering to delete the parts here would risk the only complete copy of the data.
  EXPECT_EQ(r.out.find(kDeleteQuestion), std::string::npos);
  EXPECT_EQ(r.out.find("終わりました"), std::string::npos);
  EXPECT_EQ(r.status, 2);
}

TEST(SfxStub, SelfCheckAndCertificate) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  TempDir dir;
  std::string stub = ReadFile(Dist("Def.sfx"));
  // Header without any data, so the file is exactly 26964 bytes long, the shortest that passes the
  // self check.
  std::string full = stub + Header("STC-Data", 0, kData, 30000, 0, "f.bin", "tester");
  struct Case {
    std::string bytes;
    bool warned;
    const char* box;
  } cases[] = {
      {full.substr(0, kData - 1), true, "このデータは、[tester]が作成しました。"},
      {full, false, "このデータは、[tester]が作成しました。"},
      {stub, true, "このデータには、配布元証明がありません"},
  };
  // The first case lacks just the last byte of the header, which is padding of the user field, so
  // the certificate still names tester although the size check warns. The bare stub has no header
  // and therefore no creator.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    std::string exe = dir.path() + "/t00000.EXE";
    WriteFile(exe, c.bytes);
    chmod(exe.c_str(), 0755);
    RunResult r = harness::Run(exe, dir, "N\n\n");
    EXPECT_EQ(r.status, 0);
    std::string expected = kOssuvarBanner;
    // The number behind Debug-Code is the length of the file: 26963 for the cut header and 26624
    // for the bare stub. A warned run still ends with status 0, as the check above demands.
    if (c.warned)
      expected += std::string(65, '\n') + kWarning + std::to_string(c.bytes.size());
    else
      expected += kQuestion;
    EXPECT_EQ(r.out, expected);
    // Compares two truth values: the SE-100 box must appear when the file is warned about and must
    // be absent when it is not.
    EXPECT_EQ(c.warned, r.err.find("[Code SE-100]\nこのデータは無効な形式か破損しています") !=
                            std::string::npos);
    EXPECT_NE(r.err.find(c.box), std::string::npos) << r.err;
  }
}

TEST(SfxStub, NoInTheCertificateBoxEndsWithStatusOne) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  TempDir dir;
  Group group = MakeGroup(dir.path(), "mv", RandomBytes(100000, 5), 60000);
  RunOptions options;
  // These answers would carry the restore through if the box let it go on, so the missing
  // directory below shows that No really ended the run.
  options.input = "Y\n" + dir.path() + "/out/\n";
  // With a terminal present the certificate box asks there instead of taking Yes, and reads its
  // answer from ttyInput rather than from standard input.
  options.useTty = true;
  options.ttyInput = "N\n";
  RunResult r = harness::Run(group.parts[0], dir.path(), dir.home(), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kOssuvarBanner);
  EXPECT_FALSE(DirExists(dir.path() + "/out"));
}

// ---- Menu item 4 of the main program ---------------------------------------------

TEST(SfxMenu, RestoresTheGroupWithoutRunningIt) {
  if (!HaveStub() || !FileExists(Dist("Tvak"))) GTEST_SKIP() << "programs not built";
  TempDir parts, work;
  PrepareWorkDir(work.path());
  Group group = MakeGroup(parts.path(), "mv", RandomBytes(200000, 11), 60000);
  std::string out = work.path() + "/r/";
  RunResult r = RunTvak(work, "4\n" + group.parts[0] + "\n" + out + "\nN\nA\n");
  EXPECT_EQ(r.status, 0);
  // Same loop and questions as in the stub, but with the main program's opening, and with part 0
  // under the path typed at the prompt.
  std::string expected = "SFXファイル名を( 拡張子がEXEのﾌｧｲﾙ )フルパスにて指定\nBaseFile-->" +
                         std::string(kMainOpening) + kChecking + Loop(group, group.parts[0]) +
                         kDeleteQuestion;
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(out + "movie.avi"), group.source);
  std::string log = ReadFile(work.windowsDir() + "/Spl.log");
  EXPECT_NE(log.find("選択動作→ファイル復元( モジュール切り取り復元 )"), std::string::npos);
  EXPECT_NE(log.find("\n☆復元ファイル      ：" + out + "movie.avi"), std::string::npos);
}

TEST(SfxMenu, FilesThatAreNoPlainGroup) {
  if (!HaveStub() || !FileExists(Dist("Tvak"))) GTEST_SKIP() << "programs not built";
  TempDir work;
  PrepareWorkDir(work.path());
  std::string stub = ReadFile(Dist("Def.sfx"));
  WriteFile(work.path() + "/plain.bin", RandomBytes(5000, 2));
  // A kind is decided by the second hit of the same tag. This file has one STC-Data from the stub
  // and one CMP-Data from the header, so both counts stop at 1.
  WriteFile(work.path() + "/cmp.EXE",
            stub + Header("CMP-Data", 0, kData + 10, 10, 10, "c", "") + "0123456789");
  struct Case {
    std::string name;
    std::string said;
  } cases[] = {
      {"absent.EXE", ""},
      {"plain.bin", "このファイルはSFX形式ではありません。"},
      // The plain stub's own tag once, the compressed header once: no decision.
      {"cmp.EXE", "このファイルはSFX形式ではありません。"},
      // Refused, never cut to another name.
      {std::string(300, 'x'), "\n入力が長すぎます。( 259バイトまで )"},
  };
  const std::string prompt = "SFXファイル名を( 拡張子がEXEのﾌｧｲﾙ )フルパスにて指定\nBaseFile-->";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    RunResult r = RunTvak(work, "4\n" + c.name + "\nA\n");
    size_t at = r.out.find(prompt);
    ASSERT_NE(at, std::string::npos);
    const std::string menu = "\n動作選択";
    // Takes just as many bytes after the prompt as the message and the start of the menu need.
    // Comparing them in one piece shows that nothing else was printed in between, which for the
    // absent file means no message at all.
    EXPECT_EQ(r.out.substr(at + prompt.size(), c.said.size() + menu.size()), c.said + menu);
  }
}

// ---- The shared procedure in-process ---------------------------------------------

TEST(SfxRestore, DirectModeDeletesOnlyWholeParts) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  for (bool failWrites : {false, true}) {
    SCOPED_TRACE(failWrites);
    SfxWorkDir dir;
    Group group = MakeGroup(dir.path(), "mv", RandomBytes(200000, 13), 60000);
    // The restore needs 200000 bytes, and 60001 leaves room for one unit of 60000, so direct mode
    // is offered.
    g_freeBytes = 60001;  // below the need, above one unit
    g_platformHooks.freeBytes = FixedFree;
    // Parts 0 and 1 bring 33036 + 60000 = 93036 bytes, which fit. Part 2 would end at 153036, so
    // the limit is met in the middle of it.
    if (failWrites) g_platformHooks.failWritesAfterBytes = 100000;
    // The answers are the destination, Y for direct mode and N for the delete question. The parts
    // are gone in spite of that N, because direct mode removes each one once its data is written.
    ScriptedConsole console(dir.path() + "/out/\nY\nN\n");
    // A part that cannot be written whole ends the restore.
    EXPECT_EQ(RestorePlainSfx(group.parts[0].c_str(), kStubSfxHost), !failWrites);
    EXPECT_NE(
        console.output().find("...ディスクの空き容量が不足しています。\nダイレクト復元モードに"
                              "切り替えますか？( Y/N )"),
        std::string::npos)
        << console.output();
    if (!failWrites) {
      EXPECT_EQ(ReadFile(dir.path() + "/out/movie.avi"), group.source);
      for (const auto& part : group.parts) EXPECT_FALSE(FileExists(part)) << part;
    } else {
      // Parts 0 and 1 reached the output whole; 2 did not, and the restore
      // ended there without the delete question: 2 and 3 stay.
      EXPECT_FALSE(FileExists(group.parts[0]));
      EXPECT_FALSE(FileExists(group.parts[1]));
      EXPECT_TRUE(FileExists(group.parts[2]));
      EXPECT_TRUE(FileExists(group.parts[3]));
      EXPECT_NE(console.output().find(group.parts[2] + "のデータを最後まで書き込めませんでした。"),
                std::string::npos);
      // A part that was not written whole must survive, so the failed run may not reach the
      // question that offers to delete the rest.
      EXPECT_EQ(console.output().find("終わりました"), std::string::npos);
    }
  }
}

TEST(SfxRestore, RefusesWhatTheFixedBuffersCannotHold) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  std::string stub = ReadFile(Dist("Def.sfx"));
  // Builds a part 0 with 100 bytes of data and lets each case spoil one header field while the
  // others stay valid.
  auto part0 = [&](const char* tag, uint32_t lastIndex, uint32_t part0Size, const char* name) {
    return stub + Header(tag, lastIndex, part0Size, 100, 100, name, "") + std::string(100, 'd');
  };
  const std::string good = part0("STC-Data", 0, kData + 100, "f.bin");
  const std::string invalidBox = "[Error]This Data Is Invalid!";
  const std::string noName = "\n復元するファイルの名前が記録されていません。";
  // Each case breaks one thing. A last index of 64000 stands for 64001 parts, one above the limit.
  // The name "sub\.." is reduced to "..", which counts as no name. The file name a.EXE is too
  // short to hold five digits before the extension.
  struct Case {
    const char* what;
    std::string exeName;
    std::string bytes;
    std::string destination;
    std::string said;
    // Expected box as "[caption]text"; an empty string means that no box may appear at all.
    std::string box;
  } cases[] = {
      {"too many parts", "g00000.EXE", part0("STC-Data", 64000, kData + 100, "f.bin"), "out/sub/",
       "\n分割数の情報が壊れています。( 64000個まで )", invalidBox},
      {"part 0 size field", "g00000.EXE", part0("STC-Data", 0, kData - 1, "f.bin"), "out/sub/",
       "\n先頭ファイルのサイズ情報が壊れています。", invalidBox},
      {"short part 0", "g00000.EXE", good.substr(0, kData - 1), "out/sub/",
       "\nこのファイルは短すぎます。自己復元データが含まれていません。", invalidBox},
      {"empty name", "g00000.EXE", part0("STC-Data", 0, kData + 100, ""), "out/sub/", noName,
       invalidBox},
      {"dot", "g00000.EXE", part0("STC-Data", 0, kData + 100, "."), "out/sub/", noName, invalidBox},
      {"dot dot in a directory", "g00000.EXE", part0("STC-Data", 0, kData + 100, "sub\\.."),
       "out/sub/", noName, invalidBox},
      {"wrong tag", "g00000.EXE", part0("STC-DATA", 0, kData + 100, "f.bin"), "out/sub/", "",
       invalidBox},
      {"short path", "a.EXE", good, "out/sub/",
       "\nファイル名から分割ファイルの名前を作れません。( ファイル名は「名前00000.EXE」の形式です )",
       invalidBox},
      {"destination line too long", "g00000.EXE", good, "out/" + std::string(300, 'x'),
       "\nパスが長すぎます。( 259バイトまで )", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SfxWorkDir dir;
    WriteFile(c.exeName, c.bytes);
    // The two Y lines stand ready to agree to further questions, so it is the refusal that stops
    // the run and not a lack of input.
    ScriptedConsole console(c.destination + "\nY\nY\n");
    EXPECT_FALSE(RestorePlainSfx(c.exeName.c_str(), kStubSfxHost));
    EXPECT_NE(console.output().find(c.said), std::string::npos) << console.output();
    EXPECT_EQ(g_boxes,
              c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    EXPECT_FALSE(DirExists("out"));
    // The directory must hold just the part and the harness's own home: no output, no working
    // file, and the part itself not deleted.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{c.exeName, "home"}));
  }
}

// Ways out before the destination is touched: No in the main program's
// certificate box, and a name table that cannot be had in either host.
TEST(SfxRestore, StopsEarlyWithoutWriting) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  // Both hosts run the same procedure but report a failed table in different boxes, so each has
  // its own case.
  struct Case {
    const char* what;
    const SfxHost* host;
    bool boxAnswer;
    long failAllocAt;
    std::string box;
  } cases[] = {
      {"certificate declined", &kMainSfxHost, false, 0,
       "[Tvak-10.70配布元証明]このデータは、[draskol]が作成しました。\nこの情報を信頼する場合は<はい>を"
       "選択してください。\n<いいえ>を選択すると動作選択画面へ戻ります。"},
      {"stub table", &kStubSfxHost, true, 100, "[fatal-err]Memory Getter is Failed"},
      {"main table", &kMainSfxHost, true, 100, "[Err-0101]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SfxWorkDir dir;
    Group group = MakeGroup(dir.path(), "mv", RandomBytes(100000, 31), 60000);
    g_boxAnswer = c.boxAnswer;
    g_platformHooks.failAllocAt = c.failAllocAt;
    ScriptedConsole console("out/\nY\nY\n");
    EXPECT_FALSE(RestorePlainSfx(group.parts[0].c_str(), *c.host));
    ASSERT_FALSE(g_boxes.empty());
    // The certificate box can come first, so the last recorded box is the one checked. Just its
    // beginning is compared, which lets a case give no more than the caption.
    EXPECT_EQ(g_boxes.back().substr(0, c.box.size()), c.box);
    EXPECT_FALSE(DirExists("out"));
    EXPECT_EQ(ListDir(dir.path()).size(), 4u);  // home and the three parts
  }
}

TEST(SfxRestore, KeepsOnlyTheRecordedNameAndFileName) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  SfxWorkDir dir;
  std::string stub = ReadFile(Dist("Def.sfx"));
  // The recorded name holds a drive, folders and "..", and only up.txt may be left of it.
  // Otherwise the header could steer the output out of the folder the user chose.
  WriteFile("g00000.EXE",
            stub + Header("STC-Data", 0, kData + 4, 4, 4, "C:\\evil\\..\\up.txt", "") + "abcd");
  // Without a trailing separator the answer still names the folder.
  ScriptedConsole console("dest/named\nN\n");
  EXPECT_TRUE(RestorePlainSfx("g00000.EXE", kStubSfxHost));
  EXPECT_EQ(ReadFile("dest/named/up.txt"), "abcd");
}

TEST(SfxRestore, ReadOnlyPartStaysReadOnlyInTheStubOnly) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  for (const SfxHost* host : {&kStubSfxHost, &kMainSfxHost}) {
    SCOPED_TRACE(host->stub);
    SfxWorkDir dir;
    Group group = MakeGroup(dir.path(), "mv", RandomBytes(100000, 17), 60000);
    // Part 1 is made read-only before the restore; the data must come out whole under both hosts.
    chmod(group.parts[1].c_str(), 0444);
    ScriptedConsole console(host->stub ? "out/\nN\n" : "out/\nN\n");
    EXPECT_TRUE(RestorePlainSfx(group.parts[0].c_str(), *host));
    EXPECT_EQ(ReadFile("out/movie.avi"), group.source);
    struct stat st;
    ASSERT_EQ(stat(group.parts[1].c_str(), &st), 0);
    // The owner's write bit must still be off after a run as the stub and be on after a run as the
    // main program.
    EXPECT_EQ((st.st_mode & 0200) == 0, host->stub);
  }
}

TEST(SfxRestore, EndOfInputStopsWithoutWriting) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  SfxWorkDir dir;
  Group group = MakeGroup(dir.path(), "mv", RandomBytes(200000, 19), 60000);
  remove(group.parts[2].c_str());
  {
    // No input at all ends the run at the destination prompt. The parts stay as they were, so the
    // second block can use the same group.
    ScriptedConsole console("");
    EXPECT_FALSE(RestorePlainSfx(group.parts[0].c_str(), kStubSfxHost));
  }
  {
    // The missing-part dialogue quits at end of input; the parts stay.
    ScriptedConsole console("out/\n");
    EXPECT_FALSE(RestorePlainSfx(group.parts[0].c_str(), kStubSfxHost));
    EXPECT_TRUE(FileExists(group.parts[0]));
    EXPECT_TRUE(FileExists(group.parts[1]));
  }
}

// ---- The tag scan ------------------------------------------------------------------

namespace {

// Serves a string to the scanner as if it were a file; at is the number of bytes handed out so
// far.
struct Memory {
  std::string bytes;
  size_t at = 0;
  size_t reads = 0;
};

// Read callback for ScanSfxKind. It gives fewer bytes than asked near the end and 0 once the
// string is used up, and at never passes the end, so the subtraction cannot wrap.
size_t ReadMemory(void* context, unsigned char* chunk, size_t size) {
  Memory* m = static_cast<Memory*>(context);
  size_t n = std::min(size, m->bytes.size() - m->at);
  memcpy(chunk, m->bytes.data() + m->at, n);
  m->at += n;
  m->reads++;
  return n;
}

// consumed receives how many bytes the scanner fetched before it decided, which shows whether it
// read on needlessly.
SfxKind Scan(const std::string& bytes, size_t* consumed = nullptr) {
  Memory m{bytes};
  SfxKind kind = ScanSfxKind(ReadMemory, &m);
  if (consumed) *consumed = m.at;
  return kind;
}

// A file of size bytes of filler with texts put at the given offsets.
std::string Crafted(size_t size, std::vector<std::pair<size_t, std::string>> texts,
                    char filler = 'z') {
  std::string bytes(size, filler);
  // Overwrites filler in place, so the size stays as given as long as a text ends within it.
  for (auto& t : texts) bytes.replace(t.first, t.second.size(), t.second);
  return bytes;
}

// The scan written plainly over std::string, to compare against.
SfxKind ReferenceScan(const std::string& bytes) {
  // One count for each kind; the first to reach 2 decides. Hits of different kinds are not added
  // together.
  int plain = 0, cmp = 0, ext = 0;
  // Each 256-byte chunk is searched on its own, so a tag that crosses a boundary is not seen: at
  // 248 it ends with the chunk and counts, at 252 it does not.
  for (size_t start = 0; start < bytes.size(); start += 256) {
    std::string chunk = bytes.substr(start, 256);
    // Fills a short last chunk with zeros, so a tag in it is still found and nothing left from the
    // chunk before can match.
    chunk.resize(256, '\0');
    for (size_t i = 0; i < 256; i++) {
      std::string window = chunk.substr(i, 12);
      // The window is treated as a C string: what follows a zero byte is invisible until the
      // window has moved past that zero.
      window = window.substr(0, window.find('\0'));
      size_t hit = window.find("STC-Data");
      if (hit != std::string::npos) {
        // Looks in the chunk, not in the window, because the window may stop before "Ex". A tag at
        // 40 is first seen from i = 36, where the window covers 36 to 47 and "Ex" lies at 48.
        if (chunk.compare(i + hit, 10, "STC-DataEx") == 0) {
          if (++ext == 2) return kSfxExtended;
        } else if (++plain == 2) {
          return kSfxPlain;
        }
        // Leaves the chunk after its first hit, so a chunk adds at most one to the counts, and two
        // tags in the same chunk do not decide.
        break;
      }
      if (window.find("CMP-Data") != std::string::npos) {
        if (++cmp == 2) return kSfxCompressed;
        break;
      }
      // Ends the chunk without counting, so a tag behind this signature is passed over: with
      // "-qel-" at 20, a tag at 100 is lost while one at 600, two chunks on, still counts.
      if (window.find("-qel-") != std::string::npos) break;
    }
  }
  return kSfxUndecided;
}

}  // namespace

TEST(SfxScan, CraftedFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    SfxKind kind;
  } cases[] = {
      {"empty file", "", kSfxUndecided},
      {"one tag, then the end", Crafted(5000, {{10, "STC-Data"}}), kSfxUndecided},
      {"two hits in one chunk", Crafted(5000, {{10, "STC-Data"}, {100, "STC-Data"}}),
       kSfxUndecided},
      {"two chunks", Crafted(600, {{10, "STC-Data"}, {256, "STC-Data"}}), kSfxPlain},
      {"tag ends the chunk", Crafted(600, {{248, "STC-Data"}, {300, "STC-Data"}}), kSfxPlain},
      {"tag across a chunk boundary", Crafted(600, {{252, "STC-Data"}, {300, "STC-Data"}}),
       kSfxUndecided},
      {"tag in a short last chunk", Crafted(270, {{0, "STC-Data"}, {260, "STC-Data"}}), kSfxPlain},
      {"compressed", Crafted(70000, {{25000, "CMP-Data"}, {62976, "CMP-Data"}}), kSfxCompressed},
      {"extended is refused", Crafted(900, {{40, "STC-DataEx"}, {512, "STC-DataEx"}}),
       kSfxExtended},
      {"extended and plain do not add up", Crafted(900, {{40, "STC-DataEx"}, {512, "STC-Data"}}),
       kSfxUndecided},
      {"one of each", Crafted(900, {{40, "CMP-Data"}, {512, "STC-Data"}}), kSfxUndecided},
      {"first hit in a chunk wins",
       Crafted(900, {{40, "CMP-Data"}, {100, "STC-Data"}, {600, "STC-Data"}}), kSfxUndecided},
      {"stream signature ends the chunk",
       Crafted(900, {{20, "-qel-"}, {100, "STC-Data"}, {600, "STC-Data"}}), kSfxUndecided},
      {"a zero byte inside the tag",
       Crafted(900, {{20, std::string("STC-\0ata", 8)}, {600, "STC-Data"}}), kSfxUndecided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scan(c.bytes), c.kind);
    // The reference is held to the same table, so the random comparison below does not rest on an
    // unchecked model.
    EXPECT_EQ(ReferenceScan(c.bytes), c.kind);
  }
}

TEST(SfxScan, AgreesWithTheWordedScanOnRandomFiles) {
  const char* texts[] = {"STC-Data", "CMP-Data", "STC-DataEx", "-qel-", "STC-Dat", "\0"};
  // A fixed seed makes the rounds the same in every run, so a reported round number can be
  // reproduced. Unsigned overflow in the generator wraps by definition.
  uint32_t seed = 1;
  for (int round = 0; round < 3000; round++) {
    seed = seed * 1103515245u + 12345u;
    size_t size = seed % 1500;
    std::string bytes = RandomBytes(size, seed);
    int count = (seed >> 8) % 6;
    // The longest text has 10 bytes, so a size of at least 13 keeps the modulus below at 3 or more
    // and the text inside the file.
    for (int k = 0; k < count && size > 12; k++) {
      seed = seed * 1103515245u + 12345u;
      std::string text = texts[(seed >> 4) % 6];
      // The entry "\0" turns into an empty string when converted from a C string; this gives it
      // back its single zero byte.
      if (text.empty()) text = std::string(1, '\0');
      size_t at = (seed >> 12) % (size - text.size());
      bytes.replace(at, text.size(), text);
    }
    ASSERT_EQ(Scan(bytes), ReferenceScan(bytes)) << "round " << round;
  }
}

TEST(SfxScan, StubFileAndRealPart0) {
  if (!HaveStub()) GTEST_SKIP() << "Def.sfx not built";
  // The stub and the scanner must agree on the tag, or a part 0 would never reach its second hit.
  EXPECT_STREQ(kStubPlainTag, kPlainTag);
  std::string stub = ReadFile(Dist("Def.sfx"));
  ASSERT_EQ(stub.size(), kStub);
  // The stub holds its own tag whole inside a chunk, and no other tag.
  bool whole = false;
  // Offset within the chunk plus the 8 bytes of the tag must not exceed 256: 248 is the last
  // offset that fits. The stub supplies the first hit and the header of part 0 the second.
  for (size_t at = stub.find("STC-Data"); at != std::string::npos;
       at = stub.find("STC-Data", at + 1))
    whole = whole || at % 256 + 8 <= 256;
  EXPECT_TRUE(whole);
  EXPECT_EQ(stub.find("CMP-Data"), std::string::npos);
  // Also shows that the tag counts in just one chunk of the stub; a second one would make the bare
  // stub look like a group.
  EXPECT_EQ(Scan(stub), kSfxUndecided);

  // A real part 0: decided at the header, without reading the data behind it.
  TempDir dir;
  Group group = MakeGroup(dir.path(), "mv", RandomBytes(200000, 23), 60000);
  EXPECT_EQ(ScanSfxFile(group.parts[0].c_str()), kSfxPlain);
  size_t consumed = 0;
  EXPECT_EQ(Scan(ReadFile(group.parts[0]), &consumed), kSfxPlain);
  // The header begins chunk 104 at offset 26624, so that one further chunk is enough to decide.
  EXPECT_LE(consumed, kStub + 256);
  // The stub twice over: its tag counts once in each copy.
  EXPECT_EQ(Scan(stub + stub), kSfxPlain);
}
