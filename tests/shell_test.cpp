// The platform layer, the file and path utilities and the name table.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "group/name_table.h"
#include "shell/fileutil.h"
#include "shell/platform/platform.h"

namespace {

// Reads with the standard library, not the layer under test, and in binary, so CR LF pairs arrive
// as they are on disk. A missing file gives an empty string too; where that matters, ask OnDisk.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes or empties exactly the spelling given, beside the layer. The stream closes on return, so
// the bytes are on disk before the test's next call.
void WriteAllBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Asks the file system for this exact spelling, unlike FileExists, which ignores case. That is how
// a test sees which spelling an entry really has.
bool OnDisk(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sorted, because readdir promises no order and the tests compare whole lists. A directory that
// can't be opened gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Byte i is i * 7 + i / 251, cut to eight bits. The second term keeps the pattern from repeating
// every 256 bytes: s[0] is 0 but s[256] is 1793 mod 256 = 1, so a copy shifted by one such block
// shows. A byte depends only on its own index, so Pattern(10) is the head of Pattern(70000). Line
// feeds occur in it (s[38] is 266 mod 256 = 10), which the text-mode copy relies on.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = (char)(i * 7 + i / 251);
  return s;
}

// Each test works in a fresh directory of its own, with its own HOME.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatformHooks();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tvak_shell_XXXXXX";
    dir_ = mkdtemp(pattern);
    // Taken before the chdir; TearDown needs it to leave the directory it is about to delete.
    getcwd(oldCwd_, sizeof oldCwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const char* home = getenv("HOME");
    oldHome_ = home ? home : "";
    home_ = dir_ + "/home";  // outside the listings of the tests
    mkdir(home_.c_str(), 0755);
    setenv("HOME", home_.c_str(), 1);
    // A value from the caller's environment would win over HOME and move the state directories out
    // of the test's own tree.
    unsetenv("XDG_STATE_HOME");
  }
  void TearDown() override {
    ResetPlatformHooks();
    // Undoes a test's switch to C.UTF-8. The codeset belongs to the whole process, so the next
    // test would otherwise start with converted names.
    UseLocale("C");
    chdir(oldCwd_);
    setenv("HOME", oldHome_.c_str(), 1);
    // Write permission is given back first, since rm can't empty a directory it may not write to.
    // The semicolon lets rm run even if chmod fails.
    std::string command = "chmod -R u+w '" + dir_ + "'; rm -rf '" + dir_ + "'";
    system(command.c_str());
  }
  // Switches the layer's codeset as a program started in that locale.
  static void UseLocale(const char* locale) {
    // The variable has to be set before PlatformInit, which takes the codeset from the
    // environment.
    setenv("LC_ALL", locale, 1);
    PlatformInit();
  }
  std::string dir_;
  std::string home_;
  std::string oldHome_;
  char oldCwd_[4096];
};

// ---- Paths ----------------------------------------------------------------------

struct SplitCase {
  // The input; the four fields after it are the parts SplitPath should give for it.
  const char* path;
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
};

// The drive keeps its colon, the directory its leading and trailing separators and the extension
// its dot, so the four parts of a row joined together give the path back. Only a dot after the
// last separator starts an extension ("dir.x" stays whole), and of several dots the last one
// counts: "archive.tar" and ".gz".
TEST_F(ShellTest, SplitPathTable) {
  const SplitCase cases[] = {
      {"C:\\dir.x\\file", "C:", "\\dir.x\\", "file", ""},
      {"archive.tar.gz", "", "", "archive.tar", ".gz"},
      {"D:\\data\\movie.avi", "D:", "\\data\\", "movie", ".avi"},
      {"/tmp/out/mv", "", "/tmp/out/", "mv", ""},
      {"C:\\WINDOWS\\SYSTEM", "C:", "\\WINDOWS\\", "SYSTEM", ""},
      {"a/b\\c.d", "", "a/b\\", "c", ".d"},
      {"E:\\out\\", "E:", "\\out\\", "", ""},
      {"C:name.txt", "C:", "", "name", ".txt"},
      {"", "", "", "", ""},
      // The trail byte of ソ is 0x5C: never a separator.
      {"C:\\ソフト\\表.txt", "C:", "\\ソフト\\", "表", ".txt"},
      {"ソフト", "", "", "ソフト", ""},
      {"\\x\\ソ", "", "\\x\\", "ソ", ""},
  };
  for (const SplitCase& c : cases) {
    // SplitPath is told no sizes: every buffer handed to it must hold kMaxPath bytes, the length
    // at which it cuts a part.
    char drive[kMaxPath], directory[kMaxPath], name[kMaxPath], extension[kMaxPath];
    SplitPath(c.path, drive, directory, name, extension);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(directory, c.directory) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(extension, c.extension) << c.path;
  }
  char name[kMaxPath];
  SplitPath("x\\y.z", nullptr, nullptr, name, nullptr);  // unwanted parts left out
  EXPECT_STREQ(name, "y");
  // A name of 400 characters doesn't fit; it is cut to kMaxPath - 1 characters and still ends in a
  // zero.
  std::string longPath = "C:\\" + std::string(400, 'a') + ".txt";
  char directory[kMaxPath];
  SplitPath(longPath.c_str(), nullptr, directory, name, nullptr);
  EXPECT_EQ(strlen(name), (size_t)kMaxPath - 1);
}

// The first four fields go into MakePath, and path is the result expected. A null part and an
// empty one both add nothing.
struct MakeCase {
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
  const char* path;
};

// MakePath adds only what is missing: a "/" when the directory doesn't end in a separator, a dot
// when the extension has none. Of the drive it takes the first letter and supplies the colon
// itself, so "Cx" becomes "C:". The directory "/w/ソ" ends in the byte 0x5C, which is half a
// character here, so it still gets its "/".
TEST_F(ShellTest, MakePathTable) {
  const MakeCase cases[] = {
      {"C:", "\\out", "base", "bat", "C:\\out/base.bat"},
      {"C:", "\\out\\", "base", ".bat", "C:\\out\\base.bat"},
      {"Cx", "/out/", "base", "", "C:/out/base"},
      {nullptr, nullptr, "Spl", "log", "Spl.log"},
      {"", "", "n", nullptr, "n"},
      {nullptr, "/w/ソ", "x", nullptr, "/w/ソ/x"},
      {nullptr, "ソフト\\", "x", nullptr, "ソフト\\x"},
  };
  for (const MakeCase& c : cases) {
    char out[kMaxPath];
    MakePath(out, sizeof out, c.drive, c.directory, c.name, c.extension);
    EXPECT_STREQ(out, c.path);
  }
  // Eight bytes hold seven characters and the zero, so the path is cut after "C:\dire" in the
  // middle of the directory.
  char small[8];
  MakePath(small, sizeof small, "C:", "\\directory", "name", "ext");
  EXPECT_STREQ(small, "C:\\dire");
}

TEST_F(ShellTest, ReportLogPathRule) {
  // The system directory's last component is the name and is dropped.
  char system[kMaxPath], drive[kMaxPath], directory[kMaxPath], log[kMaxPath];
  ASSERT_TRUE(PlatformSystemDirectory(system, sizeof system));
  // The path ".../tvak/system" splits into the directory ".../tvak/" and the name "system".
  // Joining the directory with "Spl" and "log" puts the log beside the system directory, not in
  // it. The drive comes back empty here and adds nothing.
  SplitPath(system, drive, directory, nullptr, nullptr);
  MakePath(log, sizeof log, drive, directory, "Spl", "log");
  EXPECT_EQ(std::string(log), home_ + "/.local/state/tvak/Spl.log");
}

