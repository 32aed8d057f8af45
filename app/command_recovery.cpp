// The command line's recovery jobs: protect (recovery parts made for an
// existing group), repair (a group mended by them), and what verify and
// restore ask of them. The recovery/ room does the work; these say what
// happened.
#include <stdio.h>
#include <string.h>

#include "app/command_jobs.h"
#include "app/command_line.h"
#include "group/checksum_file.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "recovery/recovery_make.h"
#include "recovery/recovery_mend.h"
#include "shell/fileutil.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"

namespace cli {

namespace {

const char kTextBadRecovery[] =
    "回復用ファイルの数 %s は使えません。1%% から 100%% までの割合か、"
    "1 から分割ファイルの数 ( %u ) までの個数で指定してください。";
const char kTextNoRecoveryCount[] =
    "--recovery で回復用ファイルの割合か数を指定してください。( 例: --recovery 10%% )";
const char kTextProtectMissing[] =
    "分割ファイル %s がありません。回復用ファイルはグループがそろっている時に作ります。";
const char kTextProtectSize[] =
    "分割ファイル %s の大きさが違います。( %llu バイト、正しくは %llu バイト ) "
    "回復用ファイルはグループがそろっている時に作ります。";
const char kTextPartUnreadable[] =
    "分割ファイル %s を読み込めません。回復用ファイルは作っていません。";
const char kTextRecoveryWriteFailed[] =
    "回復用ファイル %s を書き込めませんでした。( 空き容量と書き込みの権限を確認して下さい )";
const char kTextNameTooLong[] = "%s は長すぎます。回復用ファイルの名前が作れません。";
const char kTextNoMemory[] = "作業用メモリを確保できませんでした。";
const char kTextChecksumNotWritten[] = "チェックサムファイル %s を書き込めませんでした。";
const char kTextNoRecoveryParts[] = "%s の回復用ファイル ( %s など ) が見つかりません。";
const char kTextRecoveryMissing[] = "回復用ファイル %s がありません。";
const char kTextRecoveryUnsound[] = "回復用ファイル %s は壊れています。使いません。";
const char kTextRecoveryForeign[] =
    "回復用ファイル %s はこのグループのものではありません。使いません。";
const char kTextRecoveryDamaged[] =
    "回復用ファイル %s の %llu か所が壊れています。その部分は使いません。";
const char kTextPartMissing[] = "分割ファイル %s がありません。";
const char kTextPartSize[] =
    "分割ファイル %s の大きさが違います。( %llu バイト、正しくは %llu バイト )";
const char kTextPartDamaged[] =
    "分割ファイル %s の %llu か所が回復用ファイルの記録と一致しません。";
const char kTextPartUnknown[] =
    "分割ファイル %s は回復用ファイルがすべて使えないため確かめられません。";
const char kTextCanMend[] = "回復用ファイルで修復できます。( Tvak repair %s )";
const char kTextCannotMend[] =
    "壊れた所が多すぎて、回復用ファイルでは修復できません。( 修復できない所 %llu か所 )";
const char kTextNothingWritten[] =
    "壊れた所が多すぎて、回復用ファイルでは修復できません。( 修復できない所 %llu か所 ) "
    "何も書き込んでいません。";
const char kTextMended[] = "分割ファイル %s を回復用ファイルで修復しました。";
const char kTextMendedDiffers[] =
    "修復した分割ファイル %s がチェックサムファイル %s の記録と一致しません。"
    "何も書き込んでいません。";
const char kTextMendWriteFailed[] =
    "分割ファイル %s を修復して書き込めませんでした。( 空き容量と書き込みの権限を確認して下さい ) "
    "何も書き込んでいません。";
const char kTextMendPutFailed[] = "修復した分割ファイル %s を置けませんでした。";
const char kTextNothingToMend[] = "グループに壊れた所はありません。";
const char kTextRecoveryRemade[] = "回復用ファイルを %u 個作り直しました。";

// ---- The recovery count -----------------------------------------------------------

// "N%" of the parts (rounded up) or "N" recovery parts; 0 when the text is
// neither or out of range.
uint32_t RecoveryCountOf(const char* text, uint32_t partCount) {
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9' && value <= 100000; ++p) value = value * 10 + (uint64_t)(*p - '0');
  if (p == text) return 0;
  if (p[0] == '%' && p[1] == '\0') {
    if (value < 1 || value > 100) return 0;
    uint64_t count = (partCount * value + 99) / 100;
    return (uint32_t)(count < 1 ? 1 : count);
  }
  if (*p || value < 1 || value > partCount) return 0;
  return (uint32_t)value;
}

// ---- The parts to protect -------------------------------------------------------------

// An encrypted group: .SPF parts under the base and no plain or
// self-restoring part 0. Counted by its information file when one lies
// there, else as far as the parts go.
bool EncryptedParts(const char* base, RecoverySource** parts, uint32_t* count) {
  char spf[kMaxPath], other[kMaxPath];
  if (!MakePartName(spf, sizeof spf, base, 0, "SPF") || !IsFile(spf)) return false;
  if (MakePartName(other, sizeof other, base, 0, "STC") && IsFile(other)) return false;
  if (MakePartName(other, sizeof other, base, 0, "EXE") && IsFile(other)) return false;
  char infoPath[kMaxGroupPath];
  GroupInfoPath(infoPath, sizeof infoPath, base);
  GroupInfo info;
  bool counted = IsFile(infoPath) && ReadGroupInfo(infoPath, &info) && !info.countMalformed &&
                 info.partCount >= 1 && info.partCount <= kMaxParts && info.unitSize > 0;
  uint32_t n = 0;
  if (counted) {
    n = info.partCount;
  } else {
    char path[kMaxPath];
    while (n < kMaxParts && MakePartName(path, sizeof path, base, (int)n, "SPF") && IsFile(path))
      ++n;
  }
  *parts = static_cast<RecoverySource*>(PlatformAlloc(n * sizeof(RecoverySource)));
  if (!*parts) return false;
  for (uint32_t i = 0; i < n; ++i) {
    RecoverySource& s = (*parts)[i];
    MakePartName(s.path, sizeof s.path, base, (int)i, "SPF");
    s.size = counted ? (i + 1 == n ? info.lastSize : info.unitSize) : LengthOf(s.path);
    memcpy(s.extension, "SPF", 4);
  }
  *count = n;
  return true;
}

// Every part of the group named, with the size it must have; base gets the
// group's base. False (told) when there is no whole group.
bool PartsToProtect(const char* named, char base[kMaxPath], RecoverySource** parts,
                    uint32_t* count) {
  *parts = nullptr;
  if (EncryptedParts(named, parts, count)) {
    CopyText(base, kMaxPath, named);
  } else {
    NamedGroup group;
    if (!FindGroup(named, &group)) return false;
    CopyText(base, kMaxPath, group.base);
    *parts = static_cast<RecoverySource*>(PlatformAlloc(group.count * sizeof(RecoverySource)));
    if (!*parts) {
      Tell(kTextNoMemory);
      return false;
    }
    for (uint32_t i = 0; i < group.count; ++i) {
      RecoverySource& s = (*parts)[i];
      CopyText(s.path, sizeof s.path, group.parts[i].path);
      s.size = group.parts[i].expectedSize;
      memcpy(s.extension, group.sfx && i == 0 ? "EXE" : "STC", 4);
    }
    *count = group.count;
  }
  for (uint32_t i = 0; i < *count; ++i) {
    const RecoverySource& s = (*parts)[i];
    uint64_t size = 0;
    if (!PlatformFileLength(s.path, &size)) {
      Tell(kTextProtectMissing, s.path);
    } else if (size != s.size) {
      Tell(kTextProtectSize, s.path, (unsigned long long)size, (unsigned long long)s.size);
    } else {
      continue;
    }
    PlatformFree(*parts);
    *parts = nullptr;
    return false;
  }
  return true;
}

// The checksum file's lines of recovery parts go; those of the new ones
// come at the end (the rest of the file as it was).
bool ListRecoveryParts(const char* base, const RecoveryMade& made) {
  char path[kMaxGroupPath + 8];
  ChecksumFilePath(path, sizeof path, base);
  ChecksumList old = {};
  ReadChecksumFile(path, &old);
  ChecksumWriter* writer = BeginChecksumFile(path);
  char name[kMaxPath];
  NameOf(base, name, sizeof name);
  size_t length = strlen(name);
  for (uint32_t i = 0; writer && i < old.count; ++i) {
    const char* entry = old.entries[i].name;
    bool recovery = strlen(entry) == length + 11 && strncmp(entry, name, length) == 0 &&
                    entry[length] == '.' &&
                    (entry[length + 1] == 'r' || entry[length + 1] == 'R') &&
                    SameFileName(entry + length + 7, ".TVR");
    if (!recovery) AddChecksumLine(writer, entry, old.entries[i].digest);
  }
  for (uint32_t f = 0; writer && f < made.fileCount; ++f) {
    char part[kMaxGroupPath + 16];
    RecoveryPartName(part, sizeof part, base, f);
    AddChecksumLine(writer, part, made.digests[f]);
  }
  ReleaseChecksumList(&old);
  if (writer && CommitChecksumFile(writer)) return true;
  Tell(kTextChecksumNotWritten, path);
  return false;
}

// Makes the recovery parts and lists them; false (told) on a failure.
bool Protect(const char* base, const RecoverySource* parts, uint32_t count, uint32_t recovery) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += parts[i].size;
  RecoveryMade made;
  bool right;
  {
    ProgressScope progress(total);
    right = MakeRecoveryParts(base, parts, count, recovery, &made);
  }
  char name[kMaxGroupPath + 16];
  RecoveryPartName(name, sizeof name, base, made.which);
  if (!right) {
    switch (made.result) {
      case kMakeReadFailed:
        Tell(kTextPartUnreadable, parts[made.which].path);
        break;
      case kMakeWriteFailed:
        Tell(kTextRecoveryWriteFailed, name);
        break;
      case kMakeNameTooLong:
        Tell(kTextNameTooLong, base);
        break;
      default:
        Tell(kTextNoMemory);
        break;
    }
  }
  right = right && ListRecoveryParts(base, made);
  ReleaseRecoveryMade(&made);
  return right;
}

// ---- Mending ----------------------------------------------------------------------------

// The base a repair or verify argument names: the base itself, or part 0 of
// a group (its name without "00000.EXE" and the like).
void BaseOfArgument(const char* named, char base[kMaxPath]) {
  CopyText(base, kMaxPath, named);
  if (HasRecoveryParts(base)) return;
  size_t length = strlen(named);
  if (length > 9 && strncmp(named + length - 9, "00000.", 6) == 0) {
    base[length - 9] = '\0';
    if (!HasRecoveryParts(base)) CopyText(base, kMaxPath, named);
  }
}

void TellRecoveryParts(const char* base, const MendReport& report) {
  for (uint32_t f = 0; f < report.fileCount; ++f) {
    char name[kMaxGroupPath + 16];
    RecoveryPartName(name, sizeof name, base, f);
    const MendRecoveryPart& file = report.files[f];
    if (file.state == kMendRecoveryMissing) Tell(kTextRecoveryMissing, name);
    if (file.state == kMendRecoveryUnsound) Tell(kTextRecoveryUnsound, name);
    if (file.state == kMendRecoveryForeign) Tell(kTextRecoveryForeign, name);
    if (file.state == kMendRecoveryDamaged)
      Tell(kTextRecoveryDamaged, name, (unsigned long long)file.badChunks);
  }
}

void TellPart(const MendPart& part) {
  if (part.state == kMendPartMissing) Tell(kTextPartMissing, part.path);
  if (part.state == kMendPartWrongSize)
    Tell(kTextPartSize, part.path, (unsigned long long)part.actualSize,
         (unsigned long long)part.size);
  if (part.state == kMendPartDamaged)
    Tell(kTextPartDamaged, part.path, (unsigned long long)part.badChunks);
  if (part.state == kMendPartUnknown) Tell(kTextPartUnknown, part.path);
}

bool TellMendFailure(const char* base, const MendReport& report) {
  switch (report.failure) {
    case kMendNoFailure:
      return false;
    case kMendNoRecovery: {
      char name[kMaxGroupPath + 16];
      RecoveryPartName(name, sizeof name, base, 0);
      Tell(kTextNoRecoveryParts, base, name);
      break;
    }
    case kMendWriteFailed:
      Tell(kTextMendWriteFailed, report.parts[report.which].path);
      break;
    case kMendNameTooLong:
      Tell(kTextNameTooLong, base);
      break;
    default:
      Tell(kTextNoMemory);
      break;
  }
  return true;
}

enum MendEnd { kMendEndWhole, kMendEndMended, kMendEndFailed };

// Mends what the recovery parts can under base: every mended part is
// checked against the checksum file's line before any is put in place.
// quiet: a restore on its way tells only what it mended or why it could not.
MendEnd MendAndTell(const char* base, bool quiet, MendReport* report) {
  bool ran;
  {
    ProgressScope progress(0);
    ran = MendGroup(base, kMendWrite, report);
  }
  if (!ran && TellMendFailure(base, *report)) return kMendEndFailed;
  if (!quiet) TellRecoveryParts(base, *report);
  for (uint32_t i = 0; !quiet && i < report->partCount; ++i)
    if (report->parts[i].state == kMendPartUnknown) TellPart(report->parts[i]);
  if (report->partsWrong == 0) {
    if (!quiet && report->recoveryWrong == 0) Tell(kTextNothingToMend);
    return kMendEndWhole;
  }
  if (!report->Mendable()) {
    for (uint32_t i = 0; i < report->partCount; ++i)
      if (report->parts[i].state != kMendPartUnknown || quiet) TellPart(report->parts[i]);
    Tell(kTextNothingWritten, (unsigned long long)report->stripesBeyond);
    return kMendEndFailed;
  }
  char checksumPath[kMaxGroupPath + 8];
  ChecksumFilePath(checksumPath, sizeof checksumPath, base);
  ChecksumList list = {};
  ReadChecksumFile(checksumPath, &list);
  for (uint32_t i = 0; i < report->partCount; ++i) {
    const MendPart& part = report->parts[i];
    const unsigned char* listed =
        part.mended && list.count ? FindChecksum(list, part.path, i) : nullptr;
    if (listed && memcmp(listed, part.digest, kSha256Size) != 0) {
      Tell(kTextMendedDiffers, part.path, checksumPath);
      ReleaseChecksumList(&list);
      AbandonMend(report);
      return kMendEndFailed;
    }
  }
  ReleaseChecksumList(&list);
  if (!CommitMend(report)) {
    Tell(kTextMendPutFailed, report->parts[report->which].path);
    return kMendEndFailed;
  }
  for (uint32_t i = 0; i < report->partCount; ++i) {
    uint8_t state = report->parts[i].state;
    if (state != kMendPartWhole && state != kMendPartUnknown)
      Tell(kTextMended, report->parts[i].path);
  }
  return kMendEndMended;
}

}  // namespace

