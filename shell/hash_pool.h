// SHA-256 on every core, beside the copy. The calling thread does all the
// reading and writing (the platform layer is never called from a worker); it
// takes a piece from a small ring, reads into it, hands it to one or two hash
// streams and writes it out, while the workers hash the pieces handed over.
// A stream's pieces are hashed in the order they were handed over, one piece
// at a time; different streams run on different workers at once. The caller
// waits only when every piece of the ring is still being hashed.
#ifndef TVAK_SHELL_HASH_POOL_H
#define TVAK_SHELL_HASH_POOL_H

#include <stddef.h>
#include <stdint.h>

#include "shell/sha256.h"

// The worker threads for this machine: one per processor the process may run
// on (at most 16), or the count in the environment variable TVAK_THREADS
// (1 to 64), which the tests and the benchmark set.
int HashThreadCount();

struct HashPool;
struct HashStream;

struct HashPiece {
  unsigned char* bytes;
  size_t size;  // bytes the piece holds
};

// A pool of `threads` workers (HashThreadCount() when 0) and a ring of
// `pieces` pieces of `pieceSize` bytes; null when the memory cannot be had.
// A pool whose threads cannot be started hashes in the calling thread.
HashPool* HashPoolStart(int threads, size_t pieceSize, int pieces);
// Waits for every stream and frees the pool (null: nothing).
void HashPoolStop(HashPool* pool);
int HashPoolThreads(const HashPool* pool);
size_t HashPoolPieceSize(const HashPool* pool);

// A free piece; waits while every piece is still being hashed.
HashPiece* HashPoolTake(HashPool* pool);
// Hands bytes [0, count) of the piece to first and second (either may be
// null). The caller may go on reading the piece (to write it) until it gives
// it back with HashPoolGiveBack; it must not change it.
void HashPoolPost(HashPool* pool, HashPiece* piece, size_t count, HashStream* first,
                  HashStream* second);
void HashPoolGiveBack(HashPool* pool, HashPiece* piece);

// A stream into hash (which may be null: the stream then takes the bytes and
// drops them). Null when the memory cannot be had.
HashStream* HashStreamBegin(HashPool* pool, Sha256* hash);
// True when every byte handed to the stream is in its hash.
bool HashStreamIdle(HashPool* pool, HashStream* stream);
// Waits until every byte handed over is in the hash and frees the stream;
// the hash stays the caller's (null: nothing).
void HashStreamEnd(HashPool* pool, HashStream* stream);

#endif
