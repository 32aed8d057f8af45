// The checksum file beside a group (base path + ".sha256"): one line a file
// in the form sha256sum writes and checks (64 hex digits, two blanks, the
// name without directory), listing every part and the whole source, so that
// a recipient can check the parts with nothing but coreutils.
#ifndef TVAK_GROUP_CHECKSUM_FILE_H
#define TVAK_GROUP_CHECKSUM_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "shell/fileutil.h"
#include "shell/sha256.h"

extern const char kChecksumFileExtension[];  // "sha256"

// The name of a path without drive and directory, in out; returns out.
const char* NameOf(const char* path, char* out, size_t size);
// Names equal without regard to ASCII letter case, as Windows compares them;
// a double-byte character is compared exactly.
bool SameFileName(const char* a, const char* b);

// Base path + ".sha256" into out.
void ChecksumFilePath(char* out, size_t size, const char* basePath);

// ---- Writing ---------------------------------------------------------------------

struct ChecksumWriter;

// Starts the file beside its place; lines go in one at a time and the file
// takes its place whole at CommitChecksumFile. Null when it cannot be made.
ChecksumWriter* BeginChecksumFile(const char* path);
// One line; name is taken without its directory.
void AddChecksumLine(ChecksumWriter* writer, const char* name,
                     const unsigned char digest[kSha256Size]);
// Puts the file in place (replacing an earlier one). False when any line
// failed: then neither the new file nor an earlier one at that place is left.
bool CommitChecksumFile(ChecksumWriter* writer);
// Gives up the file being written.
void AbandonChecksumFile(ChecksumWriter* writer);

// ---- Reading ---------------------------------------------------------------------

struct ChecksumEntry {
  char name[kMaxGroupPath];
  unsigned char digest[kSha256Size];
};

struct ChecksumList {
  ChecksumEntry* entries;
  uint32_t count;
};

// Reads every well-formed line (a "*" before the name, as sha256sum -b
// writes, and its escaped names are taken too). False when the file is
// absent or cannot be read or holds no line.
bool ReadChecksumFile(const char* path, ChecksumList* list);
void ReleaseChecksumList(ChecksumList* list);
// The digest listed for a file (its name without directory, compared
// without regard to ASCII letter case), or null. hint: the entry to try first.
const unsigned char* FindChecksum(const ChecksumList& list, const char* path, uint32_t hint = 0);

// ---- Bringing a file up to date ------------------------------------------------------

// A line to set: the file (named as it is spelt on disk) and its digest.
struct FreshLine {
  const char* path;
  unsigned char digest[kSha256Size];
};

// Rewrites the checksum file at path: its own lines (when there is one),
// then the lines of carried (when not null: another group file's, for names
// not listed yet), each fresh line taking the place of the line of its name
// or added at the end. The file takes its place whole; false when it could
// not be written (then, as with CommitChecksumFile, none is left).
bool UpdateChecksumFile(const char* path, const ChecksumList* carried, const FreshLine* fresh,
                        uint32_t freshCount);

// ---- Hashing ---------------------------------------------------------------------

// Adds count bytes of file from its start (all of it when count is
// UINT64_MAX) to hash; false when the file does not give them.
bool HashFileHead(const char* path, uint64_t count, Sha256* hash);
// The digest of a whole file; false when it cannot be read.
bool HashWholeFile(const char* path, unsigned char digest[kSha256Size]);

// Appends bytes [start, end) of source to destination (created when
// absent), reading every byte of source once: the whole source goes into
// sourceHash, and the appended bytes also into dataHash (either may be null).
// False when the range did not reach the destination whole or the source
// could not be read to its end.
bool AppendRangeHashed(const char* source, uint64_t start, uint64_t end, const char* destination,
                       Sha256* sourceHash, Sha256* dataHash);

#endif
