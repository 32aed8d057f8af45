// File, directory and path routines shared by every command and the stubs.
#include "shell/fileutil.h"

#include <string.h>

namespace {

// Handles paths as Shift_JIS text and builds the file operations on top. Splitting and joining
// step by whole characters, because the second byte of a double-byte character can equal a
// backslash. Copies either append to their destination or fill a neighbour file, named with an
// added "~", that is renamed over the target once complete. A replacement's progress lives in the
// caller's ReplacingFile, which OpenReplacing fills and CommitReplacing ends.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the character at text (2 for a whole double-byte one).
size_t CharLength(const char* text) {
  // A lead byte right before the terminating zero counts as one byte, so a loop stepping by this
  // length never jumps past the end.
  return (IsSjisLeadByte((unsigned char)text[0]) && text[1] != 0) ? 2 : 1;
}

// A null out means the caller does not want this part. Any other out must hold kMaxPath bytes, as
// the length is cut only to that.
void CopyPart(char* out, const char* start, size_t length) {
  if (!out) return;
  if (length >= kMaxPath) length = kMaxPath - 1;
  memcpy(out, start, length);
  out[length] = 0;
}

}  // namespace

bool IsSjisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Cuts what does not fit and always terminates out, unless size is 0. The two buffers must not
// overlap, since memcpy moves the bytes.
void CopyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t length = strlen(text);
  if (length >= size) length = size - 1;
  memcpy(out, text, length);
  out[length] = 0;
}

void AppendText(char* out, size_t size, const char* text) {
  size_t used = 0;
  while (used < size && out[used] != 0) ++used;
  // Without a zero inside size bytes there is no end to append at, so out is left as it was.
  if (used >= size) return;
  CopyText(out + used, size - used, text);
}

// Reads the digits after leading blanks and stops at the first other character: " 12ab" gives 12,
// and text without digits gives 0.
uint64_t LeadingNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // Compared with constants, not divided: a 32-bit stub links no 64-bit
  // division for it.
  const uint64_t kTenth = kNoSize / 10;  // 1844674407370955161, then 5
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    unsigned digit = (unsigned)(*text - '0');
    // Tested before multiplying, so value never wraps. At 1844674407370955161 a further 5 still
    // fits and a 6 returns kNoSize.
    if (value > kTenth || (value == kTenth && digit > kNoSize % 10)) return kNoSize;
    value = value * 10 + digit;
  }
  return value;
}

// Accepts a name that cannot lead out of its folder: separators, a drive colon, "." and ".." are
// refused, as is an empty name.
bool IsPlainFileName(const char* name) {
  if (!name[0] || !strcmp(name, ".") || !strcmp(name, "..")) return false;
  for (const char* p = name; *p; p += CharLength(p)) {
    if (CharLength(p) == 1 && (IsSeparator(*p) || *p == ':')) return false;
  }
  return true;
}

void TellIfSpecialFile(const char* path) {
  if (PlatformIsSpecialFile(path)) ConsolePrintf("\n%sは通常のファイルではありません。", path);
}

bool FileExists(const char* path) {
  // The reset comes before the open, so merely asking whether a file exists can change its
  // attributes.
  PlatformSetAttributesNormal(path);
  PlatformFile* file = FileOpen(path, "r");
  if (!file) return false;
  FileClose(file);
  return true;
}

uint64_t FileSizeOf(const char* path) {
  uint64_t size;
  if (!PlatformFileSize(path, &size)) return kNoSize;
  return size;
}

uint64_t FreeDiskBytes(const char* drive) {
  // A drive ("C:"), nothing (the working directory) or any path: the layer
  // measures the nearest existing directory of what is given.
  uint64_t bytes;
  if (!PlatformFreeBytes(drive, &bytes)) return kNoSize;
  return bytes;
}