// An empty text counts as all digits, so a caller that needs a number must test for emptiness
// itself. Texts of 64 digits or more are refused. LeadingNumber skips blanks, stops at the first
// other character and gives 0 when no digit is found.
TEST_F(ShellTest, DigitsAndNumbers) {
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123456789"));
  EXPECT_FALSE(IsAllDigits("12a"));
  EXPECT_FALSE(IsAllDigits(" 1"));
  EXPECT_TRUE(IsAllDigits(std::string(63, '9').c_str()));
  EXPECT_FALSE(IsAllDigits(std::string(64, '9').c_str()));
  EXPECT_EQ(LeadingNumber("  42abc"), 42u);
  EXPECT_EQ(LeadingNumber("x1"), 0u);
  EXPECT_EQ(LeadingNumber("4294967295"), 0xFFFFFFFFu);
  // Too large a number is held at the 32-bit maximum instead of wrapping, so it can't be told from
  // 4294967295 itself.
  EXPECT_EQ(LeadingNumber("99999999999999"), 0xFFFFFFFFu);
  char out[4];
  CopyText(out, sizeof out, "abcdef");
  EXPECT_STREQ(out, "abc");
  CopyText(out, sizeof out, "a");
  // The size is that of the whole buffer, not of the room left: "a" is there already, so two more
  // characters fit beside the zero.
  AppendText(out, sizeof out, "bcdef");
  EXPECT_STREQ(out, "abc");
  char part[kMaxPath];
  MakePartName(part, sizeof part, "E:\\out\\mv", 1, "STC");
  EXPECT_STREQ(part, "E:\\out\\mv00001.STC");
  // Ten bytes take "base", the five digits and the zero, which leaves nothing for ".EXE".
  MakePartName(part, 10, "base", 0, "EXE");
  EXPECT_STREQ(part, "base00000");
}

// ---- Directory trees ------------------------------------------------------------

TEST_F(ShellTest, MakeDirectoryTreeRelativeGrowsInWorkingDirectory) {
  // What follows the last separator is taken for a file name and not made. The call further down
  // ends in a separator, so there "z" becomes a directory as well.
  MakeDirectoryTree("a\\b\\c.txt");
  EXPECT_TRUE(IsDir("a"));
  EXPECT_TRUE(IsDir("a/b"));
  EXPECT_FALSE(OnDisk("a/b/c.txt"));
  MakeDirectoryTree("x//y\\\\z/");  // doubled and trailing separators
  EXPECT_TRUE(IsDir("x/y/z"));
  EXPECT_EQ(Entries("x/y/z").size(), 0u);
}

TEST_F(ShellTest, MakeDirectoryTreeAbsoluteAndDrive) {
  // A drive letter before an absolute path is dropped: "C:/tmp/..." grows under /tmp, not under a
  // directory called "C:".
  std::string withDrive = "C:" + dir_ + "\\d1\\d2\\file.bin";
  MakeDirectoryTree(withDrive.c_str());
  EXPECT_TRUE(IsDir(dir_ + "/d1/d2"));
  std::string absolute = dir_ + "/e1/file";
  MakeDirectoryTree(absolute.c_str());
  EXPECT_TRUE(IsDir(dir_ + "/e1"));
  EXPECT_FALSE(OnDisk(dir_ + "/e1/file"));
  MakeDirectoryTree(withDrive.c_str());  // existing ones stay
  EXPECT_TRUE(IsDir(dir_ + "/d1/d2"));
}

TEST_F(ShellTest, MakeDirectoryTreeKeepsSjisTrailByte) {
  // Raw names in the C locale: ソフト is one directory, not "\x83" and "フト".
  MakeDirectoryTree("ソフト\\file.txt");
  // Comparing the whole list also catches a stray directory from a wrong split. "home" is the one
  // SetUp made.
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"home", "ソフト"}));
}

// ---- Files: existence, size, read-only ------------------------------------------

TEST_F(ShellTest, ExistenceAndSize) {
  // An empty file has size 0 and a missing one kNoSize, so callers can tell the two apart.
  WriteAllBytes("empty", "");
  WriteAllBytes("five", "12345");
  mkdir("folder", 0755);
  EXPECT_TRUE(FileExists("empty"));
  EXPECT_EQ(FileSizeOf("empty"), 0u);
  EXPECT_EQ(FileSizeOf("five"), 5u);
  EXPECT_FALSE(FileExists("missing"));
  EXPECT_EQ(FileSizeOf("missing"), kNoSize);
  // A directory is never a file.
  EXPECT_FALSE(FileExists("folder"));
  EXPECT_EQ(FileSizeOf("folder"), kNoSize);
  // The system itself lets a directory be opened for reading, so the refusal has to come from the
  // layer.
  EXPECT_EQ(FileOpen("folder", "rb"), nullptr);
  EXPECT_EQ(FileOpen("folder", "ab"), nullptr);
  uint64_t length;
  EXPECT_FALSE(PlatformFileLength("folder", &length));
  EXPECT_TRUE(PlatformIsDirectory("FOLDER"));
  EXPECT_FALSE(PlatformIsDirectory(""));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(PlatformDeleteFile("folder"));
}

// Root passes the kernel's permission checks, so the layer has to look at the mode bits itself.
// Otherwise the results would depend on who runs the tests.
TEST_F(ShellTest, ReadOnlyRulesHoldForRoot) {
  WriteAllBytes("ro", "abc");
  chmod("ro", 0444);
  // The size query opens for writing: it fails until the mark is cleared.
  EXPECT_EQ(FileSizeOf("ro"), kNoSize);
  // This query only looks at the file and opens nothing for writing, so it gives the length where
  // FileSizeOf fails.
  uint64_t length = 0;
  EXPECT_TRUE(PlatformFileLength("ro", &length));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(FileOpen("ro", "ab"), nullptr);
  EXPECT_EQ(FileOpen("ro", "wb"), nullptr);
  EXPECT_FALSE(PlatformDeleteFile("ro"));
  // By the time FileExists has returned, the read-only mark is gone. That is why the size query
  // and the deletion, both refused above, succeed below; the order of these checks matters.
  EXPECT_TRUE(FileExists("ro"));
  struct stat st;
  stat("ro", &st);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_EQ(FileSizeOf("ro"), 3u);
  EXPECT_TRUE(PlatformDeleteFile("ro"));
  EXPECT_FALSE(OnDisk("ro"));
}

