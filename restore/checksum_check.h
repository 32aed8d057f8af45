// The main program's restores check a group against its checksum file
// (base path + ".sha256") when it is there: each part as it is appended,
// the restored file at the end. A group without one restores as before.
#ifndef TVAK_RESTORE_CHECKSUM_CHECK_H
#define TVAK_RESTORE_CHECKSUM_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "group/checksum_file.h"

struct GroupChecksums {
  ChecksumList list;  // empty: no checksum file, nothing is compared
  char path[kMaxGroupPath + 8];
  mutable uint32_t matched;  // parts appended that matched their line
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
// hashed on the way and compared. On a failure or a mismatch the
// destination is cut back to where it stood (*cutBack says it was);
// problem then holds the text for a mismatch.
CheckedAppend AppendCheckedPart(const GroupChecksums& checks, uint32_t index, const char* part,
                                uint64_t start, uint64_t end, const char* destination,
                                bool* cutBack, char* problem, size_t problemSize);

// The restored file (or gathered stream) against the line of sourceName.
// True when it matches or there is no line to compare with; otherwise tells
// the user and returns false. When all partCount parts matched their lines
// as they were appended, their bytes are the source's and the file is not
// read again.
bool CheckRestoredFile(const GroupChecksums& checks, const char* sourceName, const char* output,
                       uint32_t partCount);

#endif
