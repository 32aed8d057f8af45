// SplitFile: the split command's dialogue, step by step.
#include "split/split_command.h"

#include <string.h>

#include "group/batch_line.h"
#include "group/checksum_file.h"
#include "group/dialogs.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "group/sfx_header.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/places.h"
#include "shell/platform/platform.h"
#include "split/split_engine.h"

// Told when a part, the batch file or the information file could not be
// written in full, or the source could not be read to its end.
static const char kWriteFailedText[] =
    "ファイルの読み書きに失敗しました。( 空き容量と書き込み先を確認してください )";

// A part is at most kLargestPart bytes, the most the header record's 12
// digits hold.
static const char kUnitTooLargeText[] = "分割サイズは999999999999バイトまでです。";

static const char kSizeMenuText[] =
    "\n1:640KB\n2:720KB\n3:1.2MB( 1.25MB FD )\n4:1.4MB( 1.44MB FD )\n5:100MB\n"
    "6:215MB( 230MB MO )\n7:510MB( 540MB MO )\n8:600MB( 640MB MO )\n9:640MB( CD-R & PD )\n"
    "A:1GB( JAZ )\nB:詳細設定\nDiv-Size-->";

struct SizePreset {
  char answer;
  uint64_t count;
  int scale;
};

static const SizePreset kSizePresets[] = {
    {'1', 640, kScaleKilo},      {'2', 720, kScaleKilo}, {'3', 1200000, kScaleBytes},
    {'4', 1457500, kScaleBytes}, {'5', 100, kScaleMega}, {'6', 215, kScaleMega},
    {'7', 510, kScaleMega},      {'8', 600, kScaleMega}, {'9', 640, kScaleMega},
    {'A', 1, kScaleGiga},        {'a', 1, kScaleGiga},
};

enum { kFreeDigits = 15, kFreeOthers = 17 };

// The free size entry: digits make the count, the other bytes pick the scale
// (K before M before G; bytes otherwise). Each kind has a fixed field; what
// does not fit is dropped.
void ParseFreeSize(const char* entry, uint64_t* count, int* scale) {
  char digits[kFreeDigits + 1] = {0};
  char others[kFreeOthers + 1] = {0};
  size_t digitCount = 0, otherCount = 0;
  for (const char* p = entry; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (digitCount < kFreeDigits) digits[digitCount++] = *p;
    } else if (otherCount < kFreeOthers) {
      others[otherCount++] = *p;
    }
  }
  // Fifteen digits fit 64 bits; a count past what a part holds is refused
  // by the engine.
  uint64_t value = 0;
  for (size_t i = 0; i < digitCount; ++i) value = value * 10 + (uint64_t)(digits[i] - '0');
  *count = value;
  if (strpbrk(others, "Kk"))
    *scale = kScaleKilo;
  else if (strpbrk(others, "Mm"))
    *scale = kScaleMega;
  else if (strpbrk(others, "Gg"))
    *scale = kScaleGiga;
  else
    *scale = kScaleBytes;
}

// Asks for the part size until an answer names one. False at end of input.
static bool AskPartSize(uint64_t* count, int* scale) {
  char answer[kMaxAnswer];
  for (;;) {
    ConsoleWrite("\n分割サイズを以下から選択して下さい。");
    ConsoleWrite(kSizeMenuText);
    memset(answer, 0, sizeof answer);
    if (!ReadConsoleLine(answer, sizeof answer)) return false;
    ConsoleWrite("\n");
    for (const SizePreset& preset : kSizePresets) {
      if (answer[0] == preset.answer) {
        *count = preset.count;
        *scale = preset.scale;
        return true;
      }
    }
    if (answer[0] == 'B' || answer[0] == 'b') {
      ConsoleWrite("\nファイルサイズを入力して下さい\nFSize-->");
      memset(answer, 0, sizeof answer);
      if (!ReadConsoleLine(answer, sizeof answer)) return false;
      ParseFreeSize(answer, count, scale);
      return true;
    }
    ConsoleWrite("項目の左にある番号で記述して下さい。");
  }
}

// ---- What a split leaves besides its parts ----------------------------------------

bool RecordSplit(const char* sourcePath, const char* basePath, const char* infoPath, uint64_t size,
                 uint64_t unit, GroupType type) {
  char sourceName[kMaxPath], sourceExtension[kMaxPath], baseName[kMaxPath];
  SplitPath(sourcePath, nullptr, nullptr, sourceName, sourceExtension);
  SplitPath(basePath, nullptr, nullptr, baseName, nullptr);

  GroupInfo info;
  memset(&info, 0, sizeof info);
  info.type = type;
  // At most as many parts as the split made: 64000.
  info.partCount = (uint32_t)(size / unit + (size % unit ? 1 : 0));
  info.unitSize = unit;
  info.lastSize = size - (uint64_t)(info.partCount - 1) * unit;
  CopyText(info.basePath, sizeof info.basePath, basePath);
  CopyText(info.sourcePath, sizeof info.sourcePath, sourcePath);
  CopyText(info.baseName, sizeof info.baseName, baseName);
  MakePath(info.sourceName, sizeof info.sourceName, nullptr, nullptr, sourceName, sourceExtension);
  if (!WriteGroupInfo(infoPath, info)) return false;

  SplitReport report;
  report.sourceName = sourceName;
  report.sourceExtension = sourceExtension;
  report.baseName = baseName;
  report.sourceSize = size;
  report.unitSize = unit;
  WriteSplitReport(report);
  return true;
}

