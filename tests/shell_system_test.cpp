// The shell layer's system services: the name table, the platform's
// directories, the program's own facts, libraries, stream copies and memory.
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

// ---- Name table ------------------------------------------------------------------------

TEST_F(ShellTest, NameTableObtainAndRelease) {
  PartNameTable table = {};
  ASSERT_EQ(ObtainNameTable(&table, kMaxParts, 255), -1);
  EXPECT_EQ(table.obtained, kMaxParts);
  EXPECT_EQ(table.slot[63999][254], 0);  // zero-filled
  ReleaseNameTable(&table);
  EXPECT_EQ(table.obtained, 0);
  EXPECT_EQ(table.slot, nullptr);

  // One allocation per slot: the pointer array comes with slot 0, and a
  // failure is the failing slot's, with nothing left held.
  for (long failAt : {1L, 2L, 1001L}) {
    g_platformHooks.failAllocAt = failAt;
    EXPECT_EQ(ObtainNameTable(&table, kMaxParts, 255), failAt - 1);
    EXPECT_EQ(table.obtained, 0);
    EXPECT_EQ(table.slot, nullptr);
  }
}

TEST_F(ShellTest, NameTableFailureBox) {
  PartNameTable table = {};
  g_box = Box();
  g_platformHooks.messageBox = RecordBox;
  g_platformHooks.failAllocAt = 3;
  EXPECT_FALSE(ObtainNameTableOrTell(&table, "Err-0101"));
  EXPECT_EQ(g_box.caption, "Err-0101");
  EXPECT_EQ(g_box.text,
            "作業メモリを確保中にセグメント2でエラーが発生しました\n"
            "アプリケーションを再起動してください\n"
            "それでもこのエラーが出る場合はバージョン2.03を使用してください。");
  EXPECT_EQ(table.obtained, 0);
  g_platformHooks.failAllocAt = 0;
  EXPECT_TRUE(ObtainNameTableOrTell(&table, "Err-0101"));
  ReleaseNameTable(&table);
}

// ---- Places -----------------------------------------------------------------------------

TEST_F(ShellTest, PlatformDirectories) {
  PlatformInit();
  char windows[kMaxPath], system[kMaxPath];
  ASSERT_TRUE(PlatformWindowsDirectory(windows, sizeof windows));
  ASSERT_TRUE(PlatformSystemDirectory(system, sizeof system));
  EXPECT_EQ(std::string(windows), home_ + "/.local/state/tvak");
  EXPECT_EQ(std::string(system), home_ + "/.local/state/tvak/system");
  for (const char* sub : {"", "/system", "/temp"}) {
    struct stat st;
    ASSERT_EQ(stat((std::string(windows) + sub).c_str(), &st), 0) << sub;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
  }
  setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
  ASSERT_TRUE(PlatformSystemDirectory(system, sizeof system));
  EXPECT_EQ(std::string(system), dir_ + "/state/tvak/system");
  EXPECT_TRUE(IsDir(dir_ + "/state/tvak/system"));
  char tiny[8];
  EXPECT_FALSE(PlatformSystemDirectory(tiny, sizeof tiny));
}

TEST_F(ShellTest, ProgramUserTimeAndFullPath) {
  char own[kMaxPath];
  ASSERT_TRUE(PlatformOwnProgramFile(own, sizeof own));
  EXPECT_NE(std::string(own).find("tvak_tests"), std::string::npos);
  char user[256];
  ASSERT_TRUE(PlatformUserName(user, sizeof user));
  EXPECT_STREQ(user, getpwuid(geteuid())->pw_name);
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
  ASSERT_TRUE(PlatformFullPath("a\\.\\b\\..\\c.txt", full, sizeof full));
  EXPECT_EQ(std::string(full), dir_ + "/a/c.txt");
  ASSERT_TRUE(PlatformFullPath("C:\\x\\..\\y\\", full, sizeof full));
  EXPECT_STREQ(full, "C:/y/");
  EXPECT_FALSE(PlatformFullPath("a", full, 4));
}

TEST_F(ShellTest, LoadLibraryFailsCleanly) {
  EXPECT_EQ(PlatformLoadLibrary("none.dll"), nullptr);
  EXPECT_EQ(PlatformLibrarySymbol(nullptr, "DeCompress2"), nullptr);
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
    if (seam) g_platformHooks.failWritesAfterBytes = 1u << 30;
    PlatformFile* in = FileOpen("src.bin", "rb");
    PlatformFile* out = FileOpen("dst.bin", seam ? "ab" : mode);
    ASSERT_TRUE(in && out);
    char buffer[4096];
    ASSERT_EQ(FileRead(in, buffer, 10), 10u);
    ASSERT_EQ(FileWrite(out, "+", 1), 1u);
    EXPECT_EQ(FileCopy(in, out, 200000, buffer, sizeof buffer), 200000u);
    ASSERT_EQ(FileWrite(out, "!", 1), 1u);
    ASSERT_EQ(FileRead(in, buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), data.substr(200010, 5));
    EXPECT_EQ(FileCopy(in, out, 1000000, buffer, sizeof buffer), data.size() - 200015);
    EXPECT_TRUE(FileClose(in));
    EXPECT_TRUE(FileClose(out));
    std::string head = std::string(mode) == "wb" ? "" : "head";
    std::string expect = head + "+" + data.substr(10, 200000) + "!" + data.substr(200015);
    if (std::string(mode) == "a") {  // text mode: every LF written as CR LF
      std::string crlf;
      for (char c : expect) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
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
  PartNameTable table = {};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    void* big = PlatformAlloc(300000);
    ASSERT_EQ(ObtainNameTable(&table, kMaxParts, 255), -1);
    void* small = PlatformAlloc(6);
    ASSERT_TRUE(big && small);
    for (int i : {0, 1, 31999, kMaxParts - 1}) {
      for (int k = 0; k < 255; ++k) ASSERT_EQ(table.slot[i][k], 0) << i;
      memset(table.slot[i], 'x', 255);
    }
    EXPECT_NE(table.slot[1], table.slot[0]);
    EXPECT_EQ(std::string((char*)small, 6), std::string(6, '\0'));
    EXPECT_EQ(std::string((char*)big, 300000), std::string(300000, '\0'));
    memset(small, 'y', 6);
    memset(big, 'z', 300000);
    PlatformFree(big);
    if (round == 1) PlatformFree(small);
    ReleaseNameTable(&table);
    if (round != 1) PlatformFree(small);
  }
}

}  // namespace
