// GroupInfo: the group information file (base path + "_sys.STS").
#ifndef TVAK_GROUP_GROUP_INFO_H
#define TVAK_GROUP_GROUP_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "group/sfx_header.h"
#include "shell/fileutil.h"

extern const char kGroupInfoSuffix[];  // "_sys.STS"

enum GroupType { kGroupDefault, kGroupCompressed };

struct GroupInfo {
  GroupType type;
  uint32_t partCount;
  uint64_t unitSize;
  uint64_t lastSize;
  char basePath[kMaxPath];    // DividingFilePath
  char sourcePath[kMaxPath];  // Genuine FilePath
  char baseName[kMaxPath];    // DividingFilename
  char sourceName[kMaxPath];  // Genuine Filename
  // True when a number field has no usable number: no leading digits (after
  // blanks), a count past 32 bits or a size past kLargestPart (the most a
  // group's part holds). Text after the digits is passed over.
  bool countMalformed;
  // The first such field's name ("DivFileNum", "DivFileSize",
  // "LastFileSize"), or null.
  const char* malformedField;
  // The first path or name line whose value is longer than its field holds
  // ("Genuine FilePath", ...), or null. Such a value is kept cut short, and
  // a cut name is another name: the commands refuse the group.
  const char* tooLongField;
};

// The bytes a group holds: (count - 1) * unit + last; 0 for an empty group.
// With at most kMaxParts parts of at most kLargestPart bytes it never wraps;
// past those (a forged record) it is held at kNoSize.
inline uint64_t GroupDataBytes(uint32_t count, uint64_t unit, uint64_t last) {
  if (count == 0) return 0;
  if (count > kMaxParts || unit > kLargestPart || last > kLargestPart) return kNoSize;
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