// ---- Splitting over an existing group ------------------------------------------

// Part 0 (".STC" or ".EXE") or the information file of a group at basePath.
bool GroupExists(const char* basePath) {
  char path[kMaxAnswer + 16];
  uint64_t length = 0;
  GroupInfoPath(path, sizeof path, basePath);
  if (PlatformFileLength(path, &length)) return true;
  static const char* const kFirstPart[] = {"STC", "EXE"};
  for (const char* extension : kFirstPart) {
    MakePartName(path, sizeof path, basePath, 0, extension);
    if (PlatformFileLength(path, &length)) return true;
  }
  return false;
}

struct OldParts {
  char directory[kMaxPath];  // drive and directory of the base path
  const char* baseName;
  uint32_t newCount;
  const char* newFirstExtension;  // "STC" or "EXE"
};

static bool SameLetters(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = (char)(x - 32);
    if (y >= 'a' && y <= 'z') y = (char)(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Deletes a part of the old group that the new one does not have: an index
// at or past the new count, or a part 0 of the other extension.
static bool RemoveIfOldPart(void* context, const char* name, uint64_t) {
  const OldParts* old = (const OldParts*)context;
  size_t baseLength = strlen(old->baseName);
  if (strlen(name) != baseLength + 9 || !SameLetters(name, old->baseName, baseLength)) return true;
  const char* digits = name + baseLength;
  uint32_t index = 0;
  for (int i = 0; i < 5; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return true;
    index = index * 10 + (uint32_t)(digits[i] - '0');
  }
  const char* extension = digits + 6;
  bool stc = SameLetters(extension, "STC", 3), exe = SameLetters(extension, "EXE", 3);
  if (digits[5] != '.' || (!stc && !exe)) return true;
  if (index >= old->newCount ||
      (index == 0 && !SameLetters(extension, old->newFirstExtension, 3))) {
    char path[kMaxPath + kMaxName];
    MakePath(path, sizeof path, nullptr, old->directory, name, nullptr);
    PlatformDeleteFile(path);
  }
  return true;
}

void RemoveOldParts(const char* basePath, uint32_t newCount, int splitType) {
  OldParts old;
  char drive[kMaxPath], directory[kMaxPath], baseName[kMaxPath];
  SplitPath(basePath, drive, directory, baseName, nullptr);
  MakePath(old.directory, sizeof old.directory, drive, directory, nullptr, nullptr);
  old.baseName = baseName;
  old.newCount = newCount;
  old.newFirstExtension =
      splitType == kSplitPlainSfx || splitType == kSplitCompressedSfx ? "EXE" : "STC";
  char pattern[kMaxAnswer + 16];
  CopyText(pattern, sizeof pattern, basePath);
  AppendText(pattern, sizeof pattern, "?????.*");
  PlatformListFiles(pattern, RemoveIfOldPart, &old);
}

const char* SplitFailureText(int code) {
  switch (code) {
    case kSplitTooManyParts:
      return "このサイズでは最大分割数64000個をオーバーします。";
    case kSplitBadUnit:
      return "サイズが不正です。";
    case kSplitUnitTooLarge:
      return kUnitTooLargeText;
    case kSplitBasePathTooLong:
      return "ファイル名は255文字までです。";
    case kSplitSourceUnreadable:
      return "分割元ファイルがありません。";
    case kSplitUnitBelowStub:
      return "\nｱﾌﾟﾘｹｰｼｮﾝ型では、分割最小サイズは53KBになります";
    case kSplitWriteFailed:
      return kWriteFailedText;
    case kSplitNameNotForBatch:
      return kBatchNameUnusableText;
    default:
      return "";  // -99: the engine has shown its box
  }
}

void SplitFile() {
  char sourcePath[kMaxAnswer] = {0};
  char basePath[kMaxAnswer] = {0};
  char answer[kMaxAnswer] = {0};

  ConsoleWrite("\n\nﾌｧｲﾙ分割 Ver 10.70 By Draskol\n\n\n");
  ConsoleWrite("ファイル名を拡張子も含めてフルパスにて記述してください。\nBaseFile-->");
  if (!ReadPathAnswer(sourcePath, sizeof sourcePath)) return;

  ConsoleWrite("\n調べています。...");
  if (!FileExists(sourcePath)) {
    ConsoleWrite("...ファイル名を再確認してください。");
    TellIfSpecialFile(sourcePath);
    return;
  }
  ConsoleWrite("...Complete!\n");

  ConsoleWrite(
      "分割後のファイル名を255文字以内で記述( 拡張子は不要 )\n"
      "ディレクトリが存在しない時は自動作成されます\nFor-Div-->");
  if (!ReadPathAnswer(basePath, sizeof basePath, SplitFailureText(kSplitBasePathTooLong))) return;
  // Another group under this base path is replaced only when the user says so.
  bool replacing = GroupExists(basePath);
  if (replacing) {
    ConsolePrintf("\n%sには既に分割ファイルがあります。", basePath);
    if (!AskYes("\n置き換えますか？( Y:実行 N: 終了 )\nOverWrite-->")) return;
  }
  MakeDirectoryTree(basePath);

  ConsoleWrite(
      "復元モードを選択してください\n"
      "1:ﾊﾞｯﾁﾌｧｲﾙ形式( DOSﾓｰﾄﾞでも復元できる )\n"
      "2:ｱﾌﾟﾘｹｰｼｮﾝ型( WINDOWSではこちらの方が便利 )\n"
      "3:自己復元しない( 1ﾊﾞｲﾄでも節約したい場合にどうぞ )\nSelectSFXMode-->");
  if (!ReadConsoleLine(answer, sizeof answer)) return;
  int splitType = kSplitPlain;
  if (answer[0] == '1') {
    splitType = kSplitBatch;
    ConsoleWrite(
        "\n\n                                 <Information>                                 \n"
        "         ﾊﾞｯﾁﾌｧｲﾙ形式では、2Gﾊﾞｲﾄまでの範囲で自由にサイズ指定が出来ます        \n"
        "           注意：ﾊﾞｯﾁﾌｧｲﾙ形式では、分割数は最大5000ﾌｧｲﾙに制限されます           \n"
        " ﾊﾞｯﾁﾌｧｲﾙﾓｰﾄﾞではMS-DOS環境でも復元可能です ( 本体はMS-DOS環境では動きません ) \n");
  } else if (answer[0] == '2') {
    splitType = kSplitPlainSfx;
    ConsoleWrite(
        "\n\n                                 <Information>                                 \n"
        "                 ｱﾌﾟﾘｹｰｼｮﾝ型では、分割最小サイズは53KBになります               \n"
        "                        分割数は最大で64000ﾌｧｲﾙです。                           \n"
        "          SFXﾓｰﾄﾞで作成する時は最新ﾊﾞｰｼﾞｮﾝを使用する事をお勧めします           \n");
  } else if (answer[0] == '3') {
    ConsoleWrite(
        "\n\n                                 <Information>                                 \n"
        "           自己復元しない場合、システムデータのサイズは最小になります          \n"
        "                     1ﾊﾞｲﾄでも節約したい時にはお勧めです                        \n"
        "           復元時の設定等は使用しているバージョンによって異なります            \n");
  }

  uint64_t unitCount = 0;
  int unitScale = kScaleBytes;
  if (!AskPartSize(&unitCount, &unitScale)) return;

  ConsoleWrite("\n分割中...");
  char stubPath[kMaxPath];
  FindShippedFile(kPlainStubFile, stubPath, sizeof stubPath);
  // The old information file goes before the first part is rewritten:
  // whatever stops the split then, none is left to describe parts of two
  // groups.
  char infoPath[kMaxAnswer + 16];
  GroupInfoPath(infoPath, sizeof infoPath, basePath);
  uint32_t writtenParts = 0;
  char checksumPath[kMaxAnswer + 16];
  ChecksumFilePath(checksumPath, sizeof checksumPath, basePath);
  int result = SplitIntoParts(sourcePath, unitCount, unitScale, basePath, splitType, stubPath,
                              &writtenParts, replacing ? infoPath : nullptr, checksumPath);
  if (result != kSplitDone) {
    ConsoleWrite(SplitFailureText(result));
    return;
  }
  if (replacing) RemoveOldParts(basePath, writtenParts, splitType);

  // The information file keeps the plain division of the source.
  uint64_t sourceSize = 0;
  PlatformFileLength(sourcePath, &sourceSize);
  if (!RecordSplit(sourcePath, basePath, infoPath, sourceSize, UnitInBytes(unitCount, unitScale),
                   kGroupDefault)) {
    // An earlier information file of that name described parts this split
    // has just overwritten: none is better than a false one.
    PlatformDeleteFile(infoPath);
    ConsoleWrite(kWriteFailedText);
    return;
  }

  ConsoleWrite("...終了しました。");
  ConsoleWrite("\nここで分割元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->");
  memset(answer, 0, sizeof answer);
  if (ReadConsoleLine(answer, sizeof answer) && IsYes(answer)) {
    SyncGroup(basePath, writtenParts, splitType == kSplitPlainSfx);  // durable first
    PlatformDeleteFile(sourcePath);
    ConsoleWrite("\n消去しました。");
  }
  // The user presses Enter once more before the menu comes back.
  ConsoleReadChar();
}
