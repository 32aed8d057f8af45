// The recovery part's name, layout and end record.
#include "recovery/recovery_format.h"

#include <stdio.h>
#include <string.h>

#include "recovery/erasure.h"

const char kRecoveryTag[] = "TVR-Data";
const char kRecoveryExtension[] = "TVR";

// snprintf returns the length the whole name needs, so n < size refuses a cut name, which could
// belong to another file. %05u sets only a least width: 100000 would give six digits, a name the
// five-character patterns in RemoveRecoveryPartsFrom and MendGroup do not match.
bool RecoveryPartName(char* out, size_t size, const char* base, uint32_t number) {
  int n = snprintf(out, size, "%s.r%05u.%s", base, (unsigned)number, kRecoveryExtension);
  return n > 0 && (size_t)n < size && number <= 99999;
}

// Example with a row limit of 255: 300 parts and 20 recovery parts need 320 rows in one set, so
// two sets are taken, each of 150 parts and 10 recovery rows. A stripe of 160 rows then halves the
// chunk from 1 MiB to 128 KiB, where it takes 20 MiB.
bool PlanRecoveryLayout(uint32_t partCount, uint32_t recoveryCount, uint64_t largestPart,
                        RecoveryLayout* layout) {
  if (partCount < 1 || partCount > kRecoveryMaxParts || recoveryCount < 1 ||
      recoveryCount > partCount)
    return false;
  // The search ends at the latest with as many sets as parts, when each set has one part and one
  // recovery row.
  uint32_t sets = 1;
  auto fits = [&](uint32_t s) {
    return (partCount + s - 1) / s + (recoveryCount + s - 1) / s <= kErasureMaxRows;
  };
  while (!fits(sets)) ++sets;
  layout->partCount = partCount;
  layout->setCount = sets;
  // Rounded up, so more recovery parts than asked for may come out: 3 over two sets gives 2 rows a
  // set, 4 files.
  layout->rowsPerSet = (recoveryCount + sets - 1) / sets;
  uint64_t stripeRows = (partCount + sets - 1) / sets + layout->rowsPerSet;
  uint32_t chunk = kRecoveryChunkMax;
  while (chunk > kRecoveryChunkMin && stripeRows * chunk > kRecoveryStripeMemory) chunk /= 2;
  // Small parts get a chunk of their size, kept a multiple of 64 bytes for
  // the vector code.
  uint64_t fitted = (largestPart + 63) / 64 * 64;
  // A group of empty parts only would come out as 0 here, and ChunksOf divides by the chunk size.
  if (fitted < 64) fitted = 64;
  if (fitted < chunk) chunk = (uint32_t)fitted;
  layout->chunkSize = chunk;
  return true;
}

// Byte i takes bits 8i to 8i + 7. Shifting instead of copying memory gives the same file on a
// processor of either byte order, at any alignment.
void PutLe64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
uint64_t GetLe64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
uint32_t GetLe32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

namespace {
// Offsets within the record.
enum {
  kAtTag = 0,
  kAtVersion = 8,
  kAtRecordSize = 12,
  kAtId = 16,
  kAtChunkSize = 32,
  kAtPartCount = 36,
  kAtSetCount = 40,
  kAtRowsPerSet = 44,
  kAtSet = 48,
  kAtRow = 52,
  kAtStripes = 56,
  kAtTableOffset = 64,
  kAtTableSize = 72,
  kAtTableCrc = 80,
  kAtGroupBytes = 88,
  kAtRecordCrc = kRecoveryRecordSize - 8,
};
}  // namespace