// The return value tells only whether the files opened: -1 for source, -2 for destination,
// otherwise 0. A short copy or missing memory also returns 0 and shows in failed alone, so a
// caller has to look at both.
int CopyFileRange(uint64_t start, uint64_t end, const char* source, const char* destination,
                  bool* failed) {
  const size_t kChunk = 65536;
  if (failed) *failed = false;
  PlatformSetAttributesNormal(source);
  char* buffer = (char*)PlatformAlloc(kChunk);
  if (!buffer) {
    ShowMessageBox("Memory Getter is Failed", "fatal-err", kBoxOkWarning);
    if (failed) *failed = true;  // nothing was copied
    return 0;
  }
  PlatformFile* in = FileOpen(source, "rb");
  if (!in) {
    PlatformFree(buffer);
    return -1;
  }
  PlatformFile* out = FileOpen(destination, "ab");
  if (!out) {
    FileClose(in);
    PlatformFree(buffer);
    return -2;
  }
  bool shortCopy = !FileSeek(in, start);
  // A range that ends at or before its start copies nothing, but destination has by then been
  // opened for appending.
  uint64_t count = end > start ? end - start : 0;
  if (!shortCopy && FileCopy(in, out, count, buffer, kChunk) != count) shortCopy = true;
  FileClose(in);
  // Buffered bytes may be written only at the close, so a failed close counts as a short copy.
  if (!FileClose(out)) shortCopy = true;
  PlatformFree(buffer);
  if (failed) *failed = shortCopy;
  return 0;
}

bool AppendFileHead(const char* source, const char* destination, uint64_t count) {
  const size_t kChunk = 40960;
  PlatformSetAttributesNormal(source);
  PlatformFile* in = FileOpen(source, "rb");
  if (!in) return false;
  PlatformFile* out = FileOpen(destination, "a+b");
  if (!out) {
    FileClose(in);
    return false;
  }
  char buffer[kChunk];
  bool complete = FileCopy(in, out, count, buffer, kChunk) == count;
  FileClose(in);
  // The close stands first in the condition so that it runs after an incomplete copy too.
  return FileClose(out) && complete;
}

void MakeDirectoryTree(const char* path) {
  char drive[kMaxPath];
  char directory[kMaxPath];
  // Whatever follows the last separator is taken as a file name and not created, so a folder path
  // needs a trailing separator.
  SplitPath(path, drive, directory, nullptr, nullptr);
  // An absolute path or one with a drive grows from the root; a relative one
  // from the working directory, where its files will be written.
  char growing[kMaxPath];
  CopyText(growing, sizeof growing, drive);
  if (drive[0] != 0 || IsSeparator(directory[0])) AppendText(growing, sizeof growing, "/");
  const char* p = directory;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !IsSeparator(*p)) p += CharLength(p);
    size_t used = strlen(growing);
    size_t length = (size_t)(p - start);
    // The part needs room for its slash and the terminating zero as well; a path too long for that
    // stops here, with the folders above it already requested.
    if (used + length + 1 >= sizeof growing) return;
    memcpy(growing + used, start, length);
    growing[used + length] = '/';
    growing[used + length + 1] = 0;
    // The result is ignored because folders near the root usually exist. For "C:\a\b\f.txt" the
    // calls are "C:/a/" and "C:/a/b/".
    PlatformCreateDirectory(growing);
  }
}

