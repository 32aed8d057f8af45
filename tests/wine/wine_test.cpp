// The Windows programs run under Wine, side by side with the Linux ones: the
// same scripted answers must give the same bytes on a pipe and the same
// files, and a group made on one platform must restore on the other.
// TVAK_WINE_SET names the set: x86_64 (build-windows/dist, wine64) or i686
// (build-windows-i686/dist, the 32-bit wine). Skipped when Wine or the
// set's build is missing, unless TVAK_WINE_REQUIRED is set (scripts/test.sh
// sets it); the i686 set is also skipped on a kernel that runs no 32-bit
// program, since no Wine can run it there.
//
// Every run of one set shares one Wine prefix and so one Windows directory
// (%LOCALAPPDATA%\Tvak): the tests run one after another in one process.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/large_file_helpers.h"

using namespace harness;

namespace {

const size_t kPlainStub = 26624;
const size_t kCompressedStub = 62976;

bool I686() {
  const char* set = getenv("TVAK_WINE_SET");
  return set && std::string(set) == "i686";
}
// The Wine loader of the set: a 32-bit program needs the 32-bit Wine.
const char* Wine() { return I686() ? "/usr/lib/wine/wine" : "/usr/lib/wine/wine64"; }
std::string Build() { return I686() ? TVAK_WINDOWS_I686_BUILD_DIR : TVAK_WINDOWS_BUILD_DIR; }
std::string WindowsDist(const std::string& name) { return Build() + "/dist/" + name; }
std::string Prefix() { return Build() + "/wineprefix"; }

// The Windows directory of the programs run under Wine.
std::string WindowsPlace() {
  struct passwd* user = getpwuid(geteuid());
  return Prefix() + "/drive_c/users/" + (user ? user->pw_name : "root") + "/AppData/Local/Tvak";
}

// Whether the kernel refuses to start the program at all (ENOEXEC).
bool RefusedAsNotAProgram(const char* path) {
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(path), const_cast<char*>("--version"), nullptr};
  pid_t pid;
  int error = posix_spawn(&pid, path, &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (error == 0) waitpid(pid, nullptr, 0);
  return error == ENOEXEC;
}

std::vector<std::string> WineEnv() { return {"WINEPREFIX=" + Prefix(), "WINEDEBUG=-all"}; }

std::string WithoutRunNames(const std::string& text);

class WineSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The loader of the 32-bit Wine is itself a 32-bit program: a kernel
    // without 32-bit support refuses it (ENOEXEC), and then nothing here can
    // run the i686 set.
    no32_ = I686() && access(Wine(), X_OK) == 0 && RefusedAsNotAProgram(Wine());
    ready_ = !no32_ && access(Wine(), X_OK) == 0 && FileExists(WindowsDist("Tvak.exe")) &&
             FileExists(WindowsDist("Def.sfx"));
    if (!ready_) return;
    // A server that outlives each run and holds none of its pipes, so that a
    // run ends when its program does; the prefix is made on the first start.
    std::string env = "WINEPREFIX='" + Prefix() + "' WINEDEBUG=-all ";
    int rc = system((env + "/usr/lib/wine/wineserver -p30 </dev/null >/dev/null 2>&1").c_str());
    rc = system((env + Wine() + " wineboot -i </dev/null >/dev/null 2>&1").c_str());
    (void)rc;
  }

  void SetUp() override {
    if (no32_) GTEST_SKIP() << "this kernel runs no 32-bit program: the i686 set cannot run";
    if (!ready_) {
      std::string missing = std::string(Wine()) + " or " + WindowsDist("") + " is missing";
      if (getenv("TVAK_WINE_REQUIRED")) FAIL() << missing;
      GTEST_SKIP() << missing;
    }
    // Each test starts with an empty Windows directory, as the Linux tests
    // start with their own HOME.
    int rc = system(("rm -rf '" + WindowsPlace() + "'").c_str());
    (void)rc;
    for (const char* name : {"Tvak.exe", "codec.dll", "Def.sfx", "Arch.sfx"}) {
      if (FileExists(WindowsDist(name))) CopyFile(WindowsDist(name), win_ / name);
    }
    PrepareWorkDir(linux_.path());
  }

  static RunResult RunWine(const std::string& program, const TempDir& dir, const std::string& input,
                           const std::vector<std::string>& args = {}) {
    RunOptions options;
    options.input = input;
    options.args = {program};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = WineEnv();
    options.timeoutSeconds = 120;
    RunResult r = harness::Run(Wine(), dir.path(), dir.home(), options);
    // The menu and the stubs always print: a Wine that cannot start a
    // program prints nothing and may still end with status 0.
    if (args.empty()) {
      EXPECT_FALSE(r.out.empty() && r.err.empty())
          << program << " printed nothing under " << Wine();
    }
    return r;
  }
  RunResult Windows(const std::string& input) { return RunWine("Tvak.exe", win_, input); }
  RunResult WindowsCommand(const std::vector<std::string>& args) {
    return RunWine("Tvak.exe", win_, "", args);
  }
  RunResult Linux(const std::string& input) { return RunTvak(linux_, input); }

  // The same answers to both programs: the same bytes on both pipes, but
  // for the name of each run's own working file.
  void Both(const std::string& input, RunResult* windows = nullptr) {
    RunResult l = Linux(input);
    RunResult w = Windows(input);
    EXPECT_FALSE(w.timedOut);
    EXPECT_EQ(w.status, l.status);
    EXPECT_EQ(WithoutRunNames(w.out), WithoutRunNames(l.out));
    EXPECT_EQ(w.err, l.err);
    if (windows) *windows = w;
  }

  static bool ready_, no32_;
  TempDir win_, linux_;  // the working directories of Tvak.exe and Tvak
};
bool WineSuite::ready_ = false;
bool WineSuite::no32_ = false;