TEST_F(ShellTest, MakeExecutable) {
  WriteAllBytes("stub.EXE", "x");
  // The umask is fixed so that the result doesn't hang on the caller's: 0777 less 022 is 0755. It
  // belongs to the whole process and is put back at once.
  mode_t old = umask(022);
  PlatformMakeExecutable("stub.exe");
  umask(old);
  struct stat st;
  stat("stub.EXE", &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// ---- Names without regard to case -------------------------------------------------

TEST_F(ShellTest, CaseInsensitiveLookup) {
  mkdir("Grp", 0755);
  WriteAllBytes("Grp/mv_sys.STS", "info");
  // Case may differ in the directory, the name and the extension alike, and either separator will
  // do.
  const char* spellings[] = {"Grp/mv_sys.STS", "grp/MV_SYS.sts", "GRP\\mv_sys.sts",
                             "C:/dummy/../nothing"};
  EXPECT_TRUE(FileExists(spellings[0]));
  EXPECT_TRUE(FileExists(spellings[1]));
  EXPECT_TRUE(FileExists(spellings[2]));
  EXPECT_FALSE(FileExists(spellings[3]));
  EXPECT_EQ(FileSizeOf("GRP/MV_SYS.STS"), 4u);
  PlatformFile* file = FileOpen("grp\\mv_sys.sts", "r");
  ASSERT_NE(file, nullptr);
  char line[16];
  // The file has no line feed at all; a last line that just ends still counts as a line.
  ASSERT_TRUE(FileReadLine(file, line, sizeof line));
  EXPECT_STREQ(line, "info");
  FileClose(file);
  EXPECT_TRUE(PlatformDeleteFile("grp/mv_SYS.sts"));
  EXPECT_FALSE(OnDisk("Grp/mv_sys.STS"));
}

TEST_F(ShellTest, CreatingReplacesEntryKeepingItsSpelling) {
  WriteAllBytes("name00000.EXE", "old contents");
  // On a file system that tells case apart, a plain open would put a second file beside the old
  // one. The layer must find the entry first and empty that one.
  PlatformFile* file = FileOpen("name00000.exe", "wb");
  ASSERT_NE(file, nullptr);
  FileWrite(file, "new", 3);
  ASSERT_TRUE(FileClose(file));
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"home", "name00000.EXE"}));
  EXPECT_EQ(ReadAll("name00000.EXE"), "new");
  // A new file in an existing directory spelled otherwise lands in it.
  mkdir("Out", 0755);
  file = FileOpen("OUT/part00001.STC", "ab");
  ASSERT_NE(file, nullptr);
  FileClose(file);
  EXPECT_TRUE(OnDisk("Out/part00001.STC"));
  EXPECT_FALSE(PlatformCreateDirectory("out"));  // exists, whatever the case
  EXPECT_TRUE(PlatformCreateDirectory("new"));
}

TEST_F(ShellTest, CreatingSeesEntriesMadeByOthersAtOnce) {
  // Many creations in one directory, with entries made beside the layer in
  // between: each is still found and replaced under its own spelling.
  char name[32];
  // Rounds 50, 150 and 250 add one foreign file each, so the directory ends with 300 + 3 = 303
  // entries. A 304th would mean that some open missed an existing spelling and made a file of its
  // own.
  for (int i = 0; i < 300; ++i) {
    snprintf(name, sizeof name, "Out/p%05d.STC", i);
    if (i == 0) mkdir("Out", 0755);
    PlatformFile* file = FileOpen(name, "wb");
    ASSERT_NE(file, nullptr);
    FileClose(file);
    if (i % 100 == 50) {
      WriteAllBytes("Out/Other" + std::to_string(i) + ".TXT", "theirs");
      std::string mine = "out/OTHER" + std::to_string(i) + ".txt";
      file = FileOpen(mine.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      FileWrite(file, "mine", 4);
      FileClose(file);
      EXPECT_EQ(ReadAll("Out/Other" + std::to_string(i) + ".TXT"), "mine");
    }
  }
  EXPECT_EQ(Entries("Out").size(), 303u);
  // One entry goes and the same name in another spelling comes, both behind the layer's back. The
  // count stays 303, so a remembered listing can't be judged by its length. Opening to append must
  // land in the new spelling and leave "again" in place.
  unlink("Out/p00007.STC");
  WriteAllBytes("Out/P00007.stc", "again");
  PlatformFile* file = FileOpen("Out/p00007.STC", "ab");
  ASSERT_NE(file, nullptr);
  FileClose(file);
  EXPECT_EQ(Entries("Out").size(), 303u);
  EXPECT_EQ(ReadAll("Out/P00007.stc"), "again");

  // "." after a change of working directory is another directory.
  file = FileOpen("here.bin", "wb");
  // Makes the layer look at "." once before the chdir; anything it remembered under that name is
  // wrong afterwards.
  FileClose(file);
  ASSERT_EQ(chdir("Out"), 0);
  WriteAllBytes("There.BIN", "x");
  file = FileOpen("there.bin", "wb");
  ASSERT_NE(file, nullptr);
  FileClose(file);
  EXPECT_EQ(ReadAll("There.BIN"), "");
  EXPECT_FALSE(OnDisk("there.bin"));
}

TEST_F(ShellTest, ListFilesByPattern) {
  WriteAllBytes("mv00000.STC", "a");
  WriteAllBytes("MV00001.stc", "bb");
  WriteAllBytes("mv_sys.STS", "c");
  mkdir("mv00002.STC", 0755);  // a directory is not listed
  // Passed through the void* context, since the callback is a plain function pointer and can't
  // capture.
  struct Seen {
    std::vector<std::pair<std::string, uint64_t>> files;
  } seen;
  // Returning true asks for the next file, false ends the listing.
  auto visit = [](void* context, const char* name, uint64_t size) {
    static_cast<Seen*>(context)->files.push_back({name, size});
    return true;
  };
  // Each "?" stands for one character and case is ignored, so both part files match. The directory
  // mv00002.STC fits the pattern too but isn't counted.
  EXPECT_EQ(PlatformListFiles("mv?????.stc", visit, &seen), 2);
  // The listing has no promised order. After sorting, the upper-case name is first, since 'M' is
  // below 'm' in ASCII.
  std::sort(seen.files.begin(), seen.files.end());
  ASSERT_EQ(seen.files.size(), 2u);
  EXPECT_EQ(seen.files[0].first, "MV00001.stc");
  EXPECT_EQ(seen.files[0].second, 2u);
  EXPECT_EQ(seen.files[1].first, "mv00000.STC");
  seen.files.clear();
  std::string all = dir_ + "\\*.*";
  EXPECT_EQ(PlatformListFiles(all.c_str(), visit, &seen), 3);  // not home/
  auto stopAtFirst = [](void*, const char*, uint64_t) { return false; };
  // The file at which the callback stops is counted as well, hence 1 and not 0. The context may be
  // null because this callback doesn't touch it.
  EXPECT_EQ(PlatformListFiles("*", stopAtFirst, nullptr), 1);
  // A directory that doesn't exist gives a count of 0 and no error value.
  EXPECT_EQ(PlatformListFiles("nothere/*", stopAtFirst, nullptr), 0);
}

// ---- CP932 names -------------------------------------------------------------------

TEST_F(ShellTest, Cp932NamesBecomeLocaleNames) {
  // Must come before the first name is used, because the codeset decides under which bytes an
  // entry is made.
  UseLocale("C.UTF-8");
  MakeDirectoryTree("ソフト\\データ.txt");
  PlatformFile* file = FileOpen("ソフト\\データ.txt", "w");
  ASSERT_NE(file, nullptr);
  FileClose(file);
  // On disk the names are UTF-8, although the calls above passed CP932.
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"home", u8"ソフト"}));
  EXPECT_EQ(Entries(u8"ソフト"), std::vector<std::string>{u8"データ.txt"});
  // The lookup converts the name and ignores the case of the extension at the same time.
  EXPECT_TRUE(FileExists("ソフト/データ.TXT"));
  // Listing gives the names back in CP932.
  std::string listed;
  auto visit = [](void* context, const char* name, uint64_t) {
    *static_cast<std::string*>(context) = name;
    return true;
  };
  EXPECT_EQ(PlatformListFiles("ソフト\\*.txt", visit, &listed), 1);
  EXPECT_EQ(listed, "データ.txt");
  // A raw CP932 name already on disk is still found.
  WriteAllBytes("表.bin", "raw");
  EXPECT_EQ(FileSizeOf("表.bin"), 3u);
  // "\xFF" is no CP932 text: the bytes are used as they are.
  EXPECT_TRUE(PlatformCreateDirectory("odd\xFF"));
  EXPECT_TRUE(IsDir("odd\xFF"));
}

