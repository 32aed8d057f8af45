// Compression on every core, into one bzip2 stream.
//
// The input is cut exactly where the bzip2 encoder itself would end a block
// at level 9, so every piece, compressed alone by libbz2, gives a stream of
// one block whose bits are that block. The calling thread reads, cuts and
// fills the encoders' blocks (libbz2 takes input into a block without
// compressing it until told to finish); the workers finish them, each into
// its own buffer; the calling thread then writes one header, the blocks'
// bits in order and one end mark with the combined CRC. The result is the
// bzip2 program's own output, whatever the number of threads.
#include <bzlib.h>
#include <string.h>

#include "codec/parallel.h"

namespace {

enum {
  kLevel = 9,
  kBlockCapacity = 100000 * kLevel - 19,  // the encoder's limit of one block
  // A block of kBlockCapacity bytes at the longest code of 17 bits, with
  // its tables and the stream's frame.
  kSlotOutput = 2 * 1048576 + 65536,
  kReadPiece = 1048576,
  kSinkSize = 262144,
  kHeaderBits = 32,
  kTrailerBits = 80,  // end mark and combined CRC
};

// Follows the encoder's first stage (runs of 4 to 255 equal bytes become 4
// bytes and a count) to find where it ends a block.
struct BlockCutter {
  uint32_t runByte;  // 256: none yet
  uint32_t runLength;
  uint32_t blockBytes;
};

void StartBlock(BlockCutter* cutter) {
  cutter->runByte = 256;
  cutter->runLength = 0;
  cutter->blockBytes = 0;
}

// How many of the count bytes belong to the current block; *ended when the
// block is full after them (the next byte starts the next block).
size_t CutBlock(BlockCutter* cutter, const unsigned char* bytes, size_t count, bool* ended) {
  uint32_t runByte = cutter->runByte, runLength = cutter->runLength;
  uint32_t blockBytes = cutter->blockBytes;
  *ended = false;
  size_t i = 0;
  for (; i < count; ++i) {
    uint32_t byte = bytes[i];
    if (byte != runByte || runLength == 255) {
      if (runByte < 256) blockBytes += runLength < 4 ? runLength : 5;
      runByte = byte;
      runLength = 1;
      // The encoder stops taking input once a finished run fills the
      // block; this byte's run goes to the next one.
      if (blockBytes >= kBlockCapacity) {
        *ended = true;
        break;
      }
    } else {
      ++runLength;
    }
  }
  cutter->runByte = runByte;
  cutter->runLength = runLength;
  cutter->blockBytes = blockBytes;
  return i;
}

struct Slot {
  PoolJob job;  // first: the pool hands this back
  bz_stream stream;
  BlockMemory memory;
  bool open;    // stream initialised
  bool queued;  // handed to the pool, not yet joined
  bool ok;
  unsigned char* output;
  unsigned outputLength;
  uint64_t taken;  // input bytes in the block
};

// On a worker: the block is complete; compress it into the slot's buffer.
void FinishBlock(PoolJob* job) {
  Slot* slot = reinterpret_cast<Slot*>(job);
  slot->stream.next_in = nullptr;
  slot->stream.avail_in = 0;
  slot->stream.next_out = reinterpret_cast<char*>(slot->output);
  slot->stream.avail_out = kSlotOutput;
  int rc = BZ2_bzCompress(&slot->stream, BZ_FINISH);
  slot->ok = rc == BZ_STREAM_END;
  slot->outputLength = kSlotOutput - slot->stream.avail_out;
}

bool OpenSlot(Slot* slot) {
  memset(&slot->stream, 0, sizeof slot->stream);
  slot->stream.bzalloc = TakeBlockMemory;
  slot->stream.bzfree = GiveBackBlockMemory;
  slot->stream.opaque = &slot->memory;
  slot->open = BZ2_bzCompressInit(&slot->stream, kLevel, 0, 0) == BZ_OK;
  return slot->open;
}

void CloseSlot(Slot* slot) {
  if (slot->open) BZ2_bzCompressEnd(&slot->stream);
  slot->open = false;
}

// Feeds bytes into the slot's block; the block is never full before its
// last byte, so libbz2 only takes them in.
bool Feed(Slot* slot, const unsigned char* bytes, size_t count) {
  slot->stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  slot->stream.avail_in = static_cast<unsigned>(count);
  slot->stream.next_out = reinterpret_cast<char*>(slot->output);
  slot->stream.avail_out = kSlotOutput;
  int rc = BZ2_bzCompress(&slot->stream, BZ_RUN);
  return rc == BZ_RUN_OK && slot->stream.avail_in == 0;
}

// The block of a one-block stream: the bits between the header and the end
// mark. False when the stream is not laid out so.
bool BlockBits(const Slot& slot, uint64_t* start, uint64_t* count, uint32_t* crc) {
  const uint64_t total = uint64_t{slot.outputLength} * 8;
  if (total < kHeaderBits + 48 + 32 + kTrailerBits + 8) return false;
  *crc = static_cast<uint32_t>(PeekBits(slot.output, kHeaderBits + 48, 32));
  // The last byte is padded with zero bits: up to 7.
  for (int pad = 0; pad < 8; ++pad) {
    uint64_t end = total - pad - kTrailerBits;
    if (PeekBits(slot.output, end, 48) == kEndMark && PeekBits(slot.output, end + 48, 32) == *crc) {
      *start = kHeaderBits;
      *count = end - kHeaderBits;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParallelEncode(PlatformFile* in, PlatformFile* out, int threads, CodingProgress progress) {
  if (threads < 1) threads = 1;
  const int slotCount = 2 * threads;
  Slot* slots = static_cast<Slot*>(PlatformAlloc(sizeof(Slot) * slotCount));
  unsigned char* piece = static_cast<unsigned char*>(PlatformAlloc(kReadPiece + 8));
  unsigned char* sinkBuffer = static_cast<unsigned char*>(PlatformAlloc(kSinkSize));
  WorkerPool* pool = PoolStart(threads, slotCount);
  bool ok = slots != nullptr && piece != nullptr && sinkBuffer != nullptr && pool != nullptr;
  for (int i = 0; ok && i < slotCount; ++i) {
    // PeekBits may look up to 7 bytes past the stream's end.
    slots[i].output = static_cast<unsigned char*>(PlatformAlloc(kSlotOutput + 8));
    ok = slots[i].output != nullptr;
  }

  BitSink sink = {};
  sink.buffer = sinkBuffer;
  sink.capacity = kSinkSize;
  sink.out = out;
  if (ok) {
    const char header[] = {'B', 'Z', 'h', '0' + kLevel};
    for (char c : header) PutBits(&sink, static_cast<unsigned char>(c), 8);
  }

  uint32_t combined = 0;
  uint64_t coded = 0;  // input bytes whose blocks are written
  int filling = -1;    // the slot taking input
  int nextSlot = 0;    // the slot the next block goes to
  int oldest = 0;      // the first queued slot, to be joined next
  int queuedCount = 0;
  BlockCutter cutter;
  StartBlock(&cutter);

  // Joins the oldest queued block: its bits go to the sink.
  auto joinOldest = [&]() {
    Slot* slot = &slots[oldest];
    PoolWait(pool, &slot->job);
    slot->queued = false;
    --queuedCount;
    oldest = (oldest + 1) % slotCount;
    uint64_t start = 0, count = 0;
    uint32_t crc = 0;
    if (ok && slot->ok && BlockBits(*slot, &start, &count, &crc)) {
      PutBitRange(&sink, slot->output, start, count);
      combined = RotateCrc(combined) ^ crc;
      if (sink.failed) ok = false;
      coded += slot->taken;
      if (ok && progress) progress(coded);
    } else {
      ok = false;
    }
    CloseSlot(slot);
  };
  auto queueFilling = [&]() {
    Slot* slot = &slots[filling];
    slot->job.run = FinishBlock;
    slot->queued = true;
    ++queuedCount;
    PoolSubmit(pool, &slot->job);
    filling = -1;
  };

  while (ok) {
    size_t got = FileRead(in, piece, kReadPiece);
    size_t at = 0;
    while (ok && at < got) {
      if (filling < 0) {
        if (slots[nextSlot].queued) joinOldest();  // the ring is full
        if (!ok) break;
        filling = nextSlot;
        nextSlot = (nextSlot + 1) % slotCount;
        ok = OpenSlot(&slots[filling]);
        slots[filling].taken = 0;
        StartBlock(&cutter);
        if (!ok) break;
      }
      bool ended = false;
      size_t taken = CutBlock(&cutter, piece + at, got - at, &ended);
      if (taken > 0 && !Feed(&slots[filling], piece + at, taken)) ok = false;
      slots[filling].taken += taken;
      at += taken;
      if (ok && ended) queueFilling();
    }
    if (got < kReadPiece) {
      if (FileFailed(in)) ok = false;  // a failed read is no end of the input
      break;
    }
  }
  if (ok && filling >= 0) queueFilling();
  while (queuedCount > 0) joinOldest();
  if (filling >= 0) CloseSlot(&slots[filling]);

  if (ok) {
    PutBits(&sink, static_cast<uint32_t>(kEndMark >> 24), 24);
    PutBits(&sink, static_cast<uint32_t>(kEndMark & 0xFFFFFF), 24);
    PutBits(&sink, combined, 32);
    ok = FlushBits(&sink);
  }
  PoolStop(pool);
  if (slots != nullptr) {
    for (int i = 0; i < slotCount; ++i) {
      PlatformFree(slots[i].output);
      FreeBlockMemory(&slots[i].memory);
    }
  }
  PlatformFree(slots);
  PlatformFree(piece);
  PlatformFree(sinkBuffer);
  return ok;
}
