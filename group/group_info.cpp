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
  // ever meets a half-written file, even after a kill; when it cannot be
  // written the earlier file stays as it was.
  ReplacingFile replacing;
  PlatformFile* file = OpenReplacing(&replacing, path, "w");
  if (!file) return false;
  bool ok = FilePrintf(
      file, "%s\n%s%u\n%s%llu\n%s%llu\n%s%s\n%s%s\n%s%s\n%s%s\n",
      info.type == kGroupCompressed ? kTypeCompressedLine : kTypeDefaultLine, kPartCountLabel,
      info.partCount, kUnitSizeLabel, (unsigned long long)info.unitSize, kLastSizeLabel,
      (unsigned long long)info.lastSize, kBasePathLabel, info.basePath, kSourcePathLabel,
      info.sourcePath, kBaseNameLabel, info.baseName, kSourceNameLabel, info.sourceName);
  return CommitReplacing(&replacing, ok);
}

// The value of a line: everything after its label, or "" when the line is
// shorter than the label.
static const char* ValueAfter(const char* line, const char* label) {
  size_t skip = strlen(label);
  return strlen(line) >= skip ? line + skip : "";
}

// A number is its leading digits (after blanks), as a hand-edited "3 " or
// "3abc" gives 3; usable when there is a digit and the value is at most
// largest.
static bool UsableNumber(const char* value, uint64_t largest) {
  while (*value == ' ' || *value == '\t') ++value;
  if (*value < '0' || *value > '9') return false;
  return LeadingNumber(value) <= largest;
}

// The field names the messages give, in the order of lines 2 to 4.
static const char* const kNumberFields[3] = {"DivFileNum", "DivFileSize", "LastFileSize"};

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
  uint64_t numbers[3];
  // The count as the 32-bit figure it always was; a size as large as a
  // part can be.
  const uint64_t largest[3] = {0xFFFFFFFFu, kLargestPart, kLargestPart};
  const char* textLabels[4] = {kBasePathLabel, kSourcePathLabel, kBaseNameLabel, kSourceNameLabel};
  char* texts[4] = {info->basePath, info->sourcePath, info->baseName, info->sourceName};

  line[0] = 0;
  if (FileReadLine(file, line, sizeof line) && strstr(line, kTypeCompressedMark))
    info->type = kGroupCompressed;
  for (int i = 0; i < 3; ++i) {
    line[0] = 0;
    FileReadLine(file, line, sizeof line);
    const char* value = ValueAfter(line, numberLabels[i]);
    numbers[i] = LeadingNumber(value);
    if (!UsableNumber(value, largest[i]) && !info->countMalformed) {
      info->countMalformed = true;
      info->malformedField = kNumberFields[i];
    }
  }
  info->partCount = numbers[0] > largest[0] ? 0xFFFFFFFFu : (uint32_t)numbers[0];
  info->unitSize = numbers[1];
  info->lastSize = numbers[2];
  static const char* const kTextFields[4] = {"DividingFilePath", "Genuine FilePath",
                                             "DividingFilename", "Genuine Filename"};
  for (int i = 0; i < 4; ++i) {
    line[0] = 0;
    FileReadLine(file, line, sizeof line);
    const char* value = ValueAfter(line, textLabels[i]);
    if (strlen(value) >= kMaxPath && !info->tooLongField) info->tooLongField = kTextFields[i];
    CopyText(texts[i], kMaxPath, value);
  }
  FileClose(file);
  return true;
}
