// The shell layer's files: existence, size and read-only rules, names found
// without regard to case, and CP932 names on disk.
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

// ---- Files: existence, size, read-only ------------------------------------------

TEST_F(ShellTest, ExistenceAndSize) {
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
  EXPECT_EQ(FileOpen("folder", "rb"), nullptr);
  EXPECT_EQ(FileOpen("folder", "ab"), nullptr);
  uint64_t length;
  EXPECT_FALSE(PlatformFileLength("folder", &length));
  EXPECT_TRUE(PlatformIsDirectory("FOLDER"));
  EXPECT_FALSE(PlatformIsDirectory(""));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(PlatformDeleteFile("folder"));
}

TEST_F(ShellTest, ReadOnlyRulesHoldForRoot) {
  WriteAllBytes("ro", "abc");
  chmod("ro", 0444);
  // The size query opens for writing: it fails until the mark is cleared.
  EXPECT_EQ(FileSizeOf("ro"), kNoSize);
  uint64_t length = 0;
  EXPECT_TRUE(PlatformFileLength("ro", &length));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(FileOpen("ro", "ab"), nullptr);
  EXPECT_EQ(FileOpen("ro", "wb"), nullptr);
  EXPECT_FALSE(PlatformDeleteFile("ro"));
  EXPECT_TRUE(FileExists("ro"));
  struct stat st;
  stat("ro", &st);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_EQ(FileSizeOf("ro"), 3u);
  EXPECT_TRUE(PlatformDeleteFile("ro"));
  EXPECT_FALSE(OnDisk("ro"));
}

// The run bit of part 0 and the mode of a working file made private that
// becomes the restored file: what a new file would get, less the umask.
TEST_F(ShellTest, MakeExecutableAndMakeUsualFile) {
  const struct {
    void (*make)(const char*);
    mode_t umask;
    mode_t mode;
  } cases[] = {
      {PlatformMakeExecutable, 022, 0755},
      {PlatformMakeExecutable, 077, 0700},
      {PlatformMakeUsualFile, 022, 0644},
      {PlatformMakeUsualFile, 027, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    WriteAllBytes("stub.EXE", "x");
    chmod("stub.EXE", 0600);
    mode_t old = umask(c.umask);
    c.make("stub.exe");
    umask(old);
    struct stat st;
    ASSERT_EQ(stat("stub.EXE", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
}

// ---- Names without regard to case -------------------------------------------------

TEST_F(ShellTest, CaseInsensitiveLookup) {
  mkdir("Grp", 0755);
  WriteAllBytes("Grp/mv_sys.STS", "info");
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
  ASSERT_TRUE(FileReadLine(file, line, sizeof line));
  EXPECT_STREQ(line, "info");
  FileClose(file);
  EXPECT_TRUE(PlatformDeleteFile("grp/mv_SYS.sts"));
  EXPECT_FALSE(OnDisk("Grp/mv_sys.STS"));
}

TEST_F(ShellTest, CreatingReplacesEntryKeepingItsSpelling) {
  WriteAllBytes("name00000.EXE", "old contents");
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
  unlink("Out/p00007.STC");
  WriteAllBytes("Out/P00007.stc", "again");
  PlatformFile* file = FileOpen("Out/p00007.STC", "ab");
  ASSERT_NE(file, nullptr);
  FileClose(file);
  EXPECT_EQ(Entries("Out").size(), 303u);
  EXPECT_EQ(ReadAll("Out/P00007.stc"), "again");

  // "." after a change of working directory is another directory.
  file = FileOpen("here.bin", "wb");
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
  struct Seen {
    std::vector<std::pair<std::string, uint64_t>> files;
  } seen;
  auto visit = [](void* context, const char* name, uint64_t size) {
    static_cast<Seen*>(context)->files.push_back({name, size});
    return true;
  };
  EXPECT_EQ(PlatformListFiles("mv?????.stc", visit, &seen), 2);
  std::sort(seen.files.begin(), seen.files.end());
  ASSERT_EQ(seen.files.size(), 2u);
  EXPECT_EQ(seen.files[0].first, "MV00001.stc");
  EXPECT_EQ(seen.files[0].second, 2u);
  EXPECT_EQ(seen.files[1].first, "mv00000.STC");
  seen.files.clear();
  std::string all = dir_ + "\\*.*";
  EXPECT_EQ(PlatformListFiles(all.c_str(), visit, &seen), 3);  // not home/
  auto stopAtFirst = [](void*, const char*, uint64_t) { return false; };
  EXPECT_EQ(PlatformListFiles("*", stopAtFirst, nullptr), 1);
  EXPECT_EQ(PlatformListFiles("nothere/*", stopAtFirst, nullptr), 0);
}

// ---- CP932 names -------------------------------------------------------------------

TEST_F(ShellTest, Cp932NamesBecomeLocaleNames) {
  UseLocale("C.UTF-8");
  MakeDirectoryTree("ソフト\\データ.txt");
  PlatformFile* file = FileOpen("ソフト\\データ.txt", "w");
  ASSERT_NE(file, nullptr);
  FileClose(file);
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"home", u8"ソフト"}));
  EXPECT_EQ(Entries(u8"ソフト"), std::vector<std::string>{u8"データ.txt"});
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
  EXPECT_TRUE(FileExists("自動処理.log"));
  EXPECT_FALSE(OnDisk(u8"自動処理.log"));
}

}  // namespace
