// The platform services on Linux: design paths and CP932 texts mapped onto
// POSIX, with the results the Windows services gave (see docs/platform.md).
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "shell/platform.h"

PlatformHooks g_platformHooks;

namespace {

// Host paths: a design path of 259 bytes grows at most threefold in UTF-8.
const size_t kHostPath = 1024;

// ---- Codeset ------------------------------------------------------------------

// Set by PlatformInit when the locale's codeset is neither ASCII nor CP932.
bool g_convertNames = false;
bool g_convertOut = false;  // stdout is a terminal of such a codeset
bool g_convertErr = false;
bool g_convertIn = false;
iconv_t g_toLocale = (iconv_t)-1;
iconv_t g_fromLocale = (iconv_t)-1;

bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Copies text whole into out, or fails when it does not fit.
bool CopyOut(char* out, size_t size, const char* text) {
  size_t length = strlen(text);
  if (length >= size) return false;
  memcpy(out, text, length + 1);
  return true;
}

bool HasHighByte(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if ((unsigned char)text[i] >= 0x80) return true;
  return false;
}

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

// Writes CP932 bytes to fd, converted when convert is set. A lead byte at the
// end of one call waits for its trail byte of the next.
struct Converter {
  char pending;
  bool hasPending;
  bool inCharacter;  // the last byte written was a lead byte (wrap count)
};
Converter g_outConverter, g_errConverter;

// Standard output and standard error are terminals: they share one screen,
// whose cursor column the writes to either keep (a double-byte character
// counts two columns).
bool g_ttyOut = false;
bool g_ttyErr = false;
bool g_ttyIn = false;  // standard input too: what is typed is echoed there
int g_column = 0;
const int kConsoleColumns = 80;
// A status text (the progress line) stands after the cursor.
bool g_statusShown = false;

void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t put = write(fd, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    length -= (size_t)put;
  }
}

void WriteConverted(FILE* stream, Converter* state, const char* bytes, size_t length) {
  char out[512];
  char pair[2];
  if (state->hasPending && length > 0) {
    pair[0] = state->pending;
    pair[1] = bytes[0];
    state->hasPending = false;
    WriteConverted(stream, state, pair, 2);
    ++bytes;
    --length;
  }
  iconv(g_toLocale, nullptr, nullptr, nullptr, nullptr);
  char* in = (char*)bytes;
  while (length > 0) {
    char* put = out;
    size_t left = sizeof out;
    size_t result = iconv(g_toLocale, &in, &length, &put, &left);
    fwrite(out, 1, (size_t)(put - out), stream);
    if (result != (size_t)-1 || errno == E2BIG) continue;
    if (errno == EINVAL && length == 1) {
      state->pending = *in;
      state->hasPending = true;
      return;
    }
    fwrite("?", 1, 1, stream);  // not a CP932 character: shown as on a console
    ++in;
    --length;
  }
}

// Writes to a converted terminal as an 80-column console of code page 932
// shows it: a row that reaches column 80 goes on on the next row, and a
// double-byte character that does not fit the row starts the next one.
// Keeps the cursor column for the status text either way.
void WriteToScreen(FILE* stream, bool convert, Converter* state, const char* bytes, size_t length) {
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)bytes[i];
    bool breakBefore = false, breakAfter = false;
    if (state->inCharacter) {
      state->inCharacter = false;
      breakAfter = g_column >= kConsoleColumns;
    } else if (c == '\n' || c == '\r') {
      g_column = 0;
    } else if (IsLead(c)) {
      breakBefore = g_column + 2 > kConsoleColumns;
      if (breakBefore) g_column = 0;
      g_column += 2;
      state->inCharacter = true;
    } else {
      breakAfter = ++g_column >= kConsoleColumns;
    }
    if (breakAfter) g_column = 0;
    if (!convert || !(breakBefore || breakAfter)) continue;
    size_t end = breakBefore ? i : i + 1;
    WriteConverted(stream, state, bytes + start, end - start);
    fwrite("\n", 1, 1, stream);
    start = end;
  }
  if (convert)
    WriteConverted(stream, state, bytes + start, length - start);
  else
    fwrite(bytes, 1, length, stream);
}

void EraseStatus() {
  if (!g_statusShown) return;
  g_statusShown = false;
  fflush(stdout);
  fwrite("\x1b[K", 1, 3, stderr);
  fflush(stderr);
}

void ScreenWrite(FILE* stream, bool convert, Converter* state, const char* bytes, size_t length) {
  EraseStatus();
  if (stream == stdout ? g_ttyOut : g_ttyErr)
    WriteToScreen(stream, convert, state, bytes, length);
  else
    fwrite(bytes, 1, length, stream);
}

// Set by PlatformUseScreen; the stubs, which have no room for it, write plain.
void (*g_screenWrite)(FILE*, bool, Converter*, const char*, size_t) = nullptr;

