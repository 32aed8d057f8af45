// The platform's files on Windows: design paths handed to the wide calls,
// each file a handle with the layer's own buffer (no C runtime streams, so
// the stubs link no stdio), text mode writing "\n" as CR LF.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "shell/platform/win32.h"

using namespace platform;

// ---- Text and paths ----------------------------------------------------------

namespace platform {

bool ToWide(const char* text, wchar_t* out, size_t count) {
  if (text[0] == 0) {
    if (count == 0) return false;
    out[0] = 0;
    return true;
  }
  int n = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, text, -1, out, (int)count);
  return n > 0;
}

bool ToNarrow(const wchar_t* text, char* out, size_t size) {
  int n = WideCharToMultiByte(kCodePage, 0, text, -1, out, (int)size, nullptr, nullptr);
  return n > 0;
}

bool WidePath(const char* path, wchar_t* out, size_t count) {
  return path[0] != 0 && ToWide(path, out, count);
}

// With "/" separators, as PlatformFullPath builds on it.
bool WorkingDirectory(char* out, size_t size) {
  wchar_t wide[kWidePath];
  DWORD n = GetCurrentDirectoryW(kWidePath, wide);
  if (n == 0 || n >= kWidePath) return false;
  for (wchar_t* p = wide; *p; ++p) {
    if (*p == L'\\') *p = L'/';
  }
  return ToNarrow(wide, out, size);
}

}  // namespace platform

namespace {

bool IsDirectoryAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD AttributesOf(const char* path) {
  wchar_t wide[kWidePath];
  if (!WidePath(path, wide, kWidePath)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(wide);
}

}  // namespace

// ---- Files -----------------------------------------------------------------

struct PlatformFile {
  HANDLE handle;
  bool text;
  bool append;
  bool failed;
  bool writing;  // buffer holds bytes to write, else bytes read ahead
  int held;      // a byte read ahead after a CR, plus one; 0 = none
  char* buffer;
  size_t capacity;
  size_t at;      // next byte to hand out (reading)
  size_t length;  // bytes in the buffer
};

namespace {

// Byte-mode files move this much per system call; text files less.
const size_t kByteBufferSize = 65536;
const size_t kTextBufferSize = 4096;

bool WriteHandle(HANDLE handle, const char* bytes, size_t count) {
  while (count > 0) {
    DWORD chunk = count > 0x40000000u ? 0x40000000u : (DWORD)count;
    DWORD put = 0;
    if (!WriteFile(handle, bytes, chunk, &put, nullptr) || put == 0) return false;
    bytes += put;
    count -= put;
  }
  return true;
}

bool Flush(PlatformFile* file) {
  if (!file->writing || file->length == 0) return true;
  bool ok = true;
  if (file->append) {
    LARGE_INTEGER zero = {};
    ok = SetFilePointerEx(file->handle, zero, nullptr, FILE_END) != 0;
  }
  ok = ok && WriteHandle(file->handle, file->buffer, file->length);
  file->length = 0;
  if (!ok) file->failed = true;
  return ok;
}

// Gives back what was read ahead, so that the handle stands where the
// reader does; then the buffer is free for writing.
void DropReadAhead(PlatformFile* file) {
  if (file->writing) return;
  size_t ahead = file->length - file->at + (file->held ? 1 : 0);
  if (ahead > 0) {
    LARGE_INTEGER back;
    back.QuadPart = -(LONGLONG)ahead;
    SetFilePointerEx(file->handle, back, nullptr, FILE_CURRENT);
  }
  file->at = file->length = 0;
  file->held = 0;
  file->writing = true;
}

// A read that failed (not the end of the file) marks the file as failed, so
// that a copy never takes a cut source for a whole one.
void NoteReadFailure(PlatformFile* file) {
  DWORD error = GetLastError();
  if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) file->failed = true;
}

int NextRawByte(PlatformFile* file) {
  if (file->writing) {
    if (!Flush(file)) return -1;
    file->writing = false;
    file->at = file->length = 0;
  }
  if (file->at == file->length) {
    DWORD got = 0;
    if (!ReadFile(file->handle, file->buffer, (DWORD)file->capacity, &got, nullptr)) {
      NoteReadFailure(file);
      return -1;
    }
    if (got == 0) return -1;
    file->at = 0;
    file->length = got;
  }
  return (unsigned char)file->buffer[file->at++];
}

// The next byte; in text mode CR LF comes as one LF.
int NextByte(PlatformFile* file) {
  int c = file->held - 1;
  file->held = 0;
  if (c < 0) c = NextRawByte(file);
  if (c != '\r' || !file->text) return c;
  int next = NextRawByte(file);
  if (next == '\n') return '\n';
  file->held = next + 1;
  return c;
}

bool PutRaw(PlatformFile* file, const char* bytes, size_t count) {
  DropReadAhead(file);
  if (file->length + count > file->capacity) {
    if (!Flush(file)) return false;
    if (count >= file->capacity) {
      if (file->append) {
        LARGE_INTEGER zero = {};
        SetFilePointerEx(file->handle, zero, nullptr, FILE_END);
      }
      return WriteHandle(file->handle, bytes, count);
    }
  }
  memcpy(file->buffer + file->length, bytes, count);
  file->length += count;
  return true;
}

// Writes bytes, each "\n" as CR LF in text mode.
bool PutBytes(PlatformFile* file, const char* bytes, size_t count) {
  if (!file->text) return PutRaw(file, bytes, count);
  while (count > 0) {
    size_t run = 0;
    while (run < count && bytes[run] != '\n') ++run;
    if (!PutRaw(file, bytes, run)) return false;
    if (run == count) break;
    if (!PutRaw(file, "\r\n", 2)) return false;
    bytes += run + 1;
    count -= run + 1;
  }
  return true;
}

}  // namespace

