// The steps the standard and the custom restore share: the opening, the
// size of the rejoined file, the loop that appends the parts, the report and
// the delete question, the release notice.
#include <stdio.h>
#include <string.h>

#include "group/checksum_file.h"
#include "group/dialogs.h"
#include "group/name_table.h"
#include "restore/restore.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"

bool OpenGroupForRestore(const RestoreOpening& opening, char basePath[kMaxAnswer],
                         char infoPath[kMaxGroupPath], PartNameTable* table, GroupInfo* info) {
  ConsoleWrite(opening.title);
  ConsoleWrite(opening.basePrompt);
  if (!ReadPathAnswer(basePath, kMaxAnswer)) return false;

  GroupInfoPath(infoPath, kMaxGroupPath, basePath);
  ConsoleWrite(opening.searching);
  if (!FileExists(infoPath)) {
    ConsolePrintf("...NotFound!  ( Error %d )\nファイル名を再確認して下さい。",
                  opening.errorNumber);
    TellIfSpecialFile(infoPath);
    return false;
  }
  ConsoleWrite(opening.found);
  ConsoleWrite("作業用メモリを確保しています....");
  if (!ObtainNameTableOrTell(table, "Err-0101")) return false;
  ConsoleWrite("...Done!\n");

  ConsoleWrite("システムファイルのロード中...");
  return LoadGroupForRestore(infoPath, opening.errorNumber, table, info);
}

bool LoadGroupForRestore(const char* infoPath, int errorNumber, PartNameTable* table,
                         GroupInfo* info) {
  memset(info, 0, sizeof *info);
  if (!ReadGroupInfo(infoPath, info)) {
    ConsolePrintf("...NotFound!  ( Error %d )\n%sを読み込めません。", errorNumber, infoPath);
    ReleaseWithNotice(table);
    return false;
  }
  // A recorded path or name cut short would restore under another name.
  if (info->tooLongField) {
    ConsolePrintf("\n%sの%sが長すぎます。( 259バイトまで )", infoPath, info->tooLongField);
    ReleaseWithNotice(table);
    return false;
  }
  // A size field without a usable number is named as such.
  if (info->malformedField && strcmp(info->malformedField, "DivFileNum") != 0) {
    ConsolePrintf("\n%sの%sの値が正しくありません。", infoPath, info->malformedField);
    ReleaseWithNotice(table);
    return false;
  }
  // The name table has 64000 slots: a larger count, or one without a usable
  // number, cannot be restored.
  if (info->countMalformed || info->partCount < 1 || info->partCount > kMaxParts) {
    ConsolePrintf(
        "\n%sの分割数( DivFileNum )が正しくありません。\n1 ～ %d の数字でなければ復元できません。",
        infoPath, kMaxParts);
    ReleaseWithNotice(table);
    return false;
  }
  return true;
}

bool RecordedNameUsable(const char* name, const char* label) {
  if (IsPlainFileName(name)) return true;
  ConsolePrintf(
      "\n記録されたファイル名( %s )が正しくありません。\n"
      "フォルダやドライブを含む名前には復元できません。",
      label);
  return false;
}

bool ConfirmRecordedPlace(const char* path, const char* label) {
  char name[kMaxPath], extension[kMaxPath], fileName[2 * kMaxPath];
  SplitPath(path, nullptr, nullptr, name, extension);
  MakePath(fileName, sizeof fileName, nullptr, nullptr, name, extension);
  if (!RecordedNameUsable(fileName, label)) return false;
  uint64_t length = 0;
  if (PlatformFileLength(path, &length)) return true;
  ConsolePrintf("\n記録された復元先は%sです。", path);
  return AskYes("\nここに復元しますか？( Y:実行 N: 終了 )\nPlace-->");
}

// True when the file's bytes from offset on are the first `length` bytes of
// part.
static bool TailMatches(const char* file, uint64_t offset, const char* part, uint64_t length) {
  const size_t kPiece = 65536;
  char* buffer = static_cast<char*>(PlatformAlloc(2 * kPiece));
  PlatformFile* a = FileOpen(file, "rb");
  PlatformFile* b = FileOpen(part, "rb");
  bool same = buffer && a && b && FileSeek(a, offset);
  while (same && length > 0) {
    size_t want = length < kPiece ? static_cast<size_t>(length) : kPiece;
    same = FileRead(a, buffer, want) == want && FileRead(b, buffer + kPiece, want) == want &&
           memcmp(buffer, buffer + kPiece, want) == 0;
    length -= want;
  }
  if (a) FileClose(a);
  if (b) FileClose(b);
  PlatformFree(buffer);
  return same;
}

