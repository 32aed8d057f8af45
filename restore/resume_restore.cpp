// Menu item 3, the custom restore: finishes a restore that saved its
// progress (the standard restore, or a self-restoring group's join in
// direct mode), from the resume file it left beside the information file.
// A compressed group's join gathered a stream: this restore gathers the rest
// into it, and menu item 4 decompresses it.
#include <stdio.h>
#include <string.h>

#include "group/checksum_file.h"
#include "group/dialogs.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "group/run_lock.h"
#include "group/sfx_header.h"
#include "restore/checksum_check.h"
#include "restore/restore.h"
#include "sfx/sfx.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/platform/platform.h"

// The self-restoring join writes what part 0 gave the destination: part 0
// also carries the stub (the plain or the compressed one) and the header
// record, and holds one unit in all (a self-restoring split, the SFX
// converter's full conversion) or that much beyond it (the converter's simple
// conversion). A figure that no such group has is not taken: it would move
// where the parts go on. Nor is one before part 0: this restore cannot take
// part 0's data from behind its stub, and the join writes its progress only
// once part 0 is in.
//
// The information file beside such a group tells its parts in one of two
// ways. The one the join writes for a group that came without one records
// the group's own parts. The one a self-restoring split or the full
// conversion writes records the plain division of the source: one part fewer
// where part 0's stub and record pushed a last part out, and a last part
// shorter by them otherwise. The parts the group has (*group: count and last
// part) are taken from the resume file's count where only one of the two
// ways gives it, and from the last part on disk where both do. False for a
// count no way gives.
static bool SfxGroupParts(const ResumeFile& resume, const char* basePath, GroupInfo* group) {
  if (!resume.hasFirstData) return true;
  const uint64_t unit = group->unitSize;
  const uint64_t overheads[] = {0, kPlainStubSize + kSfxHeaderSize,
                                kCompressedStubSize + kSfxHeaderSize};
  uint64_t overhead = 1;  // none found
  for (uint64_t each : overheads)
    if (unit > each && resume.firstData == unit - each) overhead = each;
  if (overhead == 1 || resume.completeCount < 1 || group->partCount < 1) return false;
  // The plain division's last part, as the group has it: longer by the stub
  // and record, or what is left of that past a unit in one more part.
  const uint64_t pushed = group->lastSize + overhead;
  if (resume.totalCount == group->partCount) {
    if (group->partCount < 2) return false;
    uint64_t onDisk = 0;
    char last[kMaxGroupPath];
    MakePartName(last, sizeof last, basePath, static_cast<int>(group->partCount - 1), "STC");
    if (overhead != 0 && pushed <= unit && pushed != group->lastSize &&
        PlatformFileLength(last, &onDisk) && onDisk == pushed)
      group->lastSize = pushed;
    return true;
  }
  if (overhead != 0 && resume.totalCount == group->partCount + 1 && pushed > unit &&
      resume.totalCount <= kMaxParts) {
    group->partCount = resume.totalCount;
    group->lastSize = pushed - unit;
    return true;
  }
  return false;
}

// The bytes parts 0 .. k-1 gave the destination: part 0 gives first, the
// last part its own size, every other part one unit.
static uint64_t AppendedBytes(const GroupInfo& info, uint64_t first, uint32_t k) {
  if (k == 0) return 0;
  if (k < info.partCount) return first + (uint64_t)(k - 1) * info.unitSize;
  if (info.partCount == 1) return info.lastSize;
  return first + (uint64_t)(info.partCount - 2) * info.unitSize + info.lastSize;
}

// The folder a path lies in, as written (drive and directory).
static void FolderOf(const char* path, char* out, size_t size) {
  char drive[kMaxPath], directory[kMaxPath];
  SplitPath(path, drive, directory, nullptr, nullptr);
  MakePath(out, size, drive, directory, nullptr, nullptr);
}

static bool SameFolder(const char* a, const char* b) {
  char folderA[kMaxPath], folderB[kMaxPath];
  FolderOf(a, folderA, sizeof folderA);
  FolderOf(b, folderB, sizeof folderB);
  return strcmp(folderA, folderB) == 0;
}