// A run's working file has a fresh name of its own on each run.
std::string WithoutRunNames(const std::string& text) {
  static const std::regex name("Tvak[0-9]{4}[0-9a-f]{8}\\.tmp");
  return std::regex_replace(text, name, "Tvak0000.tmp");
}

// Compares file bytes without printing them whole.
::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure()
         << got.size() << " bytes instead of " << want.size() << ", first difference at " << at;
}

// Every file of one directory, by name.
void ExpectSameFiles(const std::string& got, const std::string& want) {
  ASSERT_EQ(ListDir(got), ListDir(want));
  for (const auto& name : ListDir(want)) {
    EXPECT_TRUE(Same(WithoutRunNames(ReadFile(got + "/" + name)),
                     WithoutRunNames(ReadFile(want + "/" + name))))
        << name;
  }
}

// A standard restore of the group g\mv into out\, the delete question N.
const char kRestore[] = "2\ng\\mv\n3\nout\\\nN\nA\n";

}  // namespace

// ---- Text on a pipe ----------------------------------------------------------

// A pipe gets the CP932 bytes unchanged and "\n" as a single LF, as the
// Linux program writes them; standard error carries the boxes the same way.
TEST_F(WineSuite, PipeBytesAreTheLinuxBytes) {
  RunResult w;
  Both("0\n2\nnone\\mv\n7\nnothing\\\n\nA\n", &w);
  EXPECT_NE(w.out.find("動作選択"), std::string::npos);
  EXPECT_EQ(w.out.find('\r'), std::string::npos);
  EXPECT_EQ(w.status, 0);
}

// The menu on a console of 120 columns, Windows' own default: the title box
// is drawn 80 columns wide and closed on its right, its box-drawing
// characters given a second column where the console draws them in one,
// unless TVAK_BOX_WIDTH says the console draws them in two.
// What Wine's console leaves of a row on a terminal: a cursor moved right
// (ESC [ n C) for its blanks, other control sequences dropped.
static std::string Visible(const std::string& tty) {
  std::string text;
  for (size_t i = 0; i < tty.size(); ++i) {
    if (tty[i] != '\x1b' || i + 1 >= tty.size() || tty[i + 1] != '[') {
      text += tty[i];
      continue;
    }
    size_t end = i + 2;
    while (end < tty.size() && !isalpha((unsigned char)tty[end])) ++end;
    if (end < tty.size() && tty[end] == 'C') text.append((size_t)atoi(&tty[i + 2]), ' ');
    i = end;
  }
  return text;
}

