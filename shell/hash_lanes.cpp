/*
 * Feeds the same bytes to two SHA-256 hashes on two threads. HashLanesAdd copies a piece into one
 * shared buffer, posts it to the lanes and returns while they hash it. Each lane's lock guards its
 * hash, count and flags; the buffer has no lock and relies on being refilled only once neither
 * lane is busy.
 */
#include "shell/hash_lanes.h"

#include <string.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "shell/platform/platform.h"

namespace {

// One thread with its job: a hash and the bytes of the shared buffer.
struct Lane {
  std::thread thread;
  std::mutex lock;
  // Serves both directions: the lane waits on it for work or stop, the caller for busy to clear.
  std::condition_variable changed;
  Sha256* hash = nullptr;
  size_t count = 0;
  bool busy = false;
  bool stop = false;
};

}  // namespace

struct HashLanes {
  unsigned char* buffer = nullptr;
  size_t capacity = 0;
  Lane lane[2];
};

static void RunLane(Lane* lane, const unsigned char* buffer) {
  std::unique_lock<std::mutex> held(lane->lock);
  for (;;) {
    lane->changed.wait(held, [lane] { return lane->busy || lane->stop; });
    // Work is looked at before stop, so a piece posted before HashLanesStop is still hashed.
    if (lane->busy) {
      Sha256* hash = lane->hash;
      size_t count = lane->count;
      // Hashing runs without the lock; busy stays true meanwhile, which keeps HashLanesAdd from
      // changing the job or the buffer.
      held.unlock();
      Sha256Add(hash, buffer, count);
      held.lock();
      lane->busy = false;
      lane->changed.notify_all();
      continue;
    }
    return;  // stop, with nothing left to take in
  }
}

static void WaitLane(Lane* lane) {
  std::unique_lock<std::mutex> held(lane->lock);
  lane->changed.wait(held, [lane] { return !lane->busy; });
}

static void PostLane(Lane* lane, Sha256* hash, size_t count) {
  std::lock_guard<std::mutex> held(lane->lock);
  lane->hash = hash;
  lane->count = count;
  lane->busy = true;
  lane->changed.notify_all();
}

HashLanes* HashLanesStart(size_t capacity) {
  HashLanes* lanes = new (std::nothrow) HashLanes;
  if (!lanes) return nullptr;
  lanes->buffer = (unsigned char*)PlatformAlloc(capacity);
  lanes->capacity = capacity;
  int started = 0;
  if (lanes->buffer) {
    for (; started < 2; ++started) {
      Lane* lane = &lanes->lane[started];
      // A thread that cannot be had leaves hashing in line; no exception
      // escapes to the caller.
      try {
        lane->thread = std::thread(RunLane, lane, lanes->buffer);
      } catch (...) {
        break;
      }
    }
  }
  // Both lanes or none: with fewer, the started threads are stopped and joined before the buffer
  // they were given is freed.
  if (started == 2) return lanes;
  for (int i = 0; i < started; ++i) {
    Lane* lane = &lanes->lane[i];
    {
      std::lock_guard<std::mutex> held(lane->lock);
      lane->stop = true;
      lane->changed.notify_all();
    }
    lane->thread.join();
  }
  PlatformFree(lanes->buffer);
  delete lanes;
  return nullptr;
}

void HashLanesWait(HashLanes* lanes) {
  if (!lanes) return;
  WaitLane(&lanes->lane[0]);
  WaitLane(&lanes->lane[1]);
}

void HashLanesAdd(HashLanes* lanes, Sha256* first, Sha256* second, const void* bytes,
                  size_t count) {
  if (!lanes) {
    Sha256Add(first, bytes, count);
    Sha256Add(second, bytes, count);
    return;
  }
  const unsigned char* next = (const unsigned char*)bytes;
  while (count > 0) {
    // With a capacity of 65536, 150000 bytes go over as 65536, 65536 and 18928; the last piece may
    // still be hashing on return.
    size_t piece = count < lanes->capacity ? count : lanes->capacity;
    HashLanesWait(lanes);
    memcpy(lanes->buffer, next, piece);
    if (first) PostLane(&lanes->lane[0], first, piece);
    if (second) PostLane(&lanes->lane[1], second, piece);
    next += piece;
    count -= piece;
  }
}

void HashLanesStop(HashLanes* lanes) {
  if (!lanes) return;
  for (Lane& lane : lanes->lane) {
    {
      std::lock_guard<std::mutex> held(lane.lock);
      lane.stop = true;
      lane.changed.notify_all();
    }
    lane.thread.join();
  }
  PlatformFree(lanes->buffer);
  delete lanes;
}
