#include "shell/hash_pool.h"

#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "shell/platform/platform.h"

namespace {

const int kMostThreads = 16;  // past this the disk, not the hashing, sets the pace

struct Piece {
  HashPiece piece;
  int holders;  // the caller and the streams that have not hashed it yet
  Piece* nextFree;
};

}  // namespace

struct HashStream {
  Sha256* hash;
  // The pieces handed over and not hashed yet, oldest first: a ring as large
  // as the pool's, since a piece is in a stream at most once.
  Piece** queue;
  size_t* counts;
  int head;
  int queued;
  bool running;  // a worker is hashing its oldest piece
  bool ready;    // in the pool's list of streams with work
  HashStream* nextReady;
};

struct HashPool {
  std::mutex lock;
  std::condition_variable work;   // a stream became ready, or the pool stops
  std::condition_variable freed;  // a piece came back to the ring
  std::condition_variable idle;   // a stream hashed all it was given
  Piece* pieces = nullptr;
  void* held = nullptr;  // the block the pieces are cut from
  int pieceCount = 0;
  size_t pieceSize = 0;
  Piece* firstFree = nullptr;
  HashStream* readyHead = nullptr;
  HashStream* readyTail = nullptr;
  bool stopping = false;
  int threadCount = 0;  // 0: every piece is hashed as it is handed over
  std::thread threads[kMostThreads];
};

int HashThreadCount() {
  const char* set = getenv("TVAK_THREADS");
  if (set && *set) {
    int count = atoi(set);
    if (count >= 1 && count <= 64) return count;
  }
  int count = PlatformProcessorCount();
  if (count < 1) count = 1;
  return count < kMostThreads ? count : kMostThreads;
}

static void PushReady(HashPool* pool, HashStream* stream) {
  stream->ready = true;
  stream->nextReady = nullptr;
  if (pool->readyTail)
    pool->readyTail->nextReady = stream;
  else
    pool->readyHead = stream;
  pool->readyTail = stream;
}

static HashStream* PopReady(HashPool* pool) {
  HashStream* stream = pool->readyHead;
  pool->readyHead = stream->nextReady;
  if (!pool->readyHead) pool->readyTail = nullptr;
  stream->ready = false;
  return stream;
}

// Under the lock.
static void Drop(HashPool* pool, Piece* piece) {
  if (--piece->holders > 0) return;
  piece->nextFree = pool->firstFree;
  pool->firstFree = piece;
  pool->freed.notify_one();
}

static void RunWorker(HashPool* pool) {
  std::unique_lock<std::mutex> held(pool->lock);
  for (;;) {
    pool->work.wait(held, [pool] { return pool->readyHead || pool->stopping; });
    if (!pool->readyHead) return;  // stopping, nothing left
    HashStream* stream = PopReady(pool);
    stream->running = true;
    for (;;) {
      Piece* piece = stream->queue[stream->head];
      size_t count = stream->counts[stream->head];
      held.unlock();
      Sha256Add(stream->hash, piece->piece.bytes, count);
      held.lock();
      stream->head = (stream->head + 1) % pool->pieceCount;
      stream->queued--;
      Drop(pool, piece);
      if (stream->queued == 0) {
        stream->running = false;
        pool->idle.notify_all();
        break;
      }
      // Another stream waits: take turns, so that no stream starves.
      if (pool->readyHead) {
        stream->running = false;
        PushReady(pool, stream);
        break;
      }
    }
  }
}

