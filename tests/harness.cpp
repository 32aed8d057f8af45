/*
 * Gives the tests throwaway directories, whole-file reads and writes, text conversion and two ways
 * to drive the code under test. Run forks a built program, serves its pipes and optional
 * pseudo-terminal from one poll loop, and returns the collected output and exit status. For
 * in-process tests WorkDir moves the test process itself into a temporary directory, and
 * ScriptedConsole points the global platform hooks at scripted input and a capture buffer. All of
 * that state is process-wide, so such objects must not overlap, and a ScriptedConsole has to be
 * made after the WorkDir, whose constructor resets the hooks.
 */
#include "tests/harness.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shell/platform/platform.h"

namespace harness {

// lstat does not follow a symbolic link, so a link is unlinked itself and the directory it points
// to keeps its contents.
static void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken the permissions away; without them the directory could not be listed
    // or emptied.
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tvak-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  mkdir(home().c_str(), 0700);
}

TempDir::~TempDir() { RemoveTree(path_); }

// A file that cannot be opened reads as "", just like an empty one; FileExists tells them apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file gives 0 as well.
uint64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
}

// Makes each prefix that ends before a slash, then the whole path: "/a/b" makes "/a" and "/a/b".
// Starting at 1 skips the leading slash, and the error for a directory that already exists is
// ignored.
void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

void CopyFile(const std::string& from, const std::string& to) { WriteFile(to, ReadFile(from)); }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting lets a test compare the list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

std::string WorkingFileIn(const std::string& dir) {
  // The name is 8 characters of prefix, 8 more of any kind and the 4 of ".tmp", 20 in all.
  for (const std::string& name : ListDir(dir))
    if (name.rfind("Tvak2000", 0) == 0 && name.size() == 20 && name.substr(16) == ".tmp")
      return dir + "/" + name;
  return "";
}

// A 32-bit xorshift, one step per byte, of which the top 8 bits are kept. With the same seed a
// longer result begins with the bytes of a shorter one.
std::string RandomBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < count; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = (char)(x >> 24);
  }
  return bytes;
}

