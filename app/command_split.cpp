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
#include "shell/logs.h"
#include "shell/messages.h"
#include "shell/places.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"
#include "split/split_command.h"
#include "split/split_engine.h"

namespace cli {

namespace {

const char kTextBadSize[] =
    N_("part size %s cannot be used: give a number alone or followed by one of K, M, G, or "
       "fat32, cd, dvd, dvd-dl, bd. ( e.g. 1400K 100M 2G fat32 )");
const char kTextNoSize[] = N_("give the part size: --size SIZE. ( e.g. --size 100M )");
const char kTextTwoModes[] = N_("give only one of --batch, --sfx, --compressed-sfx.");
const char kTextNoStub[] = N_("%s: not found. ( looked in: %s )");
const char kTextSourceIsDirectory[] = N_("%s is a directory: give a file to split.");
const char kTextBaseWithoutName[] =
    N_("BASE %s ends without a name: the parts are called BASE00000.STC, BASE00001.STC ... "
       "( e.g. out/movie )");
const char kTextCompressFailed[] = N_("compression failed. ( error code %d )");
const char kTextBadTarget[] = N_("give windows or linux after --for.");
const char kTextNoOtherStub[] =
    N_("%s for %s is not here: put the %s build's Def.sfx and Arch.sfx in the folder %s beside "
       "Tvak or beside its installed stubs.");
const char kTextNoHeader[] =
    N_("the header could not be written to %s. ( check the free space and the permissions )");
const char kTextGroupExists[] = N_("%s already has a group of parts. Add --force to replace it.");
const char kTextInfoFailed[] = N_("the information file %s could not be written.");
// The split engine's refusals, as the command line tells them.
const char kTextTooManyParts[] = N_("parts of %llu bytes would make more than 64000 parts of %s.");
const char kTextUnitZero[] = N_("the part size must be 1 byte or more.");
const char kTextUnitAboveSource[] =
    N_("the part size, %llu bytes, is larger than the source %s ( %llu bytes ).");
const char kTextUnitAboveStream[] =
    N_("the part size, %llu bytes, is larger than the compressed data of %s ( %llu bytes ).");
const char kTextUnitTooLarge[] = N_("the part size %s is too large: at most 999999999999 bytes.");
const char kTextUnitUnusable[] = N_("the part size %s cannot be used.");
const char kTextBaseTooLong[] = N_("BASE %s is too long: at most 255 bytes.");
const char kTextSourceUnreadable[] = N_("%s could not be read.");
const char kTextUnitBelowStub[] =
    N_("a self-restoring group's part size must be %u bytes or more ( its stub and header "
       "record ).");
const char kTextPartsNotWritten[] =
    N_("the parts of %s could not be written. ( check the free space and the permissions )");
const char kTextNameNotForBatch[] =
    N_("a name holds a character that a batch file cannot carry ( \" or a control character ).");

// Tells why the split engine refused: result, for the data (the source, or
// its compressed stream) of dataSize bytes cut into units of unit bytes.
void TellSplitFailure(int result, const Arguments& args, const char* source, const char* base,
                      uint64_t dataSize, uint64_t unit, bool compressed) {
  switch (result) {
    case kSplitTooManyParts:
      Tell(_(kTextTooManyParts), (unsigned long long)unit, source);
      break;
    case kSplitBadUnit:
      if (unit == 0)
        Tell("%s", _(kTextUnitZero));
      else if (dataSize < unit)
        Tell(compressed ? _(kTextUnitAboveStream) : _(kTextUnitAboveSource),
             (unsigned long long)unit, source, (unsigned long long)dataSize);
      else
        Tell(_(kTextUnitUnusable), args.size);
      break;
    case kSplitUnitTooLarge:
      Tell(_(kTextUnitTooLarge), args.size);
      break;
    case kSplitBasePathTooLong:
      Tell(_(kTextBaseTooLong), base);
      break;
    case kSplitSourceUnreadable:
      Tell(_(kTextSourceUnreadable), source);
      break;
    case kSplitUnitBelowStub:
      Tell(_(kTextUnitBelowStub),
           (compressed ? kCompressedStubSize : kPlainStubSize) + kSfxHeaderSize);
      break;
    case kSplitWriteFailed:
      Tell(_(kTextPartsNotWritten), base);
      break;
    case kSplitNameNotForBatch:
      Tell("%s", _(kTextNameNotForBatch));
      break;
    default:
      break;  // kSplitNoMemory: the engine has shown its box; kSplitRefused: told too
  }
}

// True when base names a file: something after its last separator, so
// that its parts are not called "00000.STC" in a folder.
bool BaseHasName(const char* base) {
  char name[kMaxPath], extension[kMaxPath];
  SplitPath(base, nullptr, nullptr, name, extension);
  return name[0] || extension[0];
}

void RemoveStream(const char* stream);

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
  PlatformRemoveOnInterrupt(stream);
  // A line on the terminal says what is going on until the library tells
  // its first count, which the progress line then shows.
  ConsoleStatus(" compressing...");
  int result = RunCodecExport(codec.library, codec.function, source, stream);
  ConsoleStatus("");
  if (result != kCodecDone) {
    RemoveStream(stream);
    Tell(_(kTextCompressFailed), result);
    return false;
  }
  return true;
}

// The compressed stream and its folder, which nothing else uses, go.
void RemoveStream(const char* stream) {
  PlatformDeleteFile(stream);
  char drive[kMaxPath], directory[kMaxPath], folder[kMaxPath];
  SplitPath(stream, drive, directory, nullptr, nullptr);
  MakePath(folder, sizeof folder, drive, directory, nullptr, nullptr);
  PlatformRemoveEmptyDirectory(folder);
}

}  // namespace

