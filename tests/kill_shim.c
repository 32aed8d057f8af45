/* A test-only preload library: counts the bytes a program writes to regular
   files (fwrite, write, and the kernel copies copy_file_range and sendfile)
   and kills it with SIGKILL (or the signal TVAK_KILL_SIGNAL numbers, which
   the program may catch) once TVAK_KILL_AFTER_BYTES of them were written;
   the bytes up to that count do reach the file. With TVAK_FULL_AFTER_BYTES
   instead, the program lives on and finds the disk full: the bytes up to the
   count reach the file, every later write fails with ENOSPC. With
   TVAK_PAUSE_FILE, the program stops (SIGSTOP) before the write that reaches
   the count, after writing its process id to that file, and then goes on
   as if nothing happened: a test runs a second program beside it and lets
   the first go on with SIGCONT. With TVAK_KILL_AFTER_RENAME_TO, the program
   is killed (SIGKILL) right after a rename puts a file in place under a name
   that ends with that text (letter case aside). With TVAK_READ_FAILS_IN
   and TVAK_READ_FAILS_AT, reading (fread) a file whose name ends with that
   text (letter case aside) gives the bytes before that offset, then fails as
   a device's read does: the stream's error flag is set, every later read
   fails. Only the shim reads the variables; the programs know nothing of
   them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static unsigned long long g_limit;
static unsigned long long g_written;
static int g_full; /* the disk fills at the limit instead of a kill */
static int g_signal = SIGKILL;
static const char* g_pauseFile; /* stop there instead of a kill */

/* TVAK_COUNT_TO names a file that gets, at the program's end, the count of
   bytes it wrote to files: the span a test then chooses its points in. */
__attribute__((destructor)) static void WriteCount(void) {
  const char* path = getenv("TVAK_COUNT_TO");
  if (!path) return;
  FILE* out = fopen(path, "w");
  if (!out) return;
  fprintf(out, "%llu\n", g_written);
  fclose(out);
}

__attribute__((constructor)) static void ReadLimit(void) {
  const char* value = getenv("TVAK_KILL_AFTER_BYTES");
  if (!value && (value = getenv("TVAK_FULL_AFTER_BYTES")) != NULL) g_full = 1;
  if (value) g_limit = strtoull(value, NULL, 10);
  const char* number = getenv("TVAK_KILL_SIGNAL");
  if (number) g_signal = atoi(number);
  g_pauseFile = getenv("TVAK_PAUSE_FILE");
}

/* Stops once, telling the test where: the process id, written whole before
   the file takes its name. */
static void Pause(void) {
  const char* file = g_pauseFile;
  g_pauseFile = NULL; /* the shim's own writes below pass */
  g_limit = 0;
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s~", file);
  FILE* out = fopen(temporary, "w");
  if (out) {
    fprintf(out, "%d\n", (int)getpid());
    fclose(out);
    rename(temporary, file);
  }
  raise(SIGSTOP);
}