std::string Cp932(const std::string& text) {
  iconv_t convert = iconv_open("CP932", "UTF-8");
  // CP932 takes no more bytes than UTF-8 for the same character (a full-width kana goes from 3 to
  // 2), so the input's length is room enough.
  std::string out(text.size() + 1, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* put = out.data();
  size_t outLeft = out.size();
  iconv(convert, &in, &inLeft, &put, &outLeft);
  iconv_close(convert);
  out.resize(out.size() - outLeft);
  return out;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Dist(const std::string& name) { return std::string(TVAK_DIST_DIR) + "/" + name; }

void PrepareWorkDir(const std::string& dir) {
  for (const char* stub : {"Def.sfx", "Arch.sfx"}) {
    if (FileExists(Dist(stub))) CopyFile(Dist(stub), dir + "/" + stub);
  }
}

// The monotonic clock does not jump when the system time is set, so Run's deadline stays true.
static double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

RunResult Run(const std::string& program, const std::string& workDir, const std::string& home,
              const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  int master = -1, slave = -1;
  bool tty = options.useTty || options.stdoutTty || options.stderrTty;
  // With 0 columns openpty gets no size at all, so the 40 rows do not apply either.
  struct winsize size = {};
  size.ws_row = 40;
  size.ws_col = (unsigned short)options.ttyColumns;
  if (tty &&
      openpty(&master, &slave, nullptr, nullptr, options.ttyColumns ? &size : nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }

  // The program sees these entries and options.env, nothing of the test's own environment. The
  // pointers in envp are taken after the last push_back, since growth could move the strings.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home, "LANG=C.UTF-8"};
  for (const auto& e : options.env) env.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal unless we give one
    if (slave >= 0) {
      // Only a session leader without a terminal can take one, so this has to follow setsid.
      ioctl(slave, TIOCSCTTY, 0);
      close(master);
    }
    dup2(in[0], 0);
    dup2(options.stdoutTty ? slave : out[1], 1);
    dup2(options.stderrTty ? slave : err[1], 2);
    // The slave stays open: with no slave descriptor left the parent's read of
    // the master fails, it closes the master, and the program gets SIGHUP.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      // A write end of its own standard input left open here would keep the program from ever
      // seeing end of input. Numbers 0 to 2 are the streams just set up and must stay.
      if (fd > 2) close(fd);
    }
    if (chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stream buffers copied from the test process. The test sees
    // status 127 for a program that could not be started, 126 for a bad working directory.
    _exit(127);
  }
  // Were the parent to keep the write ends, its reads would never report end of file and the loop
  // would run to the deadline.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (slave >= 0) close(slave);

  RunResult result;
  if (master >= 0 && !options.ttyInput.empty()) {
    ssize_t n = write(master, options.ttyInput.data(), options.ttyInput.size());
    (void)n;
  }
  SetNonBlocking(in[1]);
  SetNonBlocking(out[0]);
  SetNonBlocking(err[0]);
  if (master >= 0) SetNonBlocking(master);

  size_t written = 0;
  int inFd = in[1];
  if (options.input.empty() || options.closeStdinEarly) {
    close(inFd);
    inFd = -1;
  }
  // A program may exit without reading all its input. The write then fails with EPIPE instead of
  // killing the test process, and the rest of the input is dropped below.
  signal(SIGPIPE, SIG_IGN);
  double deadline = Now() + options.timeoutSeconds;
  bool outOpen = true, errOpen = true;
  int status = 0;
  bool exited = false;
  char buf[65536];
  // Ends when both pipes are at end of file and the program is reaped. A child process of the
  // program that holds a pipe open keeps the loop going until the deadline.
  while (outOpen || errOpen || !exited) {
    if (Now() > deadline) {
      // A program still running here ends with status 137 (128 + 9); what it printed so far is
      // kept.
      kill(pid, SIGKILL);
      result.timedOut = true;
      waitpid(pid, &status, 0);
      exited = true;
      break;
    }
    pollfd fds[4];
    // Only open descriptors go into fds, packed from 0; each index says where its descriptor
    // landed, -1 that it sits out this round.
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1, ttyIdx = -1;
    if (outOpen) {
      fds[n] = {out[0], POLLIN, 0};
      outIdx = n++;
    }
    if (errOpen) {
      fds[n] = {err[0], POLLIN, 0};
      errIdx = n++;
    }
    if (inFd >= 0) {
      fds[n] = {inFd, POLLOUT, 0};
      inIdx = n++;
    }
    if (master >= 0) {
      fds[n] = {master, POLLIN, 0};
      ttyIdx = n++;
    }
    // The program's exit need not wake poll, so the wait is cut at 20 ms to get to waitpid and the
    // deadline check.
    poll(fds, n, 20);
    // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read then
    // returns 0.
    if (outIdx >= 0 && fds[outIdx].revents) {
      ssize_t r = read(out[0], buf, sizeof buf);
      if (r > 0)
        result.out.append(buf, r);
      else if (r == 0 || errno != EAGAIN)
        outOpen = false;
    }
    if (errIdx >= 0 && fds[errIdx].revents) {
      ssize_t r = read(err[0], buf, sizeof buf);
      if (r > 0)
        result.err.append(buf, r);
      else if (r == 0 || errno != EAGAIN)
        errOpen = false;
    }
    if (inIdx >= 0 && fds[inIdx].revents) {
      // The pipe may take only part of the input; written remembers where the next round goes on.
      ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
      if (w > 0) written += w;
      if (w < 0 && errno != EAGAIN) written = options.input.size();
      if (written >= options.input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    if (ttyIdx >= 0 && fds[ttyIdx].revents) {
      ssize_t r = read(master, buf, sizeof buf);
      if (r > 0)
        result.tty.append(buf, r);
      else if (r < 0 && errno != EAGAIN) {
        // On Linux the read fails with EIO once no slave descriptor is open any more.
        close(master);
        master = -1;
      }
    }
    // Once reaped, the pid must not be waited for again, hence the test of exited.
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  if (inFd >= 0) close(inFd);
  if (master >= 0) close(master);
  close(out[0]);
  close(err[0]);
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

// The TempDir base is built first, so path() and home() are ready. HOME must point there before
// PlatformInit, or the platform's directories would land in the user's real home.
WorkDir::WorkDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) oldCwd_ = cwd;
  if (const char* h = getenv("HOME")) oldHome_ = h;
  setenv("HOME", home().c_str(), 1);
  unsetenv("XDG_STATE_HOME");
  if (chdir(path().c_str()) != 0) throw std::runtime_error("chdir failed");
  ResetPlatformHooks();
  PlatformInit();
}

// This body runs before TempDir's destructor, so the process has left the directory by the time it
// is deleted.
WorkDir::~WorkDir() {
  ResetPlatformHooks();
  if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) {
  }
  if (!oldHome_.empty()) setenv("HOME", oldHome_.c_str(), 1);
}

// The output hook is a plain function with no context argument, so the captured text has to live
// outside the object.
static std::string g_consoleOutput;
static void CaptureConsole(const char* bytes, size_t length) {
  g_consoleOutput.append(bytes, length);
}

ScriptedConsole::ScriptedConsole(const std::string& input) : input_(input) {
  g_consoleOutput.clear();
  // The hooks point into input_, the object's own copy, so the caller's string may go away but the
  // object must outlive every console read.
  g_platformHooks.consoleInput = input_.data();
  g_platformHooks.consoleInputLength = input_.size();
  g_platformHooks.consoleOutput = CaptureConsole;
}

ScriptedConsole::~ScriptedConsole() {
  g_platformHooks.consoleInput = nullptr;
  g_platformHooks.consoleInputLength = 0;
  g_platformHooks.consoleOutput = nullptr;
}

// The next ScriptedConsole clears this text; copy it to keep it longer.
const std::string& ScriptedConsole::output() const { return g_consoleOutput; }

}  // namespace harness
