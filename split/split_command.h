// SplitFile: menu item 1, the split command.
#ifndef TVAK_SPLIT_SPLIT_COMMAND_H
#define TVAK_SPLIT_SPLIT_COMMAND_H

#include <stdint.h>

#include "group/group_info.h"

// Asks for the source, the base path, the restore mode and the part size,
// splits, writes the group information file and the report, and offers to
// delete the source.
void SplitFile();

// The text the split command prints for an engine failure code ("" for -99,
// after which the engine has shown its box).
const char* SplitFailureText(int code);

// Whether a group (its part 0 or its information file) lies at basePath.
bool GroupExists(const char* basePath);
// After a group was split over an older one at basePath: deletes the old
// group's parts that the new one (newCount parts of splitType) does not have.
void RemoveOldParts(const char* basePath, uint32_t newCount, int splitType);

// What a split of size bytes (the source's, or its compressed stream's) into
// units of unit bytes leaves beside its parts: the information file at
// infoPath, recording the plain division of those bytes and the source's
// path and name, and then the split's report. False when the information
// file could not be written in full (no report then).
bool RecordSplit(const char* sourcePath, const char* basePath, const char* infoPath, uint64_t size,
                 uint64_t unit, GroupType type);

// The free size entry: digits (up to 15) make the unit count, the other
// bytes (up to 17) choose the scale.
void ParseFreeSize(const char* entry, uint64_t* count, int* scale);

#endif