bool RecoveryArgumentValid(const char* text) {
  if (RecoveryCountOf(text, kMaxParts) != 0) return true;
  Tell(kTextBadRecovery, text, (unsigned)kMaxParts);
  return false;
}

bool ProtectAfterSplit(const char* base, const char* recovery) {
  char groupBase[kMaxPath];
  RecoverySource* parts = nullptr;
  uint32_t count = 0;
  if (!PartsToProtect(base, groupBase, &parts, &count)) return false;
  uint32_t wanted = RecoveryCountOf(recovery, count);
  bool right = wanted != 0;
  if (!right) Tell(kTextBadRecovery, recovery, count);
  right = right && Protect(groupBase, parts, count, wanted);
  PlatformFree(parts);
  return right;
}

// ---- The jobs ------------------------------------------------------------------------

int ProtectJob(const Arguments& args) {
  if (!args.recovery) {
    Tell(kTextNoRecoveryCount);
    return kStatusUsage;
  }
  char named[kMaxAnswer];
  if (args.operandCount != 1) {
    Tell("引数が正しくありません。( Tvak --help で使い方を表示します )");
    return kStatusUsage;
  }
  if (!PathArgument(args.operands[0], named)) return kStatusFailed;
  char base[kMaxPath];
  RecoverySource* parts = nullptr;
  uint32_t count = 0;
  if (!PartsToProtect(named, base, &parts, &count)) return kStatusFailed;
  uint32_t recovery = RecoveryCountOf(args.recovery, count);
  if (recovery == 0) {
    Tell(kTextBadRecovery, args.recovery, count);
    PlatformFree(parts);
    return kStatusUsage;
  }
  bool right = Protect(base, parts, count, recovery);
  PlatformFree(parts);
  if (!right) return kStatusFailed;
  return kStatusDone;
}

