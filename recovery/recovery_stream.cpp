// Recovery parts made as the parts pass (see recovery_stream.h). A part of
// set s, its q-th, adds column q of the set's coding rows times its bytes
// to the recovery parts of set s at the same offsets: byte o of every part
// of a set falls in stripe o / chunk at o % chunk, as byte o of the set's
// recovery parts does.
#include "recovery/recovery_stream.h"

#include <string.h>

#include "recovery/erasure.h"
#include "shell/platform/platform.h"
#include "shell/sha256.h"

namespace {

// The most the row buffers take together, and the most one takes.
const size_t kBlockMemory = 8 << 20;
const size_t kBlockMost = 1 << 20;

}  // namespace

struct RecoveryStream {
  char base[kMaxGroupPath];
  const RecoveryPartInfo* parts;
  RecoveryLayout layout;
  uint32_t m;
  uint64_t groupBytes;
  unsigned char id[kRecoveryIdSize];
  RecoveryMade* made;
  bool failed;
  // The part passing: its number (partCount once all have passed), the
  // bytes of it passed, whether it is its set's first, its set's files.
  uint32_t part;
  uint64_t at;
  bool first;
  PlatformFile** files;
  unsigned char* coefficients;  // the set's coding rows, m x k
  unsigned char* tables;        // the part's column, expanded
  unsigned char** rows;         // a block for each recovery row
  size_t block;
  uint64_t* crcs;  // the part's chunks' CRC-64, the current one's so far
  unsigned char* crcBytes;
  unsigned char* head;   // the table's head: each part's size and extension
  unsigned char* chunk;  // a chunk of a recovery part, read back at the end
  uint64_t* stripes;     // of each set
};