PlatformFile* FileOpen(const char* path, const char* mode) {
  char kind = mode[0];
  bool plus = strchr(mode, '+') != nullptr;
  DWORD access;
  DWORD disposition;
  if (kind == 'r') {
    access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
    disposition = OPEN_EXISTING;
  } else if (kind == 'w') {
    access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
    // "x": a new file only.
    disposition = strchr(mode, 'x') ? CREATE_NEW : CREATE_ALWAYS;
  } else if (kind == 'a') {
    access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
    disposition = OPEN_ALWAYS;
  } else {
    return nullptr;
  }
  wchar_t wide[kWidePath];
  if (!WidePath(path, wide, kWidePath)) return nullptr;
  // A directory never opens: CreateFileW without backup semantics refuses it.
  HANDLE handle = CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  bool text = strchr(mode, 'b') == nullptr;
  size_t capacity = text ? kTextBufferSize : kByteBufferSize;
  // The layer's own handle: not a block of the system, so the allocation
  // seam counts only the system's blocks.
  PlatformFile* file =
      (PlatformFile*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PlatformFile) + capacity);
  if (!file) {
    CloseHandle(handle);
    return nullptr;
  }
  file->handle = handle;
  file->text = text;
  file->append = kind == 'a';
  file->writing = true;
  file->buffer = (char*)(file + 1);
  file->capacity = capacity;
  return file;
}

size_t FileRead(PlatformFile* file, void* buffer, size_t count) {
  char* out = (char*)buffer;
  size_t n = 0;
  if (!file->text) {
    // What is buffered first, then large reads straight into the caller's.
    while (n < count) {
      if (!file->writing && file->at < file->length) {
        size_t take = file->length - file->at;
        if (take > count - n) take = count - n;
        memcpy(out + n, file->buffer + file->at, take);
        file->at += take;
        n += take;
        continue;
      }
      if (count - n >= file->capacity) {
        if (file->writing && !Flush(file)) break;
        file->writing = false;
        file->at = file->length = 0;
        DWORD want = count - n > 0x40000000u ? 0x40000000u : (DWORD)(count - n);
        DWORD got = 0;
        if (!ReadFile(file->handle, out + n, want, &got, nullptr)) {
          NoteReadFailure(file);
          break;
        }
        if (got == 0) break;
        n += got;
        continue;
      }
      int c = NextRawByte(file);
      if (c < 0) break;
      out[n++] = (char)c;
    }
    return n;
  }
  while (n < count) {
    int c = NextByte(file);
    if (c < 0) break;
    out[n++] = (char)c;
  }
  return n;
}

namespace {

// Zero runs make the file longer instead of being written (IsHoleWrite;
// under Wine, a hole).
// Grows a byte-mode file standing at its end by count zero bytes; false
// (nothing done) when it stands elsewhere.
bool GrowAtEnd(PlatformFile* file, size_t count) {
  DropReadAhead(file);
  LARGE_INTEGER size, at, zero = {};
  if (!Flush(file) || !GetFileSizeEx(file->handle, &size)) return false;
  if (!file->append &&
      (!SetFilePointerEx(file->handle, zero, &at, FILE_CURRENT) || at.QuadPart != size.QuadPart))
    return false;
  size.QuadPart += (LONGLONG)count;
  return SetFilePointerEx(file->handle, size, nullptr, FILE_BEGIN) && SetEndOfFile(file->handle);
}

}  // namespace

