// The host's names on POSIX: the locale's codeset against CP932, design
// paths mapped onto host paths (drive = file system root, "\\" = "/", names
// matched without regard to case, helped by a cache of one directory's names),
// and the layer's start and end.
#include <dirent.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/platform/posix.h"

namespace platform {

bool g_convertNames = false;
bool g_convertOut = false;
bool g_convertErr = false;
bool g_convertIn = false;
iconv_t g_toLocale = (iconv_t)-1;
iconv_t g_fromLocale = (iconv_t)-1;

namespace {

bool HasHighByte(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if ((unsigned char)text[i] >= 0x80) return true;
  return false;
}

}  // namespace

// Converts the whole text or fails; out is zero-terminated.
bool ConvertAll(iconv_t cd, const char* text, char* out, size_t size) {
  size_t length = strlen(text);
  if (cd == (iconv_t)-1 || !HasHighByte(text, length)) {
    if (length >= size) return false;
    memcpy(out, text, length + 1);
    return true;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = (char*)text;
  char* put = out;
  size_t left = size - 1;
  if (iconv(cd, &in, &length, &put, &left) == (size_t)-1) return false;
  *put = 0;
  return true;
}

// Name from a directory or the environment back to CP932 (raw when it does
// not convert).
void NameToDesign(const char* host, char* out, size_t size) {
  if (!g_convertNames || !ConvertAll(g_fromLocale, host, out, size)) {
    snprintf(out, size, "%s", host);
  }
}

namespace {

// ---- Design paths to host paths -----------------------------------------------

// Drive "X:" becomes the root, "\" becomes "/" (a trail byte stays), and
// with convert the CP932 bytes become the locale's codeset.
bool MapPath(const char* path, bool convert, char* out, size_t size) {
  char mapped[kHostPath];
  size_t n = 0;
  const unsigned char* p = (const unsigned char*)path;
  if (HasDrive(path)) {
    p += 2;
    if (!IsSeparator((char)*p)) mapped[n++] = '/';
  }
  while (*p && n + 2 < sizeof mapped) {
    if (IsLead(*p) && p[1]) {
      mapped[n++] = (char)*p++;
      mapped[n++] = (char)*p++;
    } else {
      mapped[n++] = *p == '\\' ? '/' : (char)*p;
      ++p;
    }
  }
  if (*p) return false;
  mapped[n] = 0;
  if (convert) return ConvertAll(g_toLocale, mapped, out, size);
  if (n >= size) return false;
  memcpy(out, mapped, n + 1);
  return true;
}

bool Exists(const char* host) {
  struct stat st;
  return lstat(host, &st) == 0;
}

bool AppendComponent(char* out, size_t size, const char* name, size_t length) {
  size_t n = strlen(out);
  bool slash = n > 0 && out[n - 1] != '/';
  if (n + slash + length >= size) return false;
  if (slash) out[n++] = '/';
  memcpy(out + n, name, length);
  out[n + length] = 0;
  return true;
}

#ifndef TVAK_STUB_PROGRAM
// Names of one directory, folded, so that creating thousands of parts does
// not read the whole directory for each one. inotify keeps it exact: every
// entry made there, by anyone, is added; a deleted one stays (it only costs a
// directory read when that name is looked up again).
struct NameCache {
  int notify;  // 0 not yet tried, -1 unavailable, else inotify fd + 1
  int watch;
  bool valid;
  char dir[kHostPath];
  dev_t device;     // the directory the name stood for when it was read: the
  ino_t inode;      // working directory of "." may have changed since
  uint32_t* slots;  // open addressing; 0 = empty
  size_t capacity;
  size_t count;
};
NameCache g_names;

uint32_t FoldHash(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)name[i];
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c + 32);
    hash = (hash ^ c) * 16777619u;
  }
  return hash ? hash : 1;
}

bool CacheHas(uint32_t hash) {
  for (size_t i = hash & (g_names.capacity - 1);; i = (i + 1) & (g_names.capacity - 1)) {
    if (g_names.slots[i] == hash) return true;
    if (g_names.slots[i] == 0) return false;
  }
}