void CutTornTail(const char* destination, uint64_t appended, const char* part) {
  uint64_t size = 0, partSize = 0;
  if (!PlatformFileLength(destination, &size) || size <= appended ||
      !PlatformFileLength(part, &partSize) || size - appended > partSize)
    return;
  if (!TailMatches(destination, appended, part, size - appended)) return;
  if (!PlatformTruncateFile(destination, appended)) return;
  ConsolePrintf("\n%sの末尾にあった、追加の途中で止まった%sのデータを取り除きました。", destination,
                part);
}

void ReportRestore(RestoreKind kind, const RestoreRun& run) {
  RestoreReport report = {kind,
                          run.mode == kRestoreDirect,
                          run.destination,
                          FileSizeOf(run.destination),
                          run.unitSize,
                          run.lastSize,
                          run.partCount};
  WriteRestoreReport(report);
  // The progress written for a kill is no longer needed.
  if (run.mode == kRestoreDirect) ForgetDirectProgress(run);
}

void OfferGroupDelete(const RestoreRun& run, const char* infoPath, const char* finished) {
  if (FinishWithDeleteQuestion(run.table->slot, static_cast<int>(run.partCount), infoPath, finished,
                               run.destination)) {
    char checksumPath[kMaxGroupPath];
    ChecksumFilePath(checksumPath, sizeof checksumPath, run.basePath);
    PlatformDeleteFile(checksumPath);  // it goes with the group it lists
  }
}

void ReleaseWithNotice(PartNameTable* table) {
  ConsoleWrite("\n作業用メモリを開放しています....");
  ReleaseNameTable(table);
  ConsoleWrite("...Done");
}

PartSizes InfoPartSizes(uint32_t partCount, uint64_t unitSize, uint64_t lastSize) {
  PartSizes sizes = {partCount, partCount == 1 ? lastSize : unitSize, unitSize, lastSize};
  return sizes;
}

bool RecordDirectProgress(const RestoreRun& run, uint32_t done) {
  char path[kMaxGroupPath];
  if (!ResumeFilePath(path, sizeof path, run.basePath)) return false;
  ResumeFile resume;
  memset(&resume, 0, sizeof resume);
  resume.totalCount = run.partCount;
  resume.completeCount = done;
  CopyText(resume.destination, sizeof resume.destination, run.target);
  if (strcmp(run.target, run.destination) != 0)
    CopyText(resume.restored, sizeof resume.restored, run.destination);
  if (done > 0) CopyText(resume.lastLoaded, sizeof resume.lastLoaded, run.table->slot[done - 1]);
  resume.hasFirstData = run.hasFirstData;
  resume.firstData = run.firstData;
  if (!WriteResumeFile(path, resume)) {
    // An earlier count would name parts that are gone as still to come.
    PlatformDeleteFile(path);
    return false;
  }
  // Durable with its folder before the part goes, so that after a power cut
  // the count never trails a part that is no longer on disk (a file system
  // that cannot flush still has the file, as it has the destination).
  PlatformSyncFile(path);
  return true;
}

void ForgetDirectProgress(const RestoreRun& run) {
  char path[kMaxGroupPath];
  if (ResumeFilePath(path, sizeof path, run.basePath)) PlatformDeleteFile(path);
}

