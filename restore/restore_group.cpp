// Menu item 2, the standard restore: rejoins a plain group from its
// information file, and saves its progress to the resume file on request.
#include <stdio.h>
#include <string.h>

#include "group/checksum_file.h"
#include "group/dialogs.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "group/run_lock.h"
#include "restore/checksum_check.h"
#include "restore/restore.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/platform/platform.h"

// The place after N to the make-directory question: the system directory
// itself, which the announcement names.
static bool FallbackDestination(char* destination, size_t size, const char* recordedName) {
  char systemDirectory[kMaxPath];
  if (!PlatformSystemDirectory(systemDirectory, sizeof systemDirectory)) systemDirectory[0] = '\0';
  ConsolePrintf("\n今回の作成場所は、\n\n%s\n\nです。", systemDirectory);
  return MakePathOrTell(destination, size, nullptr, systemDirectory, recordedName, nullptr);
}

// Whether the folder of a path exists. Asked of the file system: a probe
// file of a fixed name in the user's folder would replace, and then delete,
// a file of the user's own by that name, and two runs would share it.
static bool DirectoryExists(const char* path) {
  char drive[kMaxPath];
  char directory[kMaxPath];
  char folder[kMaxPath];
  SplitPath(path, drive, directory, nullptr, nullptr);
  MakePath(folder, sizeof folder, drive, directory, nullptr, nullptr);
  return !folder[0] || PlatformIsDirectory(folder);
}

// The destination choice. False at end of input, or when the recorded place
// or name cannot be used, or a path does not fit (told): the command ends.
static bool ChooseDestination(char* destination, size_t size, const GroupInfo& info) {
  char answer[kMaxAnswer];
  CopyText(destination, size, info.sourcePath);
  ConsoleWrite(
      "\n復元後の保存場所を指定して下さい。\n\n\n1:元の場所へ\n2:ファイル名と場所変更\n"
      "3:場所だけ変更\nPutFiles-->");
  if (!ReadConsoleLine(answer, sizeof answer)) return false;

  if (answer[0] == '1') {
    if (!ConfirmRecordedPlace(destination, "Genuine FilePath")) return false;
    MakeDirectoryTree(destination);
  } else if (answer[0] == '2') {
    ConsoleWrite("\nファイルの保存場所をフルパスにて記述\nSaveFile-->");
    if (!ReadPathAnswer(answer, sizeof answer)) return false;
    CopyText(destination, size, answer);
    if (!DirectoryExists(destination)) {
      ConsoleWrite("\nこのディレクトリは存在しません。");
      ConsoleWrite("\n新規作成しますか？( Y：ＯＫ  N：ＣＡＮＳＥＬ )\nMakeDir-->");
      do {
        if (!ReadConsoleLine(answer, sizeof answer)) return false;
      } while (!IsYes(answer) && answer[0] != 'N' && answer[0] != 'n');
      if (IsYes(answer)) {
        MakeDirectoryTree(destination);
        ConsoleWrite("\nディレクトリが作成されました。");
      } else {
        if (!RecordedNameUsable(info.sourceName, "Genuine Filename")) return false;
        if (!FallbackDestination(destination, size, info.sourceName)) return false;
      }
    }
  } else if (answer[0] == '3') {
    ConsoleWrite("\n保存場所を指定して下さい。( 存在しない時は自動作成されます )\nSetDir-->");
    if (!ReadPathAnswer(answer, sizeof answer)) return false;
    if (!RecordedNameUsable(info.sourceName, "Genuine Filename")) return false;
    char drive[kMaxPath];
    char directory[kMaxPath];
    SplitFolderAnswer(answer, drive, directory);
    if (!MakePathOrTell(destination, size, drive, directory, info.sourceName, nullptr))
      return false;
    MakeDirectoryTree(destination);
  }
  return true;
}

// Choice 4, or a part that could not be appended: the work so far goes to
// the resume file, from which the custom restore goes on at part `next`.
static void SaveWork(const RestoreRun& run, const char* basePath, uint32_t next) {
  ConsoleWrite(
      "\nここで現在の作業データを保存します。\n次回<カスタム復元>を選択すると作業を再開できます。");
  ResumeFile resume;
  memset(&resume, 0, sizeof resume);
  resume.totalCount = run.partCount;
  resume.completeCount = next;
  // The data so far lies in the run's working file; the custom restore puts
  // it in the restored file's place once it is whole. Before part 0 there is
  // no data: the restored file's name alone.
  CopyText(resume.destination, sizeof resume.destination, next > 0 ? run.target : run.destination);
  if (next > 0) CopyText(resume.restored, sizeof resume.restored, run.destination);
  // With part 0 missing no part was appended: the line is left empty.
  if (next > 0) CopyText(resume.lastLoaded, sizeof resume.lastLoaded, run.table->slot[next - 1]);
  // A base path of up to 255 bytes and the suffix: the name is never cut.
  char path[kMaxGroupPath];
  if (!ResumeFilePath(path, sizeof path, basePath)) {
    ConsolePrintf("\n作業データファイルの名前が長すぎるため保存できません。");
  } else if (WriteResumeFile(path, resume)) {
    ConsoleWrite("\n設定が保存されました。");
  } else {
    ConsolePrintf(kTextResumeNotSaved, path);
  }
}

