// Finding what is wrong with a group that has recovery parts, and mending
// it: every part and recovery part is read once, stripe after stripe; a
// chunk whose CRC-64 differs from the table (or that is missing) is bad, and
// a stripe with no more bad data chunks than sound recovery chunks is
// rebuilt. Mended parts are written beside their places and put there by
// CommitMend only when the caller has checked them.
#ifndef TVAK_RECOVERY_RECOVERY_MEND_H
#define TVAK_RECOVERY_RECOVERY_MEND_H

#include <stdint.h>

#include "recovery/recovery_format.h"
#include "shell/sha256.h"

enum MendPartState {
  kMendPartWhole,
  kMendPartMissing,
  kMendPartWrongSize,  // there, of another size (its chunks checked as far as they go)
  kMendPartDamaged,    // of its size, with bad chunks
  kMendPartUnknown,    // its set has no sound recovery part: its chunks cannot be checked
};

struct MendPart {
  char path[kMaxGroupPath];
  char beside[2 * kMaxPath];  // the mended part, while it waits for CommitMend
  uint64_t size;              // as the recovery parts record it
  uint64_t actualSize;        // on disk (0 when missing)
  char extension[4];
  uint8_t state;  // MendPartState
  uint64_t badChunks;
  bool mended;                        // beside holds it, whole
  unsigned char digest[kSha256Size];  // of the mended part
};

enum MendRecoveryState {
  kMendRecoveryWhole,
  kMendRecoveryMissing,
  kMendRecoveryUnsound,  // its record or table is damaged, or it is cut short
  kMendRecoveryForeign,  // of another making or group
  kMendRecoveryDamaged,  // sound record, with bad chunks
};

struct MendRecoveryPart {
  uint8_t state;  // MendRecoveryState
  uint64_t badChunks;
};

enum MendFailure {
  kMendNoFailure,
  kMendNoRecovery,  // no recovery part with a sound record
  kMendNoMemory,
  kMendWriteFailed,  // a mended part could not be written (which: the part)
  kMendNameTooLong,
};

struct MendReport {
  RecoveryLayout layout;
  uint32_t partCount;
  MendPart* parts;
  uint32_t fileCount;
  MendRecoveryPart* files;
  uint64_t badStripes;      // stripes with a bad data chunk
  uint64_t stripesBeyond;   // of them, those the recovery cannot rebuild
  uint32_t partsWrong;      // parts missing, of the wrong size or damaged
  uint32_t partsUnchecked;  // parts of a set without a sound recovery part
  uint32_t recoveryWrong;   // recovery parts not whole
  int failure;              // MendFailure
  uint32_t which;
  bool Mendable() const { return failure == kMendNoFailure && stripesBeyond == 0; }
};

enum MendMode { kMendCheck, kMendWrite };

// True when any file base.r?????.TVR is there.
bool HasRecoveryParts(const char* base);

// Checks the group under base against its recovery parts. kMendCheck
// writes nothing; kMendWrite also writes each part to mend beside its place
// (when everything can be mended; otherwise nothing is left). False when
// report->failure is set. Progress: PlatformNoteCopied for every byte read.
bool MendGroup(const char* base, MendMode mode, MendReport* report);
// Puts every mended part in its place; false (which: the part) when one
// could not be.
bool CommitMend(MendReport* report);
// Removes the mended parts that wait beside their places.
void AbandonMend(MendReport* report);
void ReleaseMendReport(MendReport* report);

#endif