size_t FileWrite(PlatformFile* file, const void* buffer, size_t count) {
  size_t allowed = WriteAllowance(count);
  if (!file->text && allowed == count && IsHoleWrite(buffer, count) && GrowAtEnd(file, count))
    return count;
  if (!PutBytes(file, (const char*)buffer, allowed) || allowed < count) {
    file->failed = true;
    return allowed < count ? allowed : 0;
  }
  return count;
}

bool FilePrintf(PlatformFile* file, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    file->failed = true;
    return false;
  }
  if ((size_t)n < sizeof small) return FileWrite(file, small, (size_t)n) == (size_t)n;
  char* text = (char*)HeapAlloc(GetProcessHeap(), 0, (size_t)n + 1);
  if (!text) {
    file->failed = true;
    return false;
  }
  va_start(args, format);
  vsnprintf(text, (size_t)n + 1, format, args);
  va_end(args);
  bool ok = FileWrite(file, text, (size_t)n) == (size_t)n;
  HeapFree(GetProcessHeap(), 0, text);
  return ok;
}

bool FileReadLine(PlatformFile* file, char* buffer, size_t size) {
  size_t n = 0;
  bool any = false;
  for (;;) {
    int c = NextByte(file);
    if (c < 0) {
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
  if (!Flush(file)) return false;
  file->writing = true;
  file->at = file->length = 0;
  file->held = 0;
  LARGE_INTEGER to;
  to.QuadPart = (LONGLONG)offset;
  return SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN) != 0;
}

namespace {

CopyObserver g_copyObserver = nullptr;
// An observed copy goes in pieces of this size, so that its observer hears of
// a long copy often enough.
const uint64_t kObservedPiece = (uint64_t)8 << 20;

uint64_t CopyOnce(PlatformFile* in, PlatformFile* out, uint64_t count, void* buffer,
                  size_t bufferSize) {
  uint64_t done = 0;
  while (done < count) {
    size_t chunk = count - done < bufferSize ? (size_t)(count - done) : bufferSize;
    size_t got = FileRead(in, buffer, chunk);
    if (got > 0 && FileWrite(out, buffer, got) != got) break;
    done += got;
    if (got != chunk) break;
  }
  return done;
}

}  // namespace

void PlatformObserveCopies(CopyObserver observer) { g_copyObserver = observer; }

void PlatformNoteCopied(uint64_t bytes) {
  if (g_copyObserver && bytes) g_copyObserver(bytes);
}

uint64_t FileCopy(PlatformFile* in, PlatformFile* out, uint64_t count, void* buffer,
                  size_t bufferSize) {
  if (!g_copyObserver) return CopyOnce(in, out, count, buffer, bufferSize);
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

bool FileClose(PlatformFile* file) {
  if (!file) return false;
  Flush(file);
  bool ok = !file->failed;
  if (!CloseHandle(file->handle)) ok = false;
  HeapFree(GetProcessHeap(), 0, file);
  return ok;
}

bool FileFailed(PlatformFile* file) { return file->failed; }

// ---- Files by name -----------------------------------------------------------

bool PlatformFileSize(const char* path, uint64_t* size) {
  wchar_t wide[kWidePath];
  if (!WidePath(path, wide, kWidePath)) return false;
  // Opened for writing as the system always did: a read-only file has no size.
  HANDLE handle = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length;
  bool ok = GetFileSizeEx(handle, &length) != 0;
  CloseHandle(handle);
  if (ok) *size = (uint64_t)length.QuadPart;
  return ok;
}

bool PlatformFileLength(const char* path, uint64_t* size) {
  wchar_t wide[kWidePath];
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!WidePath(path, wide, kWidePath) ||
      !GetFileAttributesExW(wide, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  *size = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
  return true;
}

void PlatformSetAttributesNormal(const char* path) {
  wchar_t wide[kWidePath];
  if (WidePath(path, wide, kWidePath)) SetFileAttributesW(wide, FILE_ATTRIBUTE_NORMAL);
}

// Windows runs a file by its name, and the per-user places are the user's
// own: neither needs a mark.
void PlatformMakeExecutable(const char*) {}
void PlatformMakePrivateExecutable(const char*) {}

bool PlatformDeleteFile(const char* path) {
  wchar_t wide[kWidePath];
  return WidePath(path, wide, kWidePath) && DeleteFileW(wide) != 0;
}

bool PlatformCreateDirectory(const char* path) {
  wchar_t wide[kWidePath];
  return WidePath(path, wide, kWidePath) && CreateDirectoryW(wide, nullptr) != 0;
}

bool PlatformRemoveEmptyDirectory(const char* path) {
  wchar_t wide[kWidePath];
  return WidePath(path, wide, kWidePath) && RemoveDirectoryW(wide) != 0;
}

bool PlatformIsDirectory(const char* path) { return IsDirectoryAttribute(AttributesOf(path)); }

// The bytes only, as on Linux: CopyFileW would carry a read-only mark over.
bool PlatformRenameFile(const char* source, const char* destination) {
  wchar_t from[kWidePath];
  wchar_t to[kWidePath];
  DWORD attributes = AttributesOf(source);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  if (!WidePath(source, from, kWidePath) || !WidePath(destination, to, kWidePath)) return false;
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool PlatformSyncFile(const char* path) {
  wchar_t wide[kWidePath];
  if (!WidePath(path, wide, kWidePath)) return false;
  HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // NTFS journals the folder's entry with the file; flushing the file is
  // what Windows offers an ordinary program.
  bool ok = FlushFileBuffers(handle) != 0;
  CloseHandle(handle);
  return ok;
}

bool PlatformIsSpecialFile(const char* path) {
  wchar_t wide[kWidePath];
  if (!WidePath(path, wide, kWidePath)) return false;
  HANDLE handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool special = GetFileType(handle) != FILE_TYPE_DISK;
  CloseHandle(handle);
  return special;
}

bool PlatformDirectoryIsPrivate(const char* directory) {
  // The per-user place lies in the user's profile, which Windows closes to
  // other users; what is checked here is that it is a real folder, not a
  // junction or link that points elsewhere.
  DWORD attributes = AttributesOf(directory);
  return IsDirectoryAttribute(attributes) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool PlatformCreateFreshFile(const char* directory, const char* prefix, const char* extension,
                             char* out, size_t size) {
  static unsigned counter;
  unsigned seed = (unsigned)GetCurrentProcessId() * 2654435761u ^ (unsigned)GetTickCount();
  size_t length = strlen(directory);
  const char* separator =
      length && directory[length - 1] != '/' && directory[length - 1] != '\\' ? "\\" : "";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned fresh = seed + ++counter * 40503u;
    char name[kNarrowPath];
    int n =
        snprintf(name, sizeof name, "%s%s%s%08x%s", directory, separator, prefix, fresh, extension);
    if (n < 0 || (size_t)n >= size || (size_t)n >= sizeof name) return false;
    wchar_t wide[kWidePath];
    if (!WidePath(name, wide, kWidePath)) return false;
    HANDLE handle =
        CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      memcpy(out, name, (size_t)n + 1);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Windows matches names without regard to case itself: the exact name is
// the name.
bool PlatformFileLengthExact(const char* path, uint64_t* size) {
  return PlatformFileLength(path, size);
}

bool PlatformRenameExact(const char* source, const char* destination) {
  return PlatformRenameFile(source, destination);
}

bool PlatformFileIdentity(const char* path, uint64_t identity[2]) {
  wchar_t wide[kWidePath];
  if (!WidePath(path, wide, kWidePath)) return false;
  // The entry itself: a link or junction is not followed.
  HANDLE handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(handle, &info) &&
            !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  CloseHandle(handle);
  identity[0] = ok ? info.dwVolumeSerialNumber : 0;
  identity[1] = ok ? ((uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow) : 0;
  return ok;
}

void PlatformMakeUsualFile(const char*) {}

bool PlatformTruncateFile(const char* path, uint64_t length) {
  wchar_t wide[kWidePath];
  if (!WidePath(path, wide, kWidePath)) return false;
  HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER to;
  to.QuadPart = (LONGLONG)length;
  bool ok = SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
  CloseHandle(handle);
  return ok;
}

namespace {

// The nearest existing directory of the path; the working directory when it
// names none.
void NearestDirectory(const char* path, wchar_t full[kWidePath]) {
  wcscpy(full, L".");
  wchar_t wide[kWidePath];
  if (path[0] && WidePath(path, wide, kWidePath)) {
    DWORD n = GetFullPathNameW(wide, kWidePath, full, nullptr);
    if (n == 0 || n >= kWidePath) wcscpy(full, L".");
  }
  for (;;) {
    DWORD attributes = GetFileAttributesW(full);
    if (IsDirectoryAttribute(attributes)) break;
    wchar_t* cut = wcsrchr(full, L'\\');
    wchar_t* slash = wcsrchr(full, L'/');
    if (slash > cut) cut = slash;
    if (!cut) {
      wcscpy(full, L".");
      break;
    }
    // "C:\" keeps its separator: the root is a directory.
    if (cut == full + 2 && full[1] == L':') {
      cut[1] = 0;
      break;
    }
    *cut = 0;
  }
}

}  // namespace

bool PlatformFileSystemOf(const char* path, uint64_t* id) {
  wchar_t full[kWidePath], root[kWidePath];
  NearestDirectory(path, full);
  DWORD serial = 0;
  if (!GetVolumePathNameW(full, root, kWidePath) ||
      !GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
    return false;
  *id = serial;
  return true;
}

bool PlatformFreeBytes(const char* path, uint64_t* freeBytes) {
  if (g_platformHooks.freeBytes) return g_platformHooks.freeBytes(path, freeBytes);
  wchar_t full[kWidePath];
  NearestDirectory(path, full);
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(full, &available, nullptr, nullptr)) return false;
  *freeBytes = available.QuadPart;
  return true;
}

int PlatformListFiles(const char* pattern, ListVisitor visit, void* context) {
  // Directory part and last component, "\" and "/" both cutting. Every name
  // is matched here, not by FindFirstFileW, whose patterns also meet the
  // short 8.3 names ("*.exe" would find "a.exe1").
  const char* last = LastComponent(pattern);
  char search[kNarrowPath];
  size_t length = (size_t)(last - pattern);
  if (length + 2 >= sizeof search) return 0;
  memcpy(search, pattern, length);
  memcpy(search + length, "*", 2);
  wchar_t wide[kWidePath];
  if (!WidePath(search, wide, kWidePath)) return 0;
  // "*.*" names every file, also one without a dot, as on Windows.
  const char* wanted = strcmp(last, "*.*") == 0 ? "*" : last;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(wide, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int visited = 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    char name[kNarrowPath];
    if (!ToNarrow(found.cFileName, name, sizeof name) || !Matches(wanted, name)) continue;
    ++visited;
    uint64_t size = ((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow;
    if (!visit(context, name, size)) break;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return visited;
}

// ---- Locks between runs ----------------------------------------------------

namespace {

// A byte far beyond any data: locking it blocks no read or write of the
// file, which Windows' locks would otherwise do.
const DWORD kLockOffsetHigh = 0x40000000;

bool LockHandle(HANDLE handle, bool wait, bool* busy) {
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  at.OffsetHigh = kLockOffsetHigh;
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(handle, flags, 0, 1, 0, &at)) return true;
  *busy = GetLastError() == ERROR_LOCK_VIOLATION;
  return false;
}

// The file opened for a lock, everyone else's reading, writing and deleting
// shared; null unless it is a regular file (not a folder, not a link).
HANDLE OpenForLock(const wchar_t* wide, DWORD access, DWORD disposition, DWORD flags) {
  HANDLE handle = CreateFileW(
      wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(handle);
    return nullptr;
  }
  return handle;
}

}  // namespace

bool PlatformLockName(PlatformLock* lock, const char* path, bool wait, bool* busy) {
  lock->handle = -1;
  lock->beside = true;
  *busy = false;
  wchar_t wide[kWidePath];
  if (!LockFileBeside(path, true, lock->path, sizeof lock->path) ||
      !WidePath(lock->path, wide, kWidePath))
    return false;
  // Deleted when the last handle closes: while anyone holds or waits, every
  // opener meets the same file.
  HANDLE handle = OpenForLock(wide, GENERIC_READ | GENERIC_WRITE | DELETE, OPEN_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE);
  if (!handle) return false;
  if (!LockHandle(handle, wait, busy)) {
    CloseHandle(handle);
    return false;
  }
  lock->handle = (intptr_t)handle;
  return true;
}

void PlatformUnlock(PlatformLock* lock) {
  if (lock->handle == -1) return;
  CloseHandle((HANDLE)lock->handle);
  lock->handle = -1;
}

#ifndef TVAK_STUB_PROGRAM
// Large pages need a privilege a user seldom has: the block stays as it is.
void PlatformAdviseLargePages(void*, size_t) {}
unsigned char* PlatformAllocLargePages(size_t size, void** held) {
  *held = PlatformAlloc(size);
  return (unsigned char*)*held;
}
#endif
