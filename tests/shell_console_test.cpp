// The shell layer's console: lines through the hooks, message boxes without
// a terminal, and prompts, answers and secrets on a real terminal.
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

// ---- Console ----------------------------------------------------------------------------

std::string g_console;

TEST_F(ShellTest, ConsoleLinesThroughHooks) {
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
  strcpy(line, "kept");
  EXPECT_FALSE(ConsoleReadLineRaw(line, sizeof line));
  EXPECT_STREQ(line, "kept");
  EXPECT_FALSE(ConsoleReadSecretLine(line, sizeof line));
  EXPECT_EQ(ConsoleReadChar(), -1);

  const std::string chars = "a\r\nb";
  g_platformHooks.consoleInput = chars.data();
  g_platformHooks.consoleInputLength = chars.size();
  EXPECT_EQ(ConsoleReadChar(), 'a');
  ASSERT_TRUE(ConsoleReadLineRaw(line, sizeof line));
  EXPECT_STREQ(line, "");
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
  std::string wide(2000, 'w');
  ConsolePrintf("%s", wide.c_str());
  ConsoleWriteBytes("a\0b", 3);
  EXPECT_EQ(g_console, "ファイル\n00007|" + wide + std::string("a\0b", 3));
}

// Runs fn in a child without a controlling terminal; gives its status and
// what it wrote to stdout and stderr.
struct ChildRun {
  int status;
  std::string out, err;
};
ChildRun RunDetached(int (*fn)(), const std::string& input) {
  int in[2], out[2], err[2];
  pipe(in);
  pipe(out);
  pipe(err);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(in[1]);
    int status = fn();
    fflush(nullptr);
    _exit(status);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  write(in[1], input.data(), input.size());
  close(in[1]);
  ChildRun run;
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
        char line[8];
        std::string seen;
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
  int status;
  std::string terminal, err;
};
TerminalRun RunOnTerminal(int (*fn)(), const std::string& typed, bool stdinIsTerminal,
                          bool waitForQuiet) {
  int err[2], in[2];
  pipe(err);
  pipe(in);
  fflush(nullptr);
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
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
  EXPECT_EQ(WEXITSTATUS(run.status), 7);
  EXPECT_EQ(run.err, "\n[Check]\n上書きしますか\n");  // a pipe: CP932 bytes
  size_t first = run.terminal.find("(Y/N)-->");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(run.terminal.find("(Y/N)-->", first + 1), std::string::npos);

  run = RunOnTerminal([] { return ShowMessageBox("t", "c", kBoxYesNo) ? 7 : 3; }, "No\n", false,
                      false);
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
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
        ConsoleWriteBytes("ソ", 1);
        ConsoleWriteBytes("ソ" + 1, 1);
        ConsoleWrite("\n");
        char line[64];
        if (!ConsoleReadLineRaw(line, sizeof line)) return 1;
        return strcmp(line, "名前") == 0 ? 0 : 2;
      },
      u8"名前\n", true, false);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_NE(run.terminal.find(u8"ファイル\r\n"), std::string::npos);
  EXPECT_NE(run.terminal.find(u8"ソ\r\n"), std::string::npos);

  // Pipes carry the CP932 bytes unchanged in the same locale.
  ChildRun piped = RunDetached(
      [] {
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
  EXPECT_EQ(run.terminal.find("4711"), std::string::npos);
}

}  // namespace