namespace {

bool Fail(RecoveryStream* st, RecoveryMakeResult result, uint32_t which) {
  if (!st->failed) {
    st->made->result = result;
    st->made->which = which;
  }
  st->failed = true;
  return false;
}

bool BesideName(const RecoveryStream* st, uint32_t number, char beside[2 * kMaxPath]) {
  char name[kMaxGroupPath + 16];
  return RecoveryPartName(name, sizeof name, st->base, number) &&
         BesidePath(beside, 2 * kMaxPath, name);
}

// The stripes of a set: the chunks of its longest part.
uint64_t SetStripes(const RecoveryStream* st, uint32_t set) { return st->stripes[set]; }

// Where in a recovery part of the set the CRC-64 of part `part`'s chunks go.
uint64_t PartCrcOffset(const RecoveryStream* st, uint32_t part) {
  const RecoveryLayout& l = st->layout;
  uint32_t set = part % l.setCount;
  uint64_t at = SetStripes(st, set) * l.chunkSize + (uint64_t)l.partCount * 12;
  for (uint32_t i = set; i < part; i += l.setCount)
    at += 8 * ChunksOf(st->parts[i].size, l.chunkSize);
  return at;
}

// Opens the recovery parts of the passing part's set and takes its column.
bool OpenPart(RecoveryStream* st) {
  const RecoveryLayout& l = st->layout;
  uint32_t set = st->part % l.setCount, q = st->part / l.setCount;
  uint32_t k = SetPartCount(l, set);
  ErasureCodingRows((int)k, (int)st->m, st->coefficients);
  ErasureInitColumn((int)k, (int)st->m, st->coefficients, (int)q, st->tables);
  st->first = q == 0;
  st->at = 0;
  for (uint32_t r = 0; r < st->m; ++r) {
    char beside[2 * kMaxPath];
    uint32_t number = set + r * l.setCount;
    st->files[r] =
        BesideName(st, number, beside) ? FileOpen(beside, st->first ? "wb" : "r+b") : nullptr;
    if (!st->files[r]) return Fail(st, kMakeWriteFailed, number);
  }
  return true;
}

// The passing part's share is in: its chunks' CRC-64 go into the table of
// each of the set's recovery parts (after the parts' sizes, which the set's
// first part writes), and the files are closed.
bool ClosePart(RecoveryStream* st) {
  const RecoveryLayout& l = st->layout;
  uint32_t set = st->part % l.setCount;
  uint64_t chunks = ChunksOf(st->parts[st->part].size, l.chunkSize);
  for (uint64_t c = 0; c < chunks; ++c) PutLe64(st->crcBytes + 8 * c, st->crcs[c]);
  uint64_t tableOffset = SetStripes(st, set) * l.chunkSize;
  uint64_t crcOffset = PartCrcOffset(st, st->part);
  bool right = !st->failed;
  for (uint32_t r = 0; r < st->m; ++r) {
    PlatformFile* file = st->files[r];
    if (!file) continue;
    bool written = true;
    if (st->first)
      written = FileSeek(file, tableOffset) &&
                FileWrite(file, st->head, (size_t)l.partCount * 12) == (size_t)l.partCount * 12;
    written = written && FileSeek(file, crcOffset) &&
              FileWrite(file, st->crcBytes, (size_t)(8 * chunks)) == 8 * chunks;
    written = FileClose(file) && written;
    st->files[r] = nullptr;
    if (!written && right) right = Fail(st, kMakeWriteFailed, set + r * l.setCount);
  }
  return right;
}

// Adds count bytes of the passing part at its offset st->at (all within
// one chunk and one block) to the sums of its set's recovery rows: the
// set's first part writes its products, a later one reads the sums back and
// adds its own.
bool AddShare(RecoveryStream* st, const unsigned char* bytes, size_t count) {
  const RecoveryLayout& l = st->layout;
  uint32_t set = st->part % l.setCount;
  for (uint32_t r = 0; r < st->m; ++r) {
    size_t got = 0;
    if (!st->first && FileSeek(st->files[r], st->at))
      got = FileRead(st->files[r], st->rows[r], count);
    memset(st->rows[r] + got, 0, count - got);  // beyond what is written: nothing summed yet
  }
  ErasureEncodeUpdate(count, (int)st->m, st->tables, bytes, st->rows);
  for (uint32_t r = 0; r < st->m; ++r) {
    PlatformFile* file = st->files[r];
    if (!FileSeek(file, st->at) || FileWrite(file, st->rows[r], count) != count)
      return Fail(st, kMakeWriteFailed, set + r * l.setCount);
  }
  uint64_t c = st->at / l.chunkSize;
  st->crcs[c] = ChunkCrc(bytes, count, st->at % l.chunkSize == 0 ? 0 : st->crcs[c]);
  st->at += count;
  return true;
}

// A recovery part's end: read once for its chunks' CRC-64 and its SHA-256,
// then its chunks' CRC-64 and the record are written after the table.
bool FinishFile(RecoveryStream* st, uint32_t number, unsigned char digest[kSha256Size]) {
  const RecoveryLayout& l = st->layout;
  uint32_t set = number % l.setCount;
  uint64_t stripes = SetStripes(st, set);
  uint64_t common =
      PartCrcOffset(st, set + SetPartCount(l, set) * l.setCount) - stripes * l.chunkSize;
  char beside[2 * kMaxPath];
  PlatformFile* file = BesideName(st, number, beside) ? FileOpen(beside, "r+b") : nullptr;
  Sha256* hash = Sha256Begin();
  if (!file || !hash) {
    if (file) FileClose(file);
    Sha256Discard(hash);
    return Fail(st, file ? kMakeNoMemory : kMakeWriteFailed, number);
  }
  // The own CRCs go to crcBytes, 8 a stripe: at most the chunks of a part.
  bool right = true;
  for (uint64_t j = 0; j < stripes; ++j) {
    size_t got = FileRead(file, st->chunk, l.chunkSize);
    memset(st->chunk + got, 0, l.chunkSize - got);
    Sha256Add(hash, st->chunk, l.chunkSize);
    PutLe64(st->crcBytes + 8 * j, ChunkCrc(st->chunk, l.chunkSize));
  }
  uint64_t tableCrc = 0;
  for (uint64_t left = common; right && left > 0;) {
    size_t want = left < l.chunkSize ? (size_t)left : l.chunkSize;
    size_t got = FileRead(file, st->chunk, want);
    if (got != want) {
      right = false;
      break;
    }
    Sha256Add(hash, st->chunk, want);
    tableCrc = ChunkCrc(st->chunk, want, tableCrc);
    left -= want;
  }
  tableCrc = ChunkCrc(st->crcBytes, (size_t)(8 * stripes), tableCrc);
  RecoveryRecord record = {};
  record.version = kRecoveryVersion;
  memcpy(record.id, st->id, kRecoveryIdSize);
  record.layout = l;
  record.set = set;
  record.row = number / l.setCount;
  record.stripes = stripes;
  record.tableOffset = stripes * l.chunkSize;
  record.tableSize = common + 8 * stripes;
  record.tableCrc = tableCrc;
  record.groupBytes = st->groupBytes;
  unsigned char bytes[kRecoveryRecordSize];
  PackRecoveryRecord(record, bytes);
  Sha256Add(hash, st->crcBytes, (size_t)(8 * stripes));
  Sha256Add(hash, bytes, sizeof bytes);
  Sha256End(hash, digest);
  right = right && FileSeek(file, record.tableOffset + common) &&
          FileWrite(file, st->crcBytes, (size_t)(8 * stripes)) == 8 * stripes &&
          FileWrite(file, bytes, sizeof bytes) == sizeof bytes;
  right = FileClose(file) && right;
  return right || Fail(st, kMakeWriteFailed, number);
}

void FreeStream(RecoveryStream* st) {
  PlatformFree(st->files);
  PlatformFree(st->coefficients);
  PlatformFree(st->tables);
  PlatformFree(st->rows);
  PlatformFree(st->crcs);
  PlatformFree(st->crcBytes);
  PlatformFree(st->head);
  PlatformFree(st->chunk);
  PlatformFree(st->stripes);
  PlatformFree(st);
}

}  // namespace

