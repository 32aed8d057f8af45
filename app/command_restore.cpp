// The command line's restore and verify jobs: a group named by its base or
// its self-restoring part 0, rejoined or checked with no dialogue.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "app/command_jobs.h"
#include "app/command_line.h"
#include "codec/codec.h"
#include "group/checksum_file.h"
#include "group/group_info.h"
#include "group/sfx_header.h"
#include "recovery/recovery_mend.h"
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

const char kTextDecompressFailed[] = "圧縮解除に失敗しました。( エラーコード %d )";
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
const char kTextOutputExists[] = "%s は既にあります。置き換えるには --force を付けてください。";
const char kTextOutputIsDirectory[] = "%s はディレクトリです。";
const char kTextWriteFailed[] =
    "%s に書き込めませんでした。( 空き容量と書き込みの権限を確認して下さい )";
const char kTextNoMemory[] = "作業用メモリを確保できませんでした。何も復元していません。";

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

// Every part is there with its recorded size, or nothing is done (told
// unless quiet).
bool PartsAreWhole(const PartSlice* parts, uint32_t count, bool quiet = false) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t size = 0;
    if (!PlatformFileLength(parts[i].path, &size)) {
      if (!quiet) Tell(kTextMissingPart, parts[i].path);
      return false;
    }
    if (size != parts[i].expectedSize) {
      if (!quiet)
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

// ---- Groups named on the command line ----------------------------------------------

// The slices of count parts. False (told) when the memory is not there.
bool TakeParts(NamedGroup* group, uint32_t count) {
  group->parts = static_cast<PartSlice*>(PlatformAlloc(count * sizeof(PartSlice)));
  if (group->parts == nullptr) {
    Tell(kTextNoMemory);
    return false;
  }
  group->count = count;
  return true;
}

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
  if (!TakeParts(group, info.partCount)) return false;
  PartSlice* parts = group->parts;
  for (uint32_t i = 0; i < info.partCount; ++i) {
    if (!MakePartName(parts[i].path, sizeof parts[i].path, base, (int)i, "STC")) {
      Tell(kTextTooLong, base);
      return false;
    }
    parts[i].expectedSize = i + 1 == info.partCount ? info.lastSize : info.unitSize;
    parts[i].dataStart = 0;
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

  if (!TakeParts(group, header.lastIndex + 1)) return false;
  PartSlice* parts = group->parts;
  CopyText(parts[0].path, sizeof parts[0].path, exePath);
  parts[0].expectedSize = header.part0Size;
  parts[0].dataStart = stubSize + kSfxHeaderSize;
  for (uint32_t i = 1; i < group->count; ++i) {
    if (!MakePartName(parts[i].path, sizeof parts[i].path, group->base, (int)i, "STC")) {
      Tell(kTextTooLong, group->base);
      return false;
    }
    parts[i].expectedSize = i + 1 == group->count ? header.lastSize : header.unitSize;
    parts[i].dataStart = 0;
  }
  return true;
}

}  // namespace

