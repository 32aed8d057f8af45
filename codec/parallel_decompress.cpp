// Decompression on every core.
//
// The calling thread reads the input through a window, finds each block of
// a stream by its 48-bit mark (the marks lie at any bit offset), and hands
// the bits from one mark to the next to a worker as a stream of its own: a
// header with the stream's block size, the block, an end mark and the
// block's CRC as the combined CRC. libbz2 then decodes it only when those
// bits are exactly one whole block whose CRC checks: a false mark inside a
// block leaves two pieces that are no block. The blocks are written in
// order, each stream's combined CRC checked, and the streams read one after
// another as the bzip2 program reads them.
//
// Anything this search cannot vouch for (a piece that does not decode, a
// stream cut short, a false end mark) is not judged here: the caller then
// decodes the whole input again in one thread, and that verdict stands.
#include <bzlib.h>
#include <string.h>

#include "codec/parallel.h"

namespace {

enum {
  // The longest block: 900000 symbols at the longest code (20 bits), its
  // tables and selectors.
  kMaxBlockBytes = 3 * 1048576,
  kWindowBytes = 2 * kMaxBlockBytes,
  kSlotOutput = 2 * 1048576,
  kHeaderBytes = 4,
};

// ---- Input window ----------------------------------------------------------

struct Window {
  PlatformFile* file;
  unsigned char* bytes;  // kWindowBytes, then 8 zero bytes for PeekBits
  uint64_t base;         // the file offset of bytes[0]
  size_t length;
  bool atEnd;
  bool failed;  // the end came of a failed read
};

// Makes the bytes from offset from on available, want of them or up to the
// end of the file; earlier ones are dropped.
void Fill(Window* window, uint64_t from, size_t want) {
  uint64_t have = window->base + window->length;
  if (window->atEnd || have >= from + want) return;
  size_t keep = from < have ? static_cast<size_t>(have - from) : 0;
  if (keep > 0) memmove(window->bytes, window->bytes + (from - window->base), keep);
  window->base = from;
  window->length = keep;
  while (window->length < kWindowBytes && !window->atEnd) {
    size_t got =
        FileRead(window->file, window->bytes + window->length, kWindowBytes - window->length);
    window->length += got;
    if (got == 0) {
      window->atEnd = true;
      window->failed = FileFailed(window->file);
    }
  }
  memset(window->bytes + window->length, 0, 8);
}

uint64_t EndBit(const Window& window) { return (window.base + window.length) * 8; }

// The mark at an absolute bit offset: 1 block, 2 end, 0 none.
int MarkAt(const Window& window, uint64_t bit) {
  if (bit + 48 > EndBit(window)) return 0;
  uint64_t value = PeekBits(window.bytes, bit - window.base * 8, 48);
  return value == kBlockMark ? 1 : value == kEndMark ? 2 : 0;
}

// For two bytes that follow the byte a mark starts in: bit s set when the
// block mark starting at bit s would hold them, bit 8 + s the same for the
// end mark.
uint16_t g_markFilter[65536];
bool g_markFilterReady = false;

void PrepareMarkFilter() {
  if (g_markFilterReady) return;
  for (int shift = 0; shift < 8; ++shift) {
    g_markFilter[(kBlockMark >> (24 + shift)) & 0xFFFF] |= static_cast<uint16_t>(1u << shift);
    g_markFilter[(kEndMark >> (24 + shift)) & 0xFFFF] |= static_cast<uint16_t>(1u << (8 + shift));
  }
  g_markFilterReady = true;
}

// The first mark that starts after bit from and before bit limit, or 0.
uint64_t NextMark(const Window& window, uint64_t from, uint64_t limit) {
  if (limit > EndBit(window)) limit = EndBit(window);
  if (from + 48 > limit) return 0;
  const unsigned char* bytes = window.bytes;
  size_t first = static_cast<size_t>(from / 8 - window.base);
  size_t last = static_cast<size_t>((limit - 48) / 8 - window.base);
  for (size_t i = first; i <= last; ++i) {
    uint16_t match = g_markFilter[bytes[i + 1] << 8 | bytes[i + 2]];
    if (match == 0) continue;
    for (int shift = 0; shift < 8; ++shift) {
      if ((match & (0x101u << shift)) == 0) continue;
      uint64_t bit = (window.base + i) * 8 + shift;
      if (bit >= from && bit + 48 <= limit && MarkAt(window, bit) != 0) return bit;
    }
  }
  return 0;
}

// ---- Blocks ----------------------------------------------------------------

struct Slot {
  PoolJob job;  // first: the pool hands this back
  bz_stream stream;
  BlockMemory memory;
  bool open;
  bool queued;
  unsigned char* input;  // the block as a stream of its own
  unsigned inputLength;
  unsigned char* output;
  unsigned outputLength;
  int result;  // BZ_STREAM_END: whole; BZ_OK: output full, more to come
  uint32_t crc;
  bool endsStream;  // the last block of its stream
  uint32_t streamCrc;
  uint64_t inputEnd;  // the input bytes up to the block's end (its stream's, for the last)
};

// On a worker: decodes until the block ends or the output buffer is full.
void DecodeBlock(PoolJob* job) {
  Slot* slot = reinterpret_cast<Slot*>(job);
  slot->stream.next_out = reinterpret_cast<char*>(slot->output);
  slot->stream.avail_out = kSlotOutput;
  int rc;
  do {
    rc = BZ2_bzDecompress(&slot->stream);
  } while (rc == BZ_OK && slot->stream.avail_out > 0 && slot->stream.avail_in > 0);
  if (rc == BZ_OK && slot->stream.avail_out > 0) rc = BZ_UNEXPECTED_EOF;  // input ran out
  slot->result = rc;
  slot->outputLength = kSlotOutput - slot->stream.avail_out;
}

void CloseSlot(Slot* slot) {
  if (slot->open) BZ2_bzDecompressEnd(&slot->stream);
  slot->open = false;
}

// The stream of one block: header, the bits [start, end) of the window, the
// end mark and the block's CRC. The header is decoded here, in the calling
// thread, so that libbz2 takes its block memory from it.
bool PrepareSlot(Slot* slot, const Window& window, uint64_t start, uint64_t end, char level) {
  BitSink sink = {};
  sink.buffer = slot->input;
  sink.capacity = kMaxBlockBytes + 32;
  const char header[kHeaderBytes] = {'B', 'Z', 'h', level};
  for (char c : header) PutBits(&sink, static_cast<unsigned char>(c), 8);
  PutBitRange(&sink, window.bytes, start - window.base * 8, end - start);
  slot->crc = static_cast<uint32_t>(PeekBits(window.bytes, start + 48 - window.base * 8, 32));
  PutBits(&sink, static_cast<uint32_t>(kEndMark >> 24), 24);
  PutBits(&sink, static_cast<uint32_t>(kEndMark & 0xFFFFFF), 24);
  PutBits(&sink, slot->crc, 32);
  if (sink.pendingBits > 0) PutBits(&sink, 0, 8 - sink.pendingBits);
  slot->inputLength = static_cast<unsigned>(sink.length);

  memset(&slot->stream, 0, sizeof slot->stream);
  slot->stream.bzalloc = TakeBlockMemory;
  slot->stream.bzfree = GiveBackBlockMemory;
  slot->stream.opaque = &slot->memory;
  if (BZ2_bzDecompressInit(&slot->stream, 0, 0) != BZ_OK) return false;
  slot->open = true;
  slot->stream.next_in = reinterpret_cast<char*>(slot->input);
  slot->stream.avail_in = kHeaderBytes;
  slot->stream.next_out = reinterpret_cast<char*>(slot->output);
  slot->stream.avail_out = kSlotOutput;
  if (BZ2_bzDecompress(&slot->stream) != BZ_OK) return false;
  slot->stream.avail_in = slot->inputLength - kHeaderBytes;
  slot->endsStream = false;
  return true;
}

struct Decoder {
  WorkerPool* pool;
  Slot* slots;
  int slotCount;
  int next;    // the slot the next block goes to
  int oldest;  // the first queued slot
  int queued;
  uint32_t combined;  // of the stream being written
  PlatformFile* out;
  ParallelDecodeResult result;
  CodingProgress progress;
};

// Writes the oldest queued block and, when it ends its stream, checks the
// stream's combined CRC. The first failure decides the result.
void JoinOldest(Decoder* d) {
  Slot* slot = &d->slots[d->oldest];
  PoolWait(d->pool, &slot->job);
  slot->queued = false;
  --d->queued;
  d->oldest = (d->oldest + 1) % d->slotCount;
  if (d->result == kParallelDecoded) {
    int rc = slot->result;
    for (;;) {
      if (rc != BZ_OK && rc != BZ_STREAM_END) {
        d->result = kParallelUndecided;
        break;
      }
      if (FileWrite(d->out, slot->output, slot->outputLength) != slot->outputLength) {
        d->result = kParallelWriteFailed;
        break;
      }
      if (rc == BZ_STREAM_END) break;
      // A block larger than the buffer: the rest is decoded here.
      DecodeBlock(&slot->job);
      rc = slot->result;
    }
    if (d->result == kParallelDecoded) {
      d->combined = RotateCrc(d->combined) ^ slot->crc;
      if (slot->endsStream) {
        if (d->combined != slot->streamCrc) d->result = kParallelUndecided;
        d->combined = 0;
      }
    }
    if (d->result == kParallelDecoded && d->progress) d->progress(slot->inputEnd);
  }
  CloseSlot(slot);
}

// The next slot, its buffers taken when it is first used: a short stream
// needs as many as it has blocks, and input that is no stream none. When
// they cannot be had the result is undecided (decoded again in one thread).
Slot* TakeSlot(Decoder* d) {
  Slot* slot = &d->slots[d->next];
  if (slot->queued) JoinOldest(d);
  d->next = (d->next + 1) % d->slotCount;
  if (slot->input == nullptr)
    slot->input = static_cast<unsigned char*>(PlatformAlloc(kMaxBlockBytes + 40));
  if (slot->output == nullptr)
    slot->output = static_cast<unsigned char*>(PlatformAlloc(kSlotOutput));
  if ((slot->input == nullptr || slot->output == nullptr) && d->result == kParallelDecoded)
    d->result = kParallelUndecided;
  return slot;
}

void Queue(Decoder* d, Slot* slot) {
  slot->job.run = DecodeBlock;
  slot->queued = true;
  ++d->queued;
  PoolSubmit(d->pool, &slot->job);
}

// Reads the streams from the window and queues their blocks. Returns
// kParallelDecoded when the input was read to its end (or to bytes after
// a stream that start no stream); the blocks may still be queued.
ParallelDecodeResult QueueStreams(Decoder* d, Window* window) {
  uint64_t streamStart = 0;
  for (bool first = true;; first = false) {
    Fill(window, streamStart, kMaxBlockBytes + 16);
    uint64_t available = window->base + window->length - streamStart;
    if (!first && available == 0) return kParallelDecoded;
    const unsigned char* head = window->bytes + (streamStart - window->base);
    // As the bzip2 program: bytes after a stream that do not begin another
    // are left alone; a header cut short is no end.
    for (int i = 0; i < kHeaderBytes; ++i) {
      if (static_cast<uint64_t>(i) >= available) return kParallelUndecided;
      bool fits = i == 3 ? head[i] >= '1' && head[i] <= '9' : head[i] == "BZh"[i];
      if (!fits) return first ? kParallelUndecided : kParallelDecoded;
    }
    const char level = static_cast<char>(head[3]);
    uint64_t at = (streamStart + kHeaderBytes) * 8;
    Slot* last = nullptr;  // the stream's last block queued so far
    for (;;) {
      Fill(window, at / 8, kMaxBlockBytes + 16);
      int mark = MarkAt(*window, at);
      if (mark == 0) return kParallelUndecided;
      if (mark == 2) {
        if (at + 80 > EndBit(*window)) return kParallelUndecided;
        uint32_t streamCrc =
            static_cast<uint32_t>(PeekBits(window->bytes, at + 48 - window->base * 8, 32));
        if (last == nullptr) {
          if (streamCrc != 0) return kParallelUndecided;  // a stream of no block
        } else {
          last->endsStream = true;
          last->streamCrc = streamCrc;
        }
        streamStart = (at + 80 + 7) / 8;
        if (last != nullptr) {
          last->inputEnd = streamStart;
          Queue(d, last);
        }
        break;
      }
      uint64_t end = NextMark(*window, at + 48, at + uint64_t{kMaxBlockBytes} * 8);
      if (end == 0) return kParallelUndecided;
      // The previous block goes to work once it is known not to end its
      // stream.
      if (last != nullptr) Queue(d, last);
      if (d->result != kParallelDecoded) return d->result;
      last = TakeSlot(d);
      if (d->result != kParallelDecoded) return d->result;
      if (!PrepareSlot(last, *window, at, end, level)) {
        CloseSlot(last);
        return kParallelUndecided;
      }
      last->inputEnd = end / 8;
      at = end;
    }
  }
}

}  // namespace