TEST_F(ShellTest, Cp932NamesStayRawInCLocale) {
  UseLocale("C");
  WriteAllBytes("自動処理.log", "x");  // CP932 bytes, as the program writes them
  // With no conversion the name's bytes must match the entry exactly as it was written; the check
  // below makes sure that no UTF-8 twin was created.
  EXPECT_TRUE(FileExists("自動処理.log"));
  EXPECT_FALSE(OnDisk(u8"自動処理.log"));
}

// ---- Text and byte mode ---------------------------------------------------------------

TEST_F(ShellTest, TextModeWritesAndReadsCrLf) {
  PlatformFile* file = FileOpen("t.txt", "w");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(FilePrintf(file, "line %d\n", 1));
  // The count is that of the caller's bytes: 8, although the two line feeds grow to CR LF and 10
  // bytes reach the disk.
  EXPECT_EQ(FileWrite(file, "two\n\nend", 8), 8u);
  // Long enough to show that formatted output isn't cut at some small fixed length.
  std::string longLine(3000, 'L');
  EXPECT_TRUE(FilePrintf(file, "\n%s\n", longLine.c_str()));
  ASSERT_TRUE(FileClose(file));
  EXPECT_EQ(ReadAll("t.txt"), "line 1\r\ntwo\r\n\r\nend\r\n" + longLine + "\r\n");

  file = FileOpen("T.TXT", "r");
  ASSERT_NE(file, nullptr);
  const char* expected[] = {"line 1", "two", "", "end"};
  char line[16];
  for (const char* want : expected) {
    ASSERT_TRUE(FileReadLine(file, line, sizeof line));
    EXPECT_STREQ(line, want);
  }
  ASSERT_TRUE(FileReadLine(file, line, sizeof line));  // cut, rest discarded
  EXPECT_EQ(std::string(line), std::string(15, 'L'));
  // The rest of the 3000-character line went with the cut one, so nothing is left to read.
  EXPECT_FALSE(FileReadLine(file, line, sizeof line));
  FileClose(file);

  file = FileOpen("t.txt", "r");
  char bytes[9];
  // Nine bytes are delivered from ten on disk, as the CR LF counts as one.
  EXPECT_EQ(FileRead(file, bytes, 9), 9u);
  EXPECT_EQ(std::string(bytes, 9), "line 1\ntw");
  FileClose(file);

  file = FileOpen("b.bin", "wb");
  FileWrite(file, "a\nb\r\n", 5);
  FileClose(file);
  EXPECT_EQ(ReadAll("b.bin"), "a\nb\r\n");

  // A lone CR stays in text mode; byte mode keeps the CR before LF.
  WriteAllBytes("cr.txt", "a\rb\r\nc\r");
  file = FileOpen("cr.txt", "r");
  ASSERT_TRUE(FileReadLine(file, line, sizeof line));
  EXPECT_STREQ(line, "a\rb");
  ASSERT_TRUE(FileReadLine(file, line, sizeof line));
  EXPECT_STREQ(line, "c\r");
  // Back to the start, so that the same bytes can be read as a block after being read as lines.
  ASSERT_TRUE(FileSeek(file, 0));
  // Seven bytes on disk give six: only the CR directly before the LF disappears, while the lone
  // ones after "a" and "c" stay.
  EXPECT_EQ(FileRead(file, bytes, 9), 6u);
  EXPECT_EQ(std::string(bytes, 6), "a\rb\nc\r");
  FileClose(file);
  file = FileOpen("cr.txt", "rb");
  ASSERT_TRUE(FileReadLine(file, line, sizeof line));
  EXPECT_STREQ(line, "a\rb\r");
  FileClose(file);
}

TEST_F(ShellTest, TimeStampFormat) {
  // A fixed clock makes the text comparable. The fields run from year to second, and the stamp
  // ends without a line feed.
  g_platformHooks.localTime = [](LocalTime* now) { *now = {2026, 5, 9, 7, 3, 45}; };
  PlatformFile* file = FileOpen("stamp.log", "w");
  WriteTimeStamp(file);
  FileClose(file);
  EXPECT_EQ(ReadAll("stamp.log"), " 2026年  5月  9日  7時  3分  45秒");
}

// ---- Copies ------------------------------------------------------------------------------

struct RangeCase {
  // Half open: start is copied, end is not, so equal values copy nothing.
  uint32_t start, end;
};

// The range is appended, so "head" must survive in front of it. The rows include empty ranges and
// the whole file; {65535, 131073} copies 65538 bytes.
TEST_F(ShellTest, CopyFileRangeTable) {
  const std::string source = Pattern(200000);
  WriteAllBytes("src.bin", source);
  const RangeCase cases[] = {{0, 0},     {10, 10},    {0, 65536},
                             {1, 65537}, {0, 200000}, {65535, 131073}};
  for (const RangeCase& c : cases) {
    unlink("dst.bin");
    WriteAllBytes("dst.bin", "head");
    // Set to the wrong value on purpose: the check below passes only if CopyFileRange clears the
    // flag itself.
    bool failed = true;
    EXPECT_EQ(CopyFileRange(c.start, c.end, "src.bin", "dst.bin", &failed), 0);
    EXPECT_FALSE(failed);
    EXPECT_EQ(ReadAll("dst.bin"), "head" + source.substr(c.start, c.end - c.start))
        << c.start << ".." << c.end;
  }
  // A range past the end of the source copies what is there and tells it.
  unlink("dst.bin");
  // Asks for 20 bytes where 10 are left. The result is still 0, which only says that both files
  // could be opened; a short copy is told by the flag alone.
  bool failed = false;
  EXPECT_EQ(CopyFileRange(199990, 200010, "src.bin", "dst.bin", &failed), 0);
  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadAll("dst.bin"), source.substr(199990));
}

