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
#include "group/restored_file.h"
#include "group/run_lock.h"
#include "group/sfx_header.h"
#include "recovery/recovery_mend.h"
#include "restore/checksum_check.h"
#include "sfx/restore_common.h"
#include "sfx/sfx.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/hash_files.h"
#include "shell/logs.h"
#include "shell/messages.h"
#include "shell/places.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"
#include "split/split_command.h"
#include "split/split_engine.h"

namespace cli {

namespace {

const char kTextDecompressFailed[] = N_("decompression failed. ( error code %d )");
const char kTextNoGroup[] = N_("%s is neither a group of parts nor a self-restoring file.");
const char kTextBadInfo[] = N_("%s does not hold what an information file holds.");
const char kTextBadHeader[] = N_("the header record of %s is not right.");
const char kTextMissingPart[] = N_("part %s is missing. Nothing was restored.");
const char kTextWrongPartSize[] =
    N_("part %s has the wrong size. ( %llu bytes, should be %llu bytes ) Nothing was restored.");
const char kTextWrongContents[] =
    N_("part %s does not match its line in the checksum file %s. Nothing was restored.");
const char kTextJoinedDiffers[] =
    N_("the restored data does not match the checksum file %s's line for %s. Nothing was "
       "restored.");
const char kTextVerifyMissing[] = N_("part %s is missing.");
const char kTextVerifySize[] =
    N_("part %s has the wrong size. ( %llu bytes, should be %llu bytes )");
const char kTextVerifyContents[] = N_("part %s does not match its line in the checksum file %s.");
const char kTextVerifyUnreadable[] = N_("part %s could not be read.");
const char kTextOutputExists[] = N_("%s is already there. Add --force to replace it.");
const char kTextOutputIsDirectory[] = N_("%s is a directory.");
const char kTextDirectoryIsFile[] = N_("DIR %s is a file: give the directory to restore into.");
const char kTextWriteFailed[] =
    N_("%s could not be written. ( check the free space and the permissions )");
const char kTextNoMemory[] = N_("no working memory could be had. Nothing was restored.");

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
    Tell(_(kTextOutputIsDirectory), output);
    return false;
  }
  // The name as given: a file whose name differs in letter case only is
  // another file, neither refused for nor replaced.
  uint64_t size = 0;
  if (RestoredNameTaken(output, &size) && !force) {
    Tell(_(kTextOutputExists), output);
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
      if (!quiet) Tell(_(kTextMissingPart), parts[i].path);
      return false;
    }
    if (size != parts[i].expectedSize) {
      if (!quiet)
        Tell(_(kTextWrongPartSize), parts[i].path, (unsigned long long)size,
             (unsigned long long)parts[i].expectedSize);
      return false;
    }
  }
  return true;
}

// The parts a join or a verify hashes: those the checksum file lists (and,
// for a verify, that are there with their size); the others are copied or
// measured alone.
struct ListedParts {
  const PartSlice* parts;
  uint32_t count;
  const GroupChecksums* checks;
  bool sized;  // only parts of their recorded size
};

HashJobStart NameListedPart(void* context, uint32_t k, char* path, size_t size) {
  const ListedParts& listed = *static_cast<const ListedParts*>(context);
  if (k >= listed.count) return kHashJobHold;
  const PartSlice& part = listed.parts[k];
  if (!listed.checks->list.count || !FindChecksum(listed.checks->list, part.path, k))
    return kHashJobNone;
  uint64_t length = 0;
  if (listed.sized && (!PlatformFileLength(part.path, &length) || length != part.expectedSize))
    return kHashJobNone;
  CopyText(path, size, part.path);
  return kHashJobStart;
}

enum JoinEnd { kJoinDone, kJoinFailed, kJoinMismatch };

