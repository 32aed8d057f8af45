// What the group tools share: the base-path prompt, the checks on what an
// information file gives them, and the texts of those checks.
#ifndef TVAK_TOOLS_TOOL_COMMON_H
#define TVAK_TOOLS_TOOL_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include "group/group_info.h"

extern const char kBaseFilePrompt[];
// The spelling of the information file's suffix the tools look it up with.
extern const char kToolInfoSuffix[];  // "_sys.sts"

// A part count the name tables can hold, read as a plain decimal count.
bool PartCountUsable(const GroupInfo& info);
extern const char kBadPartCountText[];
// Tells what is wrong with the information file's numbers: the field that
// has no usable number, or else the part count.
void TellBadNumbers(const GroupInfo& info);

// True when base + five digits + "." + three letters fits a name slot, so
// no part name is ever cut short.
bool PartNamesFit(const char* base);
extern const char kNameTooLongText[];

// A name from the information file (the source's or the parts') that is not
// a file name alone.
extern const char kRecordedNameText[];

// True when base + "_sys.STS" (or "_mcr.bat") fits a path buffer, so no
// file name built from the typed base path is ever cut short.
bool BasePathFits(const char* basePath);

// The batch builder's and the ciphers' lookup: "\nﾌｧｲﾙをﾁｪｯｸしています...",
// the existence test and the reading, with their failure texts. False when
// the command must end (the reason is printed).
bool CheckAndReadGroupInfo(const char* basePath, GroupInfo* info);

// False (told) when a path or name in the information file was longer than
// its field: cut short, it would name another file.
bool RecordedNamesFit(const GroupInfo& info);

// "...Failed!" and the file that could not be written in full.
extern const char kWriteFailedText[];

// Drive and directory of path (empty when it names neither), the place whose
// free space counts for files written next to it.
void DirectoryOf(const char* path, char* out, size_t size);

#endif