void CacheAdd(uint32_t hash) {
  if (!g_names.valid || CacheHas(hash)) return;
  if ((g_names.count + 1) * 2 > g_names.capacity) {
    size_t capacity = g_names.capacity * 2;
    uint32_t* slots = (uint32_t*)calloc(capacity, sizeof(uint32_t));
    if (!slots) {
      g_names.valid = false;
      return;
    }
    for (size_t i = 0; i < g_names.capacity; ++i) {
      uint32_t h = g_names.slots[i];
      if (!h) continue;
      size_t j = h & (capacity - 1);
      while (slots[j]) j = (j + 1) & (capacity - 1);
      slots[j] = h;
    }
    free(g_names.slots);
    g_names.slots = slots;
    g_names.capacity = capacity;
  }
  size_t i = hash & (g_names.capacity - 1);
  while (g_names.slots[i]) i = (i + 1) & (g_names.capacity - 1);
  g_names.slots[i] = hash;
  ++g_names.count;
}

// Takes in what happened in the watched directory since the last look.
void CacheDrain() {
  alignas(struct inotify_event) char events[4096];
  for (;;) {
    ssize_t got = read(g_names.notify - 1, events, sizeof events);
    if (got <= 0) return;
    for (char* p = events; p < events + got;) {
      struct inotify_event* event = (struct inotify_event*)p;
      p += sizeof(struct inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) g_names.valid = false;
      if (event->wd != g_names.watch) continue;
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        g_names.valid = false;
      } else if (event->len > 0) {
        CacheAdd(FoldHash(event->name, strlen(event->name)));
      }
    }
  }
}

bool CacheLoad(const char* dir) {
  g_names.valid = false;
  int fd = g_names.notify - 1;
  if (g_names.watch >= 0) inotify_rm_watch(fd, g_names.watch);
  g_names.watch = inotify_add_watch(
      fd, dir, IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (g_names.watch < 0 || strlen(dir) >= sizeof g_names.dir) return false;
  CacheDrain();
  if (!g_names.slots) {
    g_names.slots = (uint32_t*)calloc(1024, sizeof(uint32_t));
    if (!g_names.slots) return false;
    g_names.capacity = 1024;
  }
  memset(g_names.slots, 0, g_names.capacity * sizeof(uint32_t));
  g_names.count = 0;
  DIR* listing = opendir(dir);
  if (!listing) return false;
  struct stat st;
  if (fstat(dirfd(listing), &st) != 0) {
    closedir(listing);
    return false;
  }
  g_names.device = st.st_dev;
  g_names.inode = st.st_ino;
  g_names.valid = true;
  while (struct dirent* entry = readdir(listing)) {
    CacheAdd(FoldHash(entry->d_name, strlen(entry->d_name)));
  }
  closedir(listing);
  CopyOut(g_names.dir, sizeof g_names.dir, dir);
  return g_names.valid;
}

// False only when dir surely holds no entry matching name without regard to
// case.
bool MayHold(const char* dir, const char* name, size_t length) {
  if (g_names.notify == 0) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    g_names.notify = fd < 0 ? -1 : fd + 1;
    g_names.watch = -1;
  }
  if (g_names.notify < 0) return true;
  CacheDrain();
  struct stat st;
  if (!g_names.valid || strcmp(dir, g_names.dir) != 0 || stat(dir, &st) != 0 ||
      st.st_dev != g_names.device || st.st_ino != g_names.inode) {
    if (!CacheLoad(dir)) return true;
  }
  return CacheHas(FoldHash(name, length));
}
#else
// The stubs create a file or two and look up the parts of one group, mostly
// under their exact names: no cache, the directory is read where needed.
bool MayHold(const char*, const char*, size_t) { return true; }
#endif

// Walks host component by component; where the exact entry is absent takes
// the one that matches without regard to case. With lastMayBeAbsent the last
// component is kept as given when nothing matches it.
bool MatchPath(const char* host, bool sjis, bool lastMayBeAbsent, char* out, size_t size) {
  if (size < 2) return false;
  strcpy(out, host[0] == '/' ? "/" : "");
  const char* p = host;
  while (*p) {
    while (*p == '/') ++p;
    if (!*p) break;
    const char* end = strchr(p, '/');
    size_t length = end ? (size_t)(end - p) : strlen(p);
    const char* next = p + length;
    while (*next == '/') ++next;
    bool last = *next == 0;
    size_t base = strlen(out);
    if (!AppendComponent(out, size, p, length)) return false;
    if (!Exists(out)) {
      out[base] = 0;
      const char* where = base ? out : ".";
      DIR* dir = MayHold(where, p, length) ? opendir(where) : nullptr;
      bool found = false;
      if (dir) {
        while (struct dirent* entry = readdir(dir)) {
          if (SameName(entry->d_name, p, length, sjis)) {
            found = AppendComponent(out, size, entry->d_name, strlen(entry->d_name));
            break;
          }
        }
        closedir(dir);
      }
      if (!found) {
        if (!(last && lastMayBeAbsent)) return false;
        if (!AppendComponent(out, size, p, length)) return false;
      }
    }
    p += length;
  }
  if (!out[0]) strcpy(out, ".");
  return true;
}

}  // namespace

