// The codec's bzip2 work on every core. Blocks of one bzip2 stream are
// compressed or decompressed by a small pool of worker threads; the calling
// thread reads, cuts, joins and writes, so that the output is the same for
// any number of threads.
//
// Only libbz2 runs on the workers: every platform service (files, the heap
// blocks of PlatformAlloc) is called from the calling thread alone.
#ifndef TVAK_CODEC_PARALLEL_H
#define TVAK_CODEC_PARALLEL_H

#include <stddef.h>
#include <stdint.h>

#include "shell/platform/platform.h"

// The number of worker threads for this machine: one per processor the
// process may run on.
int CodecThreadCount();

// Hears, on the calling thread, how many bytes from the start of in are
// coded and their output handed to out; never less than the time before.
typedef void (*CodingProgress)(uint64_t inputDone);

// Compresses all of in into one bzip2 stream of block size 9 written to out:
// the same bytes the bzip2 program writes at -9. False when a read, a write
// or libbz2 failed. progress (may be null) hears of each block written.
bool ParallelEncode(PlatformFile* in, PlatformFile* out, int threads,
                    CodingProgress progress = nullptr);

enum ParallelDecodeResult {
  kParallelDecoded,      // every stream decoded and checked
  kParallelWriteFailed,  // out could not take the bytes
  kParallelUndecided,    // something the block search cannot vouch for (a
                         // damaged stream, a false block mark, a cut header):
                         // the caller decodes the whole input again in one
                         // thread, which gives the verdict
};

// Decodes the bzip2 streams of in, one after another as the bzip2 program
// does, to out: every stream's blocks are found by their marks and decoded
// in parallel, each block's CRC and each stream's combined CRC checked.
// progress (may be null) hears of each block written.
ParallelDecodeResult ParallelDecode(PlatformFile* in, PlatformFile* out, int threads,
                                    CodingProgress progress = nullptr);

// ---- The pieces both directions share ------------------------------------

// A job handed to the pool; the pool sets done when run has returned.
struct PoolJob {
  void (*run)(PoolJob* job);
  int done;
};

struct WorkerPool;

// Starts threads workers (at least one; a pool that cannot start threads
// runs each job in the calling thread when it is submitted). Null when
// memory for the pool cannot be had.
WorkerPool* PoolStart(int threads, int queueSize);
// Queues a job (at most queueSize unfinished at a time).
void PoolSubmit(WorkerPool* pool, PoolJob* job);
// Waits until the job has run.
void PoolWait(WorkerPool* pool, PoolJob* job);
// Waits for the queued jobs, ends the threads and frees the pool.
void PoolStop(WorkerPool* pool);

// The bzip2 stream's marks: a block starts with the first, the stream's
// end with the second (then the combined CRC), both 48 bits long.
const uint64_t kBlockMark = 0x314159265359ull;
const uint64_t kEndMark = 0x177245385090ull;

// count (at most 57) bits of bytes from bit offset bit, most significant
// first. The caller guarantees 8 readable bytes from bit / 8.
inline uint64_t PeekBits(const unsigned char* bytes, uint64_t bit, int count) {
  const unsigned char* p = bytes + bit / 8;
  uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
  return (word << (bit % 8)) >> (64 - count);
}

// Bits written most significant first into a buffer that is handed to a
// file when full.
struct BitSink {
  unsigned char* buffer;
  size_t capacity;
  size_t length;  // whole bytes in buffer
  uint64_t pending;
  int pendingBits;  // fewer than 8 between calls
  PlatformFile* out;
  bool failed;
};

// count at most 32.
void PutBits(BitSink* sink, uint32_t value, int count);
// Appends count bits of bytes from bit offset start.
void PutBitRange(BitSink* sink, const unsigned char* bytes, uint64_t start, uint64_t count);
// Writes the last byte (padded with zero bits) and what the buffer holds.
bool FlushBits(BitSink* sink);

// Heap blocks kept for the next block of a slot: libbz2 takes and gives back
// the same few large blocks for every block it codes, and fresh ones would
// cost their pages again each time. Used as the opaque of a bz_stream.
struct BlockMemory {
  void* blocks[6];
  size_t sizes[6];
  bool used[6];
};
void* TakeBlockMemory(void* memory, int items, int size);
void GiveBackBlockMemory(void* memory, void* block);
void FreeBlockMemory(BlockMemory* memory);

inline uint32_t RotateCrc(uint32_t combined) { return combined << 1 | combined >> 31; }

#endif