static int IsRegularFile(int fd) {
  struct stat info;
  return fd > 2 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

/* How many of count bytes to let through before the kill; count itself when
   the limit is not reached by them. */
static size_t Allowed(int fd, size_t count) {
  if (count == 0 || !IsRegularFile(fd)) return count;
  if (g_limit == 0) {
    g_written += count;
    return count;
  }
  if (g_written + count < g_limit) {
    g_written += count;
    return count;
  }
  if (g_pauseFile) {
    Pause();
    g_written += count;
    return count;
  }
  size_t allowed = (size_t)(g_limit - g_written);
  g_written += allowed;
  return allowed;
}

/* A call let through whole that moved fewer bytes than it was asked to (a
   kernel copy may, and the program then asks again for the rest): only the
   bytes moved count, so that every run of a program counts alike. */
static void Moved(size_t asked, ssize_t moved) {
  size_t short_by = moved < 0 ? asked : (size_t)moved < asked ? asked - (size_t)moved : 0;
  g_written -= short_by;
}

/* At the limit: killed, or (full disk) the call reports ENOSPC. */
static void Die(void) {
  if (g_full)
    errno = ENOSPC;
  else
    raise(g_signal);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static size_t (*real)(const void*, size_t, size_t, FILE*);
  if (!real) real = dlsym(RTLD_NEXT, "fwrite");
  size_t total = size * count;
  size_t allowed = Allowed(fileno(stream), total);
  if (allowed == total) return real(data, size, count, stream);
  if (allowed) real(data, 1, allowed, stream);
  fflush(stream);
  Die();
  return allowed / (size ? size : 1);
}

ssize_t write(int fd, const void* data, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = dlsym(RTLD_NEXT, "write");
  size_t allowed = Allowed(fd, count);
  if (allowed == count) {
    ssize_t moved = real(fd, data, count);
    if (IsRegularFile(fd)) Moved(count, moved);
    return moved;
  }
  if (allowed) real(fd, data, allowed);
  Die();
  return allowed ? (ssize_t)allowed : -1;
}

ssize_t copy_file_range(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags) {
  static ssize_t (*real)(int, off_t*, int, off_t*, size_t, unsigned);
  if (!real) real = dlsym(RTLD_NEXT, "copy_file_range");
  size_t allowed = Allowed(out, count);
  if (allowed == count) {
    ssize_t moved = real(in, inAt, out, outAt, count, flags);
    if (IsRegularFile(out)) Moved(count, moved);
    return moved;
  }
  /* A copy may move fewer bytes than asked: loop to the kill point. */
  ssize_t copied = 0;
  while (allowed > 0) {
    ssize_t n = real(in, inAt, out, outAt, allowed, flags);
    if (n <= 0) break;
    allowed -= (size_t)n;
    copied += n;
  }
  Die();
  return copied ? copied : -1;
}

ssize_t sendfile(int out, int in, off_t* inAt, size_t count) {
  static ssize_t (*real)(int, int, off_t*, size_t);
  if (!real) real = dlsym(RTLD_NEXT, "sendfile");
  size_t allowed = Allowed(out, count);
  if (allowed == count) {
    ssize_t moved = real(out, in, inAt, count);
    if (IsRegularFile(out)) Moved(count, moved);
    return moved;
  }
  ssize_t copied = 0;
  while (allowed > 0) {
    ssize_t n = real(out, in, inAt, allowed);
    if (n <= 0) break;
    allowed -= (size_t)n;
    copied += n;
  }
  Die();
  return copied ? copied : -1;
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = dlsym(RTLD_NEXT, "rename");
  int result = real(from, to);
  const char* end = getenv("TVAK_KILL_AFTER_RENAME_TO");
  size_t length = end ? strlen(end) : 0, toLength = strlen(to);
  if (result == 0 && end && toLength >= length && strcasecmp(to + toLength - length, end) == 0)
    raise(SIGKILL);
  return result;
}

/* Whether the descriptor is the file TVAK_READ_FAILS_IN names. */
static int IsFailingFile(int fd, const char* end) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  size_t endLength = strlen(end);
  return (size_t)length >= endLength && strcasecmp(path + length - endLength, end) == 0;
}

size_t fread(void* data, size_t size, size_t count, FILE* stream) {
  static size_t (*real)(void*, size_t, size_t, FILE*);
  if (!real) real = dlsym(RTLD_NEXT, "fread");
  const char* end = getenv("TVAK_READ_FAILS_IN");
  const char* at = getenv("TVAK_READ_FAILS_AT");
  if (!end || !at || size != 1 || !IsFailingFile(fileno(stream), end))
    return real(data, size, count, stream);
  off_t failAt = (off_t)strtoull(at, NULL, 10), position = ftello(stream);
  if (position >= 0 && position + (off_t)count <= failAt) return real(data, 1, count, stream);
  /* The bytes before the point, then the failure, in the same call (as fread
     meets a device's error): the descriptor now reads a folder, which no read
     takes, and what the stream holds ahead is dropped. The name no longer
     ends as asked, so every later read goes straight to the real one. */
  size_t got =
      position >= 0 && position < failAt ? real(data, 1, (size_t)(failAt - position), stream) : 0;
  /* The file's end came first (a read that starts at the point fails). */
  if (position >= 0 && position < failAt && got < (size_t)(failAt - position)) return got;
  int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    __fpurge(stream);
    dup2(folder, fileno(stream));
    close(folder);
  }
  return got + real((char*)data + got, 1, count - got, stream);
}
