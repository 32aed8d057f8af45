// Making the recovery parts of a group whose parts are all there: every
// part read once, set after set, stripe after stripe.
#ifndef TVAK_RECOVERY_RECOVERY_MAKE_H
#define TVAK_RECOVERY_RECOVERY_MAKE_H

#include <stdint.h>

#include "recovery/recovery_format.h"
#include "shell/sha256.h"

// A part to protect: its file, the size it must have, its extension.
struct RecoverySource {
  char path[kMaxGroupPath];
  uint64_t size;
  char extension[4];
};

enum RecoveryMakeResult {
  kMakeDone,
  kMakeBadCount,  // more recovery parts than parts, or none
  kMakeNoMemory,
  kMakeReadFailed,   // part `which` did not give its size
  kMakeWriteFailed,  // recovery part `which` could not be written
  kMakeNameTooLong,
};

struct RecoveryMade {
  RecoveryMakeResult result;
  uint32_t which;
  RecoveryLayout layout;
  uint32_t fileCount;
  // SHA-256 of each recovery part, fileCount of them (PlatformAlloc'd):
  // for the group's checksum file.
  unsigned char (*digests)[kSha256Size];
};

// Writes the recovery parts of the parts under base (base.r00000.TVR, ...)
// for about recoveryCount of them (rounded up to a whole number a set).
// They are written beside their places and put there only when all are
// whole; a former making's recovery parts are then replaced, and those of
// its numbers beyond the new count removed. On a failure nothing of the
// former making is touched. Progress: PlatformNoteCopied for every byte read.
bool MakeRecoveryParts(const char* base, const RecoverySource* parts, uint32_t partCount,
                       uint32_t recoveryCount, RecoveryMade* made);
void ReleaseRecoveryMade(RecoveryMade* made);

// The identity of one making (random: nothing ties two makings together).
void MakeRecoveryId(const char* base, uint32_t partCount, uint64_t groupBytes,
                    unsigned char id[kRecoveryIdSize]);
// Puts the made->fileCount recovery parts written beside their places
// (their names with "~") in place and removes a former making's numbered
// beyond them. False (made->result, which) when one could not be put.
bool PutRecoveryPartsInPlace(const char* base, RecoveryMade* made);

// Removes recovery parts under base numbered from `from` on (a former
// making's), as far as they go.
void RemoveRecoveryPartsFrom(const char* base, uint32_t from);

#endif
