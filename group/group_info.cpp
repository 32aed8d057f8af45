// The group information file: eight fixed lines, read by position.
#include "group/group_info.h"

#include <string.h>

#include "shell/fileutil.h"
#include "shell/platform/platform.h"

const char kGroupInfoSuffix[] = "_sys.STS";

static const char kTypeDefaultLine[] = "[Vantel-Divide Ver 10.70:Type-Default]";
static const char kTypeCompressedLine[] = "[Vantel-Divide Ver 10.70:Type-Compres]";
static const char kTypeCompressedMark[] = "Type-Compres";

// The labels of lines 2 to 8, in their fixed order.
static const char kPartCountLabel[] = "DivFileNum = ";
static const char kUnitSizeLabel[] = "DivFileSize = ";
static const char kLastSizeLabel[] = "LastFileSize = ";
static const char kBasePathLabel[] = "DividingFilePath = ";
static const char kSourcePathLabel[] = "Genuine FilePath = ";
static const char kBaseNameLabel[] = "DividingFilename = ";
static const char kSourceNameLabel[] = "Genuine Filename = ";

void GroupInfoPath(char* out, size_t size, const char* basePath, const char* suffix) {
  CopyText(out, size, basePath);
  AppendText(out, size, suffix);
}

bool WriteGroupInfo(const char* path, const GroupInfo& info) {
  // Written whole beside its place and then put there, so that no reader
  // ever meets a half-written file, even after a kill.
  char temporary[2 * kMaxPath];
  if (strlen(path) + 1 >= sizeof temporary) return false;
  CopyText(temporary, sizeof temporary, path);
  AppendText(temporary, sizeof temporary, "~");
  PlatformFile* file = FileOpen(temporary, "w");
  if (!file) return false;
  bool ok =
      FilePrintf(file, "%s\n%s%u\n%s%u\n%s%u\n%s%s\n%s%s\n%s%s\n%s%s\n",
                 info.type == kGroupCompressed ? kTypeCompressedLine : kTypeDefaultLine,
                 kPartCountLabel, info.partCount, kUnitSizeLabel, info.unitSize, kLastSizeLabel,
                 info.lastSize, kBasePathLabel, info.basePath, kSourcePathLabel, info.sourcePath,
                 kBaseNameLabel, info.baseName, kSourceNameLabel, info.sourceName);
  ok = FileClose(file) && ok;
  ok = ok && PlatformRenameFile(temporary, path);
  // The file it replaces described the parts just rewritten: leave none.
  if (!ok) {
    PlatformDeleteFile(temporary);
    PlatformDeleteFile(path);
  }
  return ok;
}

// The value of a line: everything after its label, or "" when the line is
// shorter than the label.
static const char* ValueAfter(const char* line, const char* label) {
  size_t skip = strlen(label);
  return strlen(line) >= skip ? line + skip : "";
}

// A count is well-formed when it is one or more digits that fit 32 bits.
static bool PlainCount(const char* value) {
  size_t length = strlen(value);
  if (length == 0 || length > 10) return false;
  for (size_t i = 0; i < length; ++i)
    if (value[i] < '0' || value[i] > '9') return false;
  return length < 10 || strcmp(value, "4294967295") <= 0;
}

bool ReadGroupInfo(const char* path, GroupInfo* info) {
  memset(info, 0, sizeof *info);
  info->type = kGroupDefault;
  if (!FileExists(path)) return false;
  PlatformFile* file = FileOpen(path, "r");
  if (!file) return false;

  // Long enough for any label and a full path; a longer value is cut to its
  // field below.
  char line[1024];
  const char* numberLabels[3] = {kPartCountLabel, kUnitSizeLabel, kLastSizeLabel};
  uint32_t* numbers[3] = {&info->partCount, &info->unitSize, &info->lastSize};
  const char* textLabels[4] = {kBasePathLabel, kSourcePathLabel, kBaseNameLabel, kSourceNameLabel};
  char* texts[4] = {info->basePath, info->sourcePath, info->baseName, info->sourceName};

  line[0] = 0;
  if (FileReadLine(file, line, sizeof line) && strstr(line, kTypeCompressedMark))
    info->type = kGroupCompressed;
  for (int i = 0; i < 3; ++i) {
    line[0] = 0;
    FileReadLine(file, line, sizeof line);
    const char* value = ValueAfter(line, numberLabels[i]);
    *numbers[i] = LeadingNumber(value);
    if (!PlainCount(value)) info->countMalformed = true;
  }
  for (int i = 0; i < 4; ++i) {
    line[0] = 0;
    FileReadLine(file, line, sizeof line);
    CopyText(texts[i], kMaxPath, ValueAfter(line, textLabels[i]));
  }
  FileClose(file);
  return true;
}
