// Files on POSIX: design paths opened through their host paths, Windows'
// refusals kept (no writing a read-only file, no deleting a directory), byte
// mode streamed through large buffers and copied by the kernel, free space by
// statvfs, directory listings by readdir.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "shell/platform/posix.h"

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
namespace {
const size_t kStreamBufferSize = 131072;
char* g_spareStreamBuffers[4];
int g_spareStreamBufferCount;
}  // namespace

namespace platform {

void ReleaseSpareStreamBuffers() {
  while (g_spareStreamBufferCount > 0) free(g_spareStreamBuffers[--g_spareStreamBufferCount]);
}

bool WorkingDirectory(char* out, size_t size) {
  char cwd[kHostPath];
  if (!getcwd(cwd, sizeof cwd)) return false;
  NameToDesign(cwd, out, size);
  return true;
}

namespace {

bool IsReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

// Moves the stream to where a kernel copy left the file.
void TakeUpKernelPosition(PlatformFile* file) {
  if (!file->kernelMoved) return;
  file->kernelMoved = false;
  fseeko(file->stream, file->kernelAt, SEEK_SET);
}

}  // namespace

}  // namespace platform

using namespace platform;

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
    // "x": a new file only, never an existing one or one a link leads to.
    if (strchr(mode, 'x')) flags |= O_EXCL | O_NOFOLLOW;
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
  // Regular files only: a directory is never a file, and a device or a FIFO
  // would read for ever or wait for a writer that never comes.
  if (present && !S_ISREG(st.st_mode)) return nullptr;
  // Windows refuses to write a read-only file, also to an administrator.
  if (present && (kind != 'r' || plus) && IsReadOnly(st)) return nullptr;
  // Opened without waiting, in case a FIFO took the name meanwhile.
  int fd = open(host, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
    int c = TextGetc(file->stream, file->text, &file->held);
    if (c == EOF) break;
    out[n++] = (char)c;
  }
  return n;
}

#ifndef TVAK_STUB_PROGRAM
namespace {

// Holes for zero runs (IsHoleWrite); not in the stubs: the Linux ones have
// no room for it.
// Grows a byte-mode file standing at its end by count zero bytes; false
// (nothing done) when it stands elsewhere.
bool GrowAtEnd(PlatformFile* file, size_t count) {
  if (fflush(file->stream) != 0) return false;
  int fd = fileno(file->stream);
  struct stat st;
  off_t at = (fcntl(fd, F_GETFL) & O_APPEND) ? -1 : ftello(file->stream);
  if (fstat(fd, &st) != 0 || (at >= 0 && at != st.st_size)) return false;
  if (ftruncate(fd, st.st_size + (off_t)count) != 0) return false;
  return at < 0 || fseeko(file->stream, st.st_size + (off_t)count, SEEK_SET) == 0;
}

}  // namespace
#endif

