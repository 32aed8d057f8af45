// Making the recovery parts from the parts' bytes as they are written, so
// that a split with recovery parts reads its source once. The bytes are
// the same as MakeRecoveryParts writes for the same parts (but for the
// making's identity).
//
// Parity is linear: a recovery chunk is the sum of coefficient x data chunk
// over the parts of its set, so each part's bytes are multiplied in as
// they pass, and the sums wait until the set's last part has passed. They
// wait in the recovery part files beside their places: a set's first part
// writes its products there, each later part reads the sums back at the
// same offsets, adds its own and writes them again (a read of the parity,
// written moments before and so mostly from the page cache, never of the
// source). Memory stays at a block per recovery row whatever the group's
// size. At the end each recovery part is read once to take its chunks'
// CRC-64 and its SHA-256, and its table and record are written.
#ifndef TVAK_RECOVERY_RECOVERY_STREAM_H
#define TVAK_RECOVERY_RECOVERY_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include "recovery/recovery_format.h"
#include "recovery/recovery_make.h"

struct RecoveryStream;

// Begins the recovery parts of partCount parts under base, of the sizes and
// extensions given (kept by the caller until the end), for about
// recoveryCount of them. Null (made->result) on a failure.
RecoveryStream* BeginRecoveryStream(const char* base, const RecoveryPartInfo* parts,
                                    uint32_t partCount, uint32_t recoveryCount, RecoveryMade* made);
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
