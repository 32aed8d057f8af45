// The worker pool and the bit writer of the parallel codec.
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include "codec/parallel.h"

// Supplies the thread pool, the bit output and the reusable heap blocks that compression and
// decompression share. Jobs pass through a ring guarded by one lock: PoolSubmit adds at the tail,
// a worker takes from the head and runs the job unlocked, and PoolWait sleeps until that job's
// done flag is set. Bits gather in a sink's pending word, move as whole bytes into its buffer, and
// go to the file when the buffer is full or FlushBits is called.
enum { kMaxWorkers = 64 };

int CodecThreadCount() {
  int count = 0;
#if defined(_WIN32)
  count = pthread_num_processors_np();  // winpthreads
#else
#ifdef CPU_COUNT
  cpu_set_t set;
  // The call fails when the system's processor mask is larger than cpu_set_t; count then stays 0
  // and sysconf gives the figure.
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
  if (count <= 0) count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
#endif
  if (count <= 0) count = 1;
  return count < kMaxWorkers ? count : kMaxWorkers;
}

// ---- Worker pool -------------------------------------------------------------

struct WorkerPool {
  pthread_mutex_t lock;
  pthread_cond_t queued;    // a job was queued, or the pool stops
  pthread_cond_t finished;  // a job has run
  PoolJob** queue;          // a ring of queueSize slots
  int queueSize;
  int head;  // the next job to take
  int count;
  bool stopping;
  int threadCount;  // 0: jobs run in the submitting thread
  pthread_t threads[kMaxWorkers];
};

namespace {

void* WorkerMain(void* argument) {
  WorkerPool* pool = static_cast<WorkerPool*>(argument);
  pthread_mutex_lock(&pool->lock);
  for (;;) {
    while (pool->count == 0 && !pool->stopping) pthread_cond_wait(&pool->queued, &pool->lock);
    // Tested on count, not on stopping, so that jobs still queued at the stop are run before the
    // worker leaves.
    if (pool->count == 0) break;
    PoolJob* job = pool->queue[pool->head];
    pool->head = (pool->head + 1) % pool->queueSize;
    --pool->count;
    pthread_mutex_unlock(&pool->lock);
    job->run(job);
    pthread_mutex_lock(&pool->lock);
    // Set under the lock: a waiter that has just seen done as 0 is then already asleep when the
    // broadcast comes.
    job->done = 1;
    // Waiters for different jobs share this condition, so waking just one could wake the wrong
    // one.
    pthread_cond_broadcast(&pool->finished);
  }
  pthread_mutex_unlock(&pool->lock);
  return nullptr;
}

}  // namespace

WorkerPool* PoolStart(int threads, int queueSize) {
  // head, count, stopping and threadCount are not set below, so this relies on PlatformAlloc
  // giving zeroed memory.
  WorkerPool* pool = static_cast<WorkerPool*>(PlatformAlloc(sizeof(WorkerPool)));
  if (pool == nullptr) return nullptr;
  pool->queue = static_cast<PoolJob**>(PlatformAlloc(sizeof(PoolJob*) * queueSize));
  if (pool->queue == nullptr) {
    PlatformFree(pool);
    return nullptr;
  }
  pool->queueSize = queueSize;
  pthread_mutex_init(&pool->lock, nullptr);
  pthread_cond_init(&pool->queued, nullptr);
  pthread_cond_init(&pool->finished, nullptr);
  if (threads > kMaxWorkers) threads = kMaxWorkers;
  for (int i = 0; i < threads; ++i) {
    // The threads already started carry the pool; threadCount covers only those, so PoolStop joins
    // no thread that was never created.
    if (pthread_create(&pool->threads[i], nullptr, WorkerMain, pool) != 0) break;
    ++pool->threadCount;
  }
  return pool;
}

void PoolSubmit(WorkerPool* pool, PoolJob* job) {
  job->done = 0;
  if (pool->threadCount == 0) {
    job->run(job);
    job->done = 1;
    return;
  }
  pthread_mutex_lock(&pool->lock);
  // The tail is derived from head and count: with 8 slots, head 6 and count 3, the job goes to
  // slot 1. A full ring is not detected here.
  pool->queue[(pool->head + pool->count) % pool->queueSize] = job;
  ++pool->count;
  pthread_cond_signal(&pool->queued);
  pthread_mutex_unlock(&pool->lock);
}

void PoolWait(WorkerPool* pool, PoolJob* job) {
  if (pool->threadCount == 0) return;
  pthread_mutex_lock(&pool->lock);
  while (!job->done) pthread_cond_wait(&pool->finished, &pool->lock);
  pthread_mutex_unlock(&pool->lock);
}