size_t FileWrite(PlatformFile* file, const void* buffer, size_t count) {
  TakeUpKernelPosition(file);
  size_t allowed = WriteAllowance(count);
#ifndef TVAK_STUB_PROGRAM
  if (!file->text && allowed == count && IsHoleWrite(buffer, count) && GrowAtEnd(file, count))
    return count;
#endif
  if (!TextPut(file->stream, file->text, (const char*)buffer, allowed) || allowed < count) {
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
    int c = TextGetc(file->stream, file->text, &file->held);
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
  uint64_t done = 0, copied = 0;
  bool useSendfile = false;
  struct stat inStat, outStat;
  bool holes = fstat(inFd, &inStat) == 0 && fstat(outFd, &outStat) == 0;
  while (outAt >= 0 && done < count) {
    size_t want = count - done < 0x40000000u ? (size_t)(count - done) : 0x40000000u;
    // A hole of in is left a hole of out where out ends (see FileWrite); the
    // data up to the next hole is copied.
    if (holes && inAt < inStat.st_size) {
      off_t data = lseek(inFd, inAt, SEEK_DATA);
      if (data < 0) data = errno == ENXIO ? inStat.st_size : inAt;
      if (data > inAt && outAt == outStat.st_size) {
        off_t hole = data - inAt < (off_t)want ? data - inAt : (off_t)want;
        if (ftruncate(outFd, outAt + hole) == 0) {
          inAt += hole;
          outAt += hole;
          outStat.st_size = outAt;
          done += (uint64_t)hole;
          continue;
        }
      }
      off_t holeAt = lseek(inFd, inAt, SEEK_HOLE);
      if (holeAt > inAt && holeAt - inAt < (off_t)want) want = (size_t)(holeAt - inAt);
    }
    ssize_t n = useSendfile ? sendfile(outFd, inFd, &inAt, want)
                            : copy_file_range(inFd, &inAt, outFd, &outAt, want, 0);
    if (n > 0) {
      done += (uint64_t)n;
      copied += (uint64_t)n;
      if (useSendfile) outAt += n;
      if (outAt > outStat.st_size) outStat.st_size = outAt;
      continue;
    }
    if (n == 0) break;  // the end of in
    if (copied == 0 && !useSendfile &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
         errno == EBADF)) {
      useSendfile = true;  // another file system, or a kind the first path does not take
      continue;
    }
    if (copied == 0 && useSendfile && (errno == EINVAL || errno == ENOSYS)) break;
    *unsupported = false;
    out->failed = true;
    break;
  }
  if (copied > 0) *unsupported = false;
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

bool FileFailed(PlatformFile* file) { return file->failed || ferror(file->stream); }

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

namespace {

// Gives an existing file mode, less the umask, as a new file would get it.
void SetModeLessUmask(const char* path, mode_t mode) {
  char host[kHostPath];
  struct stat st;
  if (!StatPath(path, host, sizeof host, &st)) return;
  mode_t mask = umask(0);
  umask(mask);
  chmod(host, mode & ~mask);
}

}  // namespace

void PlatformMakeExecutable(const char* path) { SetModeLessUmask(path, 0755); }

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

bool PlatformRemoveEmptyDirectory(const char* path) {
  char host[kHostPath];
  return HostPath(path, false, host, sizeof host) && rmdir(host) == 0;
}

bool PlatformIsDirectory(const char* path) {
  char host[kHostPath];
  struct stat st;
  return StatPath(path, host, sizeof host, &st) && S_ISDIR(st.st_mode);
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

bool PlatformSyncFile(const char* path) {
  char host[kHostPath];
  struct stat st;
  if (!StatPath(path, host, sizeof host, &st) || !S_ISREG(st.st_mode)) return false;
  int fd = open(host, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  // The folder's entry: a file made by this run is found after a crash.
  char* slash = strrchr(host, '/');
  if (slash == host) {
    host[1] = 0;
  } else if (slash) {
    *slash = 0;
  } else {
    strcpy(host, ".");
  }
  int folder = open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  ok = fsync(folder) == 0 && ok;
  close(folder);
  return ok;
}

bool PlatformIsSpecialFile(const char* path) {
  char host[kHostPath];
  struct stat st;
  return StatPath(path, host, sizeof host, &st) && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool PlatformDirectoryIsPrivate(const char* directory) {
  char host[kHostPath];
  struct stat st;
  if (!HostPath(directory, false, host, sizeof host)) return false;
  size_t n = strlen(host);
  while (n > 1 && host[n - 1] == '/') host[--n] = 0;
  return lstat(host, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

bool PlatformCreateFreshFile(const char* directory, const char* prefix, const char* extension,
                             char* out, size_t size) {
  // The fresh part: where this run's stack lies (each run's differs) and a
  // count, tried again on a clash.
  static unsigned counter;
  char here;
  unsigned seed = (unsigned)((uintptr_t)&here >> 4) * 2654435761u;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned fresh = seed + ++counter * 40503u;
    char name[kHostPath];
    int n = snprintf(name, sizeof name, "%s%s%s%08x%s", directory,
                     directory[0] && directory[strlen(directory) - 1] != '/' &&
                             directory[strlen(directory) - 1] != '\\'
                         ? "/"
                         : "",
                     prefix, fresh, extension);
    if (n < 0 || (size_t)n >= size) return false;
    char host[kHostPath];
    HostPath(name, true, host, sizeof host);
    int fd = open(host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      memcpy(out, name, (size_t)n + 1);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool PlatformFileLengthExact(const char* path, uint64_t* size) {
  char host[kHostPath];
  struct stat st;
  if (!ExactHostPath(path, host, sizeof host) || lstat(host, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  *size = (uint64_t)st.st_size;
  return true;
}

bool PlatformRenameExact(const char* source, const char* destination) {
  char from[kHostPath];
  char to[kHostPath];
  struct stat st;
  if (!StatPath(source, from, sizeof from, &st) || !S_ISREG(st.st_mode) ||
      !ExactHostPath(destination, to, sizeof to))
    return false;
  if (lstat(to, &st) == 0 && (S_ISDIR(st.st_mode) || IsReadOnly(st))) return false;
  return rename(from, to) == 0;
}

bool PlatformFileIdentity(const char* path, uint64_t identity[2]) {
  char host[kHostPath];
  struct stat st;
  if (!HostPath(path, false, host, sizeof host) || lstat(host, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  identity[0] = (uint64_t)st.st_dev;
  identity[1] = (uint64_t)st.st_ino;
  return true;
}

void PlatformMakeUsualFile(const char* path) { SetModeLessUmask(path, 0666); }

bool PlatformTruncateFile(const char* path, uint64_t length) {
  char host[kHostPath];
  struct stat st;
  if (!StatPath(path, host, sizeof host, &st) || !S_ISREG(st.st_mode)) return false;
  return truncate(host, (off_t)length) == 0;
}

namespace {

// The nearest existing directory of a design path, as a host path, with its
// status.
void NearestDirectory(const char* path, char host[kHostPath], struct stat* found) {
  HostPath(path, true, host, kHostPath);
  if (!host[0]) strcpy(host, ".");
  struct stat& st = *found;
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
    if (strcmp(host, ".") == 0 || strcmp(host, "/") == 0) {
      stat(host, &st);
      break;
    }
  }
}

}  // namespace

bool PlatformFileSystemOf(const char* path, uint64_t* id) {
  char host[kHostPath];
  struct stat st;
  memset(&st, 0, sizeof st);
  NearestDirectory(path, host, &st);
  if (stat(host, &st) != 0) return false;
  *id = (uint64_t)st.st_dev;
  return true;
}

bool PlatformFreeBytes(const char* path, uint64_t* freeBytes) {
  if (g_platformHooks.freeBytes) return g_platformHooks.freeBytes(path, freeBytes);
  char host[kHostPath];
  struct stat st;
  NearestDirectory(path, host, &st);
  struct statvfs fs;
  if (statvfs(host, &fs) != 0) return false;
  *freeBytes = (uint64_t)fs.f_bavail * (uint64_t)fs.f_frsize;
  return true;
}

int PlatformListFiles(const char* pattern, ListVisitor visit, void* context) {
  // Directory part and last component, "\" and "/" both cutting.
  const char* last = LastComponent(pattern);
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

// ---- Locks between runs ----------------------------------------------------

namespace {

// flock: the lock belongs to the open file and goes with the process.
bool LockDescriptor(int fd, bool wait, bool* busy) {
  for (;;) {
    if (flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
    if (errno != EINTR) break;
  }
  *busy = errno == EWOULDBLOCK;
  return false;
}

// Opens a regular file for a lock (a FIFO or a device is never waited on).
int OpenForLock(const char* host, int flags) {
  int fd = open(host, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags, 0644);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool PlatformLockName(PlatformLock* lock, const char* path, bool wait, bool* busy) {
  lock->handle = -1;
  lock->beside = false;
  *busy = false;
  char host[kHostPath];
  if (!LockFileBeside(path, false, lock->path, sizeof lock->path) ||
      !HostPath(lock->path, true, host, sizeof host))
    return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = OpenForLock(host, O_CREAT | O_NOFOLLOW);
    if (fd < 0) return false;
    if (!LockDescriptor(fd, wait, busy)) {
      close(fd);
      return false;
    }
    // The holder before removed the file as it let go: the lock is the
    // file's that lies under the name now.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(host, &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      lock->handle = fd;
      lock->beside = true;
      // Let go by an interrupt too, as by the end of the run.
      PlatformRemoveOnInterrupt(lock->path);
      return true;
    }
    close(fd);
  }
  return false;
}

void PlatformUnlock(PlatformLock* lock) {
  if (lock->handle < 0) return;
  // Removed while still held: whoever opened it before tries the name again.
  char host[kHostPath];
  if (lock->beside && HostPath(lock->path, false, host, sizeof host)) unlink(host);
  if (lock->beside) PlatformKeepOnInterrupt(lock->path);
  close((int)lock->handle);
  lock->handle = -1;
}

#ifndef TVAK_STUB_PROGRAM
unsigned char* PlatformAllocLargePages(size_t size, void** held) {
  const size_t large = (size_t)2 << 20;
  size_t whole = size > SIZE_MAX - 2 * large ? 0 : (size + large - 1) / large * large;
  *held = whole ? PlatformAlloc(whole + large) : nullptr;
  if (!*held) return nullptr;
  unsigned char* at = (unsigned char*)(((uintptr_t)*held + large - 1) & ~(uintptr_t)(large - 1));
  PlatformAdviseLargePages(at, whole);
  return at;
}

void PlatformAdviseLargePages(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  // Only the whole large pages inside the block: its edges stay as they are.
  const uintptr_t large = (uintptr_t)2 << 20;
  uintptr_t from = ((uintptr_t)block + large - 1) & ~(large - 1);
  uintptr_t to = ((uintptr_t)block + size) & ~(large - 1);
  if (block && to > from) madvise((void*)from, to - from, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}
#endif
