// The main program's restores check a group against its checksum file
// (base path + ".sha256") when it is there: each part as it is appended,
// the restored file at the end. A group without one restores as before.
#ifndef TVAK_RESTORE_CHECKSUM_CHECK_H
#define TVAK_RESTORE_CHECKSUM_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "group/checksum_file.h"

struct HashFiles;

struct GroupChecksums {
  ChecksumList list;  // empty: no checksum file, nothing is compared
  char path[kMaxGroupPath + 8];
  char base[kMaxGroupPath];
  mutable uint32_t matched;  // parts appended that matched their line
  // The parts after the one being appended, hashed ahead on every core;
  // started by the first checked append.
  mutable HashFiles* ahead;
  mutable uint32_t appending;    // the part being appended
  mutable const char* partPath;  // and its path
};

// Reads base + ".sha256" when it is there (an unreadable one counts as none).
void LoadGroupChecksums(const char* basePath, GroupChecksums* checks);
void ReleaseGroupChecksums(GroupChecksums* checks);

enum CheckedAppend {
  kAppendDone,
  kAppendFailed,    // the bytes did not reach the destination whole
  kAppendMismatch,  // the part is not the one the checksum file lists
};

// Appends bytes [start, end) of part (index: its place in the group) to
// destination. With a checksum file that lists the part, the whole part is
// hashed and compared first, while the parts after it (named by the group's
// rule) are read and hashed on the other cores; a part that matches is then
// copied from the same open file, one that does not is not appended. On a
// failure the destination is cut back to where it stood (*cutBack says it
// was); on a mismatch problem holds its text.
CheckedAppend AppendCheckedPart(const GroupChecksums& checks, uint32_t index, const char* part,
                                uint64_t start, uint64_t end, const char* destination,
                                bool* cutBack, char* problem, size_t problemSize);

// The restored file (or gathered stream) against the line of sourceName.
// True when it matches or there is no line to compare with; otherwise tells
// the user and returns false. When all partCount parts matched their lines
// as they were appended, their bytes are the source's and the file is not
// read again.
// shown, when given, is the name the message gives the file (the restored
// file's, for its working file).
bool CheckRestoredFile(const GroupChecksums& checks, const char* sourceName, const char* output,
                       uint32_t partCount, const char* shown = nullptr);

#endif
