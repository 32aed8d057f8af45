// Hashing beside the copy. A split or a checked restore puts every byte into
// two SHA-256 hashes (the part's and the whole file's); done in line, the two
// cost more than the reading and writing. Two lanes, each a thread with one
// hash, take in the bytes while the caller goes on reading and writing: the
// caller's bytes are copied once into the lanes' own buffer, so the caller's
// buffer is free again as soon as it has handed them over.
#ifndef TVAK_SHELL_HASH_LANES_H
#define TVAK_SHELL_HASH_LANES_H

#include <stddef.h>

#include "shell/sha256.h"

struct HashLanes;

// Two lanes with a buffer of `capacity` bytes, or null when the threads or
// the memory cannot be had. Every call below takes null and then hashes in
// line, so that the lanes are an option and never a failure.
HashLanes* HashLanesStart(size_t capacity);

// Puts the bytes into `first` (lane 0) and `second` (lane 1); either hash may
// be null. Waits for the bytes handed over before to be taken in first.
void HashLanesAdd(HashLanes* lanes, Sha256* first, Sha256* second, const void* bytes, size_t count);

// Returns when every byte handed over is in its hash: call it before
// Sha256End of a hash the lanes were given.
void HashLanesWait(HashLanes* lanes);

// Waits, ends the threads and gives the memory back.
void HashLanesStop(HashLanes* lanes);

#endif