bool HostPath(const char* path, bool creating, char* out, size_t size) {
  if (!path[0]) {  // names nothing, not the working directory
    out[0] = 0;
    return false;
  }
  char forms[2][kHostPath];
  bool have[2];
  bool sjis[2] = {false, true};
  have[0] = g_convertNames && MapPath(path, true, forms[0], sizeof forms[0]);
  have[1] = MapPath(path, false, forms[1], sizeof forms[1]);
  for (int i = 0; i < 2; ++i) {
    if (have[i] && Exists(forms[i])) return snprintf(out, size, "%s", forms[i]) < (int)size;
  }
  for (int pass = 0; pass < (creating ? 2 : 1); ++pass) {
    for (int i = 0; i < 2; ++i) {
      if (have[i] && MatchPath(forms[i], sjis[i], pass == 1, out, size)) return true;
    }
  }
  snprintf(out, size, "%s", have[0] ? forms[0] : have[1] ? forms[1] : "");
  return false;
}

bool ExactHostPath(const char* path, char* out, size_t size) {
  char host[kHostPath], given[kHostPath];
  HostPath(path, true, host, sizeof host);
  if (!(g_convertNames && MapPath(path, true, given, sizeof given)) &&
      !MapPath(path, false, given, sizeof given))
    return false;
  const char* name = strrchr(given, '/');
  name = name ? name + 1 : given;
  const char* slash = strrchr(host, '/');
  int folder = slash ? (int)(slash + 1 - host) : 0;
  return *name && snprintf(out, size, "%.*s%s", folder, host, name) < (int)size;
}

void ForgetNames() {
#ifndef TVAK_STUB_PROGRAM
  if (g_names.notify > 0) close(g_names.notify - 1);
  free(g_names.slots);
  memset(&g_names, 0, sizeof g_names);
#endif
}

}  // namespace platform

using namespace platform;

// ---- Start and end -----------------------------------------------------------

void PlatformShutdown() {
  ReleaseSpareStreamBuffers();
  if (g_toLocale != (iconv_t)-1) iconv_close(g_toLocale);
  if (g_fromLocale != (iconv_t)-1) iconv_close(g_fromLocale);
  g_toLocale = g_fromLocale = (iconv_t)-1;
  g_convertNames = g_convertOut = g_convertErr = g_convertIn = false;
  ForgetNames();
}

void PlatformInit() {
  setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  const char* same[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII",    "CP932", "SHIFT_JIS",
                        "SHIFT-JIS",      "SJIS",  "WINDOWS-31J", "MS932", "IBM-943"};
  bool convert = codeset && codeset[0];
  for (size_t i = 0; convert && i < sizeof same / sizeof same[0]; ++i) {
    if (SameName(codeset, same[i], strlen(same[i]), false)) convert = false;
  }
  PlatformShutdown();
  if (convert) {
    g_toLocale = iconv_open(codeset, "CP932");
    g_fromLocale = iconv_open("CP932", codeset);
    if (g_toLocale == (iconv_t)-1 || g_fromLocale == (iconv_t)-1) convert = false;
  }
  g_convertNames = convert;
  g_convertOut = convert && isatty(1);
  g_convertErr = convert && isatty(2);
  g_convertIn = convert && isatty(0);
  ResetConsoleConverters();
  char dir[kHostPath];
  PlaceDirectory("system", dir, sizeof dir);
  PlaceDirectory("temp", dir, sizeof dir);
}

void PlatformMainArguments(int*, char***) {}

void PlatformArgumentToDesign(const char* argument, char* out, size_t size) {
  NameToDesign(argument, out, size);
}
