// The stripe reader: one thread fills two stripe slots in turn.
#include "recovery/stripe_reader.h"

#include <string.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "recovery/erasure.h"

struct StripeReader {
  const StripeSource* sources;
  uint32_t count, chunk;
  uint64_t stripes;
  unsigned char* memory;
  Stripe slot[2];
  bool filled[2];
  uint64_t next;  // the stripe the caller takes next
  uint64_t read;  // the stripe the thread reads next
  bool stop;
  bool threaded;
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
};

namespace {

void ReadStripe(StripeReader* r, uint64_t j, Stripe* s) {
  const uint64_t at = j * r->chunk;
  for (uint32_t f = 0; f < r->count; ++f) {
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

void RunReader(StripeReader* r) {
  for (;;) {
    std::unique_lock<std::mutex> lock(r->mutex);
    uint64_t j = r->read;
    r->changed.wait(lock, [&] { return r->stop || j >= r->stripes || !r->filled[j & 1]; });
    if (r->stop || j >= r->stripes) return;
    lock.unlock();
    ReadStripe(r, j, &r->slot[j & 1]);
    lock.lock();
    r->filled[j & 1] = true;
    r->read = j + 1;
    r->changed.notify_all();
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
  // A thread that cannot be had leaves the reading in line.
  try {
    r->thread = std::thread(RunReader, r);
    r->threaded = true;
  } catch (...) {
    r->threaded = false;
  }
  return r;
}

const Stripe* NextStripe(StripeReader* r) {
  uint64_t j = r->next;
  Stripe* s = &r->slot[j & 1];
  if (!r->threaded) {
    ReadStripe(r, j, s);
    return s;
  }
  std::unique_lock<std::mutex> lock(r->mutex);
  r->changed.wait(lock, [&] { return r->filled[j & 1]; });
  return s;
}

void ReleaseStripe(StripeReader* r) {
  uint64_t j = r->next++;
  if (!r->threaded) return;
  std::lock_guard<std::mutex> lock(r->mutex);
  r->filled[j & 1] = false;
  r->changed.notify_all();
}

void StopStripes(StripeReader* r) {
  if (!r) return;
  if (r->threaded) {
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      r->stop = true;
      r->changed.notify_all();
    }
    r->thread.join();
  }
  PlatformFree(r->memory);
  r->~StripeReader();
  PlatformFree(r);
}
