// The shell layer's copies: text and byte mode, copied ranges, the write
// failure seam and the free-space test.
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

// ---- Text and byte mode ---------------------------------------------------------------

TEST_F(ShellTest, TextModeWritesAndReadsCrLf) {
  PlatformFile* file = FileOpen("t.txt", "w");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(FilePrintf(file, "line %d\n", 1));
  EXPECT_EQ(FileWrite(file, "two\n\nend", 8), 8u);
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
  EXPECT_FALSE(FileReadLine(file, line, sizeof line));
  FileClose(file);

  file = FileOpen("t.txt", "r");
  char bytes[9];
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
  ASSERT_TRUE(FileSeek(file, 0));
  EXPECT_EQ(FileRead(file, bytes, 9), 6u);
  EXPECT_EQ(std::string(bytes, 6), "a\rb\nc\r");
  FileClose(file);
  file = FileOpen("cr.txt", "rb");
  ASSERT_TRUE(FileReadLine(file, line, sizeof line));
  EXPECT_STREQ(line, "a\rb\r");
  FileClose(file);
}

TEST_F(ShellTest, TimeStampFormat) {
  g_platformHooks.localTime = [](LocalTime* now) { *now = {2026, 5, 9, 7, 3, 45}; };
  PlatformFile* file = FileOpen("stamp.log", "w");
  WriteTimeStamp(file);
  FileClose(file);
  EXPECT_EQ(ReadAll("stamp.log"), " 2026年  5月  9日  7時  3分  45秒");
}

// ---- Copies ------------------------------------------------------------------------------

struct RangeCase {
  uint32_t start, end;
};

TEST_F(ShellTest, CopyFileRangeTable) {
  const std::string source = Pattern(200000);
  WriteAllBytes("src.bin", source);
  const RangeCase cases[] = {{0, 0},     {10, 10},    {0, 65536},
                             {1, 65537}, {0, 200000}, {65535, 131073}};
  for (const RangeCase& c : cases) {
    unlink("dst.bin");
    WriteAllBytes("dst.bin", "head");
    bool failed = true;
    EXPECT_EQ(CopyFileRange(c.start, c.end, "src.bin", "dst.bin", &failed), 0);
    EXPECT_FALSE(failed);
    EXPECT_EQ(ReadAll("dst.bin"), "head" + source.substr(c.start, c.end - c.start))
        << c.start << ".." << c.end;
  }
  // A range past the end of the source copies what is there and tells it.
  unlink("dst.bin");
  bool failed = false;
  EXPECT_EQ(CopyFileRange(199990, 200010, "src.bin", "dst.bin", &failed), 0);
  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadAll("dst.bin"), source.substr(199990));
}