int SplitJob(const Arguments& args) {
  uint64_t unitCount = 0;
  int unitScale = kScaleBytes;
  if (!args.size) {
    Tell("%s", _(kTextNoSize));
    return kStatusUsage;
  }
  if (!ParseSizeArgument(args.size, &unitCount, &unitScale)) {
    Tell(_(kTextBadSize), args.size);
    return kStatusUsage;
  }
  if (args.modes > 1) {
    Tell("%s", _(kTextTwoModes));
    return kStatusUsage;
  }
  if (args.recovery && !RecoveryArgumentValid(args.recovery)) return kStatusUsage;
  char source[kMaxAnswer], base[kMaxAnswer];
  if (!PathArgument(args.operands[0], source) || !PathArgument(args.operands[1], base))
    return kStatusFailed;
  if (PlatformIsDirectory(source)) {
    Tell(_(kTextSourceIsDirectory), source);
    return kStatusFailed;
  }
  if (!IsFile(source)) {
    Tell(_(kTextNotFound), source);
    return kStatusFailed;
  }
  if (!BaseHasName(base)) {
    Tell(_(kTextBaseWithoutName), base);
    return kStatusUsage;
  }

  // The stub of a self-restoring group's kind (a plain group needs none),
  // for the system part 0 is to run on: the other system's stubs lie in a
  // folder named after it, in each place the stubs are looked for.
  const bool compressed = args.splitType == kSplitCompressedSfx;
  const char* target = args.target ? args.target : kPlatformName;
  if (strcmp(target, "windows") != 0 && strcmp(target, "linux") != 0) {
    Tell("%s", _(kTextBadTarget));
    return kStatusUsage;
  }
  const bool other = strcmp(target, kPlatformName) != 0;
  const char* stubFile = compressed ? kCompressedStubFile : kPlainStubFile;
  char stubName[32];
  snprintf(stubName, sizeof stubName, "%s%s%s", other ? target : "", other ? "/" : "", stubFile);
  char stubPath[kMaxPath] = "";
  if ((args.splitType == kSplitPlainSfx || compressed) &&
      !FindShippedFile(stubName, stubPath, sizeof stubPath)) {
    if (other) {
      Tell(_(kTextNoOtherStub), stubFile, target, target, target);
    } else {
      char places[3 * kMaxPath];
      ShippedFilePlaces(stubName, places, sizeof places);
      Tell(_(kTextNoStub), stubName, places);
    }
    return kStatusFailed;
  }

  // Another group at the same base is replaced only when asked: its
  // information file goes when the first new part is made, its extra parts
  // after the split.
  const bool replacing = GroupExists(base);
  if (replacing && !args.force) {
    Tell(_(kTextGroupExists), base);
    return kStatusFailed;
  }
  char infoPath[kMaxGroupPath];
  GroupInfoPath(infoPath, sizeof infoPath, base);

  // The folders made for the group go again when the split is refused.
  NewFolders folders;
  MakeFoldersFor(base, &folders);

  // A compressed group splits the compressed stream of the source.
  char data[kMaxPath];
  CopyText(data, sizeof data, source);
  if (compressed && !CompressSource(source, data)) {
    RemoveNewFolders(&folders);
    return kStatusFailed;
  }

  // The checksum file lists the parts and the source (a compressed group's
  // parts alone: its data is not the source). A group without one loses an
  // older one, which lists other parts. A stopped split leaves no half one.
  char checksumPath[kMaxGroupPath], checksumBeside[2 * kMaxPath];
  ChecksumFilePath(checksumPath, sizeof checksumPath, base);
  if (BesidePath(checksumBeside, sizeof checksumBeside, checksumPath))
    PlatformRemoveOnInterrupt(checksumBeside);
  const bool listed = !args.noChecksum;
  if (!listed) PlatformDeleteFile(checksumPath);
  uint32_t writtenParts = 0;
  SplitRecovery recovery(base, args.recovery, args.splitType == kSplitPlainSfx || compressed);
  int result =
      SplitIntoParts(data, unitCount, unitScale, base, args.splitType, stubPath, &writtenParts,
                     replacing ? infoPath : nullptr, listed ? checksumPath : nullptr,
                     args.recovery ? &recovery.watcher : nullptr);
  uint64_t dataSize = LengthOf(data);
  if (compressed) RemoveStream(data);
  if (result != kSplitDone) {
    TellSplitFailure(result, args, source, base, dataSize, UnitInBytes(unitCount, unitScale),
                     compressed);
    RemoveNewFolders(&folders);
    return result == kSplitRefused ? kStatusUsage : kStatusFailed;
  }
  if (replacing) RemoveOldParts(base, writtenParts, args.splitType);
  // Recovery parts of an earlier group would mend the new one back into it:
  // the new ones are put over them, or they go.
  if (replacing && !args.recovery) RemoveRecoveryPartsFrom(base, 0);
  recovery.removeFormer = replacing;

  // Part 0 of a self-restoring group must carry its header record, which
  // goes through a temporary file in the working directory.
  if (args.splitType == kSplitPlainSfx || compressed) {
    char part0[kMaxPath];
    MakePartName(part0, sizeof part0, base, 0, "EXE");
    SfxHeader header;
    const char* tag = compressed ? kCompressedTag : kPlainTag;
    if (!ReadSfxHeader(part0, compressed ? kCompressedStubSize : kPlainStubSize, &header) ||
        strcmp(header.tag, tag) != 0) {
      Tell(_(kTextNoHeader), part0);
      return kStatusFailed;
    }
  }

  // The information file: the plain division of the data that was split,
  // as the menu's split writes it.
  if (!RecordSplit(source, base, infoPath, dataSize, UnitInBytes(unitCount, unitScale),
                   compressed ? kGroupCompressed : kGroupDefault)) {
    Tell(_(kTextInfoFailed), infoPath);
    return kStatusFailed;
  }
  if (args.recovery && !recovery.Finish()) return kStatusFailed;
  return kStatusDone;
}

}  // namespace cli