// An empty text passes. The terminating zero must come within the first 64 bytes, so 63 digits are
// the most accepted.
bool IsAllDigits(const char* text) {
  for (size_t i = 0; i < 64; ++i) {
    if (text[i] == 0) return true;
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return false;
}

void WriteTimeStamp(PlatformFile* file) {
  LocalTime now;
  PlatformLocalTime(&now);
  FilePrintf(file, "% 4d年 % 2d月 % 2d日 % 2d時 % 2d分 % 2d秒", now.year, now.month, now.day,
             now.hour, now.minute, now.second);
}

// The four parts put end to end give the path again, as long as none is cut: separators stay with
// directory and the dot with extension.
void SplitPath(const char* path, char* drive, char* directory, char* name, char* extension) {
  size_t length = strlen(path);
  size_t start = (length >= 2 && path[1] == ':') ? 2 : 0;
  size_t afterSeparator = start;
  size_t dot = 0;
  bool hasDot = false;
  for (size_t i = start; i < length; i += CharLength(path + i)) {
    if (CharLength(path + i) == 2) continue;
    if (IsSeparator(path[i])) {
      afterSeparator = i + 1;
    } else if (path[i] == '.') {
      dot = i;
      hasDot = true;
    }
  }
  // A dot inside a folder name starts no extension. In "C:\a.b\c" the dot is at 4 and the name
  // begins at 7, so the extension is empty.
  if (!hasDot || dot < afterSeparator) dot = length;
  CopyPart(drive, path, start);
  CopyPart(directory, path + start, afterSeparator - start);
  CopyPart(name, path + afterSeparator, dot - afterSeparator);
  CopyPart(extension, path + dot, length - dot);
}

void MakePath(char* out, size_t size, const char* drive, const char* directory, const char* name,
              const char* extension) {
  if (size == 0) return;
  out[0] = 0;
  if (drive && drive[0]) {
    // Only the first character of drive is used, so "C" and "C:" give the same result.
    char letter[3] = {drive[0], ':', 0};
    AppendText(out, size, letter);
  }
  if (directory && directory[0]) {
    AppendText(out, size, directory);
    // The last character judged whole: the trail byte of ソ is no separator.
    const char* last = directory;
    for (const char* p = directory; *p; p += CharLength(p)) last = p;
    if (CharLength(last) == 2 || !IsSeparator(*last)) AppendText(out, size, "/");
  }
  if (name) AppendText(out, size, name);
  if (extension && extension[0]) {
    if (extension[0] != '.') AppendText(out, size, ".");
    AppendText(out, size, extension);
  }
}

PlatformFile* OpenReplacing(ReplacingFile* replacing, const char* path, const char* mode) {
  replacing->file = nullptr;
  // Only the pointer is kept, so the caller's path must stay valid until CommitReplacing has used
  // it.
  replacing->path = path;
  if (!BesidePath(replacing->beside, sizeof replacing->beside, path)) return nullptr;
  // Made afresh: a stale one (a killed run's) goes first, and what another
  // planted there since, a link above all, is never written through.
  char exclusive[8];
  CopyText(exclusive, sizeof exclusive, mode);
  // The added "x" makes the open fail if the file exists, turning "wb" into "wbx".
  AppendText(exclusive, sizeof exclusive, "x");
  PlatformDeleteFile(replacing->beside);
  replacing->file = FileOpen(replacing->beside, exclusive);
  return replacing->file;
}

bool BesidePath(char* out, size_t size, const char* path) {
  // The 2 covers the "~" and the terminating zero; a cut name could belong to another file.
  if (strlen(path) + 2 > size) return false;
  CopyText(out, size, path);
  AppendText(out, size, "~");
  return true;
}

void DeleteWithBeside(const char* path) {
  PlatformDeleteFile(path);
  char beside[2 * kMaxPath];
  if (BesidePath(beside, sizeof beside, path)) PlatformDeleteFile(beside);
}

// Ends what OpenReplacing began. Pass false for written when any write failed: the neighbour is
// then deleted and the file at path stays as it was.
bool CommitReplacing(ReplacingFile* replacing, bool written) {
  if (!replacing->file) return false;
  // The file is closed before the rename, and even when written is false, so that it can be
  // renamed or deleted.
  bool ok = FileClose(replacing->file) && written;
  replacing->file = nullptr;
  ok = ok && PlatformRenameFile(replacing->beside, replacing->path);
  if (!ok) PlatformDeleteFile(replacing->beside);
  return ok;
}

bool CopyReplacing(const char* source, const char* path, bool runnable) {
  ReplacingFile replacing;
  if (!OpenReplacing(&replacing, path, "wb")) return false;
  // The exclusive open served to create a fresh neighbour; it is closed because the copy below
  // works by name.
  FileClose(replacing.file);
  replacing.file = nullptr;
  if (runnable) PlatformMakeExecutable(replacing.beside);
  bool ok =
      PlatformCopyFile(source, replacing.beside) && PlatformRenameFile(replacing.beside, path);
  if (!ok) PlatformDeleteFile(replacing.beside);
  return ok;
}

void SplitFolderAnswer(const char* answer, char* drive, char* directory) {
  // Made a directory of itself first, so that its last folder is never
  // taken for a file name.
  char folder[kMaxPath + 2];
  // "C:\data" becomes "C:\data/", which splits into "C:" and "\data/".
  MakePath(folder, sizeof folder, nullptr, answer, nullptr, nullptr);
  SplitPath(folder, drive, directory, nullptr, nullptr);
}

void MakePathBesideSystemDirectory(char* out, size_t size, const char* name,
                                   const char* extension) {
  char system[kMaxPath] = "";
  char drive[kMaxPath];
  char directory[kMaxPath];
  PlatformSystemDirectory(system, sizeof system);
  // SplitPath takes the last folder for a file name and drops it: from "C:\Windows\System32" the
  // directory is "\Windows\", so the result lies beside System32, not in it.
  SplitPath(system, drive, directory, nullptr, nullptr);
  MakePath(out, size, drive, directory, name, extension);
}