// Appends the data of every part in order to target, created afresh. A part
// the checksum file lists is hashed whole (part 0's stub and record too) and
// compared before its data is copied, while the parts after it are hashed
// on the other cores; on a mismatch the copy stops with *at at that part.
// Every part's data is copied by the kernel (a listed part's from the file
// that was hashed). *matched counts the parts that matched their lines.
JoinEnd JoinParts(const PartSlice* parts, uint32_t count, const char* target,
                  const GroupChecksums& checks, uint32_t* at, uint32_t* matched) {
  static unsigned char buffer[1 << 18];
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += parts[i].expectedSize - parts[i].dataStart;
  ProgressScope progress(total);
  *matched = 0;
  PlatformFile* out = FileOpen(target, "wb");
  if (!out) return kJoinFailed;
  ListedParts listedParts = {parts, count, &checks, false};
  HashFilesCalls calls = {&listedParts, NameListedPart, nullptr, nullptr, nullptr};
  HashFiles* hashes = checks.list.count ? HashFilesStart(calls, count, true, false) : nullptr;
  JoinEnd end = checks.list.count && !hashes ? kJoinFailed : kJoinDone;
  for (uint32_t i = 0; end == kJoinDone && i < count; ++i) {
    *at = i;
    const unsigned char* listed =
        checks.list.count ? FindChecksum(checks.list, parts[i].path, i) : nullptr;
    PlatformFile* in = nullptr;
    if (listed) {
      HashedFile hashed;
      HashFilesTake(hashes, i, &hashed);
      in = hashed.file;
      if (hashed.result != kFileHashed)
        end = kJoinFailed;
      else if (memcmp(hashed.digest, listed, kSha256Size) != 0)
        end = kJoinMismatch;
      else
        ++*matched;
    } else {
      in = FileOpen(parts[i].path, "rb");
      if (!in) end = kJoinFailed;
    }
    uint64_t want = parts[i].expectedSize - parts[i].dataStart;
    if (end == kJoinDone && (!FileSeek(in, parts[i].dataStart) ||
                             FileCopy(in, out, want, buffer, sizeof buffer) != want))
      end = kJoinFailed;
    if (in) FileClose(in);
  }
  HashFilesStop(hashes);
  if (!FileClose(out) && end == kJoinDone) end = kJoinFailed;
  return end;
}

// ---- Groups named on the command line ----------------------------------------------

