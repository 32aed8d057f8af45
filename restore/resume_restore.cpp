// Menu item 3, the custom restore: finishes a standard restore that saved
// its progress, from the resume file it left beside the information file.
#include <stdio.h>
#include <string.h>

#include "group/checksum_file.h"
#include "group/dialogs.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "restore/checksum_check.h"
#include "restore/restore.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/platform/platform.h"

const char kResumeFileSuffix[] = "_rec.POM";

static const char kTotalLabel[] = "Total Num = ";
static const char kCompleteLabel[] = "Complete Num = ";
static const char kDestinationLabel[] = "Making Now Files = ";

bool ResumeFilePath(char* out, size_t size, const char* basePath) {
  return (size_t)snprintf(out, size, "%s%s", basePath, kResumeFileSuffix) < size;
}

bool WriteResumeFile(const char* path, const ResumeFile& resume) {
  // Beside its place first: a kill or a full disk never leaves it torn.
  ReplacingFile replacing;
  PlatformFile* file = OpenReplacing(&replacing, path, "w");
  if (file == nullptr) return false;
  bool written =
      FilePrintf(file,
                 "[Corvastrellen Ver 3.00設定]\nTotal Num = %u\nComplete Num = %u\n"
                 "Making Now Files = %s\nComplete Load Files = %s\n",
                 resume.totalCount, resume.completeCount, resume.destination, resume.lastLoaded);
  return CommitReplacing(&replacing, written);
}

// The value after label on a line, or null when the line carries another.
static const char* ValueAfter(const char* line, const char* label) {
  size_t length = strlen(label);
  return strncmp(line, label, length) == 0 ? line + length : nullptr;
}

bool ReadResumeFile(const char* path, ResumeFile* resume) {
  memset(resume, 0, sizeof *resume);
  PlatformFile* file = FileOpen(path, "r");
  if (file == nullptr) return false;
  // Longer than any valid line, so a cut line shows as an over-long value.
  char lines[5][2 * kMaxPath];
  int count = 0;
  while (count < 5 && FileReadLine(file, lines[count], sizeof lines[count])) count++;
  FileClose(file);
  if (count < 4) return false;

  // The header and the total are not used and may hold anything.
  const char* total = ValueAfter(lines[1], kTotalLabel);
  const char* complete = ValueAfter(lines[2], kCompleteLabel);
  const char* destination = ValueAfter(lines[3], kDestinationLabel);
  if (complete == nullptr || destination == nullptr) return false;
  if (complete[0] == '\0' || !IsAllDigits(complete)) return false;
  if (destination[0] == '\0' || strlen(destination) >= sizeof resume->destination) return false;

  resume->totalCount = total != nullptr ? LeadingNumber(total) : 0;
  resume->completeCount = LeadingNumber(complete);
  CopyText(resume->destination, sizeof resume->destination, destination);
  if (count == 5) {
    const char* last = strstr(lines[4], " = ");
    if (last != nullptr) CopyText(resume->lastLoaded, sizeof resume->lastLoaded, last + 3);
  }
  return true;
}