void PoolStop(WorkerPool* pool) {
  if (pool == nullptr) return;
  pthread_mutex_lock(&pool->lock);
  pool->stopping = true;
  pthread_cond_broadcast(&pool->queued);
  pthread_mutex_unlock(&pool->lock);
  for (int i = 0; i < pool->threadCount; ++i) pthread_join(pool->threads[i], nullptr);
  pthread_cond_destroy(&pool->queued);
  pthread_cond_destroy(&pool->finished);
  pthread_mutex_destroy(&pool->lock);
  PlatformFree(pool->queue);
  PlatformFree(pool);
}

// ---- Bits --------------------------------------------------------------------

namespace {

bool HandOver(BitSink* sink) {
  // A sink without a file must fit its buffer: any hand-over marks it failed.
  if (sink->out == nullptr) sink->failed = true;
  if (sink->length > 0 && !sink->failed &&
      FileWrite(sink->out, sink->buffer, sink->length) != sink->length)
    sink->failed = true;
  // Emptied even after a failure, so PutByte still has room; failed stays set and reports the loss
  // later.
  sink->length = 0;
  return !sink->failed;
}

inline void PutByte(BitSink* sink, unsigned char byte) {
  if (sink->length == sink->capacity) HandOver(sink);
  sink->buffer[sink->length++] = byte;
}

}  // namespace

void PutBits(BitSink* sink, uint32_t value, int count) {
  // At most 7 bits wait here, so with 32 new ones the word holds 39 and cannot overflow.
  sink->pending = sink->pending << count | (value & ((uint64_t{1} << count) - 1));
  sink->pendingBits += count;
  while (sink->pendingBits >= 8) {
    sink->pendingBits -= 8;
    PutByte(sink, static_cast<unsigned char>(sink->pending >> sink->pendingBits));
  }
  sink->pending &= (uint64_t{1} << sink->pendingBits) - 1;
}

void PutBitRange(BitSink* sink, const unsigned char* bytes, uint64_t start, uint64_t count) {
  // Up to the source's next byte boundary, then whole source bytes.
  while (count > 0 && start % 8 != 0) {
    PutBits(sink, (bytes[start / 8] >> (7 - start % 8)) & 1, 1);
    ++start;
    --count;
  }
  const unsigned char* p = bytes + start / 8;
  uint64_t whole = count / 8;
  if (sink->pendingBits == 0) {
    while (whole > 0) {
      if (sink->length == sink->capacity) HandOver(sink);
      size_t room = sink->capacity - sink->length;
      size_t n = whole < room ? static_cast<size_t>(whole) : room;
      memcpy(sink->buffer + sink->length, p, n);
      sink->length += n;
      p += n;
      whole -= n;
    }
  } else {
    const int shift = sink->pendingBits;
    uint32_t carry = static_cast<uint32_t>(sink->pending);
    for (uint64_t i = 0; i < whole; ++i) {
      uint32_t byte = p[i];
      // With 3 bits 101 pending and the byte 11001010, this writes 10111001 and carries 010. The
      // number of pending bits stays the same throughout.
      PutByte(sink, static_cast<unsigned char>(carry << (8 - shift) | byte >> shift));
      carry = byte & ((1u << shift) - 1);
    }
    sink->pending = carry;
    p += whole;
  }
  for (int i = 0; i < static_cast<int>(count % 8); ++i) PutBits(sink, (*p >> (7 - i)) & 1, 1);
}

bool FlushBits(BitSink* sink) {
  if (sink->pendingBits > 0) PutBits(sink, 0, 8 - sink->pendingBits);
  return HandOver(sink);
}

// ---- Block memory ------------------------------------------------------------

void* TakeBlockMemory(void* opaque, int items, int size) {
  BlockMemory* memory = static_cast<BlockMemory*>(opaque);
  size_t bytes = static_cast<size_t>(items) * static_cast<size_t>(size);
  int empty = -1;
  for (int i = 0; i < 6; ++i) {
    // Only an exact size match is reused.
    if (memory->blocks[i] != nullptr && !memory->used[i] && memory->sizes[i] == bytes) {
      memory->used[i] = true;
      return memory->blocks[i];
    }
    if (memory->blocks[i] == nullptr && empty < 0) empty = i;
  }
  void* block = PlatformAlloc(bytes);
  // With all six entries taken the block goes out unrecorded, and GiveBackBlockMemory frees it
  // instead of keeping it.
  if (block != nullptr && empty >= 0) {
    memory->blocks[empty] = block;
    memory->sizes[empty] = bytes;
    memory->used[empty] = true;
  }
  return block;
}

void GiveBackBlockMemory(void* opaque, void* block) {
  BlockMemory* memory = static_cast<BlockMemory*>(opaque);
  for (int i = 0; i < 6; ++i) {
    if (memory->blocks[i] == block) {
      memory->used[i] = false;
      return;
    }
  }
  PlatformFree(block);
}

void FreeBlockMemory(BlockMemory* memory) {
  // Frees blocks still marked used too, so the bz_stream must be ended first.
  for (int i = 0; i < 6; ++i) PlatformFree(memory->blocks[i]);
  memset(memory, 0, sizeof *memory);
}