TEST_F(ShellTest, CopyFileRangeOpenFailuresAndReadOnlySource) {
  WriteAllBytes("src.bin", "abcdef");
  // A source that can't be opened gives -1 before the destination is touched, and a destination
  // that can't be opened gives -2. The flag may be null, or left out as in the third call.
  EXPECT_EQ(CopyFileRange(0, 3, "none.bin", "dst.bin", nullptr), -1);
  EXPECT_FALSE(OnDisk("dst.bin"));
  EXPECT_EQ(CopyFileRange(0, 3, "src.bin", "nodir/dst.bin", nullptr), -2);
  chmod("src.bin", 0444);  // the source's mark is cleared first
  // Start 2 and end 5 take the three bytes "cde".
  EXPECT_EQ(CopyFileRange(2, 5, "SRC.BIN", "dst.bin"), 0);
  EXPECT_EQ(ReadAll("dst.bin"), "cde");
  struct stat st;
  stat("src.bin", &st);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

// What the last message box was asked to show, and how many there were.
struct Box {
  std::string text, caption;
  MessageBoxKind kind;
  int count = 0;
};
// Global because the hook is a plain function pointer. It outlives a test, so each test that uses
// it assigns a fresh Box first.
Box g_box;
// Stands in for the real box; returning true is the answer Yes or OK.
bool RecordBox(const char* text, const char* caption, MessageBoxKind kind) {
  g_box.text = text;
  g_box.caption = caption;
  g_box.kind = kind;
  ++g_box.count;
  return true;
}

TEST_F(ShellTest, CopyFileRangeMemoryFailure) {
  WriteAllBytes("src.bin", "abcdef");
  g_box = Box();
  g_platformHooks.messageBox = RecordBox;
  // Counts from the moment it is set: the next allocation fails and those after it succeed.
  g_platformHooks.failAllocAt = 1;
  bool failed = false;
  // The result is 0 here too, so only the flag and the box tell of the failure. The destination
  // doesn't exist afterwards, so the memory is obtained before that file is created.
  EXPECT_EQ(CopyFileRange(0, 3, "src.bin", "dst.bin", &failed), 0);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(OnDisk("dst.bin"));
  EXPECT_EQ(g_box.count, 1);
  EXPECT_EQ(g_box.text, "Memory Getter is Failed");
  EXPECT_EQ(g_box.caption, "fatal-err");
  EXPECT_EQ(g_box.kind, kBoxOkWarning);
  // Only the Nth block fails.
  EXPECT_EQ(CopyFileRange(0, 3, "src.bin", "dst.bin", &failed), 0);
  EXPECT_FALSE(failed);
  EXPECT_EQ(ReadAll("dst.bin"), "abc");
}

TEST_F(ShellTest, AppendFileHead) {
  const std::string source = Pattern(100000);
  WriteAllBytes("stub.sfx", source);
  WriteAllBytes("part.EXE", "x");
  // The upper-case entry is found and appended to, so the two calls leave "x", then 340 bytes,
  // then the full 100000.
  EXPECT_TRUE(AppendFileHead("stub.sfx", "part.exe", 340));
  EXPECT_TRUE(AppendFileHead("stub.sfx", "part.exe", 100000));
  EXPECT_EQ(ReadAll("part.EXE"), "x" + source.substr(0, 340) + source);
  EXPECT_TRUE(AppendFileHead("stub.sfx", "new.bin", 40960));  // created when absent
  EXPECT_EQ(ReadAll("new.bin"), source.substr(0, 40960));
  EXPECT_FALSE(AppendFileHead("stub.sfx", "short.bin", 100001));  // source too short
  // With no source to read, the destination must not be left behind as an empty file.
  EXPECT_FALSE(AppendFileHead("none", "never.bin", 1));
  EXPECT_FALSE(OnDisk("never.bin"));
}

// ---- Write failure seam ---------------------------------------------------------------

TEST_F(ShellTest, WriteFailsAtTheLimit) {
  WriteAllBytes("src.bin", Pattern(300000));
  // The limit is a sum over all files and not per file, so the 70000 bytes used up here also make
  // the writes to more.bin fail.
  g_platformHooks.failWritesAfterBytes = 70000;
  bool failed = false;
  EXPECT_EQ(CopyFileRange(0, 300000, "src.bin", "dst.bin", &failed), 0);
  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadAll("dst.bin"), Pattern(300000).substr(0, 70000));

  // Every later write fails too, and the file tells it.
  PlatformFile* file = FileOpen("more.bin", "wb");
  EXPECT_EQ(FileWrite(file, "abc", 3), 0u);
  EXPECT_TRUE(FileFailed(file));
  EXPECT_FALSE(FileClose(file));

  // Counted afresh when set again; a write that would cross writes up to it.
  g_platformHooks.failWritesAfterBytes = 5;
  file = FileOpen("cross.bin", "wb");
  EXPECT_EQ(FileWrite(file, "abc", 3), 3u);
  EXPECT_FALSE(FileFailed(file));
  EXPECT_EQ(FileWrite(file, "defg", 4), 2u);
  EXPECT_TRUE(FileFailed(file));
  // A failed write is remembered until the close, so a caller that checks only FileClose still
  // learns of it.
  EXPECT_FALSE(FileClose(file));
  EXPECT_EQ(ReadAll("cross.bin"), "abcde");

  ResetPlatformHooks();
  file = FileOpen("ok.bin", "wb");
  EXPECT_EQ(FileWrite(file, "abc", 3), 3u);
  EXPECT_TRUE(FileClose(file));
}

TEST_F(ShellTest, CopyFileReplacesDestination) {
  WriteAllBytes("a.bin", Pattern(70000));
  WriteAllBytes("B.bin", "old old old");
  // The destination is found under its own spelling and replaced; nothing of the old text stays.
  EXPECT_TRUE(PlatformCopyFile("a.bin", "b.bin"));
  EXPECT_EQ(ReadAll("B.bin"), Pattern(70000));
  EXPECT_FALSE(PlatformCopyFile("none", "c.bin"));
  EXPECT_TRUE(PlatformTruncateFile("B.BIN", 10));
  EXPECT_EQ(ReadAll("B.bin"), Pattern(10));
}

// ---- Free space ------------------------------------------------------------------------

struct FreeCase {
  // ok and bytes are what the hook will answer; expected is what FreeDiskBytes should make of it.
  bool ok;
  uint64_t bytes;
  uint32_t expected;
};
// The hook can't capture, so the loop hands it the current row through this global, and g_freePath
// brings back the path it was given.
FreeCase g_free;
std::string g_freePath;

// Sizes that don't fit 32 bits are held at 0xFFFFFFFF. A failed query gives the same value, so to
// a caller it looks like plenty of room and not like none.
TEST_F(ShellTest, FreeDiskBytesClamp) {
  const FreeCase cases[] = {
      {true, 5000, 5000},
      {true, 0, 0},
      {true, 0xFFFFFFFEull, 0xFFFFFFFEu},
      {true, 0x100000000ull, 0xFFFFFFFFu},
      {true, 0x123456789ABull, 0xFFFFFFFFu},
      {false, 0, 0xFFFFFFFFu},
  };
  g_platformHooks.freeBytes = [](const char* path, uint64_t* bytes) {
    g_freePath = path;
    *bytes = g_free.bytes;
    return g_free.ok;
  };
  for (const FreeCase& c : cases) {
    g_free = c;
    EXPECT_EQ(FreeDiskBytes("E:\\out\\"), c.expected) << c.bytes;
  }
  EXPECT_EQ(g_freePath, "E:\\out\\");  // the path is passed on whole
}

TEST_F(ShellTest, FreeBytesOfNearestExistingDirectory) {
  // The starting values keep an untouched result from passing for an answer.
  uint64_t here = 0, deeper = 1, drive = 1;
  ASSERT_TRUE(PlatformFreeBytes("", &here));
  // None of these directories exist, so the search climbs to the working directory and must report
  // the same file system as the empty path.
  ASSERT_TRUE(PlatformFreeBytes("not\\yet\\made\\file.bin", &deeper));
  ASSERT_TRUE(PlatformFreeBytes("C:", &drive));
  EXPECT_GT(here, 0u);
  // Same file system; free space may move a little between the calls.
  EXPECT_LT(here > deeper ? here - deeper : deeper - here, 64u << 20);
}

