// The part of the platform layer every operating system shares: design paths
// made absolute, Shift-JIS aware matching without regard to case, text mode's
// CR LF, the heap blocks, and the test seam with its fault counters.
#include "shell/platform/platform_common.h"

#include <stdlib.h>
#include <string.h>

PlatformHooks g_platformHooks;

namespace platform {

namespace {

// Design paths are short (259 bytes); these buffers also take a working
// directory in its longest design form.
const size_t kPathBuffer = 1024;

// ---- Counters of the test seam ----------------------------------------------

long g_allocCalls;
long g_seenFailAllocAt;
uint64_t g_bytesWritten;
uint64_t g_seenFailWrites;

}  // namespace

bool CopyOut(char* out, size_t size, const char* text) {
  size_t length = strlen(text);
  if (length >= size) return false;
  memcpy(out, text, length + 1);
  return true;
}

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

bool Matches(const char* pattern, const char* name) {
  while (*pattern) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return true;
      for (const char* p = name; *p; p += CharStep(p)) {
        if (Matches(pattern, p)) return true;
      }
      return false;
    }
    if (!*name) return false;
    size_t step = CharStep(name);
    if (*pattern == '?') {
      ++pattern;
    } else {
      size_t patternStep = CharStep(pattern);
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

const char* LastComponent(const char* path) {
  const char* last = path;
  for (const char* p = path; *p; p += CharStep(p)) {
    if (IsSeparator(*p)) last = p + 1;
  }
  if (HasDrive(path) && last == path) last = path + 2;
  return last;
}

bool LockFileBeside(const char* path, bool caseBlind, char* out, size_t size) {
  const char* name = LastComponent(path);
  if (!*name) return false;
  // FNV-1a over the name; a double-byte character is taken as it is.
  uint32_t hash = 2166136261u;
  for (const char* p = name; *p;) {
    size_t step = CharStep(p);
    for (size_t i = 0; i < step; ++i, ++p) {
      unsigned char c = (unsigned char)*p;
      if (caseBlind && step == 1 && c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
      hash = (hash ^ c) * 16777619u;
    }
  }
  int n = snprintf(out, size, "%.*sTvak3000%08x.lck", (int)(name - path), path, (unsigned)hash);
  return n > 0 && (size_t)n < size;
}

bool ReadLineFrom(int (*next)(int), int source, char* buffer, size_t size) {
  size_t n = 0;
  bool any = false;
  bool cr = false;
  for (;;) {
    int c = next(source);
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

int TextGetc(FILE* stream, bool text, int* held) {
  int c = *held - 1;
  *held = 0;
  if (c < 0) c = getc(stream);
  if (c != '\r' || !text) return c;
  int next = getc(stream);
  if (next == '\n') return '\n';
  *held = next + 1;
  return c;
}

bool TextPut(FILE* stream, bool text, const char* bytes, size_t count) {
  if (!text) return fwrite(bytes, 1, count, stream) == count;
  while (count > 0) {
    size_t run = 0;
    while (run < count && bytes[run] != '\n') ++run;
    if (fwrite(bytes, 1, run, stream) != run) return false;
    if (run == count) break;
    if (fwrite("\r\n", 1, 2, stream) != 2) return false;
    bytes += run + 1;
    count -= run + 1;
  }
  return true;
}

bool IsHoleWrite(const void* buffer, size_t count) {
  const size_t kHoleWrite = 4096;
  if (count < kHoleWrite) return false;
  const unsigned char* bytes = (const unsigned char*)buffer;
  for (size_t i = 0; i < count; ++i)
    if (bytes[i]) return false;
  return true;
}

size_t WriteAllowance(size_t count) {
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
  return allowed;
}

}  // namespace platform

using namespace platform;

// ---- Paths -----------------------------------------------------------------

bool PlatformFullPath(const char* path, char* out, size_t size) {
  // Components of the absolute path, "." dropped and ".." taken back.
  char full[kPathBuffer];
  size_t n = 0;
  const char* p = path;
  if (HasDrive(p)) {
    full[n++] = p[0];
    full[n++] = ':';
    p += 2;
  } else if (!IsSeparator(*p)) {
    char design[kPathBuffer];
    if (!WorkingDirectory(design, sizeof design)) return false;
    n = strlen(design);
    if (n >= sizeof full) return false;
    memcpy(full, design, n);
    while (n > 0 && full[n - 1] == '/') --n;
  }
  size_t root = HasDrive(path) ? 2 : 0;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !IsSeparator(*p)) p += CharStep(p);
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
  bool trailing = p > path && IsSeparator(p[-1]);
  if (n == root || trailing) full[n++] = '/';
  full[n] = 0;
  if (n >= size) return false;
  memcpy(out, full, n + 1);
  return true;
}

// ---- Memory ----------------------------------------------------------------

namespace {

// Small blocks (the part-name tables' 64000 slots) are cut front to back from
// one reserved region whose pages the kernel gives zero-filled on first touch,
// so a table costs memory only where names are written and no block header
// touches its pages. The region starts afresh once every block is back.
// Checking builds keep every block on the checked heap: gcc says so with
// __SANITIZE_ADDRESS__, clang (the fuzz build) only through __has_feature.
// There a block of the region would go unchecked, and the region itself
// would be cleared whole by the checked heap for each first small block.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVAK_CHECKED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TVAK_CHECKED_HEAP)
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

// ---- Test seam ---------------------------------------------------------------

void ResetPlatformHooks() {
  memset(&g_platformHooks, 0, sizeof g_platformHooks);
  g_allocCalls = 0;
  g_seenFailAllocAt = 0;
  g_bytesWritten = 0;
  g_seenFailWrites = 0;
}

// ---- Files -----------------------------------------------------------------

// One copy loop for every system, over the layer's own file calls: a source
// that fails to read, or a destination that fails to take a write or to
// close, is a failed copy.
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
  if (FileFailed(in)) ok = false;
  FileClose(in);
  return FileClose(out) && ok;
}
