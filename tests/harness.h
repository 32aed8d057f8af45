// Test helpers: temporary working directories, file bytes, and running a
// built program with scripted console answers.
//
// Test sources are compiled with the CP932 execution charset, so "ファイル" in
// a test is the CP932 byte string the programs print. A file name as it lies
// on disk under the UTF-8 locale the harness runs programs in is written
// u8"自動処理.log".
#ifndef TVAK_TESTS_HARNESS_H
#define TVAK_TESTS_HARNESS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace harness {

// A fresh directory under the system temp dir, removed with its contents at
// destruction. home() is a HOME inside it for the programs run there.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string home() const { return path_ + "/home"; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The platform's Windows directory for home(): home/.local/state/tvak.
  std::string windowsDir() const { return home() + "/.local/state/tvak"; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
uint64_t FileSize(const std::string& path);
void MakeDirs(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);
// Sorted names in a directory (not recursive), without "." and "..".
std::vector<std::string> ListDir(const std::string& path);
// The working file a restore left in dir ("Tvak2000*.tmp", see
// group/restored_file.h), or "" when there is none.
std::string WorkingFileIn(const std::string& dir);
// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t count, uint32_t seed = 1);
// A CP932 text as it would be written in text mode ("\n" -> CR LF).
std::string Crlf(const std::string& text);
// A UTF-8 text as CP932 (what a program wrote in a UTF-8 locale, in the
// charset the tests' expected texts are written in).
std::string Cp932(const std::string& text);

// build/dist/<name>
std::string Dist(const std::string& name);
// Copies the stub files that exist in dist ("Def.sfx", "Arch.sfx") into dir,
// so that Tvak can start there.
void PrepareWorkDir(const std::string& dir);

struct RunOptions {
  std::string input;  // bytes fed to standard input, then end of input
  bool closeStdinEarly = false;
  // Give the program a pseudo-terminal as its controlling terminal (standard
  // input stays the pipe); ttyInput is typed on it (message-box answers).
  bool useTty = false;
  std::string ttyInput;
  // Standard output or standard error is the pseudo-terminal too (what the
  // program writes there lands in RunResult::tty).
  bool stdoutTty = false;
  bool stderrTty = false;
  int ttyColumns = 0;             // the terminal's width (0: the system's default)
  std::vector<std::string> args;  // command-line arguments after the program
  int timeoutSeconds = 60;
  std::vector<std::string> env;  // extra "NAME=value" entries
};

struct RunResult {
  std::string out;
  std::string err;
  std::string tty;  // what the program wrote on the terminal
  int status = -1;  // exit status, or 128 + signal
  bool timedOut = false;
};

// Runs program with its working directory workDir and HOME = home (with
// XDG_STATE_HOME unset, LANG=C.UTF-8). The run is killed and timedOut set
// when it outlives the time limit.
RunResult Run(const std::string& program, const std::string& workDir, const std::string& home,
              const RunOptions& options);
inline RunResult Run(const std::string& program, const TempDir& dir, const std::string& input) {
  RunOptions options;
  options.input = input;
  return Run(program, dir.path(), dir.home(), options);
}
// Runs build/dist/Tvak in dir.
inline RunResult RunTvak(const TempDir& dir, const std::string& input) {
  return Run(Dist("Tvak"), dir, input);
}

// For in-process tests: a TempDir that is also the working directory and
// whose home() is HOME (XDG_STATE_HOME unset) while it lives; the platform
// hooks are reset and PlatformInit() run. Restores both at destruction.
class WorkDir : public TempDir {
 public:
  WorkDir();
  ~WorkDir();

 private:
  std::string oldCwd_;
  std::string oldHome_;
};

// Feeds scripted answers to the console hooks and captures what a command
// prints, for the lifetime of the object.
class ScriptedConsole {
 public:
  explicit ScriptedConsole(const std::string& input);
  ~ScriptedConsole();
  const std::string& output() const;

 private:
  std::string input_;
};

}  // namespace harness

#endif