void StreamWrite(FILE* stream, bool convert, Converter* state, const char* bytes, size_t length) {
  if (g_screenWrite)
    g_screenWrite(stream, convert, state, bytes, length);
  else if (convert)
    WriteConverted(stream, state, bytes, length);
  else
    fwrite(bytes, 1, length, stream);
}

// ---- Design paths to host paths -----------------------------------------------

// Drive "X:" becomes the root, "\" becomes "/" (a trail byte stays), and
// with convert the CP932 bytes become the locale's codeset.
bool MapPath(const char* path, bool convert, char* out, size_t size) {
  char mapped[kHostPath];
  size_t n = 0;
  const unsigned char* p = (const unsigned char*)path;
  if (p[0] != 0 && p[1] == ':') {
    p += 2;
    if (*p != '\\' && *p != '/') mapped[n++] = '/';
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

// Equal without regard to ASCII letter case; with sjis, a trail byte is
// compared exactly.
bool SameName(const char* a, const char* b, size_t bLength, bool sjis) {
  size_t i = 0;
  for (; i < bLength; ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x == 0) return false;
    if (sjis && IsLead(x) && i + 1 < bLength) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
  }
  return a[i] == 0;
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

// The host path of a design path: the exact name (converted, then raw), then
// the entry matching without regard to case. With creating, a missing last
// component is fine. False when nothing fits; out then holds the plain
// mapping, so that the OS call fails as it should.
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

bool IsReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

// ---- Console input ----------------------------------------------------------------

int ReadInputByte() {
  // A scripted console is consumed from the hook itself, so every new
  // script starts at its own beginning.
  if (g_platformHooks.consoleInput) {
    if (g_platformHooks.consoleInputLength == 0) return -1;
    --g_platformHooks.consoleInputLength;
    return (unsigned char)*g_platformHooks.consoleInput++;
  }
  // Byte by byte, so nothing is read ahead of the line that was asked for.
  unsigned char c;
  for (;;) {
    ssize_t got = read(0, &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Reads a line into buffer (cut), dropping a CR before the LF. False at end
// of input with nothing read.
bool ReadLineFrom(int (*next)(int), int fd, char* buffer, size_t size) {
  size_t n = 0;
  bool any = false;
  bool cr = false;
  for (;;) {
    int c = next(fd);
    if (c < 0) {
      if (!any) return false;
      if (cr && n + 1 < size) buffer[n++] = '\r';  // a CR at end of input stays
      break;
    }
    any = true;
    if (c == '\n') break;
    if (cr && n + 1 < size) buffer[n++] = '\r';
    cr = c == '\r';
    if (!cr && n + 1 < size) buffer[n++] = (char)c;
  }
  if (size > 0) buffer[n] = 0;
  return true;
}

int NextConsoleByte(int) { return ReadInputByte(); }

int NextFdByte(int fd) {
  unsigned char c;
  for (;;) {
    ssize_t got = read(fd, &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool ConsoleLine(char* buffer, size_t size) {
  fflush(stdout);
  // The terminal echoes the typed line and its Enter: the cursor is back at
  // the start of a row.
  if (g_ttyIn) g_column = 0;
  if (!g_convertIn || g_platformHooks.consoleInput) {
    return ReadLineFrom(NextConsoleByte, 0, buffer, size);
  }
  char line[1024];
  if (!ReadLineFrom(NextConsoleByte, 0, line, sizeof line)) return false;
  char converted[1024];
  if (!ConvertAll(g_fromLocale, line, converted, sizeof converted)) {
    snprintf(converted, sizeof converted, "%s", line);
  }
  snprintf(buffer, size, "%s", converted);
  return true;
}

// ---- Platform directories ------------------------------------------------------------

// W in host form; made (with its parents, mode 0700) when missing.
bool HostWindowsDirectory(char* out, size_t size) {
  const char* state = getenv("XDG_STATE_HOME");
  int n;
  if (state && state[0] == '/') {
    n = snprintf(out, size, "%s/tvak", state);
  } else {
    const char* home = getenv("HOME");
    if (!home || !home[0]) {
      struct passwd* user = getpwuid(geteuid());
      home = user ? user->pw_dir : "/tmp";
    }
    n = snprintf(out, size, "%s/.local/state/tvak", home);
  }
  return n > 0 && (size_t)n < size;
}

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

// ---- Counters of the test seam --------------------------------------------------------

long g_allocCalls;
long g_seenFailAllocAt;
uint64_t g_bytesWritten;
uint64_t g_seenFailWrites;

}  // namespace

// ---- Init ------------------------------------------------------------------

static void ReleaseSpareStreamBuffers();

void PlatformShutdown() {
  ReleaseSpareStreamBuffers();
  if (g_toLocale != (iconv_t)-1) iconv_close(g_toLocale);
  if (g_fromLocale != (iconv_t)-1) iconv_close(g_fromLocale);
  g_toLocale = g_fromLocale = (iconv_t)-1;
  g_convertNames = g_convertOut = g_convertErr = g_convertIn = false;
  if (g_names.notify > 0) close(g_names.notify - 1);
  free(g_names.slots);
  memset(&g_names, 0, sizeof g_names);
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
  g_outConverter.hasPending = g_errConverter.hasPending = false;
  g_outConverter.inCharacter = g_errConverter.inCharacter = false;
  g_ttyOut = isatty(1);
  g_ttyErr = isatty(2);
  g_ttyIn = isatty(0);
  g_column = 0;
  g_statusShown = false;
  char dir[kHostPath];
  PlaceDirectory("system", dir, sizeof dir);
  PlaceDirectory("temp", dir, sizeof dir);
}

// ---- Console ---------------------------------------------------------------

void ConsoleWriteBytes(const char* bytes, size_t length) {
  if (g_platformHooks.consoleOutput) {
    g_platformHooks.consoleOutput(bytes, length);
    return;
  }
  StreamWrite(stdout, g_convertOut, &g_outConverter, bytes, length);
}

void ConsoleWrite(const char* text) { ConsoleWriteBytes(text, strlen(text)); }

void ConsolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text;
  int n = vasprintf(&text, format, args);
  va_end(args);
  if (n < 0) return;
  ConsoleWriteBytes(text, (size_t)n);
  free(text);
}

bool ConsoleReadLineRaw(char* buffer, size_t size) { return ConsoleLine(buffer, size); }

bool ConsoleReadSecretLine(char* buffer, size_t size) {
  struct termios saved;
  bool quiet = !g_platformHooks.consoleInput && isatty(0) && tcgetattr(0, &saved) == 0;
  if (quiet) {
    struct termios silent = saved;
    silent.c_lflag &= ~(tcflag_t)ECHO;
    tcsetattr(0, TCSAFLUSH, &silent);
  }
  bool got = ConsoleLine(buffer, size);
  if (quiet) {
    tcsetattr(0, TCSAFLUSH, &saved);
    ConsoleWrite("\n");  // the Enter that was not echoed
  }
  return got;
}

int ConsoleReadChar() {
  fflush(stdout);
  if (g_ttyIn) g_column = 0;
  return ReadInputByte();
}

void ConsoleWriteError(const char* text) {
  if (g_platformHooks.consoleOutput) {
    g_platformHooks.consoleOutput(text, strlen(text));
    return;
  }
  fflush(stdout);
  StreamWrite(stderr, g_convertErr, &g_errConverter, text, strlen(text));
  fflush(stderr);
}

bool ConsoleErrorIsTerminal() { return g_ttyErr && !g_platformHooks.consoleOutput; }

void PlatformUseScreen() { g_screenWrite = ScreenWrite; }

void PlatformArgumentToDesign(const char* argument, char* out, size_t size) {
  NameToDesign(argument, out, size);
}

void ConsoleStatus(const char* text) {
  if (!ConsoleErrorIsTerminal() || !g_screenWrite) return;
  size_t length = strlen(text);
  if (length == 0 || g_column + (int)length >= kConsoleColumns) {
    EraseStatus();
    return;
  }
  // Drawn after the cursor, which goes back to where the dialogue stands;
  // the next console output erases it first.
  fflush(stdout);
  fwrite(
      "\x1b"
      "7",
      1, 2, stderr);
  fwrite(text, 1, length, stderr);
  fwrite(
      "\x1b[K\x1b"
      "8",
      1, 5, stderr);
  fflush(stderr);
  g_statusShown = true;
}

uint64_t PlatformMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

// ---- Message boxes -----------------------------------------------------------

bool ShowMessageBox(const char* text, const char* caption, MessageBoxKind kind) {
  if (g_platformHooks.messageBox) return g_platformHooks.messageBox(text, caption, kind);
  fflush(stdout);
  const char* pieces[] = {"\n[", caption, "]\n", text, "\n"};
  for (const char* piece : pieces) {
    StreamWrite(stderr, g_convertErr, &g_errConverter, piece, strlen(piece));
  }
  fflush(stderr);
  if (kind != kBoxYesNo) return true;
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    // No one to ask: scripted work goes on, and the output shows it.
    fwrite("(Y/N)-->Y\n", 1, 10, stderr);
    fflush(stderr);
    return true;
  }
  bool yes = false;
  for (;;) {
    WriteAll(tty, "(Y/N)-->", 8);
    char answer[16];
    if (!ReadLineFrom(NextFdByte, tty, answer, sizeof answer)) break;
    if (answer[0] == 'Y' || answer[0] == 'y') {
      yes = true;
      break;
    }
    if (answer[0] == 'N' || answer[0] == 'n') break;
  }
  close(tty);
  return yes;
}

// ---- Memory ----------------------------------------------------------------

namespace {

// Small blocks (the part-name tables' 64000 slots) are cut front to back from
// one reserved region whose pages the kernel gives zero-filled on first touch,
// so a table costs memory only where names are written and no block header
// touches its pages. The region starts afresh once every block is back.
// Checking builds keep every block on the checked heap.
#if defined(__SANITIZE_ADDRESS__)
const size_t kSmallBlockLimit = 0;
#else
const size_t kSmallBlockLimit = 512;
#endif
const size_t kSmallRegionSize = (size_t)64 << 20;
struct SmallRegion {
  char* base;  // null until a small block is asked for
  size_t used;
  size_t live;
};
SmallRegion g_small;

}  // namespace

void* PlatformAlloc(size_t size) {
  if (g_platformHooks.failAllocAt != g_seenFailAllocAt) {
    g_seenFailAllocAt = g_platformHooks.failAllocAt;
    g_allocCalls = 0;
  }
  ++g_allocCalls;
  if (g_platformHooks.failAllocAt != 0 && g_allocCalls == g_platformHooks.failAllocAt) {
    return nullptr;
  }
  size_t rounded = (size + 16) & ~(size_t)15;
  if (size <= kSmallBlockLimit) {
    // So large a block is mapped afresh by the C library: zero pages, not
    // cleared by hand.
    if (!g_small.base) g_small.base = (char*)calloc(1, kSmallRegionSize);
    if (g_small.base && g_small.used + rounded <= kSmallRegionSize) {
      ++g_small.live;
      g_small.used += rounded;
      return g_small.base + g_small.used - rounded;
    }
  }
  return calloc(1, rounded);
}

void PlatformFree(void* block) {
  if (g_small.base && (size_t)((char*)block - g_small.base) < kSmallRegionSize) {
    // The last block back gives the region back; the next one is fresh.
    if (--g_small.live == 0) {
      free(g_small.base);
      g_small.base = nullptr;
      g_small.used = 0;
    }
    return;
  }
  free(block);
}

// ---- Files -----------------------------------------------------------------

struct PlatformFile {
  FILE* stream;
  char* streamBuffer;  // a byte-mode file's own, larger stream buffer
  bool text;
  bool failed;
  int held;  // a byte read ahead after a CR, plus one; 0 = none
  // Set after a kernel copy: the file's position is kernelAt, and the stream
  // is moved there only when it is used again (a seek may read a block).
  bool kernelMoved;
  off_t kernelAt;
};

// Byte-mode files stream through this much at a time, so that the small
// chunks of the copy routines cost few system calls. A few buffers of closed
// files are kept for the next ones: a part after another costs no allocation.
const size_t kStreamBufferSize = 131072;
char* g_spareStreamBuffers[4];
int g_spareStreamBufferCount;

static void ReleaseSpareStreamBuffers() {
  while (g_spareStreamBufferCount > 0) free(g_spareStreamBuffers[--g_spareStreamBufferCount]);
}

namespace {

// Moves the stream to where a kernel copy left the file.
void TakeUpKernelPosition(PlatformFile* file) {
  if (!file->kernelMoved) return;
  file->kernelMoved = false;
  fseeko(file->stream, file->kernelAt, SEEK_SET);
}

// The next byte; in text mode CR LF comes as one LF.
int NextByte(PlatformFile* file) {
  int c = file->held - 1;
  file->held = 0;
  if (c < 0) c = getc(file->stream);
  if (c != '\r' || !file->text) return c;
  int next = getc(file->stream);
  if (next == '\n') return '\n';
  file->held = next + 1;
  return c;
}

}  // namespace

PlatformFile* FileOpen(const char* path, const char* mode) {
  char kind = mode[0];
  bool plus = strchr(mode, '+') != nullptr;
  bool text = strchr(mode, 'b') == nullptr;
  int flags;
  const char* streamMode;
  if (kind == 'r') {
    flags = plus ? O_RDWR : O_RDONLY;
    streamMode = plus ? "r+" : "r";
  } else if (kind == 'w') {
    flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    streamMode = plus ? "w+" : "w";
  } else if (kind == 'a') {
    flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    streamMode = plus ? "a+" : "a";
  } else {
    return nullptr;
  }
  char host[kHostPath];
  HostPath(path, kind != 'r', host, sizeof host);
  struct stat st;
  bool present = stat(host, &st) == 0;
  if (present && S_ISDIR(st.st_mode)) return nullptr;
  // Windows refuses to write a read-only file, also to an administrator.
  if (present && (kind != 'r' || plus) && IsReadOnly(st)) return nullptr;
  int fd = open(host, flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // The layer's own handle, like the stream's own buffer: not a block of the
  // system, so the allocation seam counts only the system's blocks.
  PlatformFile* file = (PlatformFile*)calloc(1, sizeof(PlatformFile));
  FILE* stream = file ? fdopen(fd, streamMode) : nullptr;
  if (!stream) {
    free(file);
    close(fd);
    return nullptr;
  }
  file->stream = stream;
  file->text = text;
  if (!text) {
    file->streamBuffer = g_spareStreamBufferCount > 0
                             ? g_spareStreamBuffers[--g_spareStreamBufferCount]
                             : (char*)malloc(kStreamBufferSize);
    if (file->streamBuffer) setvbuf(stream, file->streamBuffer, _IOFBF, kStreamBufferSize);
  }
  return file;
}

size_t FileRead(PlatformFile* file, void* buffer, size_t count) {
  TakeUpKernelPosition(file);
  if (!file->text) return fread(buffer, 1, count, file->stream);
  char* out = (char*)buffer;
  size_t n = 0;
  while (n < count) {
    int c = NextByte(file);
    if (c == EOF) break;
    out[n++] = (char)c;
  }
  return n;
}

namespace {

// Writes bytes unchanged; false when they did not all reach the stream.
bool PutBytes(PlatformFile* file, const char* bytes, size_t count) {
  if (!file->text) return fwrite(bytes, 1, count, file->stream) == count;
  while (count > 0) {
    size_t run = 0;
    while (run < count && bytes[run] != '\n') ++run;
    if (fwrite(bytes, 1, run, file->stream) != run) return false;
    if (run == count) break;
    if (fwrite("\r\n", 1, 2, file->stream) != 2) return false;
    bytes += run + 1;
    count -= run + 1;
  }
  return true;
}

}  // namespace

size_t FileWrite(PlatformFile* file, const void* buffer, size_t count) {
  TakeUpKernelPosition(file);
  uint64_t limit = g_platformHooks.failWritesAfterBytes;
  if (limit != g_seenFailWrites) {
    g_seenFailWrites = limit;
    g_bytesWritten = 0;
  }
  size_t allowed = count;
  if (limit != 0) {
    uint64_t room = g_bytesWritten < limit ? limit - g_bytesWritten : 0;
    if (room < count) allowed = (size_t)room;
    g_bytesWritten += allowed;
  }
  if (!PutBytes(file, (const char*)buffer, allowed) || allowed < count) {
    file->failed = true;
    return allowed < count ? allowed : 0;
  }
  return count;
}

bool FilePrintf(PlatformFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text;
  int n = vasprintf(&text, format, args);
  va_end(args);
  if (n < 0) {
    file->failed = true;
    return false;
  }
  bool ok = FileWrite(file, text, (size_t)n) == (size_t)n;
  free(text);
  return ok;
}

bool FileReadLine(PlatformFile* file, char* buffer, size_t size) {
  TakeUpKernelPosition(file);
  size_t n = 0;
  bool any = false;
  for (;;) {
    int c = NextByte(file);
    if (c == EOF) {
      if (!any) return false;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (n + 1 < size) buffer[n++] = (char)c;
  }
  if (size > 0) buffer[n] = 0;
  return true;
}

bool FileSeek(PlatformFile* file, uint64_t offset) {
  file->held = 0;
  file->kernelMoved = false;
  return fseeko(file->stream, (off_t)offset, SEEK_SET) == 0;
}

namespace {

// The kernel's copy between two byte-mode files: no pass through user
// memory. Returns the bytes copied; 0 with *unsupported set when the kernel
// copies nothing between these two files and the caller must stream them.
uint64_t KernelCopy(PlatformFile* in, PlatformFile* out, uint64_t count, bool* unsupported) {
  *unsupported = true;
  // What the streams hold is the files' business first: out's pending bytes
  // are written, and in's position is where its reader stands.
  if (!out->kernelMoved && fflush(out->stream) != 0) return 0;
  off_t inAt = in->kernelMoved ? in->kernelAt : ftello(in->stream);
  int inFd = fileno(in->stream);
  int outFd = fileno(out->stream);
  int flags = fcntl(outFd, F_GETFL);
  if (inAt < 0 || flags < 0) return 0;
  // Neither kernel copy writes to an appending descriptor: seek to the end
  // instead, as the Windows C runtime appends.
  bool append = (flags & O_APPEND) != 0;
  if (append && fcntl(outFd, F_SETFL, flags & ~O_APPEND) != 0) return 0;
  off_t outAt = append             ? lseek(outFd, 0, SEEK_END)
                : out->kernelMoved ? out->kernelAt
                                   : lseek(outFd, 0, SEEK_CUR);
  uint64_t done = 0;
  bool useSendfile = false;
  while (outAt >= 0 && done < count) {
    size_t want = count - done < 0x40000000u ? (size_t)(count - done) : 0x40000000u;
    ssize_t n = useSendfile ? sendfile(outFd, inFd, &inAt, want)
                            : copy_file_range(inFd, &inAt, outFd, &outAt, want, 0);
    if (n > 0) {
      done += (uint64_t)n;
      if (useSendfile) outAt += n;
      continue;
    }
    if (n == 0) break;  // the end of in
    if (done == 0 && !useSendfile &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
         errno == EBADF)) {
      useSendfile = true;  // another file system, or a kind the first path does not take
      continue;
    }
    if (done == 0 && useSendfile && (errno == EINVAL || errno == ENOSYS)) break;
    *unsupported = false;
    out->failed = true;
    break;
  }
  if (done > 0) *unsupported = false;
  if (append) fcntl(outFd, F_SETFL, flags);
  // The streams take up where the kernel left off, when they are used again.
  in->kernelMoved = true;
  in->kernelAt = inAt;
  if (outAt >= 0) {
    out->kernelMoved = true;
    out->kernelAt = outAt;
  }
  return done;
}

}  // namespace

namespace {

CopyObserver g_copyObserver = nullptr;
// Set with the observer, so that a program that never observes (a stub)
// carries no observed copy.
uint64_t (*g_observedCopy)(PlatformFile*, PlatformFile*, uint64_t, void*, size_t) = nullptr;
// An observed copy goes in pieces of this size, so that its observer hears of
// a long copy often enough.
const uint64_t kObservedPiece = (uint64_t)8 << 20;

uint64_t CopyOnce(PlatformFile* in, PlatformFile* out, uint64_t count, void* buffer,
                  size_t bufferSize) {
  uint64_t done = 0;
  // The write-failure seam counts FileWrite's bytes: it needs the stream.
  if (!in->text && !out->text && g_platformHooks.failWritesAfterBytes == 0 && count > 0) {
    bool unsupported = false;
    done = KernelCopy(in, out, count, &unsupported);
    if (!unsupported) return done;
  }
  while (done < count) {
    size_t chunk = count - done < bufferSize ? (size_t)(count - done) : bufferSize;
    size_t got = FileRead(in, buffer, chunk);
    if (got > 0 && FileWrite(out, buffer, got) != got) break;
    done += got;
    if (got != chunk) break;
  }
  return done;
}

uint64_t ObservedCopy(PlatformFile* in, PlatformFile* out, uint64_t count, void* buffer,
                      size_t bufferSize) {
  uint64_t done = 0;
  while (done < count) {
    uint64_t piece = count - done < kObservedPiece ? count - done : kObservedPiece;
    uint64_t got = CopyOnce(in, out, piece, buffer, bufferSize);
    done += got;
    PlatformNoteCopied(got);
    if (got != piece) break;
  }
  return done;
}

}  // namespace

void PlatformObserveCopies(CopyObserver observer) {
  g_copyObserver = observer;
  g_observedCopy = observer ? ObservedCopy : nullptr;
}

void PlatformNoteCopied(uint64_t bytes) {
  if (g_copyObserver && bytes) g_copyObserver(bytes);
}

uint64_t FileCopy(PlatformFile* in, PlatformFile* out, uint64_t count, void* buffer,
                  size_t bufferSize) {
  if (g_observedCopy) return g_observedCopy(in, out, count, buffer, bufferSize);
  return CopyOnce(in, out, count, buffer, bufferSize);
}

bool FileClose(PlatformFile* file) {
  if (!file) return false;
  bool ok = !file->failed;
  if (fclose(file->stream) != 0) ok = false;
  if (file->streamBuffer && g_spareStreamBufferCount < 4) {
    g_spareStreamBuffers[g_spareStreamBufferCount++] = file->streamBuffer;
  } else {
    free(file->streamBuffer);
  }
  free(file);
  return ok;
}

bool FileFailed(PlatformFile* file) { return file->failed; }

namespace {

// stat of the existing entry a design path names.
bool StatPath(const char* path, char* host, size_t size, struct stat* st) {
  return HostPath(path, false, host, size) && stat(host, st) == 0;
}

}  // namespace

bool PlatformFileSize(const char* path, uint64_t* size) {
  char host[kHostPath];
  struct stat st;
  if (!StatPath(path, host, sizeof host, &st) || !S_ISREG(st.st_mode) || IsReadOnly(st)) {
    return false;
  }
  int fd = open(host, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fstat(fd, &st) == 0;
  close(fd);
  if (ok) *size = (uint64_t)st.st_size;
  return ok;
}

bool PlatformFileLength(const char* path, uint64_t* size) {
  char host[kHostPath];
  struct stat st;
  if (!StatPath(path, host, sizeof host, &st) || !S_ISREG(st.st_mode)) return false;
  *size = (uint64_t)st.st_size;
  return true;
}

void PlatformSetAttributesNormal(const char* path) {
  char host[kHostPath];
  struct stat st;
  if (StatPath(path, host, sizeof host, &st) && !(st.st_mode & S_IWUSR)) {
    chmod(host, (st.st_mode & 07777) | S_IWUSR);
  }
}

void PlatformMakeExecutable(const char* path) {
  char host[kHostPath];
  struct stat st;
  if (!StatPath(path, host, sizeof host, &st)) return;
  mode_t mask = umask(0);
  umask(mask);
  chmod(host, 0755 & ~mask);
}

void PlatformMakePrivateExecutable(const char* path) {
  char host[kHostPath];
  struct stat st;
  if (StatPath(path, host, sizeof host, &st)) chmod(host, 0700);
}

bool PlatformDeleteFile(const char* path) {
  char host[kHostPath];
  struct stat st;
  // Windows deletes neither a directory nor a read-only file.
  if (!StatPath(path, host, sizeof host, &st) || S_ISDIR(st.st_mode) || IsReadOnly(st)) {
    return false;
  }
  return unlink(host) == 0;
}

bool PlatformCreateDirectory(const char* path) {
  char host[kHostPath];
  if (HostPath(path, false, host, sizeof host)) return false;  // it exists
  HostPath(path, true, host, sizeof host);
  return mkdir(host, 0777) == 0;
}

bool PlatformIsDirectory(const char* path) {
  char host[kHostPath];
  struct stat st;
  return StatPath(path, host, sizeof host, &st) && S_ISDIR(st.st_mode);
}

bool PlatformCopyFile(const char* source, const char* destination) {
  PlatformFile* in = FileOpen(source, "rb");
  if (!in) return false;
  PlatformFile* out = FileOpen(destination, "wb");
  if (!out) {
    FileClose(in);
    return false;
  }
  char buffer[32768];
  bool ok = true;
  for (;;) {
    size_t got = FileRead(in, buffer, sizeof buffer);
    if (got > 0 && FileWrite(out, buffer, got) != got) ok = false;
    if (!ok || got < sizeof buffer) break;
  }
  if (ferror(in->stream)) ok = false;
  FileClose(in);
  return FileClose(out) && ok;
}

bool PlatformRenameFile(const char* source, const char* destination) {
  char from[kHostPath];
  char to[kHostPath];
  struct stat st;
  if (!StatPath(source, from, sizeof from, &st) || !S_ISREG(st.st_mode)) return false;
  HostPath(destination, true, to, sizeof to);
  // Windows replaces neither a directory nor a read-only file.
  if (stat(to, &st) == 0 && (S_ISDIR(st.st_mode) || IsReadOnly(st))) return false;
  return rename(from, to) == 0;
}

bool PlatformTruncateFile(const char* path, uint64_t length) {
  char host[kHostPath];
  struct stat st;
  if (!StatPath(path, host, sizeof host, &st) || !S_ISREG(st.st_mode)) return false;
  return truncate(host, (off_t)length) == 0;
}

bool PlatformFullPath(const char* path, char* out, size_t size) {
  // Components of the absolute path, "." dropped and ".." taken back.
  char full[kHostPath];
  size_t n = 0;
  const char* p = path;
  if (p[0] && p[1] == ':') {
    full[n++] = p[0];
    full[n++] = ':';
    p += 2;
  } else if (*p != '\\' && *p != '/') {
    char cwd[kHostPath];
    if (!getcwd(cwd, sizeof cwd)) return false;
    char design[kHostPath];
    NameToDesign(cwd, design, sizeof design);
    n = strlen(design);
    if (n >= sizeof full) return false;
    memcpy(full, design, n);
    while (n > 0 && full[n - 1] == '/') --n;
  }
  size_t root = (path[0] && path[1] == ':') ? 2 : 0;
  while (*p) {
    while (*p == '\\' || *p == '/') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != '\\' && *p != '/') p += (IsLead((unsigned char)*p) && p[1]) ? 2 : 1;
    size_t length = (size_t)(p - start);
    if (length == 1 && start[0] == '.') continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      while (n > root && full[n - 1] != '/') --n;
      if (n > root) --n;
      continue;
    }
    if (n + 1 + length >= sizeof full) return false;
    full[n++] = '/';
    memcpy(full + n, start, length);
    n += length;
  }
  bool trailing = p > path && (p[-1] == '\\' || p[-1] == '/');
  if (n == root || trailing) full[n++] = '/';
  full[n] = 0;
  if (n >= size) return false;
  memcpy(out, full, n + 1);
  return true;
}

bool PlatformFreeBytes(const char* path, uint64_t* freeBytes) {
  if (g_platformHooks.freeBytes) return g_platformHooks.freeBytes(path, freeBytes);
  char host[kHostPath];
  HostPath(path, true, host, sizeof host);
  if (!host[0]) strcpy(host, ".");
  // The nearest existing directory of the path.
  struct stat st;
  while (stat(host, &st) != 0 || !S_ISDIR(st.st_mode)) {
    size_t n = strlen(host);
    while (n > 1 && host[n - 1] == '/') --n;
    while (n > 0 && host[n - 1] != '/') --n;
    if (n == 0) {
      strcpy(host, ".");
    } else {
      while (n > 1 && host[n - 1] == '/') --n;
      host[n] = 0;
    }
    if (strcmp(host, ".") == 0 || strcmp(host, "/") == 0) break;
  }
  struct statvfs fs;
  if (statvfs(host, &fs) != 0) return false;
  *freeBytes = (uint64_t)fs.f_bavail * (uint64_t)fs.f_frsize;
  return true;
}

namespace {

// "*" any run, "?" one character (a double-byte one whole), letters without
// regard to case.
bool Matches(const char* pattern, const char* name) {
  while (*pattern) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return true;
      for (const char* p = name; *p; p += (IsLead((unsigned char)*p) && p[1]) ? 2 : 1) {
        if (Matches(pattern, p)) return true;
      }
      return false;
    }
    if (!*name) return false;
    size_t step = (IsLead((unsigned char)*name) && name[1]) ? 2 : 1;
    if (*pattern == '?') {
      ++pattern;
    } else {
      size_t patternStep = (IsLead((unsigned char)*pattern) && pattern[1]) ? 2 : 1;
      if (patternStep != step) return false;
      if (step == 2) {
        if (pattern[0] != name[0] || pattern[1] != name[1]) return false;
      } else {
        char a = *pattern, b = *name;
        if (a >= 'A' && a <= 'Z') a = (char)(a + 32);
        if (b >= 'A' && b <= 'Z') b = (char)(b + 32);
        if (a != b) return false;
      }
      pattern += patternStep;
    }
    name += step;
  }
  return *name == 0;
}

}  // namespace

int PlatformListFiles(const char* pattern, ListVisitor visit, void* context) {
  // Directory part and last component, "\" and "/" both cutting.
  const char* last = pattern;
  for (const char* p = pattern; *p; p += (IsLead((unsigned char)*p) && p[1]) ? 2 : 1) {
    if (*p == '\\' || *p == '/') last = p + 1;
  }
  if (pattern[0] && pattern[1] == ':' && last == pattern) last = pattern + 2;
  char directory[kHostPath];
  size_t length = (size_t)(last - pattern);
  if (length >= sizeof directory) return 0;
  memcpy(directory, pattern, length);
  directory[length] = 0;
  char host[kHostPath];
  if (length == 0)
    strcpy(host, ".");
  else if (!HostPath(directory, false, host, sizeof host))
    return 0;
  // "*.*" names every file, also one without a dot, as on Windows.
  const char* wanted = strcmp(last, "*.*") == 0 ? "*" : last;
  DIR* dir = opendir(host);
  if (!dir) return 0;
  int visited = 0;
  while (struct dirent* entry = readdir(dir)) {
    char name[kHostPath];
    NameToDesign(entry->d_name, name, sizeof name);
    if (!Matches(wanted, name)) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    ++visited;
    if (!visit(context, name, (uint64_t)st.st_size)) break;
  }
  closedir(dir);
  return visited;
}

// ---- The platform's places -------------------------------------------------

bool PlatformOwnProgramFile(char* out, size_t size) {
  char host[kHostPath];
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
  now->year = local.tm_year + 1900;
  now->month = local.tm_mon + 1;
  now->day = local.tm_mday;
  now->hour = local.tm_hour;
  now->minute = local.tm_min;
  now->second = local.tm_sec;
}

// ---- Shared libraries and the process ---------------------------------------

void* PlatformLoadLibrary(const char* path) {
  char host[kHostPath];
  char found[kHostPath];
  HostPath(path, false, found, sizeof found);
  // A name without a directory is the file in the working directory, not a
  // search of the loader's paths.
  if (strchr(found, '/') == nullptr)
    snprintf(host, sizeof host, "./%s", found);
  else
    snprintf(host, sizeof host, "%s", found);
  return dlopen(host, RTLD_NOW | RTLD_LOCAL);
}

void* PlatformLibrarySymbol(void* library, const char* name) {
  return library ? dlsym(library, name) : nullptr;
}

void PlatformFreeLibrary(void* library) {
  if (library) dlclose(library);
}

void PlatformExit(int status) {
  fflush(stdout);
  fflush(stderr);
  exit(status);
}

// ---- Test seam ---------------------------------------------------------------

void ResetPlatformHooks() {
  memset(&g_platformHooks, 0, sizeof g_platformHooks);
  g_allocCalls = 0;
  g_seenFailAllocAt = 0;
  g_bytesWritten = 0;
  g_seenFailWrites = 0;
}
