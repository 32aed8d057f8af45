// Making the recovery parts from the parts' bytes as they are written, so
// that a split with recovery parts reads its source once. The bytes are
// the same as MakeRecoveryParts writes for the same parts (but for the
// making's identity).
//
// Parity is linear: a recovery chunk is the sum of coefficient x data chunk
// over the parts of its set, so each part's bytes are multiplied in as
// they pass, and the sums wait until the set's last part has passed. The
// first chunks of every recovery part wait in memory, as many as its share
// of a fixed budget holds (kRecoveryStreamMemory: all of a small group's);
// the rest wait in the recovery part files beside their places: a set's
// first part writes its share there, each later part reads the sums back at
// the same offsets, adds its own and writes them again (a read of the
// parity, never of the source). Memory stays bounded whatever the group's
// size. At the end each recovery part is read once to take its chunks'
// CRC-64 and its SHA-256, and its table and record are written.
#ifndef TVAK_RECOVERY_RECOVERY_STREAM_H
#define TVAK_RECOVERY_RECOVERY_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include "recovery/recovery_format.h"
#include "recovery/recovery_make.h"

struct RecoveryStream;

// The most memory a stream holds sums in.
const uint64_t kRecoveryStreamMemory = 64 << 20;

// Begins the recovery parts of partCount parts under base, of the sizes and
// extensions given (kept by the caller until the end), for about
// recoveryCount of them, holding at most `memory` bytes of sums. Null
// (made->result) on a failure.
RecoveryStream* BeginRecoveryStream(const char* base, const RecoveryPartInfo* parts,
                                    uint32_t partCount, uint32_t recoveryCount, RecoveryMade* made,
                                    uint64_t memory = kRecoveryStreamMemory);
// The parts' next bytes, in order: part 0 from its first byte to its last,
// then part 1, and on. False once the stream has failed (told at the end).
bool RecoveryStreamAdd(RecoveryStream* stream, const void* bytes, size_t count);
// After every byte of every part: finishes the recovery parts and puts them
// in place (see MakeRecoveryParts). False (made->result, which) on a
// failure, and then nothing of a former making is touched. Frees the stream.
bool EndRecoveryStream(RecoveryStream* stream, RecoveryMade* made);
// Ends a stream whose parts were not all written: its files go.
void AbandonRecoveryStream(RecoveryStream* stream);

#endif