int RepairJob(const char* argument) {
  char named[kMaxAnswer], base[kMaxPath];
  if (!PathArgument(argument, named)) return kStatusFailed;
  BaseOfArgument(named, base);
  MendReport report;
  MendEnd end = MendAndTell(base, false, &report);
  // Recovery parts lost or damaged are made again from the whole group.
  if (end != kMendEndFailed && report.recoveryWrong > 0) {
    RecoverySource* parts =
        static_cast<RecoverySource*>(PlatformAlloc(report.partCount * sizeof(RecoverySource)));
    bool right = parts != nullptr;
    for (uint32_t i = 0; right && i < report.partCount; ++i) {
      CopyText(parts[i].path, sizeof parts[i].path, report.parts[i].path);
      parts[i].size = report.parts[i].size;
      memcpy(parts[i].extension, report.parts[i].extension, 4);
    }
    right = right && Protect(base, parts, report.partCount, report.fileCount);
    if (right) Tell(kTextRecoveryRemade, report.fileCount);
    PlatformFree(parts);
    if (!right) end = kMendEndFailed;
  }
  ReleaseMendReport(&report);
  return end == kMendEndFailed ? kStatusFailed : kStatusDone;
}

bool RepairOnTheWay(const char* base) {
  MendReport report;
  MendEnd end = MendAndTell(base, true, &report);
  ReleaseMendReport(&report);
  return end != kMendEndFailed;
}

