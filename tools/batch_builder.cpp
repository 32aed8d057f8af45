// Batch Builder (menu item 5): a "_mcr.bat" of COPY /B lines that rejoins a
// plain group with the command interpreter alone. Touches no part.
#include <stdio.h>

#include "group/batch_line.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "tools/tool_common.h"
#include "tools/tools.h"

namespace {

const char* const kBatchRows[] = {
    "                            <information>                                       ",
    "すでに分割されているファイルグループに対してバッチファイルを生成します          ",
    "SFX(自己復元プログラム)モードで作成されているファイルグループに対しては         ",
    "バッチファイルは作成できません                                                  ",
    " なお、分割ファイル数が５０００ファイルを超えるものに対しては作成できません     ",
};

// Writes the n lines; false when the file could not be written in full.
bool WriteBatchLines(const char* path, const PartNameTable& names, int count,
                     const char* recordedName) {
  // An earlier batch file of that name stays whole until the new one is.
  ReplacingFile replacing;
  PlatformFile* file = OpenReplacing(&replacing, path, "w");
  if (file == nullptr) return false;
  for (int i = 0; i < count; ++i) WriteBatchLine(file, i, names.slot[i], recordedName);
  return CommitReplacing(&replacing, true);
}

// The batch file runs in the parts' folder and writes the recorded name
// there: names from the information file that lead elsewhere, or that no
// line can carry, are refused.
bool NamesUsable(const GroupInfo& info) {
  if (!IsPlainFileName(info.baseName) || !IsPlainFileName(info.sourceName)) {
    ConsoleWrite(kRecordedNameText);
    return false;
  }
  char partName[kMaxGroupPath];
  MakePartName(partName, sizeof partName, info.baseName, 0, "STC");
  if (!BatchNamesUsable(partName, info.sourceName)) {
    ConsolePrintf("...Error\n%s", kBatchNameUnusableText);
    return false;
  }
  return true;
}

}  // namespace

void BuildBatchFile() {
  ClearScreen();
  ConsoleWrite("\n\nBatch Builder  Ver 3.02 By Draskol\n\n\n");
  for (const char* row : kBatchRows) ConsoleWrite(row);

  ConsoleWrite(kBaseFilePrompt);
  char basePath[kMaxAnswer] = "";
  if (!ReadPathAnswer(basePath, sizeof basePath)) return;

  char batchPath[kMaxGroupPath];
  snprintf(batchPath, sizeof batchPath, "%s_mcr.bat", basePath);
  GroupInfo info = {};
  if (!CheckAndReadGroupInfo(basePath, &info)) return;
  if (info.countMalformed) {
    TellBadNumbers(info);
    return;
  }
  if (info.partCount > (uint32_t)kBatchPartLimit) {
    ConsoleWrite("...Error\nファイル数が５０００を超えています。");
    return;
  }
  if (!PartNamesFit(info.baseName)) {
    ConsoleWrite(kNameTooLongText);
    return;
  }
  if (!NamesUsable(info)) return;

  ConsoleWrite("...Done!");
  ConsoleWrite("\nメモリを確保しています...");
  PartNameTable names = {};
  if (!ObtainNameTableOrTell(&names, "Err-0101")) return;
  ConsoleWrite("...Done!");

  const int count = static_cast<int>(info.partCount);
  ConsoleWrite("\nファイル名生成中...");
  for (int i = 0; i < count; ++i)
    MakePartName(names.slot[i], names.slotSize, info.baseName, i, "STC");
  ConsoleWrite("...Done!");

  ConsoleWrite("\n作成中...");
  if (!WriteBatchLines(batchPath, names, count, info.sourceName)) {
    ConsolePrintf("...Error\nバッチファイル%sを書き込めませんでした。", batchPath);
    ReleaseNameTable(&names);
    return;
  }
  ConsoleWrite("...Done!");

  ConsoleWrite("\nメモリ開放中...");
  ReleaseNameTable(&names);
  ConsoleWrite("...Done!");

  WriteBatchReport(info.partCount);
}
