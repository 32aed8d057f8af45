// The command line: each job one procedure, step after step, as the menu's
// commands are; what they share (messages, the output that is never
// overwritten unasked, the copy of the parts) is written once below.
#include "app/command_line.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "codec/codec.h"
#include "group/checksum_file.h"
#include "group/group_info.h"
#include "group/sfx_header.h"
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

namespace {

const char kVersionText[] = "Tvak ファイル分割＆復元 Ver 10.70\n";

const char kHelpText[] =
    "使い方:\n"
    "  Tvak                      メニューで操作します\n"
    "  Tvak split --size SIZE [--batch | --sfx | --compressed-sfx] [--force] [--no-checksum]\n"
    "             SOURCE BASE\n"
    "      SOURCEを分割して BASE00000.STC, BASE00001.STC ... と BASE_sys.STS を作ります。\n"
    "      SIZE は数字だけか、数字の後に K, M, G の1文字 ( 例: 1400K 100M 2G )\n"
    "      --batch           復元用のﾊﾞｯﾁﾌｧｲﾙ BASE.bat も作ります\n"
    "      --sfx             自己復元型 ( BASE00000.EXE を実行すると復元します )\n"
    "      --compressed-sfx  圧縮してから自己復元型にします\n"
    "      --force           BASEに既にあるグループを置き換えます\n"
    "      --no-checksum     チェックサムファイル BASE.sha256 を作りません\n"
    "  Tvak restore [--force] BASE DIR\n"
    "  Tvak restore [--force] PART0.EXE DIR\n"
    "      分割ファイルをDIRに復元します。同じ名前のファイルがDIRにある時は\n"
    "      --force を付けた時だけ置き換えます。\n"
    "  Tvak verify BASE\n"
    "  Tvak verify PART0.EXE\n"
    "      グループの分割ファイルがそろっているか、大きさとチェックサムを確かめます。\n"
    "      何も書き込みません。正しくない分割ファイルを1行に1つ表示します。\n"
    "  Tvak --help | --version\n"
    "終了コード: 0 成功、1 失敗、2 引数の誤り\n";

// ---- Messages ------------------------------------------------------------------
// Every message of the command line, on standard error after "Tvak: ".

const char kTextUsage[] = "引数が正しくありません。( Tvak --help で使い方を表示します )";
const char kTextUnknownOption[] =
    "%s というオプションはありません。( Tvak --help で使い方を表示します )";
const char kTextBadSize[] =
    "分割サイズ %s は使えません。数字だけか、数字の後に K, M, G の1文字で指定してください。"
    "( 例: 1400K 100M 2G )";
const char kTextTwoModes[] = "--batch, --sfx, --compressed-sfx はどれか1つだけ指定してください。";
const char kTextTooLong[] = "%s は長すぎます。パスは255バイトまでです。";
const char kTextNotFound[] = "%s が見つかりません。";
const char kTextNoStub[] =
    "%s が見つかりません。作業ディレクトリにもインストール先にもありません。";
const char kTextNoCodec[] = "関数アドレスのマッピングに失敗しました ( %s )";
const char kTextCompressFailed[] = "圧縮に失敗しました。( エラーコード %d )";
const char kTextDecompressFailed[] = "圧縮解除に失敗しました。( エラーコード %d )";
const char kTextNoHeader[] =
    "%s にヘッダを書き込めませんでした。( 空き容量と書き込みの権限を確認して下さい )";
const char kTextNoGroup[] = "%s は分割ファイルのグループでも自己復元ファイルでもありません。";
const char kTextBadInfo[] = "%s の内容が正しくありません。";
const char kTextBadHeader[] = "%s のヘッダが正しくありません。";
const char kTextMissingPart[] = "分割ファイル %s がありません。何も復元していません。";
const char kTextWrongPartSize[] =
    "分割ファイル %s の大きさが違います。( %llu バイト、正しくは %llu バイト ) 何も復元していません。";
const char kTextWrongContents[] =
    "分割ファイル %s の内容がチェックサムファイル %s の記録と一致しません。何も復元していません。";
const char kTextJoinedDiffers[] =
    "復元したデータがチェックサムファイル %s の %s の記録と一致しません。何も復元していません。";
const char kTextVerifyMissing[] = "分割ファイル %s がありません。";
const char kTextVerifySize[] =
    "分割ファイル %s の大きさが違います。( %llu バイト、正しくは %llu バイト )";
const char kTextVerifyContents[] =
    "分割ファイル %s の内容がチェックサムファイル %s の記録と一致しません。";
const char kTextVerifyUnreadable[] = "分割ファイル %s を読み込めません。";
const char kTextGroupExists[] =
    "%s には既に分割ファイルのグループがあります。置き換えるには --force を付けてください。";
const char kTextOutputExists[] = "%s は既にあります。置き換えるには --force を付けてください。";
const char kTextOutputIsDirectory[] = "%s はディレクトリです。";
const char kTextWriteFailed[] =
    "%s に書き込めませんでした。( 空き容量と書き込みの権限を確認して下さい )";
const char kTextInfoFailed[] = "分割情報ﾌｧｲﾙ %s を書き込めませんでした。";

void Tell(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Tell(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ConsoleWriteError("Tvak: ");
  ConsoleWriteError(text);
  ConsoleWriteError("\n");
}

// ---- Arguments -----------------------------------------------------------------

struct Arguments {
  const char* size = nullptr;
  int splitType = kSplitPlain;
  int modes = 0;  // how many of --batch, --sfx, --compressed-sfx
  bool force = false;
  bool noChecksum = false;  // split: no BASE.sha256
  const char* operands[2] = {nullptr, nullptr};
  int operandCount = 0;
};

// Options and operands in any order after the job's name; "--" ends the
// options. False (told) on an option the job does not know.
bool ParseArguments(int argc, char** argv, bool splitJob, Arguments* args) {
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && arg[0] == '-' && arg[1] == '-') {
      if (arg[2] == '\0') {
        optionsEnded = true;
      } else if (splitJob && strcmp(arg, "--size") == 0 && i + 1 < argc) {
        args->size = argv[++i];
      } else if (splitJob && strncmp(arg, "--size=", 7) == 0) {
        args->size = arg + 7;
      } else if (splitJob && strcmp(arg, "--batch") == 0) {
        args->splitType = kSplitBatch;
        args->modes++;
      } else if (splitJob && strcmp(arg, "--sfx") == 0) {
        args->splitType = kSplitPlainSfx;
        args->modes++;
      } else if (splitJob && strcmp(arg, "--compressed-sfx") == 0) {
        args->splitType = kSplitCompressedSfx;
        args->modes++;
      } else if (splitJob && strcmp(arg, "--no-checksum") == 0) {
        args->noChecksum = true;
      } else if (strcmp(arg, "--force") == 0) {
        args->force = true;
      } else {
        Tell(kTextUnknownOption, arg);
        return false;
      }
      continue;
    }
    if (args->operandCount == 2) {
      Tell(kTextUsage);
      return false;
    }
    args->operands[args->operandCount++] = arg;
  }
  if (args->operandCount != 2) {
    Tell(kTextUsage);
    return false;
  }
  return true;
}