TEST_F(ShellTest, CopyFileRangeOpenFailuresAndReadOnlySource) {
  WriteAllBytes("src.bin", "abcdef");
  EXPECT_EQ(CopyFileRange(0, 3, "none.bin", "dst.bin", nullptr), -1);
  EXPECT_FALSE(OnDisk("dst.bin"));
  EXPECT_EQ(CopyFileRange(0, 3, "src.bin", "nodir/dst.bin", nullptr), -2);
  chmod("src.bin", 0444);  // the source's mark is cleared first
  EXPECT_EQ(CopyFileRange(2, 5, "SRC.BIN", "dst.bin"), 0);
  EXPECT_EQ(ReadAll("dst.bin"), "cde");
  struct stat st;
  stat("src.bin", &st);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST_F(ShellTest, CopyFileRangeMemoryFailure) {
  WriteAllBytes("src.bin", "abcdef");
  g_box = Box();
  g_platformHooks.messageBox = RecordBox;
  g_platformHooks.failAllocAt = 1;
  bool failed = false;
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
  EXPECT_TRUE(AppendFileHead("stub.sfx", "part.exe", 340));
  EXPECT_TRUE(AppendFileHead("stub.sfx", "part.exe", 100000));
  EXPECT_EQ(ReadAll("part.EXE"), "x" + source.substr(0, 340) + source);
  EXPECT_TRUE(AppendFileHead("stub.sfx", "new.bin", 40960));  // created when absent
  EXPECT_EQ(ReadAll("new.bin"), source.substr(0, 40960));
  EXPECT_FALSE(AppendFileHead("stub.sfx", "short.bin", 100001));  // source too short
  EXPECT_FALSE(AppendFileHead("none", "never.bin", 1));
  EXPECT_FALSE(OnDisk("never.bin"));
}

// ---- Write failure seam ---------------------------------------------------------------

TEST_F(ShellTest, WriteFailsAtTheLimit) {
  WriteAllBytes("src.bin", Pattern(300000));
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
  EXPECT_TRUE(PlatformCopyFile("a.bin", "b.bin"));
  EXPECT_EQ(ReadAll("B.bin"), Pattern(70000));
  EXPECT_FALSE(PlatformCopyFile("none", "c.bin"));
  // A source that fails to read (this process's memory file refuses a read
  // at 0) is a failed copy, not a short one taken for whole.
  EXPECT_FALSE(PlatformCopyFile("/proc/self/mem", "d.bin"));
  EXPECT_TRUE(PlatformTruncateFile("B.BIN", 10));
  EXPECT_EQ(ReadAll("B.bin"), Pattern(10));
}

// ---- Zero runs as holes ------------------------------------------------------------------

// Bytes the file takes on disk.
uint64_t Allocated(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? (uint64_t)st.st_blocks * 512 : 0;
}

TEST_F(ShellTest, ZeroRunsAtTheEndBecomeHolesAndReadBackTheSame) {
  const size_t kRun = 1 << 20;
  std::string zeros(kRun, '\0');
  std::string data = Pattern(100000);
  // Written through FileWrite, fresh and appended: zero runs at the end take
  // no room; a run written over existing bytes is written.
  PlatformFile* file = FileOpen("w.bin", "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FileWrite(file, data.data(), data.size()), data.size());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(FileWrite(file, zeros.data(), kRun), kRun);
  ASSERT_TRUE(FileClose(file));
  file = FileOpen("w.bin", "ab");
  EXPECT_EQ(FileWrite(file, zeros.data(), kRun), kRun);
  EXPECT_EQ(FileWrite(file, data.data(), data.size()), data.size());
  ASSERT_TRUE(FileClose(file));
  std::string whole = data + std::string(9 * kRun, '\0') + data;
  EXPECT_EQ(ReadAll("w.bin"), whole);
  EXPECT_LT(Allocated("w.bin"), (uint64_t)kRun);
  file = FileOpen("w.bin", "r+b");
  ASSERT_TRUE(FileSeek(file, 0));
  EXPECT_EQ(FileWrite(file, zeros.data(), kRun), kRun);
  ASSERT_TRUE(FileClose(file));
  EXPECT_EQ(ReadAll("w.bin"), std::string(kRun, '\0') + whole.substr(kRun));

  // Copied: the source's holes stay holes, its data is copied, in both the
  // kernel's copy and a range.
  file = FileOpen("s.bin", "wb");
  EXPECT_EQ(FileWrite(file, data.data(), data.size()), data.size());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(FileWrite(file, zeros.data(), kRun), kRun);
  EXPECT_EQ(FileWrite(file, data.data(), data.size()), data.size());
  ASSERT_TRUE(FileClose(file));
  std::string source = ReadAll("s.bin");
  EXPECT_TRUE(AppendFileHead("s.bin", "c.bin", source.size()));
  EXPECT_EQ(ReadAll("c.bin"), source);
  EXPECT_LT(Allocated("c.bin"), (uint64_t)kRun);
  bool failed = true;
  EXPECT_EQ(CopyFileRange(50000, source.size() - 50000, "s.bin", "c.bin", &failed), 0);
  EXPECT_FALSE(failed);
  EXPECT_EQ(ReadAll("c.bin"), source + source.substr(50000, source.size() - 100000));
  EXPECT_LT(Allocated("c.bin"), (uint64_t)2 * kRun);
}

// ---- Free space ------------------------------------------------------------------------

struct FreeCase {
  bool ok;
  uint64_t bytes;
  uint64_t expected;
};
FreeCase g_free;
std::string g_freePath;

TEST_F(ShellTest, FreeDiskBytesWhole) {
  // The figure as the file system gives it; a failed query is the largest,
  // which stops no one.
  const FreeCase cases[] = {
      {true, 5000, 5000},
      {true, 0, 0},
      {true, 0xFFFFFFFEull, 0xFFFFFFFEu},
      {true, 0x100000000ull, 0x100000000ull},
      {true, 0x123456789ABull, 0x123456789ABull},
      {false, 0, kNoSize},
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
  uint64_t here = 0, deeper = 1, drive = 1;
  ASSERT_TRUE(PlatformFreeBytes("", &here));
  ASSERT_TRUE(PlatformFreeBytes("not\\yet\\made\\file.bin", &deeper));
  ASSERT_TRUE(PlatformFreeBytes("C:", &drive));
  EXPECT_GT(here, 0u);
  // Same file system; free space may move a little between the calls.
  EXPECT_LT(here > deeper ? here - deeper : deeper - here, 64u << 20);
}

}  // namespace
