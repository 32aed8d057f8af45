// The command line's split job: the source cut into a group, as the menu's
// split does, with no dialogue.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "app/command_jobs.h"
#include "app/command_line.h"
#include "codec/codec.h"
#include "group/checksum_file.h"
#include "group/group_info.h"
#include "group/sfx_header.h"
#include "recovery/recovery_make.h"
#include "restore/checksum_check.h"
#include "sfx/restore_common.h"
#include "sfx/sfx.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/hash_lanes.h"
#include "shell/logs.h"
#include "shell/places.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"
#include "split/split_command.h"
#include "split/split_engine.h"

namespace cli {

namespace {

const char kTextBadSize[] =
    "分割サイズ %s は使えません。数字だけか、数字の後に K, M, G の1文字か、"
    "fat32, cd, dvd, dvd-dl, bd で指定してください。( 例: 1400K 100M 2G fat32 )";
const char kTextTwoModes[] = "--batch, --sfx, --compressed-sfx はどれか1つだけ指定してください。";
const char kTextNoStub[] =
    "%s が見つかりません。作業ディレクトリにもインストール先にもありません。";
const char kTextBadTarget[] = "--for には windows か linux を指定してください。";
const char kTextNoOtherStub[] =
    "%s 用の %s がありません。%s 版の Def.sfx と Arch.sfx を、Tvak と同じ場所か"
    "インストール先の %s フォルダに置いてください。";
const char kTextCompressFailed[] = "圧縮に失敗しました。( エラーコード %d )";
const char kTextNoHeader[] =
    "%s にヘッダを書き込めませんでした。( 空き容量と書き込みの権限を確認して下さい )";
const char kTextGroupExists[] =
    "%s には既に分割ファイルのグループがあります。置き換えるには --force を付けてください。";
const char kTextInfoFailed[] = "分割情報ﾌｧｲﾙ %s を書き込めませんでした。";

const char kStreamFolder[] = "temp/split";

// Removes the compressed stream and its folder, unless another run's stream
// is in it too.
void DropStream(const char* stream) {
  PlatformDeleteFile(stream);
  char folder[kMaxPath];
  MakePathBesideSystemDirectory(folder, sizeof folder, kStreamFolder, nullptr);
  PlatformRemoveEmptyDirectory(folder);
}

// Compresses source into a stream file named like the source (the name the
// header records and the stub restores), in a folder of the platform's temp,
// which goes with the stream (DropStream).
bool CompressSource(const char* source, char stream[kMaxPath]) {
  Codec codec;
  if (!LoadCodec("Compress2", &codec)) return false;
  char folder[kMaxPath], name[kMaxPath], extension[kMaxPath];
  MakePathBesideSystemDirectory(folder, sizeof folder, kStreamFolder, nullptr);
  PlatformCreateDirectory(folder);
  SplitPath(source, nullptr, nullptr, name, extension);
  MakePath(stream, kMaxPath, nullptr, folder, name, extension);
  PlatformDeleteFile(stream);  // Compress2 appends to what is there
  // A line on the terminal says what is going on until the library tells
  // its first count, which the progress line then shows.
  ConsoleStatus(" compressing...");
  int result = RunCodecExport(codec.library, codec.function, source, stream);
  ConsoleStatus("");
  if (result != kCodecDone) {
    DropStream(stream);
    Tell(kTextCompressFailed, result);
    return false;
  }
  return true;
}

}  // namespace

int SplitJob(const Arguments& args) {
  uint64_t unitCount = 0;
  int unitScale = kScaleBytes;
  if (!args.size || !ParseSizeArgument(args.size, &unitCount, &unitScale)) {
    Tell(kTextBadSize, args.size ? args.size : "");
    return kStatusUsage;
  }
  if (args.modes > 1) {
    Tell(kTextTwoModes);
    return kStatusUsage;
  }
  if (args.recovery && !RecoveryArgumentValid(args.recovery)) return kStatusUsage;
  char source[kMaxAnswer], base[kMaxAnswer];
  if (!PathArgument(args.operands[0], source) || !PathArgument(args.operands[1], base))
    return kStatusFailed;
  if (!IsFile(source)) {
    Tell(kTextNotFound, source);
    return kStatusFailed;
  }

  // The stub of the group's kind, for the system part 0 is to run on: the
  // other system's stubs lie in a folder named after it, in each place the
  // stubs are looked for.
  const bool compressed = args.splitType == kSplitCompressedSfx;
  const char* target = args.target ? args.target : kPlatformName;
  if (strcmp(target, "windows") != 0 && strcmp(target, "linux") != 0) {
    Tell(kTextBadTarget);
    return kStatusUsage;
  }
  const bool other = strcmp(target, kPlatformName) != 0;
  char stubName[32];
  snprintf(stubName, sizeof stubName, "%s%s%s", other ? target : "", other ? "/" : "",
           compressed ? kCompressedStubFile : kPlainStubFile);
  char stubPath[kMaxPath];
  if (!FindShippedFile(stubName, stubPath, sizeof stubPath) &&
      (args.splitType == kSplitPlainSfx || compressed)) {
    if (other)
      Tell(kTextNoOtherStub, target, compressed ? kCompressedStubFile : kPlainStubFile, target,
           target);
    else
      Tell(kTextNoStub, stubName);
    return kStatusFailed;
  }

  // Another group at the same base is replaced only when asked: its
  // information file goes when the first new part is made, its extra parts
  // after the split.
  const bool replacing = GroupExists(base);
  if (replacing && !args.force) {
    Tell(kTextGroupExists, base);
    return kStatusFailed;
  }
  char infoPath[kMaxGroupPath];
  GroupInfoPath(infoPath, sizeof infoPath, base);

  MakeDirectoryTree(base);

  // A compressed group splits the compressed stream of the source.
  char data[kMaxPath];
  CopyText(data, sizeof data, source);
  if (compressed && !CompressSource(source, data)) return kStatusFailed;

  // The checksum file lists the parts and the source (a compressed group's
  // parts alone: its data is not the source). A group without one loses an
  // older one, which lists other parts.
  char checksumPath[kMaxGroupPath];
  ChecksumFilePath(checksumPath, sizeof checksumPath, base);
  const bool listed = !args.noChecksum;
  if (!listed) PlatformDeleteFile(checksumPath);
  uint32_t writtenParts = 0;
  int result =
      SplitIntoParts(data, unitCount, unitScale, base, args.splitType, stubPath, &writtenParts,
                     replacing ? infoPath : nullptr, listed ? checksumPath : nullptr);
  uint64_t dataSize = LengthOf(data);
  if (compressed) DropStream(data);
  if (result != kSplitDone) {
    const char* text = SplitFailureText(result);
    while (*text == '\n') ++text;
    if (*text) Tell("%s", text);
    return kStatusFailed;
  }
  if (replacing) RemoveOldParts(base, writtenParts, args.splitType);
  // Recovery parts of an earlier group would mend the new one back into it.
  if (replacing) RemoveRecoveryPartsFrom(base, 0);

  // Part 0 of a self-restoring group must carry its header record, which
  // goes through a temporary file in the working directory.
  if (args.splitType == kSplitPlainSfx || compressed) {
    char part0[kMaxPath];
    MakePartName(part0, sizeof part0, base, 0, "EXE");
    SfxHeader header;
    const char* tag = compressed ? kCompressedTag : kPlainTag;
    if (!ReadSfxHeader(part0, compressed ? kCompressedStubSize : kPlainStubSize, &header) ||
        strcmp(header.tag, tag) != 0) {
      Tell(kTextNoHeader, part0);
      return kStatusFailed;
    }
  }

  // The information file: the plain division of the data that was split,
  // as the menu's split writes it.
  if (!RecordSplit(source, base, infoPath, dataSize, UnitInBytes(unitCount, unitScale),
                   compressed ? kGroupCompressed : kGroupDefault)) {
    Tell(kTextInfoFailed, infoPath);
    return kStatusFailed;
  }
  if (args.recovery && !ProtectAfterSplit(base, args.recovery)) return kStatusFailed;
  return kStatusDone;
}

}  // namespace cli