// An argument as a design path of at most 255 bytes, the limit of a typed
// path. False (told) when it is longer.
bool PathArgument(const char* argument, char out[kMaxAnswer]) {
  char path[kMaxPath * 4];
  PlatformArgumentToDesign(argument, path, sizeof path);
  if (strlen(path) >= kMaxAnswer || strlen(argument) + 1 >= sizeof path) {
    Tell(kTextTooLong, argument);
    return false;
  }
  CopyText(out, kMaxAnswer, path);
  return true;
}

// ---- What the jobs share -----------------------------------------------------------

bool IsFile(const char* path) {
  uint64_t size = 0;
  return PlatformFileLength(path, &size);
}

uint64_t LengthOf(const char* path) {
  uint64_t size = 0;
  return PlatformFileLength(path, &size) ? size : 0;
}

// The codec library's export, loaded as the restores load it.
struct Codec {
  void* library = nullptr;
  CodecFileFunction function = nullptr;
  ~Codec() {
    if (library) PlatformFreeLibrary(library);
  }
};

bool LoadCodec(const char* exportName, Codec* codec) {
  char path[kMaxPath];
  FindCodecLibrary(path, sizeof path);
  codec->library = PlatformLoadLibrary(path);
  if (codec->library)
    codec->function =
        reinterpret_cast<CodecFileFunction>(PlatformLibrarySymbol(codec->library, exportName));
  if (!codec->function) Tell(kTextNoCodec, path);
  return codec->function != nullptr;
}

