// Reading a set's files a stripe at a time on threads of their own (one per
// processor, each always the same files): while the caller codes stripe j,
// stripe j + 1 is read and its chunks' CRC-64 taken. Two stripes of
// buffers, so memory stays at 2 x files x chunk. When no thread can be had,
// each stripe is read in line.
#ifndef TVAK_RECOVERY_STRIPE_READER_H
#define TVAK_RECOVERY_STRIPE_READER_H

#include <stddef.h>
#include <stdint.h>

#include "shell/platform/platform.h"

// One file of the set.
struct StripeSource {
  PlatformFile* file;  // null: nothing to read (a missing part)
  uint64_t size;       // the bytes it should have: chunk j holds up to chunk of them
  uint64_t available;  // the bytes it has; reading stops there
};

// One stripe as read: for each file its chunk (zero-filled beyond what was
// read), the bytes read and their CRC-64.
struct Stripe {
  unsigned char** chunks;
  size_t* got;
  size_t* want;  // what the file should give for this chunk
  uint64_t* crcs;
};

struct StripeReader;

// Null when the memory is not there. The sources must stay open until
// StopStripes.
StripeReader* StartStripes(const StripeSource* sources, uint32_t count, uint32_t chunk,
                           uint64_t stripes);
// The next stripe, after the one handed out before was given back.
const Stripe* NextStripe(StripeReader* reader);
// Gives the stripe handed out back (its buffers may then be read into).
void ReleaseStripe(StripeReader* reader);
// Ends the thread (also when not every stripe was taken) and frees the memory.
void StopStripes(StripeReader* reader);

#endif
