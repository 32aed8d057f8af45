// RestorePlainSfx: rejoins a plain self-restoring group, in the stub that
// heads its part 0 and in the main program's menu item 4. One procedure for
// both; what differs lives in the SfxHost record.
#include <stdio.h>
#include <string.h>

#include "group/dialogs.h"
#include "group/name_table.h"
#include "group/sfx_header.h"
#ifndef TVAK_STUB_PROGRAM
#include "group/run_lock.h"
#endif
#include "sfx/restore_common.h"
#include "sfx/sfx.h"
#include "sfx/stub_dialog.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/platform/platform.h"

namespace {

const uint32_t kCreatorOffset = kPlainStubSize + kHeaderUserName;  // 26932

// The stub's table, its slots of the stub's size.
bool ObtainStubTable(const SfxHost& host, PartNameTable* names) {
  if (ObtainNameTable(names, kMaxParts, host.nameSlotSize) < 0) return true;
  ShowMessageBox("Memory Getter is Failed", "fatal-err", kBoxOkWarning);
  return false;
}

const SfxMenuOpening kMenuOpening = {"\n\nﾌｧｲﾙ復元( SFXから復元 ) Ver 10.70 By Draskol\n\n",
                                     "自己復元方式のファイル( 拡張子がEXEのﾌｧｲﾙ )を復元します\n",
                                     "\nファイルを確認中...",
                                     "...Not Found!\n\nﾌｧｲﾙ名を再確認してください。",
                                     kCreatorOffset,
                                     "このデータは、[%s]が作成しました。\n"
                                     "この情報を信頼する場合は<はい>を選択してください。\n"
                                     "<いいえ>を選択すると動作選択画面へ戻ります。"};

// The restore with the run's name table, which it obtains and its caller
// releases. Written into the caller: in a stub every way out then meets the
// one release.
__attribute__((always_inline)) inline bool RestoreWithTable(const char* exePath,
                                                            const SfxHost& host,
                                                            PartNameTable* names) {
  char base[kMaxPath];
  char destination[kMaxAnswer + 1] = "";

#ifndef TVAK_STUB_PROGRAM
  // Another run of menu item 4 that takes these parts or writes the same
  // file is met before it is asked about (the stubs take no lock).
  RunLocks locks;
#endif
  // The opening, the certificate (the stub program showed its own before),
  // the name table, and part 0 opened for its header record.
  PlatformFile* exe = nullptr;
  if (!IsStub(host)) {
    if (!OpenSfxInMenu(kMenuOpening, exePath, host, base, names)) return false;
#ifndef TVAK_STUB_PROGRAM
    if (!locks.ClaimGroup(base)) return false;
#endif
    exe = FileOpen(exePath, "rb");
    if (!exe) return false;
  } else {
    ConsoleWrite("\n\nOssuvar Ver 6.00 By Vantel\n\n\n");
    if (!ReadSfxDestination(kSfxDestinationPrompt, destination)) return false;
    if (!FormSfxBase(exePath, host, base)) return false;
    if (host.exists(exePath)) exe = FileOpen(exePath, "rb");
    if (!exe) {
      TellSfxInvalid(host, "");
      return false;
    }
    if (!ObtainStubTable(host, names)) {
      FileClose(exe);
      return false;
    }
  }
  SfxHeader header;
  bool usable = ReadUsableSfxHeader(exe, host, kPlainStubSize, false, &header);
  FileClose(exe);
  if (!usable) return false;
  if (!IsStub(host)) {
    ConsoleWrite("...Done!\n");
    if (!ReadSfxDestination(kSfxDestinationPrompt, destination)) return false;
  }

  // The output path and the part names.
  ConsoleWrite("\n復元先の確認中...");
  char output[kMaxPath];
  if (!BuildSfxOutputPath(host, destination, header.sourceName, output)) return false;
  MakeDirectoryTree(output);
  uint32_t partCount = header.lastIndex + 1;
  BuildSfxPartNames(names, exePath, base, partCount);
  ConsoleWrite("...done");

  // Free space.
  RestoreMode mode;
  if (!SfxFreeSpaceTest(output, base, header, &mode)) return false;

  // The restore loop, never after a file that was there before; with the
  // main program's checks the restored file must be the group's source
  // before any part may be deleted. The data goes into the run's working
  // file, which takes the output's name only when whole.
  RestoredFile file;
#ifndef TVAK_STUB_PROGRAM
  if (!locks.ClaimOutput(output)) return false;
#endif
  if (!ConfirmFreshOutput(output)) return false;
  if (!StartRestoredFile(&file, output)) {
    ConsolePrintf(kTextNotCreated, output);
    return false;
  }
  if (host.beginChecks) host.beginChecks(base);
  SkippedParts skipped = {};
  bool joined = JoinSfxParts(host, names, partCount, header, kPlainStubSize, file.working, mode,
                             base, output, &skipped);
  if (joined && !skipped.count && host.finishChecks)
    joined = host.finishChecks(header.sourceName, file.working, partCount);
  if (!SettleSfxOutput(&file, joined, mode, names, skipped)) return false;

  // Completion.
  FinishWithDeleteQuestion(names->slot, (int)partCount, nullptr, kRestoreFinished, output);
  ReportSfxRestore(host, false, output, header, mode);
  return true;
}

}  // namespace

bool RestorePlainSfx(const char* exePath, const SfxHost& host) {
  PartNameTable names = {};
  bool restored = RestoreWithTable(exePath, host, &names);
  ReleaseNameTable(&names);
  return restored;
}

// The one "STC-Data" in the stub program: menu item 4's scan meets it there
// once and in the header a second time. Aligned to 16 bytes, so that
// its nine bytes never cross one of the scan's 256-byte chunks.
__attribute__((aligned(16))) const char kStubPlainTag[] = "STC-Data";

const SfxHost kStubSfxHost = {true,     kStubPlainTag,   256,     StubExists,
                              StubSize, StubAppendRange, nullptr, nullptr,
                              nullptr,  nullptr,         nullptr};
