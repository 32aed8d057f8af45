// The resume file: a header line and four (or five) labelled lines.
#include "group/resume_file.h"

#include <stdio.h>
#include <string.h>

#include "shell/platform/platform.h"

const char kResumeFileSuffix[] = "_rec.POM";
const char kTextResumeNotSaved[] = "\n作業データファイル%sを保存できませんでした。";

static const char kTotalLabel[] = "Total Num = ";
static const char kCompleteLabel[] = "Complete Num = ";
static const char kDestinationLabel[] = "Making Now Files = ";
static const char kFirstDataLabel[] = "First File Data = ";
static const char kRestoredLabel[] = "Restored File = ";

bool ResumeFilePath(char* out, size_t size, const char* basePath) {
  return (size_t)snprintf(out, size, "%s%s", basePath, kResumeFileSuffix) < size;
}

bool WriteResumeFile(const char* path, const ResumeFile& resume) {
  ReplacingFile replacing;
  PlatformFile* file = OpenReplacing(&replacing, path, "w");
  if (file == nullptr) return false;
  bool written =
      FilePrintf(file,
                 "[Corvastrellen Ver 3.00設定]\nTotal Num = %u\nComplete Num = %u\n"
                 "Making Now Files = %s\nComplete Load Files = %s\n",
                 resume.totalCount, resume.completeCount, resume.destination, resume.lastLoaded);
  if (resume.hasFirstData)
    written = FilePrintf(file, "%s%llu\n", kFirstDataLabel, (unsigned long long)resume.firstData) &&
              written;
  if (resume.restored[0])
    written = FilePrintf(file, "%s%s\n", kRestoredLabel, resume.restored) && written;
  return CommitReplacing(&replacing, written);
}

// The value after label on a line, or null when the line carries another.
static const char* ValueAfter(const char* line, const char* label) {
  size_t length = strlen(label);
  return strncmp(line, label, length) == 0 ? line + length : nullptr;
}

// A count past 32 bits is held at the largest, which no group has.
static uint32_t CountFigure(uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)value;
}

bool ReadResumeFile(const char* path, ResumeFile* resume) {
  memset(resume, 0, sizeof *resume);
  PlatformFile* file = FileOpen(path, "r");
  if (file == nullptr) return false;
  // Longer than any valid line, so a cut line shows as an over-long value.
  char lines[7][2 * kMaxPath];
  int count = 0;
  while (count < 7 && FileReadLine(file, lines[count], sizeof lines[count])) count++;
  FileClose(file);
  if (count < 4) return false;

  // The header and the total are not used and may hold anything.
  const char* total = ValueAfter(lines[1], kTotalLabel);
  const char* complete = ValueAfter(lines[2], kCompleteLabel);
  const char* destination = ValueAfter(lines[3], kDestinationLabel);
  if (complete == nullptr || destination == nullptr) return false;
  if (complete[0] == '\0' || !IsAllDigits(complete)) return false;
  if (destination[0] == '\0' || strlen(destination) >= sizeof resume->destination) return false;

  resume->totalCount = total != nullptr ? CountFigure(LeadingNumber(total)) : 0;
  resume->completeCount = CountFigure(LeadingNumber(complete));
  CopyText(resume->destination, sizeof resume->destination, destination);
  if (count >= 5) {
    const char* last = strstr(lines[4], " = ");
    if (last != nullptr) CopyText(resume->lastLoaded, sizeof resume->lastLoaded, last + 3);
  }
  // Lines of another kind are passed over, as the five-line readers do.
  for (int i = 5; i < count; i++) {
    const char* first = ValueAfter(lines[i], kFirstDataLabel);
    const char* restored = ValueAfter(lines[i], kRestoredLabel);
    if (first != nullptr) {
      // A figure past 64 bits is held at the largest, which no group has.
      if (first[0] == '\0' || !IsAllDigits(first)) return false;
      resume->hasFirstData = true;
      resume->firstData = LeadingNumber(first);
    }
    if (restored != nullptr) {
      if (restored[0] == '\0' || strlen(restored) >= sizeof resume->restored) return false;
      CopyText(resume->restored, sizeof resume->restored, restored);
    }
  }
  return true;
}
