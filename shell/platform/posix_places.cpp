// The platform's places on POSIX: the Windows directory W (under
// $XDG_STATE_HOME or ~/.local/state) and its system and temp folders, the
// program's own file, the user's name and the local time.
#include <pwd.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "shell/platform/posix.h"

namespace platform {

namespace {

// W in host form; made (with its parents, mode 0700) when missing.
bool HostWindowsDirectory(char* out, size_t size) {
  const char* state = getenv("XDG_STATE_HOME");
  int n;
  // Only an absolute path counts: an unset, empty or relative XDG_STATE_HOME falls through to the
  // home directory.
  if (state && state[0] == '/') {
    n = snprintf(out, size, "%s/tvak", state);
  } else {
    const char* home = getenv("HOME");
    // Without HOME the password entry of the effective user gives the home directory, and /tmp
    // stands in when there is no entry.
    if (!home || !home[0]) {
      struct passwd* user = getpwuid(geteuid());
      home = user ? user->pw_dir : "/tmp";
    }
    n = snprintf(out, size, "%s/.local/state/tvak", home);
  }
  // snprintf returns the length it wanted to write, so n equal to size already means a cut path:
  // the ending zero takes one byte.
  return n > 0 && (size_t)n < size;
}

// Cuts the path at each slash in turn, parents first: "/a/b/c" makes "/a", "/a/b", then the whole.
// A directory that exists already just makes its mkdir fail, and the walk goes on.
void MakeHostTree(const char* host) {
  char path[kHostPath];
  snprintf(path, sizeof path, "%s", host);
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    mkdir(path, 0700);
    *p = '/';
  }
  mkdir(path, 0700);
}

}  // namespace

// A null sub gives W itself. Asking for a place also creates it, so the call changes the disk.
bool PlaceDirectory(const char* sub, char* out, size_t size) {
  char host[kHostPath];
  if (!HostWindowsDirectory(host, sizeof host)) return false;
  size_t n = strlen(host);
  if (sub && snprintf(host + n, sizeof host - n, "/%s", sub) >= (int)(sizeof host - n)) {
    return false;
  }
  MakeHostTree(host);
  char design[kHostPath];
  NameToDesign(host, design, sizeof design);
  return CopyOut(out, size, design);
}

}  // namespace platform

using namespace platform;

// ---- The platform's places -------------------------------------------------

bool PlatformOwnProgramFile(char* out, size_t size) {
  char host[kHostPath];
  // readlink writes no ending zero; the byte held back leaves room for it.
  ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
  if (n <= 0) return false;
  host[n] = 0;
  char design[kHostPath];
  NameToDesign(host, design, sizeof design);
  return CopyOut(out, size, design);
}

bool PlatformWindowsDirectory(char* out, size_t size) { return PlaceDirectory(nullptr, out, size); }

bool PlatformSystemDirectory(char* out, size_t size) { return PlaceDirectory("system", out, size); }

bool PlatformUserName(char* out, size_t size) {
  if (g_platformHooks.userName) return g_platformHooks.userName(out, size);
  struct passwd* user = getpwuid(geteuid());
  return user && user->pw_name && CopyOut(out, size, user->pw_name);
}

void PlatformLocalTime(LocalTime* now) {
  if (g_platformHooks.localTime) {
    g_platformHooks.localTime(now);
    return;
  }
  time_t t = time(nullptr);
  struct tm local;
  memset(&local, 0, sizeof local);
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0: 124 and 11 become 2024 and 12.
  now->year = local.tm_year + 1900;
  now->month = local.tm_mon + 1;
  now->day = local.tm_mday;
  now->hour = local.tm_hour;
  now->minute = local.tm_min;
  now->second = local.tm_sec;
}

int PlatformProcessorCount() {
  int count = 0;
#ifdef CPU_COUNT
  cpu_set_t set;
  // Counts the processors this thread may run on: bound to 2 of 8, it gets 2.
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
  if (count <= 0) count = (int)sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; callers still get at least 1.
  return count > 0 ? count : 1;
}
