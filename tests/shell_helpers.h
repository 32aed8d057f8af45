// Helpers of the shell tests: a fresh working directory with its own HOME
// for each test, plain file access beside the layer under test, and a
// recorder of message boxes.
#ifndef TVAK_TESTS_SHELL_HELPERS_H
#define TVAK_TESTS_SHELL_HELPERS_H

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

namespace shell_test {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAllBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline bool OnDisk(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline std::vector<std::string> Entries(const std::string& dir) {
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

inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = (char)(i * 7 + i / 251);
  return s;
}

// Each test works in a fresh directory of its own, with its own HOME.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatformHooks();
    char pattern[] = "/tmp/tvak_shell_XXXXXX";
    dir_ = mkdtemp(pattern);
    getcwd(oldCwd_, sizeof oldCwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const char* home = getenv("HOME");
    oldHome_ = home ? home : "";
    home_ = dir_ + "/home";  // outside the listings of the tests
    mkdir(home_.c_str(), 0755);
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
  }
  void TearDown() override {
    ResetPlatformHooks();
    UseLocale("C");
    chdir(oldCwd_);
    setenv("HOME", oldHome_.c_str(), 1);
    std::string command = "chmod -R u+w '" + dir_ + "'; rm -rf '" + dir_ + "'";
    system(command.c_str());
  }
  // Switches the layer's codeset as a program started in that locale.
  static void UseLocale(const char* locale) {
    setenv("LC_ALL", locale, 1);
    PlatformInit();
  }
  std::string dir_;
  std::string home_;
  std::string oldHome_;
  char oldCwd_[4096];
};

struct Box {
  std::string text, caption;
  MessageBoxKind kind;
  int count = 0;
};
inline Box g_box;
inline bool RecordBox(const char* text, const char* caption, MessageBoxKind kind) {
  g_box.text = text;
  g_box.caption = caption;
  g_box.kind = kind;
  ++g_box.count;
  return true;
}

}  // namespace shell_test

#endif  // TVAK_TESTS_SHELL_HELPERS_H
