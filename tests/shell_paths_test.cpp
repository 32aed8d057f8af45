// The shell layer's paths: splitting and making paths, the report log path,
// digit fields, and directory trees.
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
#include "tests/shell_helpers.h"

using namespace shell_test;

namespace {

// ---- Paths ----------------------------------------------------------------------

struct SplitCase {
  const char* path;
  // A part the path lacks is written as "", not null, since EXPECT_STREQ tells the two apart.
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
};

// The directory runs through the last separator and keeps it, and the extension keeps its dot.
// Only a dot after that separator counts, and the last one wins: "C:\dir.x\file" has no extension,
// while "archive.tar.gz" gives "archive.tar" and ".gz".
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
  // The name is 400 characters, so this shows a cut only while kMaxPath is at most 400; a larger
  // kMaxPath needs a longer name here.
  std::string longPath = "C:\\" + std::string(400, 'a') + ".txt";
  char directory[kMaxPath];
  SplitPath(longPath.c_str(), nullptr, directory, name, nullptr);
  EXPECT_EQ(strlen(name), (size_t)kMaxPath - 1);
}

// Null and "" both stand for a part that is left out.
struct MakeCase {
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
  const char* path;
};

// Only the first letter of the drive is used, so "Cx" gives "C:". A "/" is added when the
// directory does not end in a separator, and a dot when a non-empty extension does not begin with
// one. The 0x5C that ends ソ is no separator, so "/w/ソ" still gets its "/".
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
  // Eight bytes hold seven characters and the terminator, so the path stops inside the directory.
  char small[8];
  MakePath(small, sizeof small, "C:", "\\directory", "name", "ext");
  EXPECT_STREQ(small, "C:\\dire");
}

TEST_F(ShellTest, ReportLogPathRule) {
  // The system directory's last component is the name and is dropped.
  char system[kMaxPath], drive[kMaxPath], directory[kMaxPath], log[kMaxPath];
  // The expected path relies on SetUp, which points HOME at home_ and unsets XDG_STATE_HOME.
  ASSERT_TRUE(PlatformSystemDirectory(system, sizeof system));
  SplitPath(system, drive, directory, nullptr, nullptr);
  MakePath(log, sizeof log, drive, directory, "Spl", "log");
  EXPECT_EQ(std::string(log), home_ + "/.local/state/tvak/Spl.log");
}

TEST_F(ShellTest, DigitsAndNumbers) {
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123456789"));
  EXPECT_FALSE(IsAllDigits("12a"));
  EXPECT_FALSE(IsAllDigits(" 1"));
  // 63 digits is the longest text accepted; one more is refused although every character is a
  // digit.
  EXPECT_TRUE(IsAllDigits(std::string(63, '9').c_str()));
  EXPECT_FALSE(IsAllDigits(std::string(64, '9').c_str()));
  // Leading blanks are skipped and reading stops at the first other character; with no digits the
  // result is 0.
  EXPECT_EQ(LeadingNumber("  42abc"), 42u);
  EXPECT_EQ(LeadingNumber("x1"), 0u);
  EXPECT_EQ(LeadingNumber("4294967295"), 0xFFFFFFFFu);
  EXPECT_EQ(LeadingNumber("99999999999999"), 99999999999999ull);
  // The largest 64-bit value equals kNoSize, so a result of kNoSize may be that very number or one
  // too large to hold.
  EXPECT_EQ(LeadingNumber("18446744073709551615"), kNoSize);
  EXPECT_EQ(LeadingNumber("18446744073709551614"), kNoSize - 1);
  EXPECT_EQ(LeadingNumber("18446744073709551616"), kNoSize);  // held, never wrapped
  EXPECT_EQ(LeadingNumber("99999999999999999999999"), kNoSize);
  char out[4];
  CopyText(out, sizeof out, "abcdef");
  EXPECT_STREQ(out, "abc");
  CopyText(out, sizeof out, "a");
  // The size is that of the whole buffer, text already there included: "a" leaves room for "bc"
  // only.
  AppendText(out, sizeof out, "bcdef");
  EXPECT_STREQ(out, "abc");
  char part[kMaxPath];
  MakePartName(part, sizeof part, "E:\\out\\mv", 1, "STC");
  EXPECT_STREQ(part, "E:\\out\\mv00001.STC");
  // Ten bytes hold "base00000" and the terminator, so the extension is lost.
  MakePartName(part, 10, "base", 0, "EXE");
  EXPECT_STREQ(part, "base00000");
}

// ---- Directory trees ------------------------------------------------------------

TEST_F(ShellTest, MakeDirectoryTreeRelativeGrowsInWorkingDirectory) {
  // What follows the last separator is taken as a file name and is not created.
  MakeDirectoryTree("a\\b\\c.txt");
  EXPECT_TRUE(IsDir("a"));
  EXPECT_TRUE(IsDir("a/b"));
  EXPECT_FALSE(OnDisk("a/b/c.txt"));
  MakeDirectoryTree("x//y\\\\z/");  // doubled and trailing separators
  EXPECT_TRUE(IsDir("x/y/z"));
  // Entries also returns an empty list for a directory it cannot open, so the IsDir check above
  // gives this one its meaning.
  EXPECT_EQ(Entries("x/y/z").size(), 0u);
}

TEST_F(ShellTest, MakeDirectoryTreeAbsoluteAndDrive) {
  // The drive is dropped on disk, so the tree grows under dir_ itself.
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
  // "home" is the directory SetUp makes; it sorts first because strings compare by unsigned bytes.
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"home", "ソフト"}));
}

}  // namespace