// The restored file's path: the directory and the recorded name's name and
// extension only, so that a group's data never names a place outside DIR.
bool OutputPath(const char* directory, const char* recorded, char output[kMaxPath]) {
  char name[kMaxPath], extension[kMaxPath];
  SplitPath(recorded, nullptr, nullptr, name, extension);
  if (!name[0] && !extension[0]) return false;
  char place[kMaxPath];
  MakePath(place, sizeof place, nullptr, directory, nullptr, nullptr);
  if (strlen(place) + strlen(name) + strlen(extension) + 2 >= kMaxPath) return false;
  MakePath(output, kMaxPath, nullptr, place, name, extension);
  return true;
}

// An existing output stays unless --force: the restore stops before any
// part is read.
bool OutputMayBeWritten(const char* output, bool force) {
  if (PlatformIsDirectory(output)) {
    Tell(kTextOutputIsDirectory, output);
    return false;
  }
  if (IsFile(output) && !force) {
    Tell(kTextOutputExists, output);
    return false;
  }
  return true;
}

// One part of a group and the bytes of it that belong to the data.
struct PartSlice {
  char path[kMaxPath];
  uint64_t expectedSize;  // the whole file
  uint64_t dataStart;     // where its data begins (after stub and header in part 0)
};

// Every part is there with its recorded size, or nothing is done.
bool PartsAreWhole(const PartSlice* parts, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t size = 0;
    if (!PlatformFileLength(parts[i].path, &size)) {
      Tell(kTextMissingPart, parts[i].path);
      return false;
    }
    if (size != parts[i].expectedSize) {
      Tell(kTextWrongPartSize, parts[i].path, (unsigned long long)size,
           (unsigned long long)parts[i].expectedSize);
      return false;
    }
  }
  return true;
}

// Reads skip bytes of in into hash, then copies count more to out, hashed
// too (on the lanes, beside the reading and writing, when there are lanes);
// false when in or out falls short.
bool HashedCopy(PlatformFile* in, PlatformFile* out, uint64_t skip, uint64_t count, Sha256* hash,
                HashLanes* lanes, unsigned char* buffer, size_t size) {
  for (uint64_t left = skip + count; left > 0;) {
    size_t want = left < size ? (size_t)left : size;
    if (left > count && left - count < want) want = (size_t)(left - count);  // the skip ends
    if (FileRead(in, buffer, want) != want) return false;
    HashLanesAdd(lanes, hash, nullptr, buffer, want);
    if (left <= count) {
      if (FileWrite(out, buffer, want) != want) return false;
      PlatformNoteCopied(want);
    }
    left -= want;
  }
  return true;
}

enum JoinEnd { kJoinDone, kJoinFailed, kJoinMismatch };

// Appends the data of every part in order to target, created afresh. A part
// the checksum file lists goes through the buffer and is hashed whole (part
// 0's stub and record too) as it is copied, and compared before the next
// part is read: on a mismatch the copy stops with *at at that part. A part
// without a line is copied by the kernel. *matched counts the parts that
// matched their lines.
JoinEnd JoinParts(const PartSlice* parts, uint32_t count, const char* target,
                  const GroupChecksums& checks, uint32_t* at, uint32_t* matched) {
  static unsigned char buffer[1 << 18];
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += parts[i].expectedSize - parts[i].dataStart;
  ProgressScope progress(total);
  *matched = 0;
  PlatformFile* out = FileOpen(target, "wb");
  if (!out) return kJoinFailed;
  HashLanes* lanes =
      checks.list.count && total >= 4 * sizeof buffer ? HashLanesStart(sizeof buffer) : nullptr;
  JoinEnd end = kJoinDone;
  for (uint32_t i = 0; end == kJoinDone && i < count; ++i) {
    *at = i;
    const unsigned char* listed =
        checks.list.count ? FindChecksum(checks.list, parts[i].path, i) : nullptr;
    PlatformFile* in = FileOpen(parts[i].path, "rb");
    uint64_t want = parts[i].expectedSize - parts[i].dataStart;
    if (!in) {
      end = kJoinFailed;
    } else if (!listed) {
      if (!FileSeek(in, parts[i].dataStart) ||
          FileCopy(in, out, want, buffer, sizeof buffer) != want)
        end = kJoinFailed;
    } else {
      Sha256* hash = Sha256Begin();
      unsigned char digest[kSha256Size];
      bool copied =
          hash && HashedCopy(in, out, parts[i].dataStart, want, hash, lanes, buffer, sizeof buffer);
      HashLanesWait(lanes);
      Sha256End(hash, digest);
      if (!copied)
        end = kJoinFailed;
      else if (memcmp(digest, listed, kSha256Size) != 0)
        end = kJoinMismatch;
      else
        ++*matched;
    }
    if (in) FileClose(in);
  }
  HashLanesStop(lanes);
  if (!FileClose(out) && end == kJoinDone) end = kJoinFailed;
  return end;
}