bool PartZeroLostUnderRecovery(const char* named, char base[kMaxPath]) {
  char path[kMaxPath];
  BaseOfArgument(named, base);
  if (!HasRecoveryParts(base)) return false;
  const char* extensions[] = {"STC", "EXE", "SPF"};
  for (const char* extension : extensions)
    if (MakePartName(path, sizeof path, base, 0, extension) && IsFile(path)) return false;
  return true;
}

bool RepairPartZero(const char* named) {
  char base[kMaxPath];
  return !PartZeroLostUnderRecovery(named, base) || RepairOnTheWay(base);
}

uint32_t TellRecoveryVerdict(const char* base, uint32_t wrongSoFar) {
  MendReport report;
  bool ran;
  {
    ProgressScope progress(0);
    ran = MendGroup(base, kMendCheck, &report);
  }
  uint32_t more = 0;
  if (!ran) {
    TellMendFailure(base, report);
    ReleaseMendReport(&report);
    return 1;
  }
  TellRecoveryParts(base, report);
  more += report.recoveryWrong;
  // Damage only the chunk checks find (a part the checksum file does not list).
  if (wrongSoFar == 0)
    for (uint32_t i = 0; i < report.partCount; ++i)
      if (report.parts[i].state != kMendPartWhole) {
        TellPart(report.parts[i]);
        more++;
      }
  if (report.partsWrong > 0 || wrongSoFar > 0) {
    if (report.Mendable() && report.partsWrong > 0)
      Tell(kTextCanMend, base);
    else
      Tell(kTextCannotMend, (unsigned long long)report.stripesBeyond);
  }
  ReleaseMendReport(&report);
  return more;
}

}  // namespace cli