// ---- Name table ------------------------------------------------------------------------

PartNameTable g_table;

TEST_F(ShellTest, NameTableObtainAndRelease) {
  // -1 means that every slot was obtained; any other result is the index of the slot that failed.
  ASSERT_EQ(ObtainNameTable(&g_table, kMaxParts, 255), -1);
  EXPECT_EQ(g_table.obtained, kMaxParts);
  EXPECT_EQ(g_table.slot[63999][254], 0);  // zero-filled
  ReleaseNameTable(&g_table);
  EXPECT_EQ(g_table.obtained, 0);
  EXPECT_EQ(g_table.slot[0], nullptr);

  // Slots are filled from 0 with one allocation each, so the 1001st is slot 1000. The thousand
  // before it are given back and their pointers cleared, which slot[999] shows.
  g_platformHooks.failAllocAt = 1001;
  EXPECT_EQ(ObtainNameTable(&g_table, kMaxParts, 255), 1000);
  EXPECT_EQ(g_table.obtained, 0);
  EXPECT_EQ(g_table.slot[999], nullptr);
}

TEST_F(ShellTest, NameTableFailureBox) {
  g_box = Box();
  g_platformHooks.messageBox = RecordBox;
  // The third allocation belongs to slot 2, the number the message names.
  g_platformHooks.failAllocAt = 3;
  EXPECT_FALSE(ObtainNameTableOrTell(&g_table, "Err-0101"));
  EXPECT_EQ(g_box.caption, "Err-0101");
  EXPECT_EQ(g_box.text,
            "作業メモリを確保中にセグメント2でエラーが発生しました\n"
            "アプリケーションを再起動してください\n"
            "それでもこのエラーが出る場合はバージョン2.03を使用してください。");
  EXPECT_EQ(g_table.obtained, 0);
  // Zero means no failure. The same table can be filled again, because the failed attempt left it
  // empty.
  g_platformHooks.failAllocAt = 0;
  EXPECT_TRUE(ObtainNameTableOrTell(&g_table, "Err-0101"));
  ReleaseNameTable(&g_table);
}

// ---- Console ----------------------------------------------------------------------------

std::string g_console;

TEST_F(ShellTest, ConsoleLinesThroughHooks) {
  // The hook keeps only a pointer and a length, so this string must live as long as the reads. It
  // holds a CR LF line, one too long for the buffer, an empty one and one without an end.
  const std::string input = "first\r\n" + std::string(300, 'x') + "tail\n\nlast";
  g_platformHooks.consoleInput = input.data();
  g_platformHooks.consoleInputLength = input.size();
  char line[256];
  ASSERT_TRUE(ConsoleReadLineRaw(line, sizeof line));
  EXPECT_STREQ(line, "first");
  ASSERT_TRUE(ConsoleReadLineRaw(line, sizeof line));  // cut, rest discarded
  EXPECT_EQ(std::string(line), std::string(255, 'x'));
  ASSERT_TRUE(ConsoleReadLineRaw(line, sizeof line));
  EXPECT_STREQ(line, "");
  ASSERT_TRUE(ConsoleReadLineRaw(line, sizeof line));  // no LF before the end
  EXPECT_STREQ(line, "last");
  // Shows that a read at the end of the input leaves the caller's buffer as it was.
  strcpy(line, "kept");
  EXPECT_FALSE(ConsoleReadLineRaw(line, sizeof line));
  EXPECT_STREQ(line, "kept");
  EXPECT_FALSE(ConsoleReadSecretLine(line, sizeof line));
  EXPECT_EQ(ConsoleReadChar(), -1);

  const std::string chars = "a\r\nb";
  g_platformHooks.consoleInput = chars.data();
  g_platformHooks.consoleInputLength = chars.size();
  // Setting the hook again starts at the front. Taking 'a' leaves "\r\n", which the next read
  // gives as an empty line.
  EXPECT_EQ(ConsoleReadChar(), 'a');
  ASSERT_TRUE(ConsoleReadLineRaw(line, sizeof line));
  EXPECT_STREQ(line, "");
  // The "b" is consumed although there is no room for it; the call still counts as a line read.
  ASSERT_TRUE(ConsoleReadLineRaw(line, 1));  // room for the zero only
  EXPECT_STREQ(line, "");
}

TEST_F(ShellTest, ConsoleOutputThroughHook) {
  g_console.clear();
  g_platformHooks.consoleOutput = [](const char* bytes, size_t length) {
    g_console.append(bytes, length);
  };
  ConsoleWrite("ファイル\n");
  ConsolePrintf("%05d|", 7);
  // Formatted console output must come through whole at this length too.
  std::string wide(2000, 'w');
  ConsolePrintf("%s", wide.c_str());
  // The length is given, so the zero byte doesn't end the output.
  ConsoleWriteBytes("a\0b", 3);
  EXPECT_EQ(g_console, "ファイル\n00007|" + wide + std::string("a\0b", 3));
}