ParallelDecodeResult ParallelDecode(PlatformFile* in, PlatformFile* out, int threads,
                                    CodingProgress progress) {
  PrepareMarkFilter();
  if (threads < 1) threads = 1;
  Decoder d = {};
  d.slotCount = 2 * threads;
  d.out = out;
  d.result = kParallelDecoded;
  d.progress = progress;
  Window window = {};
  window.file = in;
  window.bytes = static_cast<unsigned char*>(PlatformAlloc(kWindowBytes + 8));
  d.slots = static_cast<Slot*>(PlatformAlloc(sizeof(Slot) * d.slotCount));
  d.pool = PoolStart(threads, d.slotCount);
  bool ready = window.bytes != nullptr && d.slots != nullptr && d.pool != nullptr;

  ParallelDecodeResult read = ready ? QueueStreams(&d, &window) : kParallelUndecided;
  // A failed read is no end: what the window took for one is left to the
  // whole decode, which reads again and fails where the read does.
  if (window.failed) read = kParallelUndecided;
  while (d.queued > 0) JoinOldest(&d);
  if (d.result == kParallelDecoded) d.result = read;

  PoolStop(d.pool);
  if (d.slots != nullptr) {
    for (int i = 0; i < d.slotCount; ++i) {
      CloseSlot(&d.slots[i]);
      PlatformFree(d.slots[i].input);
      PlatformFree(d.slots[i].output);
      FreeBlockMemory(&d.slots[i].memory);
    }
  }
  PlatformFree(d.slots);
  PlatformFree(window.bytes);
  return d.result;
}