// The output is written under a temporary name beside it and put in its
// place only when whole, so that a failure leaves no half file and an
// existing one (with --force) is replaced in one step.
void TemporaryBeside(const char* output, char temporary[kMaxPath + 8]) {
  snprintf(temporary, kMaxPath + 8, "%s~", output);
}

bool PutInPlace(const char* temporary, const char* output) {
  if (PlatformRenameFile(temporary, output)) return true;
  PlatformDeleteFile(temporary);
  Tell(kTextWriteFailed, output);
  return false;
}

// ---- split ---------------------------------------------------------------------------

// Compresses source into a stream file named like the source (the name the
// header records and the stub restores), in a folder of the platform's temp.
bool CompressSource(const char* source, char stream[kMaxPath]) {
  Codec codec;
  if (!LoadCodec("Compress2", &codec)) return false;
  char folder[kMaxPath], name[kMaxPath], extension[kMaxPath];
  MakePathBesideSystemDirectory(folder, sizeof folder, "temp/split", nullptr);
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
    PlatformDeleteFile(stream);
    Tell(kTextCompressFailed, result);
    return false;
  }
  return true;
}

int SplitJob(const Arguments& args) {
  uint32_t unitCount = 0;
  int unitScale = kScaleBytes;
  if (!args.size || !ParseSizeArgument(args.size, &unitCount, &unitScale)) {
    Tell(kTextBadSize, args.size ? args.size : "");
    return kStatusUsage;
  }
  if (args.modes > 1) {
    Tell(kTextTwoModes);
    return kStatusUsage;
  }
  char source[kMaxAnswer], base[kMaxAnswer];
  if (!PathArgument(args.operands[0], source) || !PathArgument(args.operands[1], base))
    return kStatusFailed;
  if (!IsFile(source)) {
    Tell(kTextNotFound, source);
    return kStatusFailed;
  }

  // The stub of the group's kind.
  const bool compressed = args.splitType == kSplitCompressedSfx;
  const char* stubName = compressed ? kCompressedStubFile : kPlainStubFile;
  char stubPath[kMaxPath];
  if (!FindShippedFile(stubName, stubPath, sizeof stubPath) &&
      (args.splitType == kSplitPlainSfx || compressed)) {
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
  if (compressed) PlatformDeleteFile(data);
  if (result != kSplitDone) {
    const char* text = SplitFailureText(result);
    while (*text == '\n') ++text;
    if (*text) Tell("%s", text);
    return kStatusFailed;
  }
  if (replacing) RemoveOldParts(base, writtenParts, args.splitType);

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
  if (!RecordSplit(source, base, infoPath, (uint32_t)dataSize,
                   (uint32_t)UnitInBytes(unitCount, unitScale),
                   compressed ? kGroupCompressed : kGroupDefault)) {
    Tell(kTextInfoFailed, infoPath);
    return kStatusFailed;
  }
  return kStatusDone;
}

// ---- Groups named on the command line ----------------------------------------------

// 64000 parts of a few hundred bytes each: kept off the stack.
PartSlice s_parts[kMaxParts];

// The group an argument names; s_parts holds its parts.
struct NamedGroup {
  bool sfx;
  SfxKind kind;
  char base[kMaxPath];           // the checksum file is base + ".sha256"
  char infoPath[kMaxGroupPath];  // a plain group's information file
  uint32_t count;                // parts
  GroupInfo info;                // a plain group
  SfxHeader header;              // a self-restoring group
  const char* RecordedName() const { return sfx ? header.sourceName : info.sourceName; }
  // The file whose numbers describe the group, for a message.
  const char* Describer() const { return sfx ? s_parts[0].path : infoPath; }
};

// A plain group from its information file.
bool PlainGroupParts(const char* base, NamedGroup* group) {
  GroupInfo& info = group->info;
  if (!ReadGroupInfo(group->infoPath, &info) || info.countMalformed || info.partCount < 1 ||
      info.partCount > kMaxParts || info.unitSize == 0 || info.lastSize == 0 ||
      info.lastSize > info.unitSize) {
    Tell(kTextBadInfo, group->infoPath);
    return false;
  }
  CopyText(group->base, sizeof group->base, base);
  group->count = info.partCount;
  for (uint32_t i = 0; i < info.partCount; ++i) {
    if (!MakePartName(s_parts[i].path, sizeof s_parts[i].path, base, (int)i, "STC")) {
      Tell(kTextTooLong, base);
      return false;
    }
    s_parts[i].expectedSize = i + 1 == info.partCount ? info.lastSize : info.unitSize;
    s_parts[i].dataStart = 0;
  }
  return true;
}

// A self-restoring group from its part 0, plain or compressed: the header
// record gives every part's size.
bool SfxGroupParts(const char* exePath, SfxKind kind, NamedGroup* group) {
  const bool compressed = kind == kSfxCompressed;
  const uint32_t stubSize = compressed ? kCompressedStubSize : kPlainStubSize;
  SfxHeader& header = group->header;
  if (!ReadSfxHeader(exePath, stubSize, &header) ||
      strcmp(header.tag, compressed ? kCompressedTag : kPlainTag) != 0 ||
      header.lastIndex >= kMaxParts || header.part0Size < stubSize + kSfxHeaderSize ||
      (header.lastIndex > 0 && (header.unitSize == 0 || header.lastSize == 0))) {
    Tell(kTextBadHeader, exePath);
    return false;
  }
  // The base: the part 0 path without "00000.EXE", whatever it is called now.
  size_t length = strlen(exePath);
  const size_t kIndexAndExtension = 9;
  if (length <= kIndexAndExtension && header.lastIndex > 0) {
    Tell(kTextNoGroup, exePath);
    return false;
  }
  group->sfx = true;
  group->kind = kind;
  CopyText(group->base, sizeof group->base, exePath);
  group->base[length > kIndexAndExtension ? length - kIndexAndExtension : 0] = '\0';

  group->count = header.lastIndex + 1;
  CopyText(s_parts[0].path, sizeof s_parts[0].path, exePath);
  s_parts[0].expectedSize = header.part0Size;
  s_parts[0].dataStart = stubSize + kSfxHeaderSize;
  for (uint32_t i = 1; i < group->count; ++i) {
    if (!MakePartName(s_parts[i].path, sizeof s_parts[i].path, group->base, (int)i, "STC")) {
      Tell(kTextTooLong, group->base);
      return false;
    }
    s_parts[i].expectedSize = i + 1 == group->count ? header.lastSize : header.unitSize;
    s_parts[i].dataStart = 0;
  }
  return true;
}

// The group an argument names: part 0 of a self-restoring group itself, or
// a base path (its plain parts and information file, or the self-restoring
// part 0 beside them when there is no plain part 0). False (told) when it
// names no usable group.
bool FindGroup(const char* named, NamedGroup* group) {
  memset(group, 0, sizeof *group);
  if (IsFile(named)) {
    SfxKind kind = ScanSfxFile(named);
    if (kind == kSfxPlain || kind == kSfxCompressed) return SfxGroupParts(named, kind, group);
  }
  char part0[kMaxPath], exe[kMaxPath];
  GroupInfoPath(group->infoPath, sizeof group->infoPath, named);
  bool named0 = MakePartName(part0, sizeof part0, named, 0, "STC");
  bool namedExe = MakePartName(exe, sizeof exe, named, 0, "EXE");
  if (namedExe && !(named0 && IsFile(part0)) && IsFile(exe)) {
    SfxKind kind = ScanSfxFile(exe);
    if (kind == kSfxPlain || kind == kSfxCompressed) return SfxGroupParts(exe, kind, group);
  }
  if (IsFile(group->infoPath)) return PlainGroupParts(named, group);
  if (IsFile(named))
    Tell(kTextNoGroup, named);
  else
    Tell(kTextNotFound, group->infoPath);
  return false;
}

// ---- restore -------------------------------------------------------------------------

// Joins the group's data into joined. With the group's checksum file each
// part is compared as it is copied, and the joined data with the source's
// line unless every part matched its own (their bytes are then the
// source's). False (told; joined is then left for the caller to delete)
// when a part could not be copied or does not match, or the data differs.
bool JoinGroup(const NamedGroup& group, const char* joined, const char* output) {
  GroupChecksums checks;
  LoadGroupChecksums(group.base, &checks);
  uint32_t at = 0, matched = 0;
  JoinEnd end = JoinParts(s_parts, group.count, joined, checks, &at, &matched);
  bool right = end == kJoinDone;
  if (end == kJoinFailed) Tell(kTextWriteFailed, output);
  if (end == kJoinMismatch) Tell(kTextWrongContents, s_parts[at].path, checks.path);
  const unsigned char* listed =
      checks.list.count ? FindChecksum(checks.list, group.RecordedName(), checks.list.count - 1)
                        : nullptr;
  if (right && listed && matched < group.count) {
    unsigned char digest[kSha256Size];
    right = HashWholeFile(joined, digest) && memcmp(digest, listed, kSha256Size) == 0;
    if (!right) Tell(kTextJoinedDiffers, checks.path, group.RecordedName());
  }
  ReleaseGroupChecksums(&checks);
  return right;
}

// Every part measured first; the output written under a temporary name and
// put in place when whole and right.
int RestoreJob(const Arguments& args) {
  char named[kMaxAnswer], directory[kMaxAnswer];
  if (!PathArgument(args.operands[0], named) || !PathArgument(args.operands[1], directory))
    return kStatusFailed;
  NamedGroup group;
  if (!FindGroup(named, &group)) return kStatusFailed;
  char output[kMaxPath];
  if (!OutputPath(directory, group.RecordedName(), output)) {
    Tell(group.sfx ? kTextBadHeader : kTextBadInfo, group.Describer());
    return kStatusFailed;
  }
  if (!PartsAreWhole(s_parts, group.count) || !OutputMayBeWritten(output, args.force))
    return kStatusFailed;

  MakeDirectoryTree(output);
  char temporary[kMaxPath + 8];
  TemporaryBeside(output, temporary);
  if (!(group.sfx && group.kind == kSfxCompressed)) {
    if (!JoinGroup(group, temporary, output)) {
      PlatformDeleteFile(temporary);
      return kStatusFailed;
    }
  } else {
    // The stream gathered beside the output, as menu item 4 gathers it,
    // then the library's DeCompress2.
    Codec codec;
    if (!LoadCodec("DeCompress2", &codec)) return kStatusFailed;
    char drive[kMaxPath], place[kMaxPath], stream[kMaxPath];
    SplitPath(output, drive, place, nullptr, nullptr);
    MakePath(stream, sizeof stream, drive, place, "Tvak1000", "tmc");
    bool gathered = JoinGroup(group, stream, stream);
    int result = gathered ? RunCodecExport(codec.library, codec.function, stream, temporary) : 0;
    PlatformDeleteFile(stream);
    if (!gathered || result != kCodecDone) {
      PlatformDeleteFile(temporary);
      if (gathered) Tell(kTextDecompressFailed, result);
      return kStatusFailed;
    }
  }
  if (!PutInPlace(temporary, output)) return kStatusFailed;
  if (group.sfx) {
    ReportSfxRestore(kMainSfxHost, group.kind == kSfxCompressed, output, group.header);
  } else {
    const GroupInfo& info = group.info;
    RestoreReport report = {kRestoreStandard, false,         output,        FileSizeOf(output),
                            info.unitSize,    info.lastSize, info.partCount};
    WriteRestoreReport(report);
  }
  return kStatusDone;
}

// ---- verify --------------------------------------------------------------------------

// Every part of the group: there, of the size its information file or
// header record gives, and, when the checksum file lists it, of the
// contents it lists. One line for each part that is not; nothing is
// written.
int VerifyJob(const char* argument) {
  char named[kMaxAnswer];
  if (!PathArgument(argument, named)) return kStatusFailed;
  NamedGroup group;
  if (!FindGroup(named, &group)) return kStatusFailed;
  GroupChecksums checks;
  LoadGroupChecksums(group.base, &checks);
  uint64_t total = 0;
  for (uint32_t i = 0; i < group.count; ++i) total += LengthOf(s_parts[i].path);
  ProgressScope progress(checks.list.count ? total : 0);
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < group.count; ++i) {
    const PartSlice& part = s_parts[i];
    uint64_t size = 0;
    if (!PlatformFileLength(part.path, &size)) {
      Tell(kTextVerifyMissing, part.path);
    } else if (size != part.expectedSize) {
      Tell(kTextVerifySize, part.path, (unsigned long long)size,
           (unsigned long long)part.expectedSize);
    } else {
      const unsigned char* listed =
          checks.list.count ? FindChecksum(checks.list, part.path, i) : nullptr;
      if (!listed) continue;  // its size is all there is to check
      unsigned char digest[kSha256Size];
      bool read = HashWholeFile(part.path, digest);
      PlatformNoteCopied(size);
      if (read && memcmp(digest, listed, kSha256Size) == 0) continue;
      if (read)
        Tell(kTextVerifyContents, part.path, checks.path);
      else
        Tell(kTextVerifyUnreadable, part.path);
    }
    wrong++;
  }
  ReleaseGroupChecksums(&checks);
  return wrong ? kStatusFailed : kStatusDone;
}
}  // namespace