TEST_F(WineSuite, TitleBoxOnAWideConsole) {
  std::string line78, line38;
  for (int i = 0; i < 78; ++i) line78 += u8"─";
  for (int i = 0; i < 38; ++i) line38 += u8"─";
  struct Case {
    const char* boxWidth;
    std::string top;
  } cases[] = {{"", u8"┌" + line78 + u8"┐"}, {"2", u8"┌" + line38 + u8"┐"}};
  for (const Case& c : cases) {
    RunOptions options;
    options.input = "A\n";
    options.args = {"Tvak.exe"};
    options.env = WineEnv();
    if (*c.boxWidth) options.env.push_back(std::string("TVAK_BOX_WIDTH=") + c.boxWidth);
    options.stdoutTty = true;
    options.ttyColumns = 120;
    options.timeoutSeconds = 120;
    RunResult r = harness::Run(Wine(), win_.path(), win_.home(), options);
    EXPECT_EQ(r.status, 0);
    r.tty = Visible(r.tty);
    EXPECT_NE(r.tty.find(c.top), std::string::npos) << c.boxWidth << "\n" << r.tty;
    // The title row ends at column 80, where its box closes.
    std::string title = u8"ファイル分割＆復元 Ver 10.70 Free";
    size_t at = r.tty.find(title);
    ASSERT_NE(at, std::string::npos) << r.tty;
    size_t end = r.tty.find(u8"│", at + title.size());
    ASSERT_NE(end, std::string::npos);
    std::string gap = r.tty.substr(at + title.size(), end - at - title.size());
    EXPECT_EQ(gap, std::string(*c.boxWidth ? 43 : 44, ' ')) << c.boxWidth;
  }
}

// ---- Split and restore -----------------------------------------------------------

// Every mode makes the same group as on Linux (part 0 of a self-restoring
// group starts with the platform's own stub), and each platform restores
// the other's group.
TEST_F(WineSuite, SplitEveryModeAndRestoreAcross) {
  struct Case {
    const char* mode;
    const char* part0;
  } cases[] = {{"1", "mv00000.STC"}, {"2", "mv00000.EXE"}, {"3", "mv00000.STC"}};
  std::string source = RandomBytes(70000, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    for (const TempDir* dir : {&win_, &linux_}) {
      int rc = system(("rm -rf '" + dir->path() + "/g' '" + dir->path() + "/out'").c_str());
      (void)rc;
      WriteFile(*dir / "movie.avi", source);
    }
    Both(std::string("1\nmovie.avi\ng\\mv\n") + c.mode + "\nB\n30000\nN\n\nA\n");
    ASSERT_TRUE(FileExists(win_ / "g/" + c.part0));
    std::vector<std::string> names = ListDir(linux_ / "g");
    ASSERT_EQ(ListDir(win_ / "g"), names);
    for (const auto& name : names) {
      std::string w = ReadFile(win_ / "g/" + name);
      std::string l = ReadFile(linux_ / "g/" + name);
      if (name == "mv00000.EXE") {
        EXPECT_TRUE(Same(w.substr(0, kPlainStub), ReadFile(WindowsDist("Def.sfx"))));
        EXPECT_EQ(w.substr(0, 2), "MZ");
        w = w.substr(kPlainStub);
        l = l.substr(kPlainStub);
      }
      if (name == "mv.sha256" && std::string(c.mode) == "2") {
        // Its first line is the digest of part 0, with its own stub.
        w = w.substr(w.find('\n'));
        l = l.substr(l.find('\n'));
      }
      EXPECT_TRUE(Same(w, l)) << name;
    }
    // Across: Linux restores the Windows group and the other way round.
    MakeDirs(win_ / "x");
    MakeDirs(linux_ / "x");
    for (const auto& name : names) {
      CopyFile(win_ / "g/" + name, linux_ / "x/" + name);
      CopyFile(linux_ / "g/" + name, win_ / "x/" + name);
    }
    // A self-restoring group comes back through menu item 4.
    Both(std::string(c.mode) == "2" ? "4\nx\\mv00000.EXE\nout\\\nN\nA\n"
                                    : "2\nx\\mv\n3\nout\\\nN\nA\n");
    EXPECT_TRUE(Same(ReadFile(win_ / "out/movie.avi"), source));
    EXPECT_TRUE(Same(ReadFile(linux_ / "out/movie.avi"), source));
    int rc = system(("rm -rf '" + win_ / "x' '" + linux_ / "x'").c_str());
    (void)rc;
  }
}