void ResumeRestore() {
  // The command's own for its run: the name table's slots are obtained in
  // the opening and released on every way out.
  PartNameTable table = {};
  GroupChecksums checks = {};
  char basePath[kMaxAnswer];
  char infoPath[kMaxGroupPath];
  char resumePath[kMaxGroupPath];
  char destination[kMaxPath];
  char answer[kMaxAnswer];
  GroupInfo info;
  ResumeFile resume;

  static const RestoreOpening kOpening = {
      "\n\nファイル復元( カスタム復元 ) Ver 3.00 By Draskol\n\n\n",
      "\n\n分割情報ファイルの名前(拡張子STSとPOMのファイル)を\n"
      "フルパス<但し、_sys.STS の部分を含まずに>で記述\nBaseFile-->",
      "\n検索中...", "...Done!\n", 800};
  if (!OpenGroupForRestore(kOpening, basePath, infoPath, &table, &info)) return;
  ResumeFilePath(resumePath, sizeof resumePath, basePath);
  // Only the standard restore writes the resume file; without it there is
  // no point to go on from.
  if (!FileExists(resumePath)) {
    ConsolePrintf(
        "...NotFound!  ( Error 800 )\n作業データファイル%sがありません。\n"
        "<標準復元>で作業データを保存してから選択して下さい。",
        resumePath);
    ReleaseWithNotice(&table);
    return;
  }
  if (!ReadResumeFile(resumePath, &resume)) {
    ConsolePrintf("\n作業データファイル%sの内容が正しくありません。", resumePath);
    ReleaseWithNotice(&table);
    return;
  }
  ConsoleWrite("...Complete\n");

  ConsoleWrite(
      "復元途中のファイルの場所を絶対パスで記述\n"
      "( 前回作業時から変更されていない時は、( *←アスタリスク )を入力。\nOpnFile-->");
  if (!ReadPathAnswer(answer, sizeof answer)) {
    ReleaseWithNotice(&table);
    return;
  }
  const bool recorded = answer[0] == '*';
  CopyText(destination, sizeof destination, recorded ? resume.destination : answer);

  for (uint32_t i = 0; i < info.partCount; i++) {
    MakePartName(table.slot[i], table.slotSize, basePath, static_cast<int>(i), "STC");
  }

  // The parts go on after what was appended before: the file must be there
  // and hold parts 0 .. k-1 (the whole group once k reaches the count). A
  // part cut short by a stopped run is taken off first, to go on whole.
  const bool whole = resume.completeCount >= info.partCount;
  const uint64_t appended = whole ? NeededBytes(info.partCount, info.unitSize, info.lastSize)
                                  : (uint64_t)resume.completeCount * info.unitSize;
  // With nothing appended yet the first part makes the file: a destination
  // that the resume file gives (it may come with the group) is used only
  // once the user has seen it.
  if (recorded && appended == 0 && !ConfirmRecordedPlace(destination, "Making Now Files")) {
    ReleaseWithNotice(&table);
    return;
  }
  if (!whole) CutTornTail(destination, appended, table.slot[resume.completeCount]);
  uint64_t size = 0;
  const bool present = PlatformFileLength(destination, &size);
  // Only parts known to be in the file in full may be offered for deletion.
  const bool verified = present ? size == appended : appended == 0;
  if (!ConfirmAppendTarget(destination, appended)) {
    ReleaseWithNotice(&table);
    return;
  }

  // Room for what is still to come: the parts appended before are on disk.
  RestoreRun run = {&table,   info.partCount, info.unitSize, info.lastSize,
                    basePath, destination,    &checks,       kRestorePlain};
  const FreeSpaceVariant freeSpace = {true};
  const uint64_t total = NeededBytes(info.partCount, info.unitSize, info.lastSize);
  const uint32_t stillToCome = static_cast<uint32_t>(total > appended ? total - appended : 0);
  if (!FreeSpaceTest(destination, basePath, info.partCount, info.unitSize, stillToCome, freeSpace,
                     &run.mode)) {
    ReleaseWithNotice(&table);
    return;
  }

  // A count at or beyond the part count appends nothing.
  const MissingPartVariant missing = {3, false, "STC"};
  uint32_t stoppedAt = 0;
  LoadGroupChecksums(basePath, &checks);
  RestoreLoopEnd end = RestoreParts(run, resume.completeCount, missing, &stoppedAt);
  if (end == kLoopFailed) {
    // The resume file still names the first part of this run.
    ConsolePrintf("\n%sには%sの手前までが追加されています。", destination, table.slot[stoppedAt]);
  }
  // A restored file unlike the group's source keeps every part.
  bool right =
      end == kLoopDone && CheckRestoredFile(checks, info.sourceName, destination, info.partCount);
  ReleaseGroupChecksums(&checks);
  if (!right) {
    ReleaseWithNotice(&table);
    return;
  }

  ReportRestore(kRestoreCustom, run);
  // In direct mode this run rewrote the resume file as it went, and it is
  // gone now (ReportRestore). Otherwise it stays as the standard restore
  // saved it; it is never part of the delete. When the file did not hold
  // what the resume file said, the earlier parts are not known to be in it:
  // only the parts this run appended may go, and the information file (and
  // the checksum file) stay with the others.
  if (verified) {
    OfferGroupDelete(run, infoPath);
  } else {
    uint32_t first = resume.completeCount < info.partCount ? resume.completeCount : info.partCount;
    FinishWithDeleteQuestion(table.slot + first, static_cast<int>(info.partCount - first), nullptr,
                             kRestoreFinished, destination);
  }
  ReleaseWithNotice(&table);
}