// A file of a run's fresh name: prefix, eight hex digits, extension (a
// restore's working file "Tvak2000….tmp", a compressed restore's stream
// "Tvak1000….tmc").
static bool IsFreshName(const char* path, const char* prefix, const char* ext) {
  char name[kMaxPath], extension[kMaxPath];
  SplitPath(path, nullptr, nullptr, name, extension);
  if (strncmp(name, prefix, 8) != 0 || strlen(name) != 16 || strcmp(extension, ext) != 0)
    return false;
  for (const char* c = name + 8; *c; c++)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  return true;
}

// A resume file travels with its group, and the files it names may be any
// of the user's: with "*" they are used without a word only in the group's
// own folder, or a working file or stream that a restore of this user made
// (a file of a run's fresh name, which a sender cannot know), and the
// restored file in the folder of that file. Anything else is shown first,
// however much was appended before: a file whose size a sender knows would
// otherwise take the parts. A link leads elsewhere and is never known.
static bool RecordedFilesShown(const ResumeFile& resume, const char* basePath,
                               const char* destination) {
  // One that is not there is told by the check of what it holds.
  uint64_t length = 0;
  if (!PlatformFileLength(destination, &length)) return true;
  char group[kMaxPath], folder[kMaxPath];
  FolderOf(basePath, group, sizeof group);
  uint64_t identity[2];
  const bool regular = PlatformFileIdentity(destination, identity);
  // The stream a compressed restore gathers stays where it is.
  const bool ownWorking =
      regular && ((resume.restored[0] && IsFreshName(destination, "Tvak2000", ".tmp") &&
                   SameFolder(destination, resume.restored)) ||
                  (!resume.restored[0] && IsFreshName(destination, "Tvak1000", ".tmc")));
  FolderOf(destination, folder, sizeof folder);
  if (!ownWorking && !(regular && strcmp(folder, group) == 0)) {
    ConsolePrintf("\n記録された復元途中のファイルは%sです。", destination);
    if (!AskYes("\nこのファイルに続きを追加しますか？( Y:実行 N: 終了 )\nPlace-->")) return false;
  }
  // The restored file beside it is in a folder the user has seen (or the
  // group's); one elsewhere is named, here or by the replace question.
  if (!resume.restored[0] || SameFolder(destination, resume.restored)) return true;
  FolderOf(resume.restored, folder, sizeof folder);
  return strcmp(folder, group) == 0 || ConfirmRecordedPlace(resume.restored, "Restored File");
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
  // Another run that takes these parts is met before the resume file is read.
  RunLocks locks;
  if (!locks.ClaimGroup(basePath)) {
    ReleaseWithNotice(&table);
    return;
  }
  ResumeFilePath(resumePath, sizeof resumePath, basePath);
  // Only the standard restore (and a self-restoring join in direct mode)
  // writes the resume file; without it there is no point to go on from.
  if (!FileExists(resumePath)) {
    ConsolePrintf(
        "...NotFound!  ( Error 800 )\n作業データファイル%sがありません。\n"
        "<標準復元>で作業データを保存してから選択して下さい。",
        resumePath);
    ReleaseWithNotice(&table);
    return;
  }
  if (!ReadResumeFile(resumePath, &resume) || !SfxGroupParts(resume, basePath, &info)) {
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

  // Part 0 of a self-restoring group is the program.
  for (uint32_t i = 0; i < info.partCount; i++) {
    MakePartName(table.slot[i], table.slotSize, basePath, static_cast<int>(i),
                 i == 0 && resume.hasFirstData ? "EXE" : "STC");
  }

  // The parts go on after what was appended before: the file must be there
  // and hold parts 0 .. k-1 (the whole group once k reaches the count). A
  // part cut short by a stopped run is taken off first, to go on whole.
  const bool whole = resume.completeCount >= info.partCount;
  const uint64_t first = resume.hasFirstData ? resume.firstData : info.unitSize;
  const uint64_t appended = AppendedBytes(info, first, resume.completeCount);
  // With nothing appended yet the first part makes the file: a destination
  // that the resume file gives (it may come with the group) is used only
  // once the user has seen it.
  // The standard restore and the join write into a working file of their
  // run and record the restored file's name beside it: the rest goes into
  // that file, which takes the name once whole. A file the user names, or
  // one a resume file without that line names, is appended to where it is.
  // Nothing appended yet and no file there: a fresh restore, through a
  // working file too.
  uint64_t length = 0;
  const bool fresh = appended == 0 && !PlatformFileLength(destination, &length);
  const bool working = (recorded && resume.restored[0]) || fresh;
  const char* restoredName = recorded && resume.restored[0] ? resume.restored : destination;
  // Nor does another run write the restored file (or the file appended to).
  if (!locks.ClaimOutput(restoredName)) {
    ReleaseWithNotice(&table);
    return;
  }
  if (recorded && appended == 0 &&
      !ConfirmRecordedPlace(restoredName,
                            resume.restored[0] ? "Restored File" : "Making Now Files")) {
    ReleaseWithNotice(&table);
    return;
  }
  if (recorded && appended > 0 && !RecordedFilesShown(resume, basePath, destination)) {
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
  // The working file is taken up as it is (never through a link), or made
  // afresh when nothing was appended yet; a file under the restored name is
  // replaced only when the user says so.
  RestoredFile file = {};
  if (working) {
    if (!ConfirmFreshOutput(restoredName)) {
      ReleaseWithNotice(&table);
      return;
    }
    if (present ? !TakeUpRestoredFile(&file, restoredName, destination)
                : !StartRestoredFile(&file, restoredName)) {
      ConsolePrintf("\n%sは通常のファイルではありません。", destination);
      ReleaseWithNotice(&table);
      return;
    }
  }

  // Room for what is still to come: the parts appended before are on disk.
  SkippedParts skipped = {};
  RestoreRun run = {&table,
                    info.partCount,
                    info.unitSize,
                    info.lastSize,
                    basePath,
                    restoredName,
                    working ? file.working : destination,
                    &skipped,
                    &checks,
                    kRestorePlain,
                    resume.hasFirstData,
                    resume.firstData};
  const FreeSpaceVariant freeSpace = {true};
  const uint64_t total = AppendedBytes(info, first, info.partCount);
  const uint64_t rest = total > appended ? total - appended : 0;
  if (!FreeSpaceTest(destination, basePath, info.partCount, info.unitSize, rest, freeSpace,
                     &run.mode)) {
    // A working file made afresh for this run holds nothing yet.
    if (working && !present) DropRestoredFile(&file);
    ReleaseWithNotice(&table);
    return;
  }

  // A count at or beyond the part count appends nothing.
  const MissingPartVariant missing = {3, false, "STC"};
  uint32_t stoppedAt = 0;
  RestoreLoopEnd end;
  bool right = RestoreAndCheck(run, &checks, resume.completeCount, missing, info.sourceName, &end,
                               &stoppedAt);
  if (end == kLoopFailed) {
    // The resume file still names the first part of this run.
    ConsolePrintf("\n%sには%sの手前までが追加されています。", run.target, table.slot[stoppedAt]);
  }
  // A working file stays for another run unless it is whole and right.
  if (working ? !SettleRestoredFile(run, &file, end, right, !fresh) : !right) {
    if (!working && end == kLoopSkipped) TellIncompleteRestore(table.slot, skipped, destination);
    ReleaseWithNotice(&table);
    return;
  }

  ReportRestore(kRestoreCustom, run);
  // A self-restoring group's join deleted the parts it counts: with the
  // file whole, its resume file has nothing left to go on from, in either
  // mode; nor has one that a kill left half-written beside it.
  if (resume.hasFirstData) DeleteWithBeside(resumePath);
  // A compressed group's join gathered a stream, not the group's file: the
  // user finishes with menu item 4. The parts may go when the stream is
  // known to hold every part's data: the join in direct mode deletes each
  // part as soon as its data is in the stream, before anything is
  // decompressed, and the parts before these are gone already, so the ones
  // left could not make the group again by themselves. A stream not known
  // to be whole keeps them all.
  if (resume.hasFirstData && !working && IsGatheredStream(destination)) {
    ConsolePrintf(kTextStreamKept, destination);
    if (verified) OfferGroupDelete(run, infoPath, "");
    ReleaseWithNotice(&table);
    return;
  }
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
                             kRestoreFinished, restoredName);
  }
  ReleaseWithNotice(&table);
}
