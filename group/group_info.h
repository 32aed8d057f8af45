// GroupInfo: the group information file (base path + "_sys.STS").
#ifndef TVAK_GROUP_GROUP_INFO_H
#define TVAK_GROUP_GROUP_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "shell/fileutil.h"

extern const char kGroupInfoSuffix[];  // "_sys.STS"

enum GroupType { kGroupDefault, kGroupCompressed };

struct GroupInfo {
  GroupType type;
  uint32_t partCount;
  uint32_t unitSize;
  uint32_t lastSize;
  char basePath[kMaxPath];    // DividingFilePath
  char sourcePath[kMaxPath];  // Genuine FilePath
  char baseName[kMaxPath];    // DividingFilename
  char sourceName[kMaxPath];  // Genuine Filename
  // True when a count field held a value that is not a plain decimal count
  // (a sign, non-digits, or more than fits).
  bool countMalformed;
};

// The bytes a group holds: (count - 1) * unit + last, without 32-bit wrap;
// 0 for an empty group.
inline uint64_t GroupDataBytes(uint32_t count, uint32_t unit, uint32_t last) {
  if (count == 0) return 0;
  return static_cast<uint64_t>(count - 1) * unit + last;
}

// Base path + "_sys.STS" (or the given suffix spelling) into out.
void GroupInfoPath(char* out, size_t size, const char* basePath,
                   const char* suffix = kGroupInfoSuffix);
// Reads the eight lines. False when the file does not exist or open.
bool ReadGroupInfo(const char* path, GroupInfo* info);
// Writes the eight lines afresh. False when the file could not be written in full.
bool WriteGroupInfo(const char* path, const GroupInfo& info);

#endif