// The missing-part dialogue: save and quit, then the custom restore takes
// up where the standard one stopped, with the part back in place.
TEST_F(WineSuite, MissingPartSaveAndCustomRestore) {
  std::string source = RandomBytes(5000, 8);
  WriteFile(linux_ / "movie.avi", source);
  RunResult split = Linux("1\nmovie.avi\ng\\mv\n3\nB\n1000\nN\n\nA\n");
  ASSERT_EQ(split.status, 0);
  std::string kept = ReadFile(linux_ / "g/mv00003.STC");
  for (const TempDir* dir : {&win_, &linux_}) {
    if (dir != &linux_) {
      MakeDirs(*dir / "g");
      for (const auto& name : ListDir(linux_ / "g"))
        CopyFile(linux_ / "g/" + name, *dir / "g/" + name);
    }
    std::remove((*dir / "g/mv00003.STC").c_str());
  }
  RunResult w;
  Both("2\ng\\mv\n3\nout\\\n4\n\nA\n", &w);
  EXPECT_NE(w.out.find("\nファイルg\\mv00003.STCがありません。\nどうしますか？\n1:再確認\n"),
            std::string::npos)
      << w.out;
  for (const TempDir* dir : {&win_, &linux_}) WriteFile(*dir / "g/mv00003.STC", kept);
  Both("3\ng\\mv\n*\nY\nA\n");
  EXPECT_TRUE(Same(ReadFile(win_ / "out/movie.avi"), source));
  ExpectSameFiles(win_ / "g", linux_ / "g");
}

// ---- The tools -----------------------------------------------------------------------

// Batch file, encryption and decryption give the Linux bytes; a group
// encrypted on Windows is decrypted on Linux.
TEST_F(WineSuite, BatchFileAndCipher) {
  std::string source = RandomBytes(2500, 9);
  for (const TempDir* dir : {&win_, &linux_}) WriteFile(*dir / "movie.avi", source);
  Both("1\nmovie.avi\ng\\mv\n3\nB\n1000\nN\n\n5\ng\\mv\nA\n");
  EXPECT_EQ(ReadFile(win_ / "g/mv_mcr.bat"),
            Crlf("COPY /B mv00000.STC movie.avi\nCOPY /B movie.avi+mv00001.STC movie.avi\n"
                 "COPY /B movie.avi+mv00002.STC movie.avi\n"));
  ExpectSameFiles(win_ / "g", linux_ / "g");

  Both("7\ng\\mv\nsafe\\\n1234\nY\nA\n");
  ExpectSameFiles(win_ / "safe", linux_ / "safe");
  ExpectSameFiles(win_ / "g", linux_ / "g");
  // Across: the Windows encryption decrypted by Linux Tvak.
  TempDir other;
  PrepareWorkDir(other.path());
  MakeDirs(other / "safe");
  for (const auto& name : ListDir(win_ / "safe"))
    CopyFile(win_ / "safe/" + name, other / "safe/" + name);
  CopyFile(win_ / "g/mv_sys.STS", other / "safe/mv_sys.STS");
  RunResult r = RunTvak(other, "8\nsafe\\mv\nback\\\n210\nY\nA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Same(ReadFile(other / "back/mv00000.STC") + ReadFile(other / "back/mv00001.STC") +
                       ReadFile(other / "back/mv00002.STC"),
                   source));
}

// ---- Self-restoring parts run as programs ----------------------------------------