RecoveryStream* BeginRecoveryStream(const char* base, const RecoveryPartInfo* parts,
                                    uint32_t partCount, uint32_t recoveryCount,
                                    RecoveryMade* made) {
  memset(made, 0, sizeof *made);
  uint64_t largest = 0, groupBytes = 0;
  for (uint32_t i = 0; i < partCount; ++i) {
    if (parts[i].size > largest) largest = parts[i].size;
    groupBytes += parts[i].size;
  }
  RecoveryLayout layout;
  if (!PlanRecoveryLayout(partCount, recoveryCount, largest, &layout)) {
    made->result = kMakeBadCount;
    return nullptr;
  }
  made->layout = layout;
  made->fileCount = RecoveryFileCount(layout);
  RecoveryStream* st = static_cast<RecoveryStream*>(PlatformAlloc(sizeof(RecoveryStream)));
  if (!st) {
    made->result = kMakeNoMemory;
    return nullptr;
  }
  CopyText(st->base, sizeof st->base, base);
  st->parts = parts;
  st->layout = layout;
  st->m = layout.rowsPerSet;
  st->groupBytes = groupBytes;
  st->made = made;
  MakeRecoveryId(base, partCount, groupBytes, st->id);
  const uint32_t k = SetPartCount(layout, 0), m = st->m;
  const uint64_t chunks = ChunksOf(largest, layout.chunkSize);
  st->block = kBlockMemory / m / 64 * 64;
  if (st->block > kBlockMost) st->block = kBlockMost;
  if (st->block > layout.chunkSize) st->block = layout.chunkSize;
  made->digests =
      static_cast<unsigned char(*)[kSha256Size]>(PlatformAlloc(made->fileCount * kSha256Size));
  st->files = static_cast<PlatformFile**>(PlatformAlloc(m * sizeof(PlatformFile*)));
  st->coefficients = static_cast<unsigned char*>(PlatformAlloc((size_t)k * m));
  st->tables = static_cast<unsigned char*>(PlatformAlloc(ErasureTablesSize(1, (int)m)));
  st->rows = static_cast<unsigned char**>(PlatformAlloc(m * (sizeof(unsigned char*) + st->block)));
  st->crcs = static_cast<uint64_t*>(PlatformAlloc((size_t)(chunks + 1) * 8));
  st->crcBytes = static_cast<unsigned char*>(PlatformAlloc((size_t)(chunks + 1) * 8));
  st->head = static_cast<unsigned char*>(PlatformAlloc((size_t)partCount * 12));
  st->chunk = static_cast<unsigned char*>(PlatformAlloc(layout.chunkSize));
  st->stripes = static_cast<uint64_t*>(PlatformAlloc(layout.setCount * sizeof(uint64_t)));
  if (st->stripes) {
    for (uint32_t i = 0; i < partCount; ++i) {
      uint64_t& stripes = st->stripes[i % layout.setCount];
      if (ChunksOf(parts[i].size, layout.chunkSize) > stripes)
        stripes = ChunksOf(parts[i].size, layout.chunkSize);
    }
  }
  char beside[2 * kMaxPath];
  if (!BesideName(st, made->fileCount - 1, beside) || !BesideName(st, 0, beside)) {
    made->result = kMakeNameTooLong;
  } else if (!made->digests || !st->files || !st->coefficients || !st->tables || !st->rows ||
             !st->crcs || !st->crcBytes || !st->head || !st->chunk || !st->stripes) {
    made->result = kMakeNoMemory;
  } else {
    unsigned char* blocks = reinterpret_cast<unsigned char*>(st->rows + m);
    for (uint32_t r = 0; r < m; ++r) st->rows[r] = blocks + (size_t)r * st->block;
    for (uint32_t i = 0; i < partCount; ++i) {
      PutLe64(st->head + 12 * i, parts[i].size);
      memcpy(st->head + 12 * i + 8, parts[i].extension, 4);
    }
    PlatformRemoveSeriesOnInterrupt(beside, made->fileCount);  // all of them, in one entry
    if (OpenPart(st)) return st;
    AbandonRecoveryStream(st);
    return nullptr;
  }
  FreeStream(st);
  return nullptr;
}

