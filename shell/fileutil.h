// File, directory and path routines shared by every command and by the stubs.
// Paths are design paths (see platform.h) of at most kMaxPath - 1 bytes.
#ifndef TVAK_SHELL_FILEUTIL_H
#define TVAK_SHELL_FILEUTIL_H

#include <stddef.h>
#include <stdint.h>

#include "shell/platform/platform.h"

enum {
  kMaxPath = 260,     // a path buffer: 259 bytes and the terminating zero
  kMaxName = 256,     // a name buffer
  kMaxAnswer = 256,   // an answer typed at a prompt: 255 bytes
  kMaxParts = 64000,  // the largest group
  // A file of a group: a base path of up to 255 bytes and its longest suffix
  // ("_sys.STS", "00000.STC"), so that every group the split writes can be
  // found again by the commands that read it.
  kMaxGroupPath = kMaxAnswer + 10,
};

// A size that cannot be had: larger than any file or disk.
const uint64_t kNoSize = 0xFFFFFFFFFFFFFFFFull;

// Told after a "not found" when path names a device, a FIFO or a socket:
// "\n%sは通常のファイルではありません。". Nothing when it does not.
void TellIfSpecialFile(const char* path);

// Clears the read-only mark, then answers whether the file opens for reading.
bool FileExists(const char* path);
// The file's size, or kNoSize (absent, read-only, a directory).
uint64_t FileSizeOf(const char* path);
// Free bytes of the drive (or path) given, or kNoSize when the query fails,
// so that a failed query never stops a caller that compares it with what it
// is about to write.
uint64_t FreeDiskBytes(const char* drive);
// Appends bytes [start, end) of source to destination (created when absent),
// through a 65536-byte heap buffer. Returns 0, -1 (source does not open) or
// -2 (destination does not open). On a memory failure shows the
// "Memory Getter is Failed" box and returns 0. Sets *failed (when given) when
// a read or write fell short.
int CopyFileRange(uint64_t start, uint64_t end, const char* source, const char* destination,
                  bool* failed = nullptr);
// Appends the first count bytes of source to destination (created when
// absent) through a 40960-byte buffer. Returns true when all count bytes
// reached the destination.
bool AppendFileHead(const char* source, const char* destination, uint64_t count);
// Makes every directory along the directory part of a file's path.
void MakeDirectoryTree(const char* path);
// True for text shorter than 64 bytes made only of "0" to "9" ("" included).
bool IsAllDigits(const char* text);
// Writes "% 4d年 % 2d月 % 2d日 % 2d時 % 2d分 % 2d秒" (local time), no line end.
void WriteTimeStamp(PlatformFile* file);

// Splits a path into drive, directory, name and extension. Any output may be
// null; each given output has room for kMaxPath bytes and is cut to it.
// Shift-JIS aware: a trail byte is never a separator or a dot.
void SplitPath(const char* path, char* drive, char* directory, char* name, char* extension);
// Joins the components (each may be null or empty) into out (size bytes).
void MakePath(char* out, size_t size, const char* drive, const char* directory, const char* name,
              const char* extension);

// A file that replaces an earlier one is written whole beside its place
// (its path and "~") and then put there in one step, so that a complete
// file stands under the name at every moment, after a kill or a full disk
// too. The beside file is made exclusively (a stale one is removed first;
// never through a link). Open gives the open file (null when the beside
// name does not fit or does not open); Commit closes it and, when written is true and every
// write reached it, puts it in place; otherwise it removes it and leaves the
// earlier file as it was. Commit returns whether the new file is in place.
struct ReplacingFile {
  PlatformFile* file;
  const char* path;
  char beside[2 * kMaxPath];
};
PlatformFile* OpenReplacing(ReplacingFile* replacing, const char* path, const char* mode);
bool CommitReplacing(ReplacingFile* replacing, bool written);
// The beside name of path (its path and "~") into out; false when it does
// not fit size bytes.
bool BesidePath(char* out, size_t size, const char* path);
// Removes path and the beside file a stopped replacement may have left.
void DeleteWithBeside(const char* path);
// The same for a file copied whole over an earlier one. A runnable file
// gets its run bit before its first byte: it never has path's name without it.
bool CopyReplacing(const char* source, const char* path, bool runnable = false);

// The drive and directory a folder answer names: the whole answer, typed
// with or without its final separator (an empty answer names neither).
// Outputs as for SplitPath.
void SplitFolderAnswer(const char* answer, char* drive, char* directory);

// Joins name and extension to the directory that holds the system directory
// (its path split, the last component taken as a name): "Spl.log", the
// converter's "temp" and the codec's working files all live there.
void MakePathBesideSystemDirectory(char* out, size_t size, const char* name, const char* extension);

// True when name is a file name alone: not empty, not "." or "..", and
// without a separator ("\" or "/", a Shift-JIS trail byte aside) or a drive's
// colon, so that joined to a directory it names a file in that directory.
bool IsPlainFileName(const char* name);

// True when the byte at text[index] is the lead byte of a double-byte
// Shift-JIS character.
bool IsSjisLeadByte(unsigned char byte);

// Bounded string helpers: always zero-terminate, never write past size.
void CopyText(char* out, size_t size, const char* text);
void AppendText(char* out, size_t size, const char* text);
// Reads the leading decimal digits of text (after optional blanks) as an
// unsigned number; stops growing at kNoSize instead of wrapping.
uint64_t LeadingNumber(const char* text);

#endif
