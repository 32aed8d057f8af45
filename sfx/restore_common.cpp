// The steps the plain and the compressed self-restoring restores share (see
// restore_common.h).
#include "sfx/restore_common.h"

#include <stdio.h>
#include <string.h>

#include "group/dialogs.h"
#include "group/group_info.h"
#include "group/resume_file.h"
#include "restore/checksum_check.h"
#include "sfx/stub_dialog.h"
#include "shell/console.h"
#include "shell/logs.h"

namespace {

const size_t kIndexAndExtension = 9;  // "00000.EXE"

// What the fixed buffers and tables cannot take, told before anything is written.
const char kTextNameNotIndexed[] =
    "\nファイル名から分割ファイルの名前を作れません。( ファイル名は「名前00000.EXE」の形式です )";
const char kTextPathTooLong[] = "\nパスが長すぎます。( 259バイトまで )";
const char kTextFileTooShort[] = "\nこのファイルは短すぎます。自己復元データが含まれていません。";
const char kTextTooManyParts[] = "\n分割数の情報が壊れています。( 64000個まで )";
const char kTextBadPart0Size[] = "\n先頭ファイルのサイズ情報が壊れています。";
const char kTextBadNumbers[] = "\nヘッダの数値が壊れています。( 数字以外の文字があります )";
const char kTextNoFileName[] = "\n復元するファイルの名前が記録されていません。";
const char kTextShortCopy[] = "\n%sのデータを最後まで書き込めませんでした。";
// What a short copy leaves: the output cut back to the parts before it,
// and how to finish.
const char kTextJoinTheRest[] =
    "\nディスクの空き容量を増やしてから、残りの分割ファイルを順に%sの後ろに追加して下さい。";
const char kTextCutBack[] =
    "\n%sは分割ファイル%uの手前まで( %lluバイト )に戻しました。\n%sから後の分割ファイルは残してあります。";

// The compressed stub's join gathers a stream that it keeps under a name of
// its own when it stops: it writes no progress and links none of that code.
// The plain stub records its own join only; the main program records both
// kinds (a compressed group's progress counts the gathered stream).
#if defined(TVAK_STUB_PROGRAM) && defined(TVAK_COMPRESSED_STUB)
const bool kJoinRecords = false;
#else
const bool kJoinRecords = true;
#endif

bool JoinRecordsFor(uint32_t stubSize) {
#ifdef TVAK_STUB_PROGRAM
  return stubSize == kPlainStubSize;
#else
  return stubSize == kPlainStubSize || stubSize == kCompressedStubSize;
#endif
}

// What part 0 of a group behind a stub of stubSize gives its target.
uint64_t FirstJoinData(const SfxHeader& header, uint32_t stubSize) {
#ifdef TVAK_STUB_PROGRAM
  (void)stubSize;
  return header.part0Size - (kPlainStubSize + kSfxHeaderSize);
#else
  return header.part0Size - (stubSize + kSfxHeaderSize);
#endif
}

const MissingPartVariant kMissingPart = {3, true, "STC"};
const FreeSpaceVariant kFreeSpace = {false};

bool SameTag(const char* a, const char* b, bool anyCase) {
  for (int i = 0; i < 8; i++) {
    char x = a[i], y = b[i];
    if (anyCase && x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
    if (anyCase && y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Appends the data of part i (part 0 from the data offset) to target,
// through the host's checked append where it has one.
CheckedAppend AppendPart(const SfxHost& host, uint32_t index, const char* part,
                         const SfxHeader& header, uint32_t dataOffset, const char* target,
                         char* problem, size_t problemSize) {
  uint64_t start = index == 0 ? dataOffset : 0;
  uint64_t end = index == 0 && IsStub(host) ? header.part0Size : host.size(part);
  if (end == kNoSize || end < start) return kAppendFailed;
  if (host.checkedAppend)
    return (CheckedAppend)host.checkedAppend(index, part, start, end, target, problem, problemSize);
  return host.appendRange(part, start, end, target) ? kAppendDone : kAppendFailed;
}

// How far a join in direct mode has come: written down before each part is
// deleted, so that the custom restore finishes a run that was stopped (a
// compressed group's into its gathered stream, which menu item 4 then
// decompresses). That restore opens the group by its information file: one that
// is not there is written from the header record (and goes with the resume
// file at the end); one that is there is never replaced (the custom restore
// takes the resume file only where the two agree on the part count).
struct JoinProgress {
  const char* base;
  char info[kMaxPath + 16];    // base + "_sys.STS"
  char resume[kMaxPath + 16];  // base + "_rec.POM"
  bool started;                // the information file was looked at
  bool usable;                 // it is there
  bool wroteInfo;              // this run wrote it
  bool told;                   // a failure was told
};

// Names the two files after the base.
bool StartJoinProgress(JoinProgress* progress, const char* base) {
  memset(progress, 0, sizeof *progress);
  progress->base = base;
  GroupInfoPath(progress->info, sizeof progress->info, base);
  return ResumeFilePath(progress->resume, sizeof progress->resume, base);
}

// Writes down that parts 0 .. done-1 are in target (part 0 gave it its size
// less the stub and the record), beside and renamed in, flushed. When that
// cannot be done, an earlier resume file goes and the user is told, once.
void RecordJoinProgress(JoinProgress* progress, const PartNameTable* names, uint32_t partCount,
                        const SfxHeader& header, uint32_t stubSize, const char* target,
                        const char* restored, uint32_t done) {
  if (!progress->started) {
    progress->started = true;
    uint64_t length = 0;
    progress->usable = PlatformFileLength(progress->info, &length);
    if (!progress->usable) {
      // The eight lines a split writes, the output as the source.
      static GroupInfo group;
      group.type = kGroupDefault;
      group.partCount = partCount;
      group.unitSize = header.unitSize;
      group.lastSize = header.lastSize;
      CopyText(group.basePath, sizeof group.basePath, progress->base);
      CopyText(group.sourcePath, sizeof group.sourcePath, restored ? restored : target);
      SplitPath(progress->base, nullptr, nullptr, group.baseName, nullptr);
      CopyText(group.sourceName, sizeof group.sourceName, header.sourceName);
      progress->usable = progress->wroteInfo = WriteGroupInfo(progress->info, group);
      if (progress->usable) PlatformSyncFile(progress->info);
    }
  }
  static ResumeFile resume;
  resume.totalCount = partCount;
  resume.completeCount = done;
  CopyText(resume.destination, sizeof resume.destination, target);
  CopyText(resume.lastLoaded, sizeof resume.lastLoaded, names->slot[done - 1]);
  resume.hasFirstData = true;
  resume.firstData = FirstJoinData(header, stubSize);
  if (restored) CopyText(resume.restored, sizeof resume.restored, restored);
  if (progress->usable && WriteResumeFile(progress->resume, resume)) {
    PlatformSyncFile(progress->resume);
    return;
  }
  // An earlier count would name parts that are gone as still to come.
  PlatformDeleteFile(progress->resume);
  if (!progress->told) ConsolePrintf(kTextResumeNotSaved, progress->resume);
  progress->told = true;
}

}  // namespace

const char kSfxDestinationPrompt[] = "復元先を絶対パスで指定(ﾌｧｲﾙ名不要)\nExtractAddr-->";

void TellSfxInvalid(const SfxHost& host, const char* reason) {
  ConsoleWrite(reason);
  if (IsStub(host)) ShowMessageBox("This Data Is Invalid!", "Error", kBoxOkWarning);
}

bool ReadSfxDestination(const char* prompt, char destination[kMaxAnswer + 1]) {
  ConsoleWrite(prompt);
  if (!ReadConsoleLine(destination, kMaxAnswer + 1)) return false;
  if (strlen(destination) < kMaxAnswer) return true;
  ConsoleWrite(kTextPathTooLong);
  return false;
}

bool FormSfxBase(const char* exePath, const SfxHost& host, char base[kMaxPath]) {
  size_t length = strlen(exePath);
  if (length < kIndexAndExtension) {
    TellSfxInvalid(host, kTextNameNotIndexed);
    return false;
  }
  // Every part name is as long as the .EXE path and must fit a slot whole.
  if (length >= host.nameSlotSize) {
    ConsoleWrite(kTextPathTooLong);
    return false;
  }
  memcpy(base, exePath, length - kIndexAndExtension);
  base[length - kIndexAndExtension] = '\0';
  return true;
}

bool ConfirmSfxCreator(const char* exePath, uint32_t creatorOffset, const char* format) {
  char creator[kCreatorNameSize];
  PlatformSetAttributesNormal(exePath);
  if (!ReadCreatorName(exePath, creatorOffset, creator)) return false;
  ConsoleWrite("\n配布元証明を確認中...");
  if (!AskCreatorTrusted(creator, format, nullptr, "Tvak-10.70配布元証明")) return false;
  ConsoleWrite("...Done!");
  return true;
}

bool OpenSfxInMenu(const SfxMenuOpening& opening, const char* exePath, const SfxHost& host,
                   char base[kMaxPath], PartNameTable* names) {
  ConsoleWrite(opening.title);
  ConsoleWrite("                            <information>                                       ");
  ConsoleWrite(opening.about);
  ConsoleWrite(opening.checking);
  if (!host.exists(exePath)) {
    ConsoleWrite(opening.notFound);
    return false;
  }
  ConsoleWrite("...Done!");
  if (!FormSfxBase(exePath, host, base)) return false;
  if (!ConfirmSfxCreator(exePath, opening.creatorOffset, opening.trust)) return false;
  ConsoleWrite("\n作業用メモリを確保しています....");
  if (!ObtainNameTableOrTell(names, "Err-0101")) return false;
  ConsoleWrite("...Done!\n");
  ConsoleWrite("ｼｽﾃﾑ情報をﾛｰﾄﾞしています...");
  PlatformSetAttributesNormal(exePath);
  return true;
}

bool ReadUsableSfxHeader(PlatformFile* exe, const SfxHost& host, uint32_t stubSize, bool tagAnyCase,
                         SfxHeader* header) {
  unsigned char record[kSfxHeaderSize];
  if (!FileSeek(exe, stubSize) || FileRead(exe, record, kSfxHeaderSize) != kSfxHeaderSize) {
    TellSfxInvalid(host, kTextFileTooShort);
    return false;
  }
  ParseSfxHeader(record, header);
  if (host.tag && !SameTag((const char*)record + kHeaderTag, host.tag, tagAnyCase)) {
    TellSfxInvalid(host, "");
    return false;
  }
  if (!header->digitsOnly) {
    TellSfxInvalid(host, kTextBadNumbers);
    return false;
  }
  if (header->lastIndex >= (uint32_t)kMaxParts) {
    TellSfxInvalid(host, kTextTooManyParts);
    return false;
  }
  if (IsStub(host) && header->part0Size < stubSize + kSfxHeaderSize) {
    TellSfxInvalid(host, kTextBadPart0Size);
    return false;
  }
  return true;
}

bool BuildSfxOutputPath(const SfxHost& host, const char* destination, const char* recorded,
                        char output[kMaxPath]) {
  char name[kMaxPath], extension[kMaxPath], fileName[kMaxPath];
  SplitPath(recorded, nullptr, nullptr, name, extension);
  MakePath(fileName, sizeof fileName, nullptr, nullptr, name, extension);
  if (!strcmp(fileName, "") || !strcmp(fileName, ".") || !strcmp(fileName, "..")) {
    TellSfxInvalid(host, kTextNoFileName);
    return false;
  }
  char drive[kMaxPath], directory[kMaxPath], whole[2 * kMaxPath + 8];
  SplitFolderAnswer(destination, drive, directory);
  MakePath(whole, sizeof whole, drive, directory, name, extension);
  if (strlen(whole) >= kMaxPath) {
    ConsoleWrite(kTextPathTooLong);
    return false;
  }
  CopyText(output, kMaxPath, whole);
  return true;
}

void BuildSfxPartNames(PartNameTable* names, const char* exePath, const char* base,
                       uint32_t partCount) {
  CopyText(names->slot[0], names->slotSize, exePath);
  for (uint32_t i = 1; i < partCount; i++)
    MakePartName(names->slot[i], names->slotSize, base, (int)i, "STC");
}

bool SfxFreeSpaceTest(const char* output, const char* base, const SfxHeader& header,
                      RestoreMode* mode, const SpaceJudge* judge) {
  // lastIndex holds eight digits: the count does not wrap.
  return FreeSpaceTest(output, base, header.lastIndex + 1, header.unitSize,
                       GroupDataBytes(header.lastIndex + 1, header.unitSize, header.lastSize),
                       kFreeSpace, mode, judge);
}

bool JoinSfxParts(const SfxHost& host, PartNameTable* names, uint32_t partCount,
                  const SfxHeader& header, uint32_t stubSize, const char* target, RestoreMode mode,
                  const char* base, const char* restored, SkippedParts* skipped) {
  // What the header says each part holds, measured before anything is written.
  const PartSizes sizes = {partCount, header.part0Size, header.unitSize, header.lastSize};
  MissingPartChoice choice = kPartRetry;
  uint32_t at = 0;
  if (!CheckPartSizes(names, 0, sizes, host.exists, host.size, kMissingPart, &choice, &at))
    return false;
  // The progress in direct mode, under the base the parts are named from (a
  // one-part group has nothing to go on with). One run at a time.
  static JoinProgress progress;
  const bool records = kJoinRecords && JoinRecordsFor(stubSize) && mode == kRestoreDirect &&
                       partCount >= 2 && StartJoinProgress(&progress, base);
  for (uint32_t i = 0; i < partCount;) {
    char* part = names->slot[i];
    ConsolePrintf("\n復元中...%d, %s", (int)i, part);
    if (host.exists(part)) {
      uint64_t size = host.size(part);
      char problem[2 * kMaxGroupPath + 128];
      if (size != kNoSize && size != ExpectedPartSize(sizes, i)) {
        choice =
            WrongSizePrompt(part, names->slotSize, kMissingPart, ExpectedPartSize(sizes, i), size);
      } else {
        // A part leaves the disk in direct mode only once its data is safe. A
        // short copy ends the restore: what follows would land after a torn
        // part, and the delete question must not be offered over it.
        uint64_t before = 0;
        PlatformFileLength(target, &before);
        CheckedAppend appended = AppendPart(host, i, part, header, stubSize + kSfxHeaderSize,
                                            target, problem, sizeof problem);
        if (appended == kAppendFailed) {
          // Cut back to the last whole part; this part stays on disk.
          PlatformTruncateFile(target, before);
          ConsolePrintf(kTextShortCopy, part);
          // How to finish: with every part still there, run again (the
          // working file goes); in direct mode the output kept takes the
          // rest of a plain group by plain joining (the compressed restore
          // tells where its gathered stream is).
          if (mode != kRestoreDirect) {
            // The very text the free-space test gives up with (one copy).
            ConsoleWrite("\nディスクの空き容量を増やしてから、もう一度実行して下さい");
          } else {
            ConsolePrintf(kTextCutBack, target, (unsigned)i, (unsigned long long)before, part);
            if (stubSize == kPlainStubSize) ConsolePrintf(kTextJoinTheRest, target);
          }
          return false;
        }
        if (appended == kAppendDone) {
          // Durable first: a power cut must not take both copies.
          // The progress is written down before the part goes.
          if (mode == kRestoreDirect) {
            PlatformSyncFile(target);
            if (records && !skipped->count)
              RecordJoinProgress(&progress, names, partCount, header, stubSize, target, restored,
                                 i + 1);
#ifndef TVAK_STUB_PROGRAM
            // From here the target holds the only copy of this part.
            PlatformKeepOnInterrupt(target);
#endif
            PlatformDeleteFile(part);
          }
          i++;
          continue;
        }
        choice = MissingPartPrompt(part, names->slotSize, kMissingPart, problem);
      }
    } else {
      choice = MissingPartPrompt(part, names->slotSize, kMissingPart);
    }
    if (choice == kPartQuit) return false;
    if (choice == kPartSkip) {
      // No count says what the output holds after a hole.
      if (records && !skipped->count) PlatformDeleteFile(progress.resume);
      NoteSkippedPart(skipped, i++);
    }
  }
  // The run is done, and what it wrote for a stop goes (a resume file for
  // this base would name parts that are gone now).
  if (records) {
    PlatformDeleteFile(progress.resume);
    if (progress.wroteInfo) PlatformDeleteFile(progress.info);
  }
  return true;
}

bool g_sfxIncomplete;

bool SettleSfxOutput(RestoredFile* file, bool whole, RestoreMode mode, PartNameTable* names,
                     const SkippedParts& skipped) {
  if (whole && !skipped.count) {
    if (PutRestoredFile(file)) return true;
    ConsolePrintf(kTextNotReplaced, file->path);
  }
  uint64_t size = 0;
  if (skipped.count) {
    TellIncompleteRestore(names->slot, skipped, file->working);
  } else if (whole ||
             (mode == kRestoreDirect && PlatformFileLength(file->working, &size) && size)) {
    ConsolePrintf(kTextWorkKept, file->working);
  } else {
    DropRestoredFile(file);
    return false;
  }
  KeepRestoredFile(file);
  g_sfxIncomplete = true;
  return false;
}

void ReportSfxRestore(const SfxHost& host, bool compressed, const char* output,
                      const SfxHeader& header, RestoreMode mode) {
  if (!host.report) return;
  SfxRestoreReport report = {};
  report.compressed = compressed;
  report.direct = mode == kRestoreDirect;
  report.output = output;
  report.outputSize = host.size(output);
  report.unitSize = header.unitSize;
  report.lastSize = header.lastSize;
  report.partCount = header.lastIndex + 1;
  host.report(report);
}
