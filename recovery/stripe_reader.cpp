// The stripe reader: a few threads fill the stripe slots in turn, each
// thread always the same files of the set (so each file is read by one
// thread, front to back), one slot handed out while the others are read.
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

// Slots of a reader handing out pieces: a thread that is done with its
// files of one piece goes on to the next ones while another still reads,
// so that no processor waits. Whole stripes take two.
const int kPieceSlots = 4;

// The most memory the threads' shares of the coding may take; past it (many
// recovery rows, many threads) the caller codes each stripe itself.
const size_t kMostShareBytes = 32 << 20;

}  // namespace

struct StripeReader {
  const StripeSource* sources;
  uint32_t count, chunk;
  uint32_t piece, per;  // bytes handed out at a time, and pieces in a chunk
  uint64_t units;       // stripes x per: what is handed out
  uint64_t* running;    // each file's CRC-64 of its chunk so far
  StripeCoding coding;  // rows 0: none
  unsigned char* memory;
  void* held;  // what memory was cut from
  Stripe slot[kPieceSlots];
  int pending[kPieceSlots];  // threads still reading the slot's stripe
  int slots;
  uint64_t next;      // the stripe the caller takes next
  uint64_t released;  // stripes (pieces) the caller gave back
  bool stop;
  bool ready;   // every thread there is has started
  int readers;  // threads reading; 0: the caller reads in line
  std::mutex mutex;
  std::condition_variable changed;
  std::thread threads[kMostReaders];
};

namespace {

// Reads piece u (piece u % per of stripe u / per) of files first, first +
// step, ... into s. A file is always read by the same thread, so its
// running CRC-64 is that thread's alone.
void ReadStripe(StripeReader* r, uint64_t u, Stripe* s, uint32_t first, uint32_t step) {
  const uint32_t q = (uint32_t)(u % r->per);
  const uint64_t at = u / r->per * r->chunk + (uint64_t)q * r->piece;
  // This thread's share of the coding (the caller's in line: share 0).
  const uint32_t rows = r->coding.rows;
  const size_t columnSize = rows ? ErasureTablesSize(1, (int)rows) : 0;
  unsigned char** share = rows ? s->shares + (size_t)(first % s->shareCount) * rows : nullptr;
  for (uint32_t row = 0; row < rows; ++row) memset(share[row], 0, r->piece);
  for (uint32_t f = first; f < r->count; f += step) {
    const StripeSource& source = r->sources[f];
    size_t want = at >= source.size             ? 0
                  : source.size - at < r->piece ? (size_t)(source.size - at)
                                                : r->piece;
    size_t can = at >= source.available         ? 0
                 : source.available - at < want ? (size_t)(source.available - at)
                                                : want;
    size_t got = can && source.file ? FileRead(source.file, s->chunks[f], can) : 0;
    if (got < r->piece) memset(s->chunks[f] + got, 0, r->piece - got);
    s->want[f] = want;
    s->got[f] = got;
    s->crcs[f] = r->running[f] = ChunkCrc(s->chunks[f], got, q == 0 ? 0 : r->running[f]);
    if (rows && got && (!r->coding.coded || r->coding.coded[f]))
      ErasureEncodeUpdate(r->piece, (int)rows, r->coding.columns + f * columnSize, s->chunks[f],
                          share);
  }
}

void RunReader(StripeReader* r, uint32_t which) {
  std::unique_lock<std::mutex> lock(r->mutex);
  r->changed.wait(lock, [&] { return r->ready || r->stop; });
  const uint32_t step = (uint32_t)r->readers;
  for (uint64_t j = 0; j < r->units; ++j) {
    // Slot j % slots is free once the caller gave back stripe j - slots.
    r->changed.wait(lock, [&] { return r->stop || j < r->released + r->slots; });
    if (r->stop) return;
    lock.unlock();
    ReadStripe(r, j, &r->slot[j % r->slots], which, step);
    lock.lock();
    if (--r->pending[j % r->slots] == 0) r->changed.notify_all();
  }
}

}  // namespace

