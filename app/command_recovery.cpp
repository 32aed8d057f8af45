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
#include "recovery/recovery_stream.h"
#include "shell/fileutil.h"
#include "shell/messages.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"

namespace cli {

namespace {

// Makes recovery parts, mends a group with them and reports what they can do, turning the recovery
// engine's results into messages. Protect reads the finished parts from disk, while the split
// feeds the work through SplitRecovery's watcher, in the order Accepts, Begin, Bytes, and then
// Finish; both end in ListRecoveryParts. Repair and restore run MendAndTell, which compares mended
// parts with the checksum file before it commits them, and verify runs MendGroup in its checking
// mode. A RecoveryMade, MendReport or ChecksumList filled here is also released here, on failure
// as on success.
const char kTextBadRecovery[] =
    N_("the recovery count %s cannot be used: give a share from 1%% to 100%% or a count from 1 "
       "to the number of parts ( %u ).");
// Its single percent sign is right only because it is told through "%s"; kTextBadRecovery is a
// format itself and doubles its own.
const char kTextNoRecoveryCount[] =
    N_("give the share or the count of recovery parts after --recovery. ( e.g. --recovery 10% )");
const char kTextProtectMissing[] =
    N_("part %s is missing. Recovery parts are made for a whole group.");
const char kTextProtectSize[] =
    N_("part %s has the wrong size. ( %llu bytes, should be %llu bytes ) Recovery parts are made "
       "for a whole group.");
const char kTextPartUnreadable[] = N_("part %s could not be read. No recovery part was made.");
const char kTextRecoveryWriteFailed[] =
    N_("the recovery part %s could not be written. ( check the free space and the permissions )");
const char kTextNameTooLong[] = N_("%s is too long: the recovery parts' names cannot be made.");
const char kTextNoMemory[] = N_("no working memory could be had.");
const char kTextChecksumNotWritten[] = N_("the checksum file %s could not be written.");
const char kTextNoRecoveryParts[] = N_("the recovery parts of %s ( %s ... ) are not found.");
const char kTextRecoveryMissing[] = N_("the recovery part %s is missing.");
const char kTextRecoveryUnsound[] = N_("the recovery part %s is damaged: it is not used.");
const char kTextRecoveryForeign[] =
    N_("the recovery part %s belongs to another group: it is not used.");
const char kTextRecoveryDamaged[] =
    N_("the recovery part %s is damaged in %llu places: those places are not used.");
const char kTextPartMissing[] = N_("part %s is missing.");
const char kTextPartSize[] = N_("part %s has the wrong size. ( %llu bytes, should be %llu bytes )");
const char kTextPartDamaged[] =
    N_("part %s does not match the recovery parts' record in %llu places.");
const char kTextPartUnknown[] =
    N_("part %s cannot be checked: none of the recovery parts can be used.");
const char kTextCanMend[] = N_("the recovery parts can mend it. ( Tvak repair %s )");
const char kTextCannotMend[] =
    N_("too much is damaged for the recovery parts to mend. ( %llu places cannot be mended )");
const char kTextNothingWritten[] =
    N_("too much is damaged for the recovery parts to mend. ( %llu places cannot be mended ) "
       "Nothing was written.");
const char kTextMended[] = N_("part %s was mended from the recovery parts.");
const char kTextMendedDiffers[] =
    N_("the mended part %s does not match its line in the checksum file %s. Nothing was written.");
const char kTextMendWriteFailed[] =
    N_("the mended part %s could not be written. ( check the free space and the permissions ) "
       "Nothing was written.");
// Unlike the two texts before it, this one does not say that nothing was written, for it is told
// when CommitMend itself fails.
const char kTextMendPutFailed[] = N_("the mended part %s could not be put in place.");
const char kTextNothingToMend[] = N_("nothing in the group is damaged.");
const char kTextRecoveryRemade[] = N_("the recovery parts were made again ( %u of them ).");

// ---- The recovery count -----------------------------------------------------------

// "N%" of the parts (rounded up) or "N" recovery parts; 0 when the text is
// neither or out of range.
uint32_t RecoveryCountOf(const char* text, uint32_t partCount) {
  // 64 bits, so that the parts times the share below cannot overflow. The loop stops once value
  // passes 100000; digits left over then fail the tests on *p, so 9999999 gives 0.
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9' && value <= 100000; ++p) value = value * 10 + (uint64_t)(*p - '0');
  if (p == text) return 0;
  if (p[0] == '%' && p[1] == '\0') {
    if (value < 1 || value > 100) return 0;
    // Rounds up: 10% of 25 parts is (250 + 99) / 100 = 3, and 1% of 3 parts is 102 / 100 = 1.
    uint64_t count = (partCount * value + 99) / 100;
    return (uint32_t)(count < 1 ? 1 : count);
  }
  // A plain count must end the text and lie from 1 to partCount, so 12 for a group of 10 parts
  // gives 0.
  if (*p || value < 1 || value > partCount) return 0;
  return (uint32_t)value;
}

// ---- The parts to protect -------------------------------------------------------------

// An encrypted group: .SPF parts under the base and no plain or
// self-restoring part 0. Counted by its information file when one lies
// there, else as far as the parts go.
bool EncryptedParts(const char* base, RecoverySource** parts, uint32_t* count) {
  char spf[kMaxPath], other[kMaxPath];
  // Part 0 must be there, so the count below comes to at least 1 in either way of counting.
  if (!MakePartName(spf, sizeof spf, base, 0, "SPF") || !IsFile(spf)) return false;
  if (MakePartName(other, sizeof other, base, 0, "STC") && IsFile(other)) return false;
  if (MakePartName(other, sizeof other, base, 0, "EXE") && IsFile(other)) return false;
  char infoPath[kMaxGroupPath];
  GroupInfoPath(infoPath, sizeof infoPath, base);
  GroupInfo info;
  // The information file is used only when it can be read and its part count and unit size are in
  // range; otherwise the parts are counted as if it were not there.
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
    // Of three counted parts, 0 and 1 must have unitSize and 2 must have lastSize; a single part
    // is the last. Uncounted, the size is the file's own, so the size test in PartsToProtect has
    // nothing else to hold it against.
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
  // Tried first; the name is then itself the base. On success the caller owns *parts and frees it
  // with PlatformFree, on failure there is nothing to free.
  if (EncryptedParts(named, parts, count)) {
    CopyText(base, kMaxPath, named);
  } else {
    // The group frees its slices at the end of this block, so paths and sizes are copied out of
    // it.
    NamedGroup group;
    if (!FindGroup(named, &group)) return false;
    CopyText(base, kMaxPath, group.base);
    *parts = static_cast<RecoverySource*>(PlatformAlloc(group.count * sizeof(RecoverySource)));
    if (!*parts) {
      Tell("%s", _(kTextNoMemory));
      return false;
    }
    for (uint32_t i = 0; i < group.count; ++i) {
      RecoverySource& s = (*parts)[i];
      CopyText(s.path, sizeof s.path, group.parts[i].path);
      s.size = group.parts[i].expectedSize;
      // Four bytes take the final zero along. Only part 0 of a self-restoring group is an EXE.
      memcpy(s.extension, group.sfx && i == 0 ? "EXE" : "STC", 4);
    }
    *count = group.count;
  }
  // Recovery parts made over a short or missing part could not bring the right bytes back, so the
  // first such part ends the job.
  for (uint32_t i = 0; i < *count; ++i) {
    const RecoverySource& s = (*parts)[i];
    uint64_t size = 0;
    if (!PlatformFileLength(s.path, &size)) {
      Tell(_(kTextProtectMissing), s.path);
    } else if (size != s.size) {
      Tell(_(kTextProtectSize), s.path, (unsigned long long)size, (unsigned long long)s.size);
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
  // Eight more bytes hold .sha256 and its final zero.
  char path[kMaxGroupPath + 8];
  ChecksumFilePath(path, sizeof path, base);
  ChecksumList old = {};
  // Read before a writer is begun on the same path. If the list stays empty, the new file holds
  // the recovery parts' lines alone.
  ReadChecksumFile(path, &old);
  ChecksumWriter* writer = BeginChecksumFile(path);
  char name[kMaxPath];
  NameOf(base, name, sizeof name);
  size_t length = strlen(name);
  // writer is tested in both loops so that a failed begin goes straight to the message at the end.
  for (uint32_t i = 0; writer && i < old.count; ++i) {
    const char* entry = old.entries[i].name;
    // The 11 bytes after the base name are .r, five digits and .TVR. For the base film,
    // film.r00000.TVR is 15 long, with the dot at 4, the r at 5 and .TVR at 11.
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
  Tell(_(kTextChecksumNotWritten), path);
  return false;
}

// Tells why the recovery parts were not made; unreadable: the part a
// reading failure names.
void TellMakeFailure(const char* base, const RecoveryMade& made, const char* unreadable) {
  // made.which is a recovery part's number for a write failure. After a reading failure it numbers
  // a part of the group instead, so this name is not used then.
  char name[kMaxGroupPath + 16];
  RecoveryPartName(name, sizeof name, base, made.which);
  switch (made.result) {
    case kMakeReadFailed:
      Tell(_(kTextPartUnreadable), unreadable);
      break;
    case kMakeWriteFailed:
      Tell(_(kTextRecoveryWriteFailed), name);
      break;
    case kMakeNameTooLong:
      Tell(_(kTextNameTooLong), base);
      break;
    // Every other result is told as a lack of memory; a new result needs a case of its own.
    default:
      Tell("%s", _(kTextNoMemory));
      break;
  }
}

// Makes the recovery parts and lists them; false (told) on a failure.
bool Protect(const char* base, const RecoverySource* parts, uint32_t count, uint32_t recovery) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += parts[i].size;
  RecoveryMade made;
  bool right;
  {
    // The block ends the progress before any failure is told.
    ProgressScope progress(total);
    right = MakeRecoveryParts(base, parts, count, recovery, &made);
  }
  // made.which is an index into parts only when reading failed; for other results it would pick an
  // unrelated part, so an empty text is given.
  if (!right)
    TellMakeFailure(base, made, made.result == kMakeReadFailed ? parts[made.which].path : "");
  right = right && ListRecoveryParts(base, made);
  // Released only now because the checksum lines are written from the digests in made.
  ReleaseRecoveryMade(&made);
  return right;
}

// ---- Mending ----------------------------------------------------------------------------

// The base a repair or verify argument names: the base itself, or part 0 of
// a group (its name without "00000.EXE" and the like).
void BaseOfArgument(const char* named, char base[kMaxPath]) {
  // The name as given is tried first, so a base that itself ends like a part 0 is still found.
  CopyText(base, kMaxPath, named);
  if (HasRecoveryParts(base)) return;
  size_t length = strlen(named);
  // The tail is 00000. and three characters, 9 bytes: film00000.EXE, 13 long, is cut at 4 to film.
  // Asking for more than 9 keeps the base from becoming empty. When the short name has no recovery
  // parts either, the name as given is put back.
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
    if (file.state == kMendRecoveryMissing) Tell(_(kTextRecoveryMissing), name);
    if (file.state == kMendRecoveryUnsound) Tell(_(kTextRecoveryUnsound), name);
    if (file.state == kMendRecoveryForeign) Tell(_(kTextRecoveryForeign), name);
    if (file.state == kMendRecoveryDamaged)
      Tell(_(kTextRecoveryDamaged), name, (unsigned long long)file.badChunks);
  }
}

void TellPart(const MendPart& part) {
  if (part.state == kMendPartMissing) Tell(_(kTextPartMissing), part.path);
  if (part.state == kMendPartWrongSize)
    Tell(_(kTextPartSize), part.path, (unsigned long long)part.actualSize,
         (unsigned long long)part.size);
  if (part.state == kMendPartDamaged)
    Tell(_(kTextPartDamaged), part.path, (unsigned long long)part.badChunks);
  if (part.state == kMendPartUnknown) Tell(_(kTextPartUnknown), part.path);
}

// False means that the report holds no failure; MendAndTell then goes on to read the parts' states
// in it. For a write failure, which is an index into parts.
bool TellMendFailure(const char* base, const MendReport& report) {
  switch (report.failure) {
    case kMendNoFailure:
      return false;
    case kMendNoRecovery: {
      char name[kMaxGroupPath + 16];
      RecoveryPartName(name, sizeof name, base, 0);
      Tell(_(kTextNoRecoveryParts), base, name);
      break;
    }
    case kMendWriteFailed:
      Tell(_(kTextMendWriteFailed), report.parts[report.which].path);
      break;
    case kMendNameTooLong:
      Tell(_(kTextNameTooLong), base);
      break;
    default:
      Tell("%s", _(kTextNoMemory));
      break;
  }
  return true;
}

// Whole: no part was counted wrong, though recovery parts may be. Mended: the mended parts are in
// place. Failed: the reason has been told.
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
  // A run that ended false without a failure goes on, since the report then says what is wrong.
  // The caller releases the report after each of these ends, the failed one too.
  if (!ran && TellMendFailure(base, *report)) return kMendEndFailed;
  if (!quiet) TellRecoveryParts(base, *report);
  // Parts that cannot be checked are told here whatever the outcome. The loop for a group beyond
  // mending leaves them out, unless quiet has skipped this one.
  for (uint32_t i = 0; !quiet && i < report->partCount; ++i)
    if (report->parts[i].state == kMendPartUnknown) TellPart(report->parts[i]);
  if (report->partsWrong == 0) {
    // Not said when recovery parts are wrong, because RepairJob then goes on to make them again.
    if (!quiet && report->recoveryWrong == 0) Tell("%s", _(kTextNothingToMend));
    return kMendEndWhole;
  }
  if (!report->Mendable()) {
    for (uint32_t i = 0; i < report->partCount; ++i)
      if (report->parts[i].state != kMendPartUnknown || quiet) TellPart(report->parts[i]);
    Tell(_(kTextNothingWritten), (unsigned long long)report->stripesBeyond);
    return kMendEndFailed;
  }
  char checksumPath[kMaxGroupPath + 8];
  ChecksumFilePath(checksumPath, sizeof checksumPath, base);
  ChecksumList list = {};
  ReadChecksumFile(checksumPath, &list);
  // All mended parts are compared before the first is put in place, so one mismatch leaves the
  // group as it was. A part without a line in the file has nothing to be compared with and passes.
  for (uint32_t i = 0; i < report->partCount; ++i) {
    const MendPart& part = report->parts[i];
    const unsigned char* listed =
        part.mended && list.count ? FindChecksum(list, part.path, i) : nullptr;
    if (listed && memcmp(listed, part.digest, kSha256Size) != 0) {
      Tell(_(kTextMendedDiffers), part.path, checksumPath);
      ReleaseChecksumList(&list);
      // Gives up the mended parts before any is put in place; the report itself is still the
      // caller's to release.
      AbandonMend(report);
      return kMendEndFailed;
    }
  }
  ReleaseChecksumList(&list);
  if (!CommitMend(report)) {
    Tell(_(kTextMendPutFailed), report->parts[report->which].path);
    return kMendEndFailed;
  }
  // state still holds what was found before the mending, and that is how the mended parts are
  // known here.
  for (uint32_t i = 0; i < report->partCount; ++i) {
    uint8_t state = report->parts[i].state;
    if (state != kMendPartWhole && state != kMendPartUnknown)
      Tell(_(kTextMended), report->parts[i].path);
  }
  return kMendEndMended;
}

}  // namespace

bool RecoveryArgumentValid(const char* text) {
  // The group's part count is not known yet, so the largest is assumed: 200 passes here and is
  // refused for a group of 5 parts by Accepts or ProtectJob.
  if (RecoveryCountOf(text, kMaxParts) != 0) return true;
  Tell(_(kTextBadRecovery), text, (unsigned)kMaxParts);
  return false;
}

// The watcher's side: the count of parts, before any file is made (a count
// of recovery parts that does not fit them is refused there, as protect
// refuses it), the parts' sizes, then their bytes.
bool SplitRecovery::Accepts(void* context, uint32_t partCount) {
  SplitRecovery* r = static_cast<SplitRecovery*>(context);
  if (RecoveryCountOf(r->recovery, partCount) != 0) return true;
  Tell(_(kTextBadRecovery), r->recovery, partCount);
  return false;
}

void SplitRecovery::Begin(void* context, uint32_t partCount, uint64_t firstSize, uint64_t unit,
                          uint64_t lastSize) {
  SplitRecovery* r = static_cast<SplitRecovery*>(context);
  r->partCount = partCount;
  r->wanted = RecoveryCountOf(r->recovery, partCount);
  r->parts = static_cast<RecoveryPartInfo*>(PlatformAlloc(partCount * sizeof(RecoveryPartInfo)));
  // Leaves stream null: Bytes then does nothing and Finish returns false, so the watcher can still
  // be called without harm.
  if (!r->wanted || !r->parts) return;
  for (uint32_t i = 0; i < partCount; ++i) {
    // firstSize wins for part 0 even when it is the only part: 3 parts take firstSize, unit and
    // lastSize, 2 parts take firstSize and lastSize.
    r->parts[i].size = i == 0 ? firstSize : i + 1 == partCount ? lastSize : unit;
    memcpy(r->parts[i].extension, i == 0 && r->selfRestoring ? "EXE" : "STC", 4);
  }
  // The stream is handed parts and made by address, so both are kept until the destructor.
  r->stream = BeginRecoveryStream(r->base, r->parts, partCount, r->wanted, &r->made);
}

void SplitRecovery::Bytes(void* context, const void* bytes, size_t count) {
  SplitRecovery* r = static_cast<SplitRecovery*>(context);
  // No part number comes with the bytes: only their order and the sizes given in Begin say where
  // they belong.
  if (r->stream) RecoveryStreamAdd(r->stream, bytes, count);
}

SplitRecovery::SplitRecovery(const char* base, const char* recovery, bool selfRestoring)
    : base(base), recovery(recovery), selfRestoring(selfRestoring) {
  // The watcher carries this object's address as its context, so a copy would call back into the
  // first object; that is why copying is deleted. base and recovery are kept as pointers and must
  // outlive it.
  watcher = {this, Accepts, Begin, Bytes};
}

SplitRecovery::~SplitRecovery() {
  // The stream goes before parts and made, which it was begun with. It is still set here only when
  // Finish was not called.
  if (stream) AbandonRecoveryStream(stream);
  if (removeFormer) RemoveRecoveryPartsFrom(base, 0);
  PlatformFree(parts);
  ReleaseRecoveryMade(&made);
}

bool SplitRecovery::Finish() {
  // This is also the way out when Begin was not called, as wanted starts at 0.
  if (!wanted) {
    Tell(_(kTextBadRecovery), recovery, partCount);
    return false;
  }
  bool right = stream != nullptr;
  if (right) {
    ProgressScope progress(0);
    right = EndRecoveryStream(stream, &made);
  }
  // Cleared whatever the result, so that the destructor does not abandon a stream that has already
  // been ended.
  stream = nullptr;
  if (!right) {
    TellMakeFailure(base, made, "");
    return false;
  }
  // Left true, it would make the destructor remove the new parts, which lie under the same base.
  // It is cleared before the listing, so a failure there keeps them.
  removeFormer = false;  // put in place over them
  return ListRecoveryParts(base, made);
}

// ---- The jobs ------------------------------------------------------------------------

int ProtectJob(const Arguments& args) {
  if (!args.recovery) {
    Tell("%s", _(kTextNoRecoveryCount));
    return kStatusUsage;
  }
  char named[kMaxAnswer];
  if (args.operandCount != 1) {
    Tell("%s", _(kTextUsage));
    return kStatusUsage;
  }
  if (!PathArgument(args.operands[0], named)) return kStatusFailed;
  char base[kMaxPath];
  RecoverySource* parts = nullptr;
  uint32_t count = 0;
  if (!PartsToProtect(named, base, &parts, &count)) return kStatusFailed;
  // Judged only now because the range depends on the number of parts. A count that does not fit is
  // a wrong argument, status 2, while a group that cannot be used gives status 1.
  uint32_t recovery = RecoveryCountOf(args.recovery, count);
  if (recovery == 0) {
    Tell(_(kTextBadRecovery), args.recovery, count);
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
    // Paths, sizes and extensions come from the report, so the group is not looked for a second
    // time.
    RecoverySource* parts =
        static_cast<RecoverySource*>(PlatformAlloc(report.partCount * sizeof(RecoverySource)));
    bool right = parts != nullptr;
    for (uint32_t i = 0; right && i < report.partCount; ++i) {
      CopyText(parts[i].path, sizeof parts[i].path, report.parts[i].path);
      parts[i].size = report.parts[i].size;
      memcpy(parts[i].extension, report.parts[i].extension, 4);
    }
    // Makes as many as there were before, not only those found wrong. A failure here fails the job
    // even when the group's own parts were mended.
    right = right && Protect(base, parts, report.partCount, report.fileCount);
    if (right) Tell(_(kTextRecoveryRemade), report.fileCount);
    PlatformFree(parts);
    if (!right) end = kMendEndFailed;
  }
  ReleaseMendReport(&report);
  return end == kMendEndFailed ? kStatusFailed : kStatusDone;
}

// True also when no part was found wrong, so a caller cannot take it as a sign that something was
// mended.
bool RepairOnTheWay(const char* base) {
  MendReport report;
  MendEnd end = MendAndTell(base, true, &report);
  ReleaseMendReport(&report);
  return end != kMendEndFailed;
}

// base is filled even when the answer is false.
bool PartZeroLostUnderRecovery(const char* named, char base[kMaxPath]) {
  char path[kMaxPath];
  BaseOfArgument(named, base);
  if (!HasRecoveryParts(base)) return false;
  // A part 0 may be plain, self-restoring or encrypted; one file of any of these kinds means that
  // part 0 is not lost.
  const char* extensions[] = {"STC", "EXE", "SPF"};
  for (const char* extension : extensions)
    if (MakePartName(path, sizeof path, base, 0, extension) && IsFile(path)) return false;
  return true;
}

bool RepairPartZero(const char* named) {
  char base[kMaxPath];
  // The first call fills base for the second, which runs only when part 0 is lost. With nothing to
  // mend the answer is true.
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
  // A check that could not run counts as one wrong file, so the caller does not get 0 for a group
  // that was not checked.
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
        // Reached only with wrongSoFar at 0. Otherwise the caller has already counted wrong parts,
        // and the same ones could be counted twice.
        TellPart(report.parts[i]);
        more++;
      }
  if (report.partsWrong > 0 || wrongSoFar > 0) {
    // partsWrong can be 0 while wrongSoFar is not: the caller then found a fault that the recovery
    // parts' records do not show, and no mending is promised for it.
    if (report.Mendable() && report.partsWrong > 0)
      Tell(_(kTextCanMend), base);
    else
      Tell(_(kTextCannotMend), (unsigned long long)report.stripesBeyond);
  }
  ReleaseMendReport(&report);
  return more;
}

}  // namespace cli
