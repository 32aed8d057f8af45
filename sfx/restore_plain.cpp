// RestorePlainSfx: rejoins a plain self-restoring group, in the stub that
// heads its part 0 and in the main program's menu item 4. One procedure for
// both; what differs lives in the SfxHost record.
#include <stdio.h>
#include <string.h>

#include "restore/dialogs.h"
#include "sfx/sfx.h"
#include "sfx/stub_dialog.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/name_table.h"
#include "shell/platform.h"
#include "split/sfx_header.h"

namespace {

const uint32_t kDataOffset = kPlainStubSize + kSfxHeaderSize;        // 26964
const uint32_t kCreatorOffset = kPlainStubSize + kHeaderUserName;    // 26932
const size_t kIndexAndExtension = 9;                                 // "00000.EXE"

const char kDestinationPrompt[] = "復元先を絶対パスで指定(ﾌｧｲﾙ名不要)\nExtractAddr-->";

// What the fixed buffers and tables cannot take, told before anything is written.
const char kTextNameNotIndexed[] =
    "\nファイル名から分割ファイルの名前を作れません。( ファイル名は「名前00000.EXE」の形式です )";
const char kTextPathTooLong[] = "\nパスが長すぎます。( 259バイトまで )";
const char kTextFileTooShort[] = "\nこのファイルは短すぎます。自己復元データが含まれていません。";
const char kTextTooManyParts[] = "\n分割数の情報が壊れています。( 64000個まで )";
const char kTextBadPart0Size[] = "\n先頭ファイルのサイズ情報が壊れています。";
const char kTextNoFileName[] = "\n復元するファイルの名前が記録されていません。";
const char kTextShortCopy[] = "\n%sのデータを最後まで書き込めませんでした。";

const MissingPartVariant kMissingPart = {3, true, "STC"};
const FreeSpaceVariant kFreeSpace = {false};

// 64000 slot pointers: too large for the stack, and one run at a time.
PartNameTable s_names;

// A failure of the group's data: the stub adds its box to the reason.
void TellInvalid(const SfxHost& host, const char* reason) {
  ConsoleWrite(reason);
  if (host.stub) ShowMessageBox("This Data Is Invalid!", "Error", kBoxOkWarning);
}

bool ObtainTable(const SfxHost& host) {
  if (!host.stub) return ObtainNameTableOrTell(&s_names, "Err-0101");
  if (ObtainNameTable(&s_names, kMaxParts, host.nameSlotSize) < 0) return true;
  ShowMessageBox("Memory Getter is Failed", "fatal-err", kBoxOkWarning);
  return false;
}

// The destination line; a line longer than an answer holds is refused rather
// than cut to another directory. False at end of input too.
bool ReadDestination(char destination[kMaxAnswer + 1]) {
  ConsoleWrite(kDestinationPrompt);
  if (!ReadConsoleLine(destination, kMaxAnswer + 1)) return false;
  if (strlen(destination) < kMaxAnswer) return true;
  ConsoleWrite(kTextPathTooLong);
  return false;
}

// The base: the .EXE path without its index and extension.
bool FormBase(const char* exePath, const SfxHost& host, char base[kMaxPath]) {
  size_t length = strlen(exePath);
  if (length < kIndexAndExtension) {
    TellInvalid(host, kTextNameNotIndexed);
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

// Reads the record at the stub's length; false when the file ends first.
bool ReadHeader(PlatformFile* exe, unsigned char record[kSfxHeaderSize], SfxHeader* header) {
  if (!FileSeek(exe, kPlainStubSize) || FileRead(exe, record, kSfxHeaderSize) != kSfxHeaderSize)
    return false;
  ParseSfxHeader(record, header);
  return true;
}

// The header's numbers must fit the name table and the record's offsets.
bool HeaderUsable(const SfxHost& host, const unsigned char record[kSfxHeaderSize],
                  const SfxHeader& header) {
  if (host.tag && memcmp(record + kHeaderTag, host.tag, 8) != 0) {
    TellInvalid(host, "");
    return false;
  }
  if (header.lastIndex >= (uint32_t)kMaxParts) {
    TellInvalid(host, kTextTooManyParts);
    return false;
  }
  if (host.stub && header.part0Size < kDataOffset) {
    TellInvalid(host, kTextBadPart0Size);
    return false;
  }
  return true;
}

// The destination's drive and directory with the recorded name's name and
// extension. A recorded name that names no file, or a path that does not fit,
// is refused before any directory is made.
bool BuildOutputPath(const SfxHost& host, const char* destination, const char* recorded,
                     char output[kMaxPath]) {
  char name[kMaxPath], extension[kMaxPath], fileName[kMaxPath];
  SplitPath(recorded, nullptr, nullptr, name, extension);
  MakePath(fileName, sizeof fileName, nullptr, nullptr, name, extension);
  if (!strcmp(fileName, "") || !strcmp(fileName, ".") || !strcmp(fileName, "..")) {
    TellInvalid(host, kTextNoFileName);
    return false;
  }
  char drive[kMaxPath], directory[kMaxPath], whole[2 * kMaxPath + 8];
  SplitPath(destination, drive, directory, nullptr, nullptr);
  MakePath(whole, sizeof whole, drive, directory, name, extension);
  if (strlen(whole) >= kMaxPath) {
    ConsoleWrite(kTextPathTooLong);
    return false;
  }
  CopyText(output, kMaxPath, whole);
  return true;
}

// Appends the data of part i (part 0 from the data offset) to output. True
// only when all of it arrived.
bool AppendPart(const SfxHost& host, uint32_t index, const char* part, const SfxHeader& header,
                const char* output) {
  if (index == 0) {
    uint32_t end = host.stub ? header.part0Size : host.size(part);
    return end != kNoSize && end >= kDataOffset && host.appendRange(part, kDataOffset, end, output);
  }
  uint32_t size = host.size(part);
  return size != kNoSize && host.appendRange(part, 0, size, output);
}

}  // namespace

bool RestorePlainSfx(const char* exePath, const SfxHost& host) {
  char base[kMaxPath];
  char destination[kMaxAnswer + 1] = "";
  if (!host.stub) {
    ConsoleWrite("\n\nﾌｧｲﾙ復元( SFXから復元 ) Ver 10.70 By Draskol\n\n");
    ConsoleWrite("                            <information>                                       ");
    ConsoleWrite("自己復元方式のファイル( 拡張子がEXEのﾌｧｲﾙ )を復元します\n");
    ConsoleWrite("\nファイルを確認中...");
    if (!host.exists(exePath)) {
      ConsoleWrite("...Not Found!\n\nﾌｧｲﾙ名を再確認してください。");
      return false;
    }
    ConsoleWrite("...Done!");
  } else {
    ConsoleWrite("\n\nOssuvar Ver 6.00 By Vantel\n\n\n");
    if (!ReadDestination(destination)) return false;
  }
  if (!FormBase(exePath, host, base)) return false;

  // The distributor certificate (the stub program showed its own before).
  if (!host.stub) {
    char creator[kCreatorNameSize];
    PlatformSetAttributesNormal(exePath);
    if (!ReadCreatorName(exePath, kCreatorOffset, creator)) return false;
    ConsoleWrite("\n配布元証明を確認中...");
    if (creator[0]) {
      char text[320];
      snprintf(text, sizeof text,
               "このデータは、[%s]が作成しました。\nこの情報を信頼する場合は<はい>を選択してください。"
               "\n<いいえ>を選択すると動作選択画面へ戻ります。",
               creator);
      if (!ShowMessageBox(text, "Tvak-10.70配布元証明", kBoxYesNo)) return false;
    }
    ConsoleWrite("...Done!");
  }

  // The name table, then the header record.
  PlatformFile* exe = nullptr;
  if (host.stub) {
    if (host.exists(exePath)) exe = FileOpen(exePath, "rb");
    if (!exe) {
      TellInvalid(host, "");
      return false;
    }
    if (!ObtainTable(host)) {
      FileClose(exe);
      return false;
    }
  } else {
    ConsoleWrite("\n作業用メモリを確保しています....");
    if (!ObtainTable(host)) return false;
    ConsoleWrite("...Done!\n");
    ConsoleWrite("ｼｽﾃﾑ情報をﾛｰﾄﾞしています...");
    PlatformSetAttributesNormal(exePath);
    exe = FileOpen(exePath, "rb");
    if (!exe) {
      ReleaseNameTable(&s_names);
      return false;
    }
  }
  unsigned char record[kSfxHeaderSize];
  SfxHeader header;
  bool haveHeader = ReadHeader(exe, record, &header);
  FileClose(exe);
  if (!haveHeader) TellInvalid(host, kTextFileTooShort);
  if (!haveHeader || !HeaderUsable(host, record, header)) {
    ReleaseNameTable(&s_names);
    return false;
  }
  if (!host.stub) {
    ConsoleWrite("...Done!\n");
    if (!ReadDestination(destination)) {
      ReleaseNameTable(&s_names);
      return false;
    }
  }

  // The output path and the part names.
  ConsoleWrite("\n復元先の確認中...");
  char output[kMaxPath];
  if (!BuildOutputPath(host, destination, header.sourceName, output)) {
    ReleaseNameTable(&s_names);
    return false;
  }
  MakeDirectoryTree(output);
  uint32_t partCount = header.lastIndex + 1;
  // Part 0 is the .EXE itself, under whatever name it now has.
  CopyText(s_names.slot[0], s_names.slotSize, exePath);
  for (uint32_t i = 1; i < partCount; i++)
    MakePartName(s_names.slot[i], s_names.slotSize, base, (int)i, "STC");
  ConsoleWrite("...done");

  // Free space; a 32-bit figure that would wrap is taken as the largest.
  uint64_t needed = (uint64_t)header.lastIndex * header.unitSize + header.lastSize;
  if (needed > 0xFFFFFFFFu) needed = 0xFFFFFFFFu;
  if (!FreeSpaceTest(output, base, partCount, header.unitSize, (uint32_t)needed, kFreeSpace)) {
    ReleaseNameTable(&s_names);
    return false;
  }

  // The restore loop.
  for (uint32_t i = 0; i < partCount;) {
    char* part = s_names.slot[i];
    ConsolePrintf("\n復元中...%d, %s", (int)i, part);
    if (host.exists(part)) {
      // A part leaves the disk in direct mode only once its data is safe.
      if (!AppendPart(host, i, part, header, output))
        ConsolePrintf(kTextShortCopy, part);
      else if (g_work.restoreMode == kRestoreDirect)
        PlatformDeleteFile(part);
      i++;
      continue;
    }
    MissingPartChoice choice = MissingPartPrompt(part, s_names.slotSize, kMissingPart);
    if (choice == kPartQuit) {
      ReleaseNameTable(&s_names);
      return false;
    }
    if (choice == kPartSkip) i++;
  }

  // Completion.
  FinishWithDeleteQuestion(s_names.slot, (int)partCount, nullptr);
  ReleaseNameTable(&s_names);
  if (host.report) {
    SfxRestoreReport report = {};
    report.compressed = false;
    report.direct = g_work.restoreMode == kRestoreDirect;
    report.output = output;
    report.outputSize = host.size(output);
    report.unitSize = header.unitSize;
    report.lastSize = header.lastSize;
    report.partCount = partCount;
    host.report(report);
  }
  return true;
}

// The one "STC-Data" in the stub program: menu item 4's scan meets it there
// once and in the header a second time. Aligned so that it lies whole inside
// one of the scan's 256-byte chunks.
__attribute__((aligned(256))) const char kStubPlainTag[] = "STC-Data";

const SfxHost kStubSfxHost = {true, kStubPlainTag, 256, StubExists, StubSize, StubAppendRange, nullptr};
