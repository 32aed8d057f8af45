/*
 * Screens a typed base path and the information file found through it, printing the reason for a
 * refusal. CheckAndReadGroupInfo runs the path, existence, read and field-length checks in that
 * order. It calls neither PartCountUsable nor PartNamesFit, so the part count and part name
 * lengths remain for its caller to test.
 */
#include "tools/tool_common.h"

#include <string.h>

#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/platform/platform.h"

const char kBaseFilePrompt[] =
    "\n\n分割情報ﾌｧｲﾙの名前(拡張子STSのﾌｧｲﾙ)を\nフルパス<但し、_sys.STS の部分を含まずに>で記述\n"
    "BaseFile-->";
const char kToolInfoSuffix[] = "_sys.sts";

const char kBadPartCountText[] = "...Error\n分割情報ﾌｧｲﾙの分割ファイル数が正しくありません。";
const char kNameTooLongText[] = "...Error\nファイル名が長すぎます。";
const char kRecordedNameText[] =
    "...Error\n分割情報ﾌｧｲﾙに記録されたファイル名が正しくありません。"
    "( フォルダやドライブを含む名前は使えません )";

const char kWriteFailedText[] =
    "...Failed!\nファイル%sを書き込めませんでした。ディスクの空き容量を確認して下さい。\n";

namespace {
// A name slot holds kMaxGroupPath - 1 bytes; a part name adds "NNNNN.EXT"
// to its base.
const size_t kPartNameSlotBytes = kMaxGroupPath - 1;
const size_t kPartSuffixBytes = 9;
}  // namespace

bool PartCountUsable(const GroupInfo& info) {
  return !info.countMalformed && info.partCount <= kMaxParts;
}

bool RecordedNamesFit(const GroupInfo& info) {
  if (!info.tooLongField) return true;
  ConsolePrintf("...Error\n分割情報ﾌｧｲﾙの%sが長すぎます。( 259バイトまで )", info.tooLongField);
  return false;
}

void TellBadNumbers(const GroupInfo& info) {
  // A count above kMaxParts may leave malformedField null, so null gets the part-count text too.
  if (info.malformedField && strcmp(info.malformedField, "DivFileNum") != 0) {
    ConsolePrintf("...Error\n分割情報ﾌｧｲﾙの%sの値が正しくありません。", info.malformedField);
  } else {
    ConsoleWrite(kBadPartCountText);
  }
}

bool PartNamesFit(const char* base) {
  // The slot size already excludes the terminator, hence <=: the longest base is kMaxGroupPath -
  // 10 bytes.
  return strlen(base) + kPartSuffixBytes <= kPartNameSlotBytes;
}

bool BasePathFits(const char* basePath) {
  // Strict < keeps a byte for the terminator; with the 8-byte suffix, the longest base is
  // kMaxGroupPath - 9.
  return strlen(basePath) + strlen(kToolInfoSuffix) < kMaxGroupPath;
}

bool CheckAndReadGroupInfo(const char* basePath, GroupInfo* info) {
  char infoPath[kMaxGroupPath];
  // Built before the length check, but not used until BasePathFits has passed.
  GroupInfoPath(infoPath, sizeof infoPath, basePath, kToolInfoSuffix);
  ConsoleWrite("\nﾌｧｲﾙをﾁｪｯｸしています...");
  if (!BasePathFits(basePath)) {
    ConsoleWrite(kNameTooLongText);
    return false;
  }
  if (!FileExists(infoPath)) {
    ConsoleWrite("...NotFound!!\nﾌｧｲﾙが存在しません。");
    TellIfSpecialFile(infoPath);
    return false;
  }
  ConsoleWrite("...Done!");
  ConsoleWrite("\nファイル情報の取得中...");
  PlatformSetAttributesNormal(infoPath);
  if (!ReadGroupInfo(infoPath, info)) {
    ConsoleWrite("...NotFound!!\nﾌｧｲﾙが存在しません。");
    return false;
  }
  // On false here, *info has already been filled.
  return RecordedNamesFit(*info);
}

void DirectoryOf(const char* path, char* out, size_t size) {
  char drive[kMaxPath];
  char directory[kMaxPath];
  SplitPath(path, drive, directory, nullptr, nullptr);
  // Null name and extension leave only the drive and directory.
  MakePath(out, size, drive, directory, nullptr, nullptr);
}