HashPool* HashPoolStart(int threads, size_t pieceSize, int pieces) {
  if (threads <= 0) threads = HashThreadCount();
  if (threads > kMostThreads) threads = kMostThreads;
  if (pieces < 1 || pieceSize == 0) return nullptr;
  HashPool* pool = new (std::nothrow) HashPool;
  if (!pool) return nullptr;
  pool->pieces = (Piece*)PlatformAlloc(sizeof(Piece) * (size_t)pieces);
  // The pieces are one block on large pages: each is filled over and over.
  unsigned char* bytes = pool->pieces && pieceSize <= SIZE_MAX / (size_t)pieces
                             ? PlatformAllocLargePages(pieceSize * (size_t)pieces, &pool->held)
                             : nullptr;
  bool ok = bytes != nullptr;
  for (int i = 0; ok && i < pieces; i++) {
    Piece* piece = &pool->pieces[i];
    piece->piece.bytes = bytes + (size_t)i * pieceSize;
    piece->piece.size = pieceSize;
    piece->nextFree = pool->firstFree;
    pool->firstFree = piece;
    pool->pieceCount = i + 1;
  }
  pool->pieceSize = pieceSize;
  if (!ok) {
    HashPoolStop(pool);
    return nullptr;
  }
  for (int i = 0; i < threads; i++) {
    // A thread that cannot be had leaves the hashing to fewer workers, or to
    // the calling thread; no exception escapes to the caller.
    try {
      pool->threads[i] = std::thread(RunWorker, pool);
    } catch (...) {
      break;
    }
    pool->threadCount = i + 1;
  }
  return pool;
}

void HashPoolStop(HashPool* pool) {
  if (!pool) return;
  {
    std::lock_guard<std::mutex> held(pool->lock);
    pool->stopping = true;
    pool->work.notify_all();
  }
  for (int i = 0; i < pool->threadCount; i++) pool->threads[i].join();
  if (pool->held) PlatformFree(pool->held);
  if (pool->pieces) PlatformFree(pool->pieces);
  delete pool;
}

int HashPoolThreads(const HashPool* pool) { return pool ? pool->threadCount : 0; }

size_t HashPoolPieceSize(const HashPool* pool) { return pool->pieceSize; }

HashPiece* HashPoolTake(HashPool* pool) {
  std::unique_lock<std::mutex> held(pool->lock);
  pool->freed.wait(held, [pool] { return pool->firstFree != nullptr; });
  Piece* piece = pool->firstFree;
  pool->firstFree = piece->nextFree;
  piece->holders = 1;
  return &piece->piece;
}

static void Queue(HashPool* pool, Piece* piece, size_t count, HashStream* stream) {
  int slot = (stream->head + stream->queued) % pool->pieceCount;
  stream->queue[slot] = piece;
  stream->counts[slot] = count;
  stream->queued++;
  piece->holders++;
  if (!stream->running && !stream->ready) {
    PushReady(pool, stream);
    pool->work.notify_one();
  }
}

void HashPoolPost(HashPool* pool, HashPiece* taken, size_t count, HashStream* first,
                  HashStream* second) {
  if (count == 0) return;
  if (pool->threadCount == 0) {
    if (first) Sha256Add(first->hash, taken->bytes, count);
    if (second) Sha256Add(second->hash, taken->bytes, count);
    return;
  }
  Piece* piece = reinterpret_cast<Piece*>(taken);  // the piece is a Piece's first member
  std::lock_guard<std::mutex> held(pool->lock);
  if (first) Queue(pool, piece, count, first);
  if (second) Queue(pool, piece, count, second);
}

void HashPoolGiveBack(HashPool* pool, HashPiece* taken) {
  std::lock_guard<std::mutex> held(pool->lock);
  Drop(pool, reinterpret_cast<Piece*>(taken));
}

HashStream* HashStreamBegin(HashPool* pool, Sha256* hash) {
  HashStream* stream = new (std::nothrow) HashStream();
  if (!stream) return nullptr;
  stream->hash = hash;
  stream->queue = (Piece**)PlatformAlloc(sizeof(Piece*) * (size_t)pool->pieceCount);
  stream->counts = (size_t*)PlatformAlloc(sizeof(size_t) * (size_t)pool->pieceCount);
  if (!stream->queue || !stream->counts) {
    PlatformFree(stream->queue);
    PlatformFree(stream->counts);
    delete stream;
    return nullptr;
  }
  return stream;
}

bool HashStreamIdle(HashPool* pool, HashStream* stream) {
  std::lock_guard<std::mutex> held(pool->lock);
  return stream->queued == 0 && !stream->running;
}

void HashStreamEnd(HashPool* pool, HashStream* stream) {
  if (!stream) return;
  {
    std::unique_lock<std::mutex> held(pool->lock);
    pool->idle.wait(held, [stream] { return stream->queued == 0 && !stream->running; });
  }
  PlatformFree(stream->queue);
  PlatformFree(stream->counts);
  delete stream;
}