RestoreLoopEnd RestoreParts(const RestoreRun& run, uint32_t first,
                            const MissingPartVariant& variant, uint32_t* stoppedAt) {
  const PartSizes sizes = InfoPartSizes(run.partCount, run.unitSize, run.lastSize);
  MissingPartChoice choice = kPartRetry;
  if (!CheckPartSizes(run.table, first, sizes, FileExists, FileSizeOf, variant, &choice, stoppedAt))
    return choice == kPartSave ? kLoopSave : kLoopQuit;
  uint64_t rest =
      first < run.partCount ? GroupDataBytes(run.partCount - first, run.unitSize, run.lastSize) : 0;
  ProgressScope progress(rest);
  bool progressTold = false;
  uint32_t i = first;
  while (i < run.partCount) {
    *stoppedAt = i;
    char* part = run.table->slot[i];
    ConsolePrintf("\n復元中...%u", i);
    if (FileExists(part)) {
      uint64_t size = FileSizeOf(part);
      uint64_t expected = ExpectedPartSize(sizes, i);
      CheckedAppend appended = kAppendFailed;
      bool cutBack = false;
      char problem[2 * kMaxGroupPath + 128];
      if (size != kNoSize && size != expected) {
        choice = WrongSizePrompt(part, run.table->slotSize, variant, expected, size);
      } else {
        appended = AppendCheckedPart(*run.checks, i, part, 0, size, run.target, &cutBack, problem,
                                     sizeof problem);
        if (appended == kAppendDone) {
          // Only a part whose whole, right content reached the destination
          // goes, and only once that is durable: a power cut must not take both.
          // The resume file says how far the destination goes first, so that
          // the custom restore finishes a run that was killed.
          if (run.mode == kRestoreDirect) {
            PlatformSyncFile(run.target);
            // After a part passed over, no count says what the file holds.
            if (run.skipped->count == 0 && !RecordDirectProgress(run, i + 1) && !progressTold) {
              char path[kMaxGroupPath];
              if (ResumeFilePath(path, sizeof path, run.basePath))
                ConsolePrintf(kTextResumeNotSaved, path);
              progressTold = true;
            }
            // From here the working file holds the only copy of this part.
            PlatformKeepOnInterrupt(run.target);
            PlatformDeleteFile(part);
          }
          i++;
          continue;
        }
        if (appended == kAppendFailed) {
          ConsolePrintf(
              "\n\nファイル%sを%sに追加できませんでした。\n"
              "ディスクの空き容量と書き込みの権限を確認して下さい。",
              part, run.target);
          if (cutBack) ConsolePrintf("\n%sは追加前の状態に戻しました。", run.target);
          if (run.mode == kRestoreDirect) {
            ConsolePrintf("\nファイル%sは消去せずに残してあります。", part);
          }
          return kLoopFailed;
        }
        choice = MissingPartPrompt(part, run.table->slotSize, variant, problem);
      }
    } else {
      choice = MissingPartPrompt(part, run.table->slotSize, variant);
    }
    switch (choice) {
      case kPartRetry:
        break;
      case kPartSkip:
        if (run.mode == kRestoreDirect && run.skipped->count == 0) ForgetDirectProgress(run);
        NoteSkippedPart(run.skipped, i);
        i++;
        break;
      case kPartQuit:
        return kLoopQuit;
      case kPartSave:
        return kLoopSave;
    }
  }
  *stoppedAt = run.partCount;
  return run.skipped->count ? kLoopSkipped : kLoopDone;
}

bool RestoreAndCheck(const RestoreRun& run, GroupChecksums* checks, uint32_t first,
                     const MissingPartVariant& variant, const char* sourceName, RestoreLoopEnd* end,
                     uint32_t* stoppedAt) {
  LoadGroupChecksums(run.basePath, checks);
  *end = RestoreParts(run, first, variant, stoppedAt);
  bool right = *end == kLoopDone &&
               CheckRestoredFile(*checks, sourceName, run.target, run.partCount, run.destination);
  ReleaseGroupChecksums(checks);
  return right;
}

bool SettleRestoredFile(const RestoreRun& run, RestoredFile* file, RestoreLoopEnd end, bool right,
                        bool keep) {
  if (right) {
    if (PutRestoredFile(file)) return true;
    ConsolePrintf(kTextNotReplaced, run.destination);
    keep = true;
  }
  if (end == kLoopSkipped) {
    TellIncompleteRestore(run.table->slot, *run.skipped, file->working);
    KeepRestoredFile(file);
    return false;
  }
  // A saved run's file stays for the custom restore (empty too, when the
  // first part was the missing one); in direct mode a file that holds data
  // holds that of parts already gone.
  uint64_t size = 0;
  if (keep ||
      (run.mode == kRestoreDirect && PlatformFileLength(file->working, &size) && size > 0)) {
    ConsolePrintf(kTextWorkKept, file->working);
    KeepRestoredFile(file);
    return false;
  }
  DropRestoredFile(file);
  return false;
}
