// Reliability with awkward paths: Shift-JIS names with a backslash trail
// byte keep every byte, and FIFOs or devices where a file should be are
// refused.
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

// Shift-JIS names whose second byte is 0x5C (ソ, 表) in directories and
// file names: split and restore keep every byte.
TEST(ReliBadInput, ShiftJisNamesWithABackslashTrailByte) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  WorkDir dir;
  PrepareWorkDir(dir.path());
  std::string data = RandomBytes(100000, 98);
  MakeDirs(dir / u8"ソフト");
  WriteFile(dir / u8"ソフト/表示.dat", data);
  const std::string source = dir.path() + "/ソフト/表示.dat";  // CP932 bytes, as typed
  const std::string base = dir.path() + "/ソフト/分割/表";
  RunResult r = RunTvak(dir, "1\n" + source + "\n" + base + "\n3\nB\n40000\nN\n\n" + "2\n" + base +
                                 "\n3\n" + dir.path() + "/ソフト/出力/\nN\nA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(FileExists(dir / u8"ソフト/分割/表00002.STC"))
      << ::testing::PrintToString(ListDir(dir / u8"ソフト/分割"));
  std::string info = ReadFile(dir / u8"ソフト/分割/表_sys.STS");
  EXPECT_NE(info.find("DividingFilename = 表\r\n"), std::string::npos);
  EXPECT_NE(info.find("Genuine Filename = 表示.dat\r\n"), std::string::npos);
  EXPECT_TRUE(ReadFile(dir / u8"ソフト/出力/表示.dat") == data);
  // A self-restoring group of such a name restores through the stub too.
  r = RunTvak(dir, "1\n" + source + "\n" + dir.path() + "/ソフト/自己/表\n2\nB\n40000\nN\n\nA\n");
  r = harness::Run(dir / u8"ソフト/自己/表00000.EXE", dir, "Y\n" + dir.path() + "/ソフト/戻/\nN\n");
  EXPECT_TRUE(ReadFile(dir / u8"ソフト/戻/表示.dat") == data) << r.out;
}

// A FIFO or a device where a file should be: refused with a message, never a
// wait for a writer or a read without end.
TEST(ReliBadInput, SpecialFilesAreNoFiles) {
  if (!FileExists(Dist("Tvak"))) GTEST_SKIP() << "Tvak is not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  MakeDirs(dir / "grp");
  ASSERT_EQ(mkfifo((dir / "grp/mv_sys.STS").c_str(), 0600), 0);
  const std::string told = "は通常のファイルではありません。";
  struct Case {
    const char* what;
    std::string input;
    std::string path;
  } cases[] = {
      {"split source", "1\n" + dir / "fifo" + "\n", dir / "fifo"},
      {"menu 4, a FIFO", "4\n" + dir / "fifo" + "\n", dir / "fifo"},
      {"menu 4, a device", "4\n/dev/zero\n", "/dev/zero"},
      {"restore, information file", "2\n" + dir / "grp/mv" + "\n", dir / "grp/mv_sys.STS"},
      {"batch builder, information file", "5\n" + dir / "grp/mv" + "\n", dir / "grp/mv_sys.sts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.input = c.input + "A\n";
    options.timeoutSeconds = 20;
    RunResult r = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n" + c.path + told), std::string::npos) << r.out;
  }
}

}  // namespace