bool ParseSizeArgument(const char* text, uint32_t* count, int* scale) {
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (uint64_t)(*p - '0');
    if (value > UINT32_MAX) return false;
  }
  if (p == text) return false;
  *scale = kScaleBytes;
  if (*p == 'K' || *p == 'k') *scale = kScaleKilo;
  if (*p == 'M' || *p == 'm') *scale = kScaleMega;
  if (*p == 'G' || *p == 'g') *scale = kScaleGiga;
  if (*scale != kScaleBytes) ++p;
  if (*p) return false;
  *count = (uint32_t)value;
  return true;
}

int RunCommandLine(int argc, char** argv) {
  PlatformUseScreen();
  PlatformInit();
  const char* job = argv[1];
  if (strcmp(job, "--help") == 0 || strcmp(job, "-h") == 0) {
    ConsoleWrite(kHelpText);
    return kStatusDone;
  }
  if (strcmp(job, "--version") == 0) {
    ConsoleWrite(kVersionText);
    return kStatusDone;
  }
  if (strcmp(job, "verify") == 0) {
    // Nothing is written, so the stubs need not be there.
    if (argc == 3 && argv[2][0] == '-' && argv[2][1] == '-') {
      Tell(kTextUnknownOption, argv[2]);
      return kStatusUsage;
    }
    if (argc != 3) {
      Tell(kTextUsage);
      return kStatusUsage;
    }
    return VerifyJob(argv[2]);
  }
  bool splitJob = strcmp(job, "split") == 0;
  if (!splitJob && strcmp(job, "restore") != 0) {
    Tell(job[0] == '-' ? kTextUnknownOption : kTextUsage, job);
    return kStatusUsage;
  }
  Arguments args;
  if (!ParseArguments(argc, argv, splitJob, &args)) return kStatusUsage;

  // The start-up refusal of the menu holds for every job.
  char stub[kMaxPath];
  if (!FindShippedFile(kPlainStubFile, stub, sizeof stub)) {
    ConsoleWriteError(
        "            デフォルトのSFXシステムが指定の位置に存在しません               \n");
    return kStatusFailed;
  }
  ResetWorkState();
  TakeCommandStartTime();
  return splitJob ? SplitJob(args) : RestoreJob(args);
}