// The group an argument names: part 0 of a self-restoring group itself, or
// a base path (its plain parts and information file, or the self-restoring
// part 0 beside them when there is no plain part 0). False (told) when it
// names no usable group.
bool FindGroup(const char* named, NamedGroup* group) {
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

namespace {

// ---- restore -------------------------------------------------------------------------

// Joins the group's data into joined. With the group's checksum file each
// part is compared as it is copied, and the joined data with the source's
// line unless every part matched its own (their bytes are then the
// source's). False (told; joined is then left for the caller to delete)
// when a part could not be copied or does not match, or the data differs.
// With mendable set, a part that does not match is not told: *mendable
// says so, for the recovery parts to mend it first.
bool JoinGroup(const NamedGroup& group, const char* joined, const char* output,
               bool* mendable = nullptr) {
  GroupChecksums checks;
  LoadGroupChecksums(group.base, &checks);
  uint32_t at = 0, matched = 0;
  JoinEnd end = JoinParts(group.parts, group.count, joined, checks, &at, &matched);
  bool right = end == kJoinDone;
  if (mendable) *mendable = end == kJoinMismatch;
  if (end == kJoinFailed) Tell(kTextWriteFailed, output);
  if (end == kJoinMismatch && !mendable)
    Tell(kTextWrongContents, group.parts[at].path, checks.path);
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

}  // namespace

// ---- The jobs ------------------------------------------------------------------------

// Every part measured first; the output written under a temporary name and
// put in place when whole and right.
int RestoreJob(const Arguments& args) {
  char named[kMaxAnswer], directory[kMaxAnswer];
  if (!PathArgument(args.operands[0], named) || !PathArgument(args.operands[1], directory))
    return kStatusFailed;
  // A group that has lost its part 0 is found once its recovery parts have
  // brought it back.
  if (!RepairPartZero(named)) return kStatusFailed;
  NamedGroup group;
  if (!FindGroup(named, &group)) return kStatusFailed;
  char output[kMaxPath];
  if (!OutputPath(directory, group.RecordedName(), output)) {
    Tell(group.sfx ? kTextBadHeader : kTextBadInfo, group.Describer());
    return kStatusFailed;
  }
  // Parts missing or of the wrong size are mended by the recovery parts
  // when they can be, before anything is written.
  const bool protectedGroup = HasRecoveryParts(group.base);
  if (protectedGroup && !PartsAreWhole(group.parts, group.count, true) &&
      !RepairOnTheWay(group.base))
    return kStatusFailed;
  if (!PartsAreWhole(group.parts, group.count) || !OutputMayBeWritten(output, args.force))
    return kStatusFailed;

  MakeDirectoryTree(output);
  char temporary[kMaxPath + 8];
  TemporaryBeside(output, temporary);
  if (!(group.sfx && group.kind == kSfxCompressed)) {
    // A part that does not match its line is mended and the join made again.
    bool mendable = false;
    bool joined = JoinGroup(group, temporary, output, protectedGroup ? &mendable : nullptr);
    if (!joined && mendable && RepairOnTheWay(group.base))
      joined = JoinGroup(group, temporary, output);
    if (!joined) {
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
    bool mendable = false;
    bool gathered = JoinGroup(group, stream, stream, protectedGroup ? &mendable : nullptr);
    if (!gathered && mendable && RepairOnTheWay(group.base))
      gathered = JoinGroup(group, stream, stream);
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
    ReportSfxRestore(kMainSfxHost, group.kind == kSfxCompressed, output, group.header,
                     kRestorePlain);
  } else {
    const GroupInfo& info = group.info;
    RestoreReport report = {kRestoreStandard, false,         output,        FileSizeOf(output),
                            info.unitSize,    info.lastSize, info.partCount};
    WriteRestoreReport(report);
  }
  return kStatusDone;
}

// Every part of the group: there, of the size its information file or
// header record gives, and, when the checksum file lists it, of the
// contents it lists. One line for each part that is not; nothing is
// written.
int VerifyJob(const char* argument) {
  char named[kMaxAnswer];
  if (!PathArgument(argument, named)) return kStatusFailed;
  // A group without its part 0 is described by its recovery parts alone.
  char recoveryBase[kMaxPath];
  if (PartZeroLostUnderRecovery(named, recoveryBase))
    return TellRecoveryVerdict(recoveryBase, 0) ? kStatusFailed : kStatusDone;
  NamedGroup group;
  if (!FindGroup(named, &group)) return kStatusFailed;
  GroupChecksums checks;
  LoadGroupChecksums(group.base, &checks);
  uint64_t total = 0;
  for (uint32_t i = 0; i < group.count; ++i) total += LengthOf(group.parts[i].path);
  ProgressScope progress(checks.list.count ? total : 0);
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < group.count; ++i) {
    const PartSlice& part = group.parts[i];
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
  if (HasRecoveryParts(group.base)) wrong += TellRecoveryVerdict(group.base, wrong);
  return wrong ? kStatusFailed : kStatusDone;
}

}  // namespace cli
