// What the command line's jobs share, and the jobs themselves: the split
// (command_split.cpp), the restore and the verify (command_restore.cpp).
// Each job tells its failures on standard error after "Tvak: " and returns
// a CommandLineStatus.
#ifndef TVAK_APP_COMMAND_JOBS_H
#define TVAK_APP_COMMAND_JOBS_H

#include <stdint.h>

#include "codec/codec.h"
#include "group/group_info.h"
#include "group/sfx_header.h"
#include "recovery/recovery_make.h"
#include "recovery/recovery_stream.h"
#include "sfx/sfx.h"
#include "shell/fileutil.h"
#include "split/split_engine.h"

namespace cli {

// Texts of the command line (English originals: give them to _()).
extern const char kTextUsage[];     // "wrong arguments. ..."
extern const char kTextTooLong[];   // "%s is too long: ..."
extern const char kTextNotFound[];  // "%s: not found."

// Writes "Tvak: ", the formatted text and a line end to standard error.
void Tell(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Arguments {
  const char* size = nullptr;
  int splitType = kSplitPlain;
  int modes = 0;  // how many of --batch, --sfx, --compressed-sfx
  bool force = false;
  bool noChecksum = false;         // split: no BASE.sha256
  const char* target = nullptr;    // split: --for windows|linux, the stubs' system
  const char* recovery = nullptr;  // split, protect: "N%" or "N" recovery parts
  const char* operands[2] = {nullptr, nullptr};
  int operandCount = 0;
};

// An argument as a design path of at most 255 bytes, the limit of a typed
// path. False (told) when it is longer.
bool PathArgument(const char* argument, char out[kMaxAnswer]);

bool IsFile(const char* path);
// The file's length, 0 when it is not there.
uint64_t LengthOf(const char* path);

// The codec library's export, loaded as the restores load it.
struct Codec {
  void* library = nullptr;
  CodecFileFunction function = nullptr;
  ~Codec() {
    if (library) PlatformFreeLibrary(library);
  }
};
// False (told) when the library or its export cannot be loaded.
bool LoadCodec(const char* exportName, Codec* codec);

// One part of a group and the bytes of it that belong to the data.
struct PartSlice {
  char path[kMaxPath];
  uint64_t expectedSize;  // the whole file
  uint64_t dataStart;     // where its data begins (after stub and header in part 0)
};

// The group an argument names, with its parts: a slice for each, taken
// from the heap for the job's time (up to 64000 of a few hundred bytes).
struct NamedGroup {
  bool sfx = false;
  SfxKind kind = kSfxUndecided;
  char base[kMaxPath] = "";           // the checksum file is base + ".sha256"
  char infoPath[kMaxGroupPath] = "";  // a plain group's information file
  uint32_t count = 0;                 // parts
  PartSlice* parts = nullptr;         // count of them
  GroupInfo info = {};                // a plain group
  SfxHeader header = {};              // a self-restoring group
  NamedGroup() = default;
  NamedGroup(const NamedGroup&) = delete;
  NamedGroup& operator=(const NamedGroup&) = delete;
  ~NamedGroup() { PlatformFree(parts); }
  const char* RecordedName() const { return sfx ? header.sourceName : info.sourceName; }
  // The file whose numbers describe the group, for a message.
  const char* Describer() const { return sfx ? parts[0].path : infoPath; }
};

// The group an argument names: part 0 of a self-restoring group itself, or
// a base path (its plain parts and information file, or the self-restoring
// part 0 beside them when there is no plain part 0). False (told) when it
// names no usable group.
bool FindGroup(const char* named, NamedGroup* group);

// The recovery parts' share of the jobs (command_recovery.cpp). Mends the
// group under base when its recovery parts can, telling each part mended;
// for a restore that found a part missing or damaged. False (told) when it
// could not.
bool RepairOnTheWay(const char* base);
// Verify's word on the recovery parts: those not whole, the parts they find
// damaged that wrongSoFar did not count, and whether they can mend what is
// wrong. Returns the count of files found wrong besides wrongSoFar.
uint32_t TellRecoveryVerdict(const char* base, uint32_t wrongSoFar);
// A --recovery value in form ("N%" of 1 to 100, or a count of at least 1);
// false (told) when it is not.
bool RecoveryArgumentValid(const char* text);
// The split's recovery parts, made from the parts' bytes as the split
// writes them (its watcher). Dropped unless finished; removeFormer: the
// recovery parts of a group the split replaced go then too.
struct SplitRecovery {
  const char* base;
  const char* recovery;  // "N%" or "N"
  bool selfRestoring;
  bool removeFormer = false;
  PartWatcher watcher;
  uint32_t partCount = 0;
  uint32_t wanted = 0;  // 0: the count does not fit the group
  RecoveryPartInfo* parts = nullptr;
  RecoveryStream* stream = nullptr;
  RecoveryMade made = {};
  SplitRecovery(const char* base, const char* recovery, bool selfRestoring);
  SplitRecovery(const SplitRecovery&) = delete;
  SplitRecovery& operator=(const SplitRecovery&) = delete;
  ~SplitRecovery();
  // After the whole group was written: puts the recovery parts in place and
  // lists them in the checksum file. False (told) on a failure.
  bool Finish();
  static bool Accepts(void* context, uint32_t partCount);
  static void Begin(void* context, uint32_t partCount, uint64_t firstSize, uint64_t unit,
                    uint64_t lastSize);
  static void Bytes(void* context, const void* bytes, size_t count);
};
// True when recovery parts lie under the base named (into base) and no part
// 0 of any kind is there.
bool PartZeroLostUnderRecovery(const char* named, char base[kMaxPath]);
// Before a restore looks for the group named: when its part 0 is missing
// and recovery parts lie under that base, mends the group. False (told)
// when that was needed and could not be done.
bool RepairPartZero(const char* named);

// The folders a job makes for a file's path, taken back when it is refused
// so that a refused job leaves no empty folder: the path of the deepest, and
// where the path of each one that was made ends in it.
struct NewFolders {
  char tree[kMaxPath] = "";
  size_t ends[kMaxPath / 2] = {};
  int count = 0;
};
// Makes every folder along the directory part of path, noting those made.
void MakeFoldersFor(const char* path, NewFolders* made);
// Removes the folders made, the deepest first, as far as they are empty.
void RemoveNewFolders(NewFolders* made);

// The jobs.
int SplitJob(const Arguments& args);
int RestoreJob(const Arguments& args);
int VerifyJob(const char* argument);
int ProtectJob(const Arguments& args);
int RepairJob(const char* argument);

}  // namespace cli

#endif