// The slices of count parts. False (told) when the memory is not there.
bool TakeParts(NamedGroup* group, uint32_t count) {
  group->parts = static_cast<PartSlice*>(PlatformAlloc(count * sizeof(PartSlice)));
  if (group->parts == nullptr) {
    Tell("%s", _(kTextNoMemory));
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
    Tell(_(kTextBadInfo), group->infoPath);
    return false;
  }
  CopyText(group->base, sizeof group->base, base);
  if (!TakeParts(group, info.partCount)) return false;
  PartSlice* parts = group->parts;
  for (uint32_t i = 0; i < info.partCount; ++i) {
    if (!MakePartName(parts[i].path, sizeof parts[i].path, base, (int)i, "STC")) {
      Tell(_(kTextTooLong), base);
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
  // A file that only holds the tags somewhere (a large file of any kind
  // may) has no record where a stub ends: it is no group at all.
  if (!ReadSfxHeader(exePath, stubSize, &header) ||
      strcmp(header.tag, compressed ? kCompressedTag : kPlainTag) != 0) {
    Tell(_(kTextNoGroup), exePath);
    return false;
  }
  if (!header.digitsOnly || header.lastIndex >= kMaxParts ||
      header.part0Size < stubSize + kSfxHeaderSize ||
      (header.lastIndex > 0 && (header.unitSize == 0 || header.lastSize == 0))) {
    Tell(_(kTextBadHeader), exePath);
    return false;
  }
  // The base: the part 0 path without "00000.EXE", whatever it is called now.
  size_t length = strlen(exePath);
  const size_t kIndexAndExtension = 9;
  if (length <= kIndexAndExtension && header.lastIndex > 0) {
    Tell(_(kTextNoGroup), exePath);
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
      Tell(_(kTextTooLong), group->base);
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
    Tell(_(kTextNoGroup), named);
  else
    Tell(_(kTextNotFound), group->infoPath);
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
  if (end == kJoinFailed) Tell(_(kTextWriteFailed), output);
  if (end == kJoinMismatch && !mendable)
    Tell(_(kTextWrongContents), group.parts[at].path, checks.path);
  const unsigned char* listed =
      checks.list.count ? FindChecksum(checks.list, group.RecordedName(), checks.list.count - 1)
                        : nullptr;
  if (right && listed && matched < group.count) {
    unsigned char digest[kSha256Size];
    right = HashWholeFile(joined, digest) && memcmp(digest, listed, kSha256Size) == 0;
    if (!right) Tell(_(kTextJoinedDiffers), checks.path, group.RecordedName());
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
  if (IsFile(directory)) {
    Tell(_(kTextDirectoryIsFile), directory);
    return kStatusFailed;
  }
  if (!RepairPartZero(named)) return kStatusFailed;
  NamedGroup group;
  if (!FindGroup(named, &group)) return kStatusFailed;
  char output[kMaxPath];
  if (!OutputPath(directory, group.RecordedName(), output)) {
    Tell(group.sfx ? _(kTextBadHeader) : _(kTextBadInfo), group.Describer());
    return kStatusFailed;
  }
  // Parts missing or of the wrong size are mended by the recovery parts
  // when they can be, before anything is written.
  const bool protectedGroup = HasRecoveryParts(group.base);
  if (protectedGroup && !PartsAreWhole(group.parts, group.count, true) &&
      !RepairOnTheWay(group.base))
    return kStatusFailed;
  // A menu restore or another command writing the same file first ends:
  // then this one sees the file it made.
  RunLocks locks;
  if (!PartsAreWhole(group.parts, group.count) || !locks.ClaimOutput(output, true) ||
      !OutputMayBeWritten(output, args.force))
    return kStatusFailed;

  // The folders made for the output go again when nothing is restored.
  NewFolders folders;
  MakeFoldersFor(output, &folders);
  // The output is written into a working file of this run (fresh, never
  // through a link) and put in its place only when whole, so that a failure
  // leaves no half file and an existing one (with --force) is replaced in
  // one step.
  RestoredFile file;
  if (!StartRestoredFile(&file, output)) {
    Tell(_(kTextWriteFailed), output);
    RemoveNewFolders(&folders);
    return kStatusFailed;
  }
  if (!(group.sfx && group.kind == kSfxCompressed)) {
    // A part that does not match its line is mended and the join made again.
    bool mendable = false;
    bool joined = JoinGroup(group, file.working, output, protectedGroup ? &mendable : nullptr);
    if (!joined && mendable && RepairOnTheWay(group.base))
      joined = JoinGroup(group, file.working, output);
    if (!joined) {
      DropRestoredFile(&file);
      RemoveNewFolders(&folders);
      return kStatusFailed;
    }
  } else {
    // The stream gathered beside the output into a file of this run's own,
    // as menu item 4 gathers it, then the library's DeCompress2.
    Codec codec;
    char drive[kMaxPath], place[kMaxPath], folder[kMaxPath], stream[kMaxPath];
    SplitPath(output, drive, place, nullptr, nullptr);
    MakePath(folder, sizeof folder, drive, place, nullptr, nullptr);
    if (!LoadCodec("DeCompress2", &codec) ||
        !PlatformCreateFreshFile(folder, "Tvak1000", ".tmc", stream, sizeof stream)) {
      if (codec.function) Tell(_(kTextWriteFailed), output);
      DropRestoredFile(&file);
      RemoveNewFolders(&folders);
      return kStatusFailed;
    }
    PlatformRemoveOnInterrupt(stream);
    bool mendable = false;
    bool gathered = JoinGroup(group, stream, stream, protectedGroup ? &mendable : nullptr);
    if (!gathered && mendable && RepairOnTheWay(group.base))
      gathered = JoinGroup(group, stream, stream);
    int result = gathered ? RunCodecExport(codec.library, codec.function, stream, file.working) : 0;
    PlatformDeleteFile(stream);
    if (!gathered || result != kCodecDone) {
      DropRestoredFile(&file);
      RemoveNewFolders(&folders);
      if (gathered) Tell(_(kTextDecompressFailed), result);
      return kStatusFailed;
    }
  }
  if (!PutRestoredFile(&file)) {
    DropRestoredFile(&file);
    RemoveNewFolders(&folders);
    Tell(_(kTextWriteFailed), output);
    return kStatusFailed;
  }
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
  // The parts are hashed on every core, read in turns; their lines are
  // told in order.
  ListedParts listedParts = {group.parts, group.count, &checks, true};
  HashFilesCalls calls = {&listedParts, NameListedPart, nullptr, nullptr, nullptr};
  HashFiles* hashes = checks.list.count ? HashFilesStart(calls, group.count, false, true) : nullptr;
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < group.count; ++i) {
    const PartSlice& part = group.parts[i];
    uint64_t size = 0;
    if (!PlatformFileLength(part.path, &size)) {
      Tell(_(kTextVerifyMissing), part.path);
    } else if (size != part.expectedSize) {
      Tell(_(kTextVerifySize), part.path, (unsigned long long)size,
           (unsigned long long)part.expectedSize);
    } else {
      const unsigned char* listed =
          checks.list.count ? FindChecksum(checks.list, part.path, i) : nullptr;
      if (!listed) continue;  // its size is all there is to check
      HashedFile hashed = {};
      hashed.result = kFileFailed;
      if (hashes) HashFilesTake(hashes, i, &hashed);
      bool read = hashed.result == kFileHashed;
      if (read && memcmp(hashed.digest, listed, kSha256Size) == 0) continue;
      if (read)
        Tell(_(kTextVerifyContents), part.path, checks.path);
      else
        Tell(_(kTextVerifyUnreadable), part.path);
    }
    wrong++;
  }
  HashFilesStop(hashes);
  ReleaseGroupChecksums(&checks);
  if (HasRecoveryParts(group.base)) wrong += TellRecoveryVerdict(group.base, wrong);
  return wrong ? kStatusFailed : kStatusDone;
}

}  // namespace cli