// A plain group made by Tvak.exe restores itself when its part 0 is run.
TEST_F(WineSuite, PlainPartZeroRunsAsAProgram) {
  WriteFile(win_ / "movie.avi", RandomBytes(90000, 10));
  RunResult split = Windows("1\nmovie.avi\ng\\mv\n2\nB\n40000\nN\n\nA\n");
  ASSERT_EQ(split.status, 0) << split.out;
  RunResult r = RunWine("g\\mv00000.EXE", win_, "Y\nback\\\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(Same(ReadFile(win_ / "back/movie.avi"), ReadFile(win_ / "movie.avi")))
      << r.out << r.err;
  EXPECT_NE(r.out.find("Ossuvar   Ver 6.00"), std::string::npos);
  // Without a display the certificate box goes to standard error and takes Yes.
  EXPECT_NE(r.err.find("[Tvak-6.00SFX配布元証明]\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(Y/N)-->Y\n"), std::string::npos);
}

// What the compressed restores and splits may leave in the Windows
// directory: library files (system\mfs*.dll) and anything in temp.
std::vector<std::string> Leftovers() {
  std::vector<std::string> left;
  for (const auto& name : ListDir(WindowsPlace() + "/system"))
    if (name.compare(0, 3, "mfs") == 0) left.push_back("system/" + name);
  for (const auto& name : ListDir(WindowsPlace() + "/temp")) left.push_back("temp/" + name);
  return left;
}

// A compressed stream made by the Linux codec library, in a HOME of its own
// for the library's working files.
bool CompressOnLinux(const std::string& source, const std::string& stream) {
  WorkDir home;
  void* library = dlopen(Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  auto compress2 = (int (*)(const char*, const char*))dlsym(library, "Compress2");
  bool done = compress2 && compress2(source.c_str(), stream.c_str()) == 32;
  dlclose(library);
  return done;
}

// A compressed group made on Linux, converted by Tvak.exe behind the Windows
// Arch.sfx: its part 0, run, decodes the group through the codec image it
// writes into the Windows directory; Tvak.exe's menu item 4 decodes it
// through codec.dll.
TEST_F(WineSuite, CompressedPartZeroRunsAsAProgram) {
  if (!FileExists(WindowsDist("Arch.sfx")) || !FileExists(WindowsDist("codec.dll"))) {
    GTEST_SKIP() << "Arch.sfx or codec.dll not built";
  }
  std::string source = RandomBytes(100000, 11);
  WriteFile(win_ / "movie.src", source);
  ASSERT_TRUE(CompressOnLinux(win_ / "movie.src", win_ / "movie.avi"));
  // Units larger than the compressed stub and its record.
  ASSERT_EQ(Windows("1\nmovie.avi\ng\\mv\n3\nB\n70000\nN\n\nA\n").status, 0);
  // The information file names the compressed type, as the compressing
  // split writes it; the full conversion then puts Arch.sfx in front.
  std::string info = ReadFile(win_ / "g/mv_sys.STS");
  size_t type = info.find("Type-Default");
  ASSERT_NE(type, std::string::npos);
  WriteFile(win_ / "g/mv_sys.STS", info.replace(type, 12, "Type-Compres"));
  ASSERT_EQ(Windows("6\ng\\mv\n2\nA\n").status, 0);
  ASSERT_TRUE(FileExists(win_ / "g/mv00000.EXE"));
  EXPECT_TRUE(Same(ReadFile(win_ / "g/mv00000.EXE").substr(0, kCompressedStub),
                   ReadFile(WindowsDist("Arch.sfx"))));

  WriteFile(WindowsPlace() + "/system/mfs0c4a1e97.dll", "left by an earlier run");
  RunResult r = RunWine("g\\mv00000.EXE", win_, "Y\none\\\nN\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(Same(ReadFile(win_ / "one/movie.avi"), source)) << r.out << r.err;
  EXPECT_NE(r.out.find("圧縮解除中......Done!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[BelquorimanteVer8.00]"), std::string::npos);
  // The stream and the library file are gone once the work is done, and so
  // is the library file an earlier run left.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  RunResult menu = Windows("4\ng\\mv00000.EXE\ntwo\\\nN\nA\n");
  EXPECT_EQ(menu.status, 0);
  EXPECT_TRUE(Same(ReadFile(win_ / "two/movie.avi"), source)) << menu.out << menu.err;
}

// ---- Groups for the other platform's recipients ------------------------------------

// Linux Tvak with the Windows Def.sfx in its directory makes a part 0 that
// Windows runs; Tvak.exe with the Linux Def.sfx makes one that Linux runs.
TEST_F(WineSuite, GroupsForTheOtherPlatform) {
  std::string source = RandomBytes(50000, 12);
  CopyFile(WindowsDist("Def.sfx"), linux_ / "Def.sfx");
  CopyFile(Dist("Def.sfx"), win_ / "Def.sfx");
  for (const TempDir* dir : {&win_, &linux_}) WriteFile(*dir / "movie.avi", source);
  ASSERT_EQ(Linux("1\nmovie.avi\ng\\mv\n2\nB\n30000\nN\n\nA\n").status, 0);
  ASSERT_EQ(Windows("1\nmovie.avi\ng\\mv\n2\nB\n30000\nN\n\nA\n").status, 0);

  RunResult onWindows = RunWine("g\\mv00000.EXE", linux_, "Y\nback\\\nN\n");
  EXPECT_TRUE(Same(ReadFile(linux_ / "back/movie.avi"), source)) << onWindows.out << onWindows.err;

  chmod((win_ / "g/mv00000.EXE").c_str(), 0755);
  RunResult onLinux = harness::Run(win_ / "g/mv00000.EXE", win_, "Y\nback/\nN\n");
  EXPECT_TRUE(Same(ReadFile(win_ / "back/movie.avi"), source)) << onLinux.out << onLinux.err;
}

// ---- The command line ------------------------------------------------------------

// split --for picks the other system's stubs from the folder named after it
// (here in the working directory; an install has it beside its stubs): Linux
// Tvak makes a part 0 that Windows runs, Tvak.exe one that Linux runs. A
// missing set and an unknown word are told.
TEST_F(WineSuite, SplitForTheOtherSystemByOneWord) {
  std::string source = RandomBytes(50000, 15);
  for (const TempDir* dir : {&win_, &linux_}) WriteFile(*dir / "movie.avi", source);
  MakeDirs(linux_ / "windows");
  CopyFile(WindowsDist("Def.sfx"), linux_ / "windows/Def.sfx");
  MakeDirs(win_ / "linux");
  CopyFile(Dist("Def.sfx"), win_ / "linux/Def.sfx");
  RunOptions split;
  split.args = {"split", "--size", "30000", "--sfx", "--for", "windows", "movie.avi", "g/mv"};
  ASSERT_EQ(harness::Run(Dist("Tvak"), linux_.path(), linux_.home(), split).status, 0);
  RunResult made =
      WindowsCommand({"split", "--size", "30000", "--sfx", "--for=linux", "movie.avi", "g\\mv"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(Same(ReadFile(linux_ / "g/mv00000.EXE").substr(0, kPlainStub),
                   ReadFile(WindowsDist("Def.sfx"))));
  EXPECT_TRUE(
      Same(ReadFile(win_ / "g/mv00000.EXE").substr(0, kPlainStub), ReadFile(Dist("Def.sfx"))));

  RunResult onWindows = RunWine("g\\mv00000.EXE", linux_, "Y\nback\\\nN\n");
  EXPECT_TRUE(Same(ReadFile(linux_ / "back/movie.avi"), source)) << onWindows.out << onWindows.err;
  chmod((win_ / "g/mv00000.EXE").c_str(), 0755);
  RunResult onLinux = harness::Run(win_ / "g/mv00000.EXE", win_, "Y\nback/\nN\n");
  EXPECT_TRUE(Same(ReadFile(win_ / "back/movie.avi"), source)) << onLinux.out << onLinux.err;

  RunResult missing = WindowsCommand(
      {"split", "--size", "100K", "--compressed-sfx", "--for", "linux", "movie.avi", "c\\mv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Arch.sfx"), std::string::npos) << missing.err;
  EXPECT_FALSE(FileExists(win_ / "c"));
  RunResult unknown =
      WindowsCommand({"split", "--size", "30000", "--sfx", "--for", "mac", "movie.avi", "d\\mv"});
  EXPECT_EQ(unknown.status, 2);
}

// The command line speaks the user interface's language: Japanese on a
// Japanese Windows, English elsewhere (Wine takes it from the locale).
TEST_F(WineSuite, CommandLineSpeaksTheInterfacesLanguage) {
  struct Case {
    const char* locale;
    const char* said;
  } cases[] = {{"ja_JP.UTF-8",
                "Tvak: nothing_sys.STS \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8"
                "\x82\xdc\x82\xb9\x82\xf1\x81\x42\n"},
               {"en_US.UTF-8", "Tvak: nothing_sys.STS: not found.\n"}};
  for (const Case& c : cases) {
    RunOptions options;
    options.args = {"Tvak.exe", "verify", "nothing"};
    options.env = WineEnv();
    options.env.push_back(std::string("LC_ALL=") + c.locale);
    options.timeoutSeconds = 120;
    RunResult r = harness::Run(Wine(), win_.path(), win_.home(), options);
    EXPECT_EQ(r.status, 1) << c.locale;
    EXPECT_EQ(r.err, c.said) << c.locale;
  }
}

// Japanese names given as arguments reach the program whole on a Windows of
// any language (Wine here runs with a code page that has no Japanese): split,
// verify and restore find their files.
TEST_F(WineSuite, JapaneseNamesAsArguments) {
  std::string source = RandomBytes(50000, 13);
  WriteFile(win_ / u8"動画.avi", source);
  RunResult split = WindowsCommand({"split", "--size", "30000", u8"動画.avi", u8"群\\動画"});
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_TRUE(FileExists(win_ / u8"群/動画00001.STC"));
  RunResult version = WindowsCommand({"--version"});
  EXPECT_NE(version.out.find("Ver 10.70"), std::string::npos) << "Tvak.exe did not run";
  RunResult verify = WindowsCommand({"verify", u8"群\\動画"});
  EXPECT_EQ(verify.status, 0) << verify.err;
  RunResult restore = WindowsCommand({"restore", u8"群\\動画", u8"戻り"});
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_TRUE(Same(ReadFile(win_ / u8"戻り/動画.avi"), source));
}

// A compressed group made by Tvak.exe's own codec.dll restores itself, and
// neither the split nor the run leaves a working file or folder behind.
TEST_F(WineSuite, CompressedSplitOnWindowsLeavesNothing) {
  std::string source = std::string(200000, 'a') + RandomBytes(150000, 14);
  WriteFile(win_ / "movie.avi", source);
  RunResult split =
      WindowsCommand({"split", "--size", "100K", "--compressed-sfx", "movie.avi", "c\\mv"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  RunResult r = RunWine("c\\mv00000.EXE", win_, "Y\nback\\\nN\n");
  EXPECT_TRUE(Same(ReadFile(win_ / "back/movie.avi"), source)) << r.out << r.err;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// ---- Recovery parts --------------------------------------------------------------

// Recovery parts are the same on both platforms: those Linux made mend the
// group under Windows, and those Tvak.exe made mend it on Linux.
TEST_F(WineSuite, RecoveryPartsMendAcross) {
  const std::string source = RandomBytes(200000, 9);
  WriteFile(linux_ / "movie.avi", source);
  RunOptions split;
  split.args = {"split", "--size", "30000", "--recovery", "2", "movie.avi", "g/mv"};
  ASSERT_EQ(harness::Run(Dist("Tvak"), linux_.path(), linux_.home(), split).status, 0);
  const std::vector<std::string> names = ListDir(linux_ / "g");
  MakeDirs(win_ / "g");
  for (const auto& name : names) CopyFile(linux_ / "g/" + name, win_ / "g/" + name);
  remove((win_ / "g/mv00000.STC").c_str());
  WriteFile(win_ / "g/mv00006.STC", "cut");
  RunResult repair = WindowsCommand({"repair", "g\\mv"});
  EXPECT_EQ(repair.status, 0) << repair.err;
  ExpectSameFiles(win_ / "g", linux_ / "g");

  ASSERT_EQ(WindowsCommand({"protect", "--recovery", "3", "g\\mv"}).status, 0);
  for (int f = 0; f < 3; ++f) {
    const std::string name = "g/mv.r0000" + std::to_string(f) + ".TVR";
    CopyFile(win_ / name, linux_ / name);
  }
  CopyFile(win_ / "g/mv.sha256", linux_ / "g/mv.sha256");
  for (const char* lost : {"g/mv00001.STC", "g/mv00002.STC", "g/mv00003.STC"})
    remove((linux_ / lost).c_str());
  RunOptions here;
  here.args = {"repair", "g/mv"};
  RunResult mended = harness::Run(Dist("Tvak"), linux_.path(), linux_.home(), here);
  EXPECT_EQ(mended.status, 0) << mended.err;
  ExpectSameFiles(linux_ / "g", win_ / "g");
}

// Tvak.exe's split makes its recovery parts as it writes the parts (the sums
// summed in the files beside their places), the same bytes as Linux's but
// for each making's identity.
TEST_F(WineSuite, SplitMakesTheSameRecoveryParts) {
  const std::string source = RandomBytes(300000, 10);
  WriteFile(linux_ / "movie.avi", source);
  WriteFile(win_ / "movie.avi", source);
  RunOptions split;
  split.args = {"split", "--size", "40000", "--recovery", "3", "movie.avi", "h/mv"};
  ASSERT_EQ(harness::Run(Dist("Tvak"), linux_.path(), linux_.home(), split).status, 0);
  RunResult windows =
      WindowsCommand({"split", "--size", "40000", "--recovery", "3", "movie.avi", "h\\mv"});
  ASSERT_EQ(windows.status, 0) << windows.err;
  const auto withoutIdentity = [](std::string bytes) {
    std::fill(bytes.end() - 128 + 16, bytes.end() - 128 + 32, '\0');  // the making's identity
    std::fill(bytes.end() - 8, bytes.end(), '\0');                    // the record's CRC-64
    return bytes;
  };
  ASSERT_EQ(ListDir(win_ / "h"), ListDir(linux_ / "h"));
  for (const auto& name : ListDir(linux_ / "h")) {
    std::string got = ReadFile(win_ / "h/" + name), want = ReadFile(linux_ / "h/" + name);
    if (name.find(".TVR") != std::string::npos) {
      got = withoutIdentity(got);
      want = withoutIdentity(want);
    }
    // The information file has its time, the checksum file the digests.
    if (name == "mv.sha256" || name == "mv_sys.STS") continue;
    EXPECT_TRUE(Same(got, want)) << name;
  }
}

// ---- Files past 4 GiB ----------------------------------------------------------------

// A plain self-restoring group of a 5 GiB source (sparse: its zeros stay
// holes on the way), split by Linux Tvak behind the Windows Def.sfx: its
// part 0, run under Wine, reads its own file past 2^32 and joins the file
// byte for byte.
class LargeFileWine : public WineSuite {};

TEST_F(LargeFileWine, PlainPartZeroJoinsA5GiBFile) {
  const large::SparseSource source = large::FiveGiBSource();
  large::WriteSource(linux_ / "disk.img", source);
  CopyFile(WindowsDist("Def.sfx"), linux_ / "Def.sfx");
  RunOptions split;
  split.args = {"split", "--size", "4500M", "--sfx", "--no-checksum", "disk.img", "g/mv"};
  split.timeoutSeconds = 600;
  RunResult made = harness::Run(Dist("Tvak"), linux_.path(), linux_.home(), split);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  ASSERT_GT(FileSize(linux_ / "g/mv00000.EXE"), 4 * large::kGiB);

  RunOptions options;
  options.input = "Y\nback\\\nN\n";
  options.args = {"g\\mv00000.EXE"};
  options.env = WineEnv();
  options.timeoutSeconds = 600;
  RunResult r = harness::Run(Wine(), linux_.path(), linux_.home(), options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(large::SameAsSource(linux_ / "back/disk.img", source)) << r.out << r.err;
}