bool RecoveryStreamAdd(RecoveryStream* st, const void* bytes, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  const RecoveryLayout& l = st->layout;
  while (count > 0 && !st->failed && st->part < l.partCount) {
    uint64_t size = st->parts[st->part].size;
    uint64_t toChunkEnd = l.chunkSize - st->at % l.chunkSize;
    size_t take = count < st->block ? count : st->block;
    if (take > toChunkEnd) take = (size_t)toChunkEnd;
    if (take > size - st->at) take = (size_t)(size - st->at);
    if (!AddShare(st, p, take)) return false;
    p += take;
    count -= take;
    if (st->at == size) {
      if (!ClosePart(st)) return false;
      if (++st->part < l.partCount && !OpenPart(st)) return false;
    }
  }
  return !st->failed;
}

bool EndRecoveryStream(RecoveryStream* st, RecoveryMade* made) {
  bool right = !st->failed;
  // Parts not passed whole: the split stopped short.
  if (right && st->part < st->layout.partCount) right = Fail(st, kMakeReadFailed, st->part);
  for (uint32_t f = 0; right && f < made->fileCount; ++f)
    right = FinishFile(st, f, made->digests[f]);
  right = right && PutRecoveryPartsInPlace(st->base, made);
  if (right) {
    made->result = kMakeDone;
    FreeStream(st);
  } else {
    AbandonRecoveryStream(st);
  }
  return right;
}

void AbandonRecoveryStream(RecoveryStream* st) {
  for (uint32_t r = 0; r < st->m; ++r)
    if (st->files && st->files[r]) FileClose(st->files[r]);
  for (uint32_t f = 0; f < st->made->fileCount; ++f) {
    char beside[2 * kMaxPath];
    if (BesideName(st, f, beside)) PlatformDeleteFile(beside);
  }
  FreeStream(st);
}
