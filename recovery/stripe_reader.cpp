// The stripe reader: a few threads fill two stripe slots in turn, each
// thread always the same files of the set (so each file is read by one
// thread, front to back), one slot handed out while the other is read.
#include "recovery/stripe_reader.h"

#include <string.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "recovery/erasure.h"
#include "shell/hash_pool.h"

namespace {

// Reading threads at most: past this the copy from the page cache is not
// what waits.
const int kMostReaders = 8;

}  // namespace

struct StripeReader {
  const StripeSource* sources;
  uint32_t count, chunk;
  uint64_t stripes;
  unsigned char* memory;
  Stripe slot[2];
  int pending[2];     // threads still reading the slot's stripe
  uint64_t next;      // the stripe the caller takes next
  uint64_t released;  // stripes the caller gave back
  bool stop;
  bool ready;   // every thread there is has started
  int readers;  // threads reading; 0: the caller reads in line
  std::mutex mutex;
  std::condition_variable changed;
  std::thread threads[kMostReaders];
};

namespace {

// Reads stripe j's chunk of files first, first + step, ... into s.
void ReadStripe(StripeReader* r, uint64_t j, Stripe* s, uint32_t first, uint32_t step) {
  const uint64_t at = j * r->chunk;
  for (uint32_t f = first; f < r->count; f += step) {
    const StripeSource& source = r->sources[f];
    size_t want = at >= source.size             ? 0
                  : source.size - at < r->chunk ? (size_t)(source.size - at)
                                                : r->chunk;
    size_t can = at >= source.available         ? 0
                 : source.available - at < want ? (size_t)(source.available - at)
                                                : want;
    size_t got = can && source.file ? FileRead(source.file, s->chunks[f], can) : 0;
    if (got < r->chunk) memset(s->chunks[f] + got, 0, r->chunk - got);
    s->want[f] = want;
    s->got[f] = got;
    s->crcs[f] = ChunkCrc(s->chunks[f], got);
  }
}

void RunReader(StripeReader* r, uint32_t which) {
  std::unique_lock<std::mutex> lock(r->mutex);
  r->changed.wait(lock, [&] { return r->ready || r->stop; });
  const uint32_t step = (uint32_t)r->readers;
  for (uint64_t j = 0; j < r->stripes; ++j) {
    // Slot j & 1 is free once the caller gave back stripe j - 2.
    r->changed.wait(lock, [&] { return r->stop || j < r->released + 2; });
    if (r->stop) return;
    lock.unlock();
    ReadStripe(r, j, &r->slot[j & 1], which, step);
    lock.lock();
    if (--r->pending[j & 1] == 0) r->changed.notify_all();
  }
}

}  // namespace

StripeReader* StartStripes(const StripeSource* sources, uint32_t count, uint32_t chunk,
                           uint64_t stripes) {
  void* place = PlatformAlloc(sizeof(StripeReader));
  if (!place) return nullptr;
  StripeReader* r = new (place) StripeReader();
  r->sources = sources;
  r->count = count;
  r->chunk = chunk;
  r->stripes = stripes;
  size_t perSlot = (size_t)count * (chunk + sizeof(unsigned char*) + 2 * sizeof(size_t) + 8);
  r->memory = static_cast<unsigned char*>(PlatformAlloc(2 * perSlot + 64));
  PlatformAdviseLargePages(r->memory, 2 * perSlot + 64);
  if (!r->memory) {
    r->~StripeReader();
    PlatformFree(place);
    return nullptr;
  }
  unsigned char* p = r->memory;
  for (int s = 0; s < 2; ++s) {
    Stripe& slot = r->slot[s];
    slot.chunks = reinterpret_cast<unsigned char**>(p);
    p += count * sizeof(unsigned char*);
    slot.got = reinterpret_cast<size_t*>(p);
    p += count * sizeof(size_t);
    slot.want = reinterpret_cast<size_t*>(p);
    p += count * sizeof(size_t);
    slot.crcs = reinterpret_cast<uint64_t*>(p);
    p += count * 8;
  }
  p = r->memory + (((size_t)(p - r->memory) + 63) / 64 * 64);
  for (int s = 0; s < 2; ++s)
    for (uint32_t f = 0; f < count; ++f, p += chunk) r->slot[s].chunks[f] = p;
  // One thread per processor, never more than files; as many as can be
  // had (none: the caller reads in line).
  int wanted = HashThreadCount();
  if (wanted > kMostReaders) wanted = kMostReaders;
  if ((uint32_t)wanted > count) wanted = (int)count;
  std::lock_guard<std::mutex> lock(r->mutex);
  for (int t = 0; t < wanted; ++t) {
    try {
      r->threads[t] = std::thread(RunReader, r, (uint32_t)t);
    } catch (...) {
      break;
    }
    r->readers = t + 1;
  }
  r->pending[0] = r->pending[1] = r->readers;
  r->ready = true;
  r->changed.notify_all();
  return r;
}

const Stripe* NextStripe(StripeReader* r) {
  uint64_t j = r->next;
  Stripe* s = &r->slot[j & 1];
  if (!r->readers) {
    ReadStripe(r, j, s, 0, 1);
    return s;
  }
  std::unique_lock<std::mutex> lock(r->mutex);
  r->changed.wait(lock, [&] { return r->pending[j & 1] == 0; });
  return s;
}

void ReleaseStripe(StripeReader* r) {
  uint64_t j = r->next++;
  if (!r->readers) return;
  std::lock_guard<std::mutex> lock(r->mutex);
  r->pending[j & 1] = r->readers;
  r->released = j + 1;
  r->changed.notify_all();
}

void StopStripes(StripeReader* r) {
  if (!r) return;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->stop = true;
    r->changed.notify_all();
  }
  for (int t = 0; t < r->readers; ++t) r->threads[t].join();
  PlatformFree(r->memory);
  r->~StripeReader();
  PlatformFree(r);
}