// Runs fn in a child without a controlling terminal; gives its status and
// what it wrote to stdout and stderr.
struct ChildRun {
  // As waitpid gives it: look at WIFEXITED first, then take the code with WEXITSTATUS.
  int status;
  std::string out, err;
};
// fn is a plain function that runs in the child, so the parent sees only its exit code and its
// output; a gtest check inside it would not reach the parent. All of the input is written before
// any output is read, so keep it small enough for a pipe.
ChildRun RunDetached(int (*fn)(), const std::string& input) {
  int in[2], out[2], err[2];
  pipe(in);
  pipe(out);
  pipe(err);
  // Otherwise the child would inherit the unflushed text and print it a second time.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so the boxes find nobody to ask.
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // While the child held this end itself, its own standard input would never come to an end.
    close(in[1]);
    int status = fn();
    // _exit doesn't flush stdio or run the parent's exit handlers, so the output is flushed by
    // hand.
    fflush(nullptr);
    _exit(status);
  }
  // The parent's copies must go, or the reads below would wait for an end that never comes.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  write(in[1], input.data(), input.size());
  close(in[1]);
  ChildRun run;
  // Reads until the last writer has closed the pipe, which is when the child has ended.
  auto drain = [](int fd) {
    std::string s;
    char b[4096];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0) s.append(b, (size_t)n);
    close(fd);
    return s;
  };
  run.out = drain(out[0]);
  run.err = drain(err[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

TEST_F(ShellTest, MessageBoxWithoutTerminalTakesYes) {
  ChildRun run = RunDetached(
      [] {
        ConsoleWrite("before");
        bool yes = ShowMessageBox("続けますか", "Check", kBoxYesNo);
        bool ok = ShowMessageBox("text", "fatal-err", kBoxOkWarning);
        char line[16] = "";
        ConsoleReadLineRaw(line, sizeof line);  // stdin untouched by the boxes
        ConsoleWrite(line);
        // Two answers in one exit code: 1 for the first box and 2 for the second, so 3 means both
        // said yes.
        return (yes ? 1 : 0) + (ok ? 2 : 0);
      },
      "answer\n");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
  EXPECT_EQ(run.out, "beforeanswer");
  EXPECT_EQ(run.err, "\n[Check]\n続けますか\n(Y/N)-->Y\n\n[fatal-err]\ntext\n");
}

TEST_F(ShellTest, ConsoleReadsShareStdinWithoutReadingAhead) {
  ChildRun run = RunDetached(
      [] {
        // Room for seven characters: "toolongline" becomes "toolong" and its rest is dropped.
        char line[8];
        std::string seen;
        // If this read took more than its one byte from standard input, the line after it would
        // lose its start.
        int c = ConsoleReadChar();
        seen += (char)c;
        while (ConsoleReadLineRaw(line, sizeof line)) seen += std::string("[") + line + "]";
        ConsoleWrite(seen.c_str());
        return 0;
      },
      "Xone\r\ntoolongline\nend");
  EXPECT_EQ(run.out, "X[one][toolong][end]");
}

// Runs fn in a child whose controlling terminal, stdin and stdout are a new
// pseudo-terminal (stdin a pipe at its end unless stdinIsTerminal); typed is
// typed on the terminal once the terminal echoes nothing when quiet is set.
struct TerminalRun {
  // The raw waitpid status. The terminal field holds all that appeared on the screen, echo
  // included.
  int status;
  std::string terminal, err;
};
// forkpty gives the child a new session on the pseudo-terminal; standard error is then moved to a
// pipe, so boxes and prompts can be told apart. The child sets its own locale, which leaves the
// parent's alone.
TerminalRun RunOnTerminal(int (*fn)(), const std::string& typed, bool stdinIsTerminal,
                          bool waitForQuiet) {
  int err[2], in[2];
  pipe(err);
  pipe(in);
  fflush(nullptr);
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Both processes close the write end, so this input is at its end from the start; an answer
    // can only come from the terminal.
    if (!stdinIsTerminal) dup2(in[0], 0);
    dup2(err[1], 2);
    close(in[1]);
    setenv("LC_ALL", "C.UTF-8", 1);
    PlatformInit();
    int status = fn();
    fflush(nullptr);
    _exit(status);
  }
  close(in[0]);
  close(in[1]);
  close(err[1]);
  // The terminal echoes typed text as soon as it arrives, so typing must wait until the child has
  // switched echo off. It waits at most 500 times 10 ms, five seconds.
  for (int i = 0; waitForQuiet && i < 500; ++i) {
    struct termios t;
    if (tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO)) break;
    usleep(10000);
  }
  write(master, typed.data(), typed.size());
  TerminalRun run;
  char b[4096];
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;  // a hang ends the test, not the run
    ssize_t n = read(master, b, sizeof b);
    // Once the child is gone, reading the master fails or gives nothing; either way the output is
    // complete.
    if (n <= 0) break;
    run.terminal.append(b, (size_t)n);
  }
  ssize_t n;
  while ((n = read(err[0], b, sizeof b)) > 0) run.err.append(b, (size_t)n);
  close(err[0]);
  close(master);
  waitpid(pid, &run.status, 0);
  return run;
}

TEST_F(ShellTest, YesNoBoxAsksOnTheTerminal) {
  // "x" asks again, "y" is Yes; standard input is never read.
  TerminalRun run =
      RunOnTerminal([] { return ShowMessageBox("上書きしますか", "Check", kBoxYesNo) ? 7 : 3; },
                    "x\nyes\n", false, false);
  ASSERT_TRUE(WIFEXITED(run.status));
  // 7 and 3 are used because neither looks like the usual 0 or 1 of a child that went wrong.
  EXPECT_EQ(WEXITSTATUS(run.status), 7);
  EXPECT_EQ(run.err, "\n[Check]\n上書きしますか\n");  // a pipe: CP932 bytes
  size_t first = run.terminal.find("(Y/N)-->");
  ASSERT_NE(first, std::string::npos);
  // The second prompt is the proof that "x" was not taken as an answer.
  EXPECT_NE(run.terminal.find("(Y/N)-->", first + 1), std::string::npos);

  run = RunOnTerminal([] { return ShowMessageBox("t", "c", kBoxYesNo) ? 7 : 3; }, "No\n", false,
                      false);
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
  // Byte 4 is Ctrl-D, which the terminal turns into an end of input at the start of a line.
  run = RunOnTerminal([] { return ShowMessageBox("t", "c", kBoxYesNo) ? 7 : 3; }, "\x04", false,
                      false);  // end of input is No
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
}

TEST_F(ShellTest, TerminalSeesLocaleText) {
  // A UTF-8 terminal shows CP932 output converted, and a typed line comes
  // back as CP932; a lone lead byte split over two writes stays whole.
  TerminalRun run = RunOnTerminal(
      [] {
        ConsoleWrite("ファイル\n");
        // Sends the lead byte alone and the trail byte in a second call. The layer has to hold the
        // first back until it can convert the pair.
        ConsoleWriteBytes("ソ", 1);
        ConsoleWriteBytes("ソ" + 1, 1);
        ConsoleWrite("\n");
        char line[64];
        if (!ConsoleReadLineRaw(line, sizeof line)) return 1;
        // The text was typed in UTF-8 but is compared with a CP932 literal; 1 and 2 tell a failed
        // read from a wrong text.
        return strcmp(line, "名前") == 0 ? 0 : 2;
      },
      u8"名前\n", true, false);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // The CR comes from the terminal, which shows a line feed as CR LF.
  EXPECT_NE(run.terminal.find(u8"ファイル\r\n"), std::string::npos);
  EXPECT_NE(run.terminal.find(u8"ソ\r\n"), std::string::npos);

  // Pipes carry the CP932 bytes unchanged in the same locale.
  ChildRun piped = RunDetached(
      [] {
        // RunDetached sets no locale, unlike RunOnTerminal, so the child does it here to make the
        // two cases alike.
        setenv("LC_ALL", "C.UTF-8", 1);
        PlatformInit();
        ConsoleWrite("ファイル");
        return 0;
      },
      "");
  EXPECT_EQ(piped.out, "ファイル");
}

TEST_F(ShellTest, SecretLineIsNotEchoed) {
  TerminalRun run = RunOnTerminal(
      [] {
        char key[16];
        if (!ConsoleReadSecretLine(key, sizeof key)) return 1;
        return strcmp(key, "4711") == 0 ? 0 : 2;
      },
      "4711\n", true, true);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // The terminal's output would hold the digits if either the terminal or the layer had echoed
  // them.
  EXPECT_EQ(run.terminal.find("4711"), std::string::npos);
}

// ---- Places -----------------------------------------------------------------------------

TEST_F(ShellTest, PlatformDirectories) {
  PlatformInit();
  char windows[kMaxPath], system[kMaxPath];
  ASSERT_TRUE(PlatformWindowsDirectory(windows, sizeof windows));
  ASSERT_TRUE(PlatformSystemDirectory(system, sizeof system));
  EXPECT_EQ(std::string(windows), home_ + "/.local/state/tvak");
  EXPECT_EQ(std::string(system), home_ + "/.local/state/tvak/system");
  // Asking for the directories also makes them, the "temp" one included, and with access for the
  // owner only.
  for (const char* sub : {"", "/system", "/temp"}) {
    struct stat st;
    ASSERT_EQ(stat((std::string(windows) + sub).c_str(), &st), 0) << sub;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
  }
  // Takes effect without another PlatformInit, so the place is worked out at the call and not kept
  // from the start.
  setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
  ASSERT_TRUE(PlatformSystemDirectory(system, sizeof system));
  EXPECT_EQ(std::string(system), dir_ + "/state/tvak/system");
  EXPECT_TRUE(IsDir(dir_ + "/state/tvak/system"));
  char tiny[8];
  // A path that doesn't fit is refused, not cut, since a cut path would name another place.
  EXPECT_FALSE(PlatformSystemDirectory(tiny, sizeof tiny));
}