void RestoreGroup() {
  // The command's own for its run: the name table's slots are obtained in
  // the opening and released on every way out.
  PartNameTable table = {};
  GroupChecksums checks = {};
  char basePath[kMaxAnswer];
  char infoPath[kMaxGroupPath];
  char destination[kMaxPath];
  GroupInfo info;

  static const RestoreOpening kOpening = {
      "\n\nﾌｧｲﾙ復元 Ver 3.00 By Draskol\n\n\n",
      "\n\n分割情報ﾌｧｲﾙの名前(拡張子STSのﾌｧｲﾙ)を\nフルパス<但し、_sys.STS の部分を含まずに>で記述\n"
      "BaseFile-->",
      "\nＣｈｅｃｋＮｏｗ...", "...Complete!\n", 700};
  if (!OpenGroupForRestore(kOpening, basePath, infoPath, &table, &info)) return;
  ConsoleWrite("...Done!\n");
  // Another run that takes these parts, or writes the same file, is met
  // before anything is asked of this one.
  RunLocks locks;
  if (!locks.ClaimGroup(basePath)) {
    ReleaseWithNotice(&table);
    return;
  }

  // A self-restoring group: its part 0 is the program, and its information
  // file records the plain division of the source, not its parts (the last
  // part would be blamed for a size it rightly has). Menu item 4 restores it.
  char part0[kMaxGroupPath], program[kMaxGroupPath];
  uint64_t length = 0;
  if (MakePartName(part0, sizeof part0, basePath, 0, "STC") &&
      MakePartName(program, sizeof program, basePath, 0, "EXE") &&
      !PlatformFileLength(part0, &length) && PlatformFileLength(program, &length)) {
    ConsolePrintf("\nこのグループは自己復元形式です。メニュー「4:SFXを復元」で%sを指定して下さい。",
                  program);
    ReleaseWithNotice(&table);
    return;
  }

  if (!ChooseDestination(destination, sizeof destination, info)) {
    ReleaseWithNotice(&table);
    return;
  }

  for (uint32_t i = 0; i < info.partCount; i++) {
    MakePartName(table.slot[i], table.slotSize, basePath, static_cast<int>(i), "STC");
  }

  SkippedParts skipped = {};
  RestoreRun run = {&table,  info.partCount, info.unitSize, info.lastSize, basePath, destination,
                    nullptr, &skipped,       &checks,       kRestorePlain, false,    0};
  const FreeSpaceVariant freeSpace = {true};
  if (!FreeSpaceTest(destination, basePath, info.partCount, info.unitSize,
                     GroupDataBytes(info.partCount, info.unitSize, info.lastSize), freeSpace,
                     &run.mode)) {
    ReleaseWithNotice(&table);
    return;
  }

  // Never appended to a file that was there before; written under the run's
  // working name and put in place only when whole.
  RestoredFile file;
  if (!locks.ClaimOutput(destination) || !ConfirmFreshOutput(destination)) {
    ReleaseWithNotice(&table);
    return;
  }
  if (!StartRestoredFile(&file, destination)) {
    ConsolePrintf(kTextNotCreated, destination);
    ReleaseWithNotice(&table);
    return;
  }
  run.target = file.working;

  const MissingPartVariant missing = {4, true, "STC"};
  uint32_t stoppedAt = 0;
  RestoreLoopEnd end;
  bool right = RestoreAndCheck(run, &checks, 0, missing, info.sourceName, &end, &stoppedAt);
  bool saved = (end == kLoopSave || end == kLoopFailed) && stoppedAt > 0;
  if (end == kLoopSave) {
    SaveWork(run, basePath, stoppedAt);
  } else if (end == kLoopFailed) {
    // Resumable once there is room: the working file holds parts up to here.
    SaveWork(run, basePath, stoppedAt);
  }
  if (!SettleRestoredFile(run, &file, end, right, saved)) {
    if (end == kLoopSave) ConsoleReadChar();  // the user presses one key
    ReleaseWithNotice(&table);
    return;
  }

  ReportRestore(kRestoreStandard, run);
  OfferGroupDelete(run, infoPath);
  ReleaseWithNotice(&table);
}