StripeReader* StartStripes(const StripeSource* sources, uint32_t count, uint32_t chunk,
                           uint64_t stripes, uint32_t piece, const StripeCoding* coding) {
  void* place = PlatformAlloc(sizeof(StripeReader));
  if (!place) return nullptr;
  StripeReader* r = new (place) StripeReader();
  r->sources = sources;
  r->count = count;
  r->chunk = chunk;
  r->piece = piece && chunk % piece == 0 ? piece : chunk;
  r->per = chunk / r->piece;
  r->units = stripes * r->per;
  r->slots = r->per > 1 ? kPieceSlots : 2;
  if (coding) r->coding = *coding;
  // One thread per processor, never more than files; as many as can be
  // had (none: the caller reads in line). A share of the coding each.
  int wanted = HashThreadCount();
  if (wanted > kMostReaders) wanted = kMostReaders;
  if ((uint32_t)wanted > count) wanted = (int)count;
  size_t shares = (size_t)(wanted > 1 ? wanted : 1) * r->coding.rows;
  if (shares * r->piece * r->slots > kMostShareBytes) shares = r->coding.rows = 0;
  size_t perSlot = (size_t)count * (r->piece + sizeof(unsigned char*) + 2 * sizeof(size_t) + 8) +
                   shares * (r->piece + sizeof(unsigned char*));
  size_t size = r->slots * perSlot + (size_t)count * 8 + 64;
  r->memory = PlatformAllocLargePages(size, &r->held);
  if (!r->memory) {
    r->~StripeReader();
    PlatformFree(place);
    return nullptr;
  }
  unsigned char* p = r->memory;
  for (int s = 0; s < r->slots; ++s) {
    Stripe& slot = r->slot[s];
    slot.chunks = reinterpret_cast<unsigned char**>(p);
    p += count * sizeof(unsigned char*);
    slot.got = reinterpret_cast<size_t*>(p);
    p += count * sizeof(size_t);
    slot.want = reinterpret_cast<size_t*>(p);
    p += count * sizeof(size_t);
    slot.crcs = reinterpret_cast<uint64_t*>(p);
    p += count * 8;
    slot.shares = shares ? reinterpret_cast<unsigned char**>(p) : nullptr;
    p += shares * sizeof(unsigned char*);
    slot.rows = r->coding.rows;
  }
  r->running = reinterpret_cast<uint64_t*>(p);
  p += count * 8;
  p = r->memory + (((size_t)(p - r->memory) + 63) / 64 * 64);
  for (int s = 0; s < r->slots; ++s)
    for (uint32_t f = 0; f < count; ++f, p += r->piece) r->slot[s].chunks[f] = p;
  for (int s = 0; s < r->slots; ++s)
    for (size_t t = 0; t < shares; ++t, p += r->piece) r->slot[s].shares[t] = p;
  std::lock_guard<std::mutex> lock(r->mutex);
  for (int t = 0; t < wanted; ++t) {
    try {
      r->threads[t] = std::thread(RunReader, r, (uint32_t)t);
    } catch (...) {
      break;
    }
    r->readers = t + 1;
  }
  // Shares of threads that did not start stay out of the sums.
  for (int s = 0; s < r->slots; ++s) {
    r->pending[s] = r->readers;
    r->slot[s].shareCount = r->readers > 1 ? (uint32_t)r->readers : 1;
  }
  r->ready = true;
  r->changed.notify_all();
  return r;
}

const Stripe* NextStripe(StripeReader* r) {
  uint64_t j = r->next;
  Stripe* s = &r->slot[j % r->slots];
  if (!r->readers) {
    ReadStripe(r, j, s, 0, 1);
    return s;
  }
  std::unique_lock<std::mutex> lock(r->mutex);
  r->changed.wait(lock, [&] { return r->pending[j % r->slots] == 0; });
  return s;
}

void GatherCoded(const Stripe* s, uint32_t row, unsigned char* out, size_t size) {
  typedef uint64_t __attribute__((may_alias)) Word;
  const unsigned char* first = s->shares[row];
  if (s->shareCount == 1) {
    memcpy(out, first, size);
    return;
  }
  // Two shares in one pass, then any more.
  const unsigned char* second = s->shares[(size_t)s->rows + row];
  size_t i = 0;
  for (; i + 8 <= size; i += 8)
    *reinterpret_cast<Word*>(out + i) =
        *reinterpret_cast<const Word*>(first + i) ^ *reinterpret_cast<const Word*>(second + i);
  for (; i < size; ++i) out[i] = first[i] ^ second[i];
  for (uint32_t t = 2; t < s->shareCount; ++t) {
    const unsigned char* share = s->shares[(size_t)t * s->rows + row];
    for (i = 0; i + 8 <= size; i += 8)
      *reinterpret_cast<Word*>(out + i) ^= *reinterpret_cast<const Word*>(share + i);
    for (; i < size; ++i) out[i] ^= share[i];
  }
}

void ReleaseStripe(StripeReader* r) {
  uint64_t j = r->next++;
  if (!r->readers) return;
  std::lock_guard<std::mutex> lock(r->mutex);
  r->pending[j % r->slots] = r->readers;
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
  PlatformFree(r->held);
  r->~StripeReader();
  PlatformFree(r);
}