TEST_F(ShellTest, ProgramUserTimeAndFullPath) {
  char own[kMaxPath];
  ASSERT_TRUE(PlatformOwnProgramFile(own, sizeof own));
  // Ties the test to the name of its program: renaming the binary breaks this check.
  EXPECT_NE(std::string(own).find("tvak_tests"), std::string::npos);
  char user[256];
  ASSERT_TRUE(PlatformUserName(user, sizeof user));
  EXPECT_STREQ(user, getpwuid(geteuid())->pw_name);
  // Two bytes hold only a one-letter name and its zero.
  EXPECT_FALSE(PlatformUserName(user, 2));
  g_platformHooks.userName = [](char* out, size_t size) {
    snprintf(out, size, "tester");
    return true;
  };
  ASSERT_TRUE(PlatformUserName(user, sizeof user));
  EXPECT_STREQ(user, "tester");
  LocalTime now;
  PlatformLocalTime(&now);
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);

  char full[kMaxPath];
  // Worked out on the text alone, as none of these directories exist: "." drops out and ".." takes
  // "b" with it.
  ASSERT_TRUE(PlatformFullPath("a\\.\\b\\..\\c.txt", full, sizeof full));
  EXPECT_EQ(std::string(full), dir_ + "/a/c.txt");
  // A path with a drive is already full, so the working directory isn't put before it. The
  // trailing separator stays.
  ASSERT_TRUE(PlatformFullPath("C:\\x\\..\\y\\", full, sizeof full));
  EXPECT_STREQ(full, "C:/y/");
  EXPECT_FALSE(PlatformFullPath("a", full, 4));
}

TEST_F(ShellTest, LoadLibraryFailsCleanly) {
  EXPECT_EQ(PlatformLoadLibrary("none.dll"), nullptr);
  EXPECT_EQ(PlatformLibrarySymbol(nullptr, "DeCompress2"), nullptr);
  // The system's own search would find this name; the layer must not use that search.
  void* libc = PlatformLoadLibrary("libc.so.6");  // relative: working directory only
  EXPECT_EQ(libc, nullptr);
}

// FileCopy takes up where a reader stands (past what its stream read
// ahead), appends after what the writer's stream still holds, and leaves
// both streams where the copy ended; the same by the kernel and through the
// buffer (a text-mode destination, or the write-failure seam).
TEST_F(ShellTest, FileCopyContinuesBothStreams) {
  const std::string data = Pattern(300001);
  WriteAllBytes("src.bin", data);
  for (const char* mode : {"ab", "wb", "a", "seam"}) {
    SCOPED_TRACE(mode);
    bool seam = std::string(mode) == "seam";
    WriteAllBytes("dst.bin", "head");
    // A limit far above what is written, so no write fails; being set is enough to send the copy
    // through the buffer.
    if (seam) g_platformHooks.failWritesAfterBytes = 1u << 30;
    PlatformFile* in = FileOpen("src.bin", "rb");
    PlatformFile* out = FileOpen("dst.bin", seam ? "ab" : mode);
    ASSERT_TRUE(in && out);
    char buffer[4096];
    // The stream may have fetched far more than ten bytes, yet the copy has to start at byte 10.
    // The "+" likewise may still wait in the writer's buffer and must come out first.
    ASSERT_EQ(FileRead(in, buffer, 10), 10u);
    ASSERT_EQ(FileWrite(out, "+", 1), 1u);
    EXPECT_EQ(FileCopy(in, out, 200000, buffer, sizeof buffer), 200000u);
    ASSERT_EQ(FileWrite(out, "!", 1), 1u);
    ASSERT_EQ(FileRead(in, buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), data.substr(200010, 5));
    // Asks for more than is left and gets the rest: 10 + 200000 + 5 bytes are used, so 300001 -
    // 200015 = 99986.
    EXPECT_EQ(FileCopy(in, out, 1000000, buffer, sizeof buffer), data.size() - 200015);
    EXPECT_TRUE(FileClose(in));
    EXPECT_TRUE(FileClose(out));
    std::string head = std::string(mode) == "wb" ? "" : "head";
    std::string expect = head + "+" + data.substr(10, 200000) + "!" + data.substr(200015);
    if (std::string(mode) == "a") {  // text mode: every LF written as CR LF
      std::string crlf;
      for (char c : expect) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      // "head" was put there as raw bytes and not by the text stream. It has no line feed, so its
      // four characters can be cut off and the original set before the rest.
      expect = head + crlf.substr(4);
    }
    EXPECT_EQ(ReadAll("dst.bin"), expect);
    ResetPlatformHooks();
  }
}

// A full disk in the middle of a copy: a short count, and the destination
// counts as failed.
TEST_F(ShellTest, FileCopyReportsAFailedWrite) {
  WriteAllBytes("src.bin", Pattern(100000));
  // Half of the source fits, so the failure falls inside the copy and not at its start.
  g_platformHooks.failWritesAfterBytes = 50000;
  PlatformFile* in = FileOpen("src.bin", "rb");
  PlatformFile* out = FileOpen("dst.bin", "wb");
  char buffer[8192];
  EXPECT_LT(FileCopy(in, out, 100000, buffer, sizeof buffer), 100000u);
  EXPECT_TRUE(FileFailed(out));
  FileClose(in);
  EXPECT_FALSE(FileClose(out));
}

// Blocks come back zero-filled after earlier ones were written and given
// back, whatever their size and the order they are given back in.
TEST_F(ShellTest, AllocatedBlocksAreZeroAfterReuse) {
  // Static storage starts zeroed, and the same table is filled and released in all three rounds.
  static PartNameTable table;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // One large block before the table's many and one tiny one after them, so that different sizes
    // are mixed in every round.
    void* big = PlatformAlloc(300000);
    ASSERT_EQ(ObtainNameTable(&table, kMaxParts, 255), -1);
    void* small = PlatformAlloc(6);
    ASSERT_TRUE(big && small);
    for (int i : {0, 1, 31999, kMaxParts - 1}) {
      // Round 0 sees fresh memory. From round 1 on, this finds the 'x' bytes of the round before
      // if a reused block wasn't cleared.
      for (int k = 0; k < 255; ++k) ASSERT_EQ(table.slot[i][k], 0) << i;
      memset(table.slot[i], 'x', 255);
    }
    EXPECT_NE(table.slot[1], table.slot[0]);
    EXPECT_EQ(std::string((char*)small, 6), std::string(6, '\0'));
    EXPECT_EQ(std::string((char*)big, 300000), std::string(300000, '\0'));
    // Leaves non-zero bytes behind, without which the next round's checks would prove nothing.
    memset(small, 'y', 6);
    memset(big, 'z', 300000);
    PlatformFree(big);
    // Round 1 gives the small block back before the table and the other rounds after it, so both
    // orders come before a new allocation.
    if (round == 1) PlatformFree(small);
    ReleaseNameTable(&table);
    if (round != 1) PlatformFree(small);
  }
}

}  // namespace
