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
  // True when a number field has no usable number: no leading digits (after
  // blanks), or more than 32 bits hold. Text after the digits is passed over.
  bool countMalformed;
  // The first such field's name ("DivFileNum", "DivFileSize",
  // "LastFileSize"), or null.
  const char* malformedField;
  // The first path or name line whose value is longer than its field holds
  // ("Genuine FilePath", ...), or null. Such a value is kept cut short, and
  // a cut name is another name: the commands refuse the group.
  const char* tooLongField;
};

// The bytes a group holds: (count - 1) * unit + last, without 32-bit wrap;
// 0 for an empty group.
inline uint64_t GroupDataBytes(uint32_t count, uint32_t unit, uint32_t last) {
  if (count == 0) return 0;
  return static_cast<uint64_t>(count - 1) * unit + last;
}
// The same as a 32-bit figure, as the free-space test takes it: held at
// kNoSize instead of wrapping.
inline uint32_t NeededBytes(uint32_t count, uint32_t unit, uint32_t last) {
  uint64_t needed = GroupDataBytes(count, unit, last);
  return needed > kNoSize ? kNoSize : static_cast<uint32_t>(needed);
}

// Base path + "_sys.STS" (or the given suffix spelling) into out.
void GroupInfoPath(char* out, size_t size, const char* basePath,
                   const char* suffix = kGroupInfoSuffix);
// Reads the eight lines. False when the file does not exist or open.
bool ReadGroupInfo(const char* path, GroupInfo* info);
// Writes the eight lines afresh. False when the file could not be written in full.
bool WriteGroupInfo(const char* path, const GroupInfo& info);

#endif