void PackRecoveryRecord(const RecoveryRecord& r, unsigned char out[kRecoveryRecordSize]) {
  // Bytes 96 to 119 have no field. They are zeroed so that the CRC, which covers them, does not
  // depend on what the buffer held.
  memset(out, 0, kRecoveryRecordSize);
  memcpy(out + kAtTag, kRecoveryTag, 8);
  PutLe32(out + kAtVersion, r.version);
  PutLe32(out + kAtRecordSize, kRecoveryRecordSize);
  memcpy(out + kAtId, r.id, kRecoveryIdSize);
  PutLe32(out + kAtChunkSize, r.layout.chunkSize);
  PutLe32(out + kAtPartCount, r.layout.partCount);
  PutLe32(out + kAtSetCount, r.layout.setCount);
  PutLe32(out + kAtRowsPerSet, r.layout.rowsPerSet);
  PutLe32(out + kAtSet, r.set);
  PutLe32(out + kAtRow, r.row);
  PutLe64(out + kAtStripes, r.stripes);
  PutLe64(out + kAtTableOffset, r.tableOffset);
  PutLe64(out + kAtTableSize, r.tableSize);
  PutLe64(out + kAtTableCrc, r.tableCrc);
  PutLe64(out + kAtGroupBytes, r.groupBytes);
  // Must come last: the CRC runs over the 120 bytes before it.
  PutLe64(out + kAtRecordCrc, ChunkCrc(out, kAtRecordCrc));
}

bool UnpackRecoveryRecord(const unsigned char in[kRecoveryRecordSize], RecoveryRecord* r) {
  // Tag, CRC and size are checked before a field is taken over, so bytes that fail here leave *r
  // unchanged. A record refused by the range check below has already overwritten it.
  if (memcmp(in + kAtTag, kRecoveryTag, 8) != 0 ||
      GetLe64(in + kAtRecordCrc) != ChunkCrc(in, kAtRecordCrc) ||
      GetLe32(in + kAtRecordSize) != kRecoveryRecordSize)
    return false;
  r->version = GetLe32(in + kAtVersion);
  memcpy(r->id, in + kAtId, kRecoveryIdSize);
  r->layout.chunkSize = GetLe32(in + kAtChunkSize);
  r->layout.partCount = GetLe32(in + kAtPartCount);
  r->layout.setCount = GetLe32(in + kAtSetCount);
  r->layout.rowsPerSet = GetLe32(in + kAtRowsPerSet);
  r->set = GetLe32(in + kAtSet);
  r->row = GetLe32(in + kAtRow);
  r->stripes = GetLe64(in + kAtStripes);
  r->tableOffset = GetLe64(in + kAtTableOffset);
  r->tableSize = GetLe64(in + kAtTableSize);
  r->tableCrc = GetLe64(in + kAtTableCrc);
  r->groupBytes = GetLe64(in + kAtGroupBytes);
  const RecoveryLayout& l = r->layout;
  // Every number within what a making could have written, so that nothing
  // read from a forged record sizes a buffer beyond reason.
  return r->version == kRecoveryVersion && l.partCount >= 1 && l.partCount <= kRecoveryMaxParts &&
         l.setCount >= 1 && l.setCount <= l.partCount && l.rowsPerSet >= 1 &&
         SetPartCount(l, 0) + l.rowsPerSet <= kErasureMaxRows && r->set < l.setCount &&
         r->row < l.rowsPerSet && l.chunkSize >= 64 && l.chunkSize <= kRecoveryChunkMax &&
         l.chunkSize % 64 == 0 &&
         (uint64_t)(SetPartCount(l, 0) + l.rowsPerSet) * l.chunkSize <= kRecoveryStripeMemory &&
         r->stripes <= (UINT64_MAX / l.chunkSize) && r->tableOffset == r->stripes * l.chunkSize &&
         r->tableSize <= UINT64_MAX / 2;
}

// Example: 3 parts in 2 sets with 64-byte chunks; set 0 holds parts 0 and 2, of 100 and 200 bytes.
// The list takes 36 bytes, their 2 + 4 chunk CRCs 48, and the 4 stripes' own CRCs 32: 116 in all.
uint64_t RecoveryTableSize(const RecoveryLayout& layout, uint32_t set,
                           const RecoveryPartInfo* parts) {
  uint64_t size = (uint64_t)layout.partCount * 12;
  uint64_t stripes = 0;
  for (uint32_t i = set; i < layout.partCount; i += layout.setCount) {
    uint64_t chunks = ChunksOf(parts[i].size, layout.chunkSize);
    size += 8 * chunks;
    if (chunks > stripes) stripes = chunks;
  }
  return size + 8 * stripes;
}
