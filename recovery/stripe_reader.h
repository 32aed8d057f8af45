// Reading a set's files a stripe at a time on threads of their own (one per
// processor, each always the same files): while the caller codes stripe j,
// stripe j + 1 is read and its chunks' CRC-64 taken. Two stripes of
// buffers, so memory stays at 2 x files x chunk. When no thread can be had,
// each stripe is read in line.
//
// A stripe may also be handed out in pieces (a piece a divisor of the
// chunk): piece q of stripe j is bytes [q x piece, (q + 1) x piece) of each
// file's chunk j. Four pieces are in hand at a time (4 x files x piece of
// memory), so that a thread done with its files of one piece goes on to
// the next while another is still reading.
//
// Given the coding rows, each reading thread also codes what it read, while
// the bytes are in its cache, into a share of its own: the piece's recovery
// bytes are then the sum (exclusive or) of the shares, GatherCoded's. Where
// the shares would take more than 32 MiB (many rows, many threads), the
// stripe comes without them (shares null) and the caller codes it.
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

// One stripe (or piece of one) as read: for each file its chunk or piece
// (zero-filled beyond what was read), the bytes read, and the CRC-64 of the
// chunk's bytes read so far (through this piece; of the whole chunk once
// its last piece is read).
struct Stripe {
  unsigned char** chunks;
  size_t* got;
  size_t* want;  // what the file should give for this chunk or piece
  uint64_t* crcs;
  unsigned char** shares;  // share t's row r at [t x rows + r]; null without coding
  uint32_t shareCount, rows;
};

// The coding rows as the reader takes them: for each file f of the set, its
// column of the rows expanded (ErasureInitColumn) at columns + f x
// ErasureTablesSize(1, rows); coded[f] false: file f adds nothing (null:
// every file adds its share).
struct StripeCoding {
  uint32_t rows;
  unsigned char* columns;
  const bool* coded;
};

struct StripeReader;

// Null when the memory is not there. The sources must stay open until
// StopStripes. piece: the bytes of each chunk handed out at a time, a
// divisor of chunk (0: the whole chunk); stripe j's pieces come in order.
StripeReader* StartStripes(const StripeSource* sources, uint32_t count, uint32_t chunk,
                           uint64_t stripes, uint32_t piece = 0,
                           const StripeCoding* coding = nullptr);
// The next stripe (or piece), after the one handed out before was given back.
const Stripe* NextStripe(StripeReader* reader);
// Recovery row `row` of the stripe handed out (piece or chunk bytes) into out.
void GatherCoded(const Stripe* stripe, uint32_t row, unsigned char* out, size_t size);
// Gives the stripe handed out back (its buffers may then be read into).
void ReleaseStripe(StripeReader* reader);
// Ends the thread (also when not every stripe was taken) and frees the memory.
void StopStripes(StripeReader* reader);

#endif
