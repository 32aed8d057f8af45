// Recovery parts: parity files beside a group that rebuild lost or damaged
// parts. This header holds their form; recovery_make.h makes them and
// recovery_mend.h finds what is wrong and mends it. The room has no
// console: the command line says what happened.
//
// Names: the base path, ".r", the recovery part's number as five digits,
// ".TVR" (movie.r00000.TVR): no restore, which looks for the base path and
// five digits right after it, takes one for a part.
//
// The group's parts are treated as byte files (part 0's stub and record,
// an encrypted part's bytes, all alike). They are dealt into S sets, part
// i into set i mod S, so that a set has at most 255 - m parts with its m
// recovery parts beside it (the field's limit). Each part is cut into
// chunks of one size (1 MiB, less for large sets so that a stripe fits in
// the working memory); stripe j of a set is chunk j of each of its parts
// (a part's missing tail counts as zeros) and chunk j of each of its
// recovery parts, which are Reed-Solomon rows over the data chunks. Any m
// bad chunks of one stripe are rebuilt from the rest.
//
// A recovery part's file: its stripes' recovery chunks, then its table,
// then a 128-byte record at the very end (written last, so a cut file has
// none and is never trusted):
//   table:  for every part of the group its size (8 bytes) and extension
//           (4 bytes, "STC", "EXE", "SPF", zero-filled); then the CRC-64 of
//           each chunk of each part of its own set, part after part; then
//           the CRC-64 of each of its own chunks.
//   record: "TVR-Data", version, record size, the group's identity (16
//           bytes, the same in every recovery part of one making), chunk
//           size, part count, set count, recovery parts a set, its set and
//           row, its stripes, table offset, size and CRC-64, the group's
//           bytes, and the record's own CRC-64 in its last 8 bytes.
// Numbers are little-endian. Recovery part f belongs to set f mod S, row
// f / S: recovery parts with neighbouring numbers serve different sets.
#ifndef TVAK_RECOVERY_RECOVERY_FORMAT_H
#define TVAK_RECOVERY_RECOVERY_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include "shell/fileutil.h"

extern const char kRecoveryTag[];        // "TVR-Data"
extern const char kRecoveryExtension[];  // "TVR"
enum {
  kRecoveryVersion = 1,
  kRecoveryRecordSize = 128,
  kRecoveryChunkMax = 1 << 20,  // 1 MiB
  kRecoveryChunkMin = 1 << 16,
  // What one stripe of the largest set may take in memory.
  kRecoveryStripeMemory = 32 << 20,
  kRecoveryMaxParts = kMaxParts,
  kRecoveryIdSize = 16,
};

// Base path, ".r", five digits, ".TVR"; false when it does not fit.
bool RecoveryPartName(char* out, size_t size, const char* base, uint32_t number);

// How a group of partCount parts with (about) recoveryCount recovery parts
// is laid out.
struct RecoveryLayout {
  uint32_t partCount;
  uint32_t setCount;
  uint32_t rowsPerSet;  // recovery parts of each set
  uint32_t chunkSize;
};
// The fewest sets that keep every set within the field's limit, and the
// chunk size for them; largestPart bounds the chunk (a group of small
// parts gets small chunks). False when the counts are out of range.
bool PlanRecoveryLayout(uint32_t partCount, uint32_t recoveryCount, uint64_t largestPart,
                        RecoveryLayout* layout);
inline uint32_t RecoveryFileCount(const RecoveryLayout& l) { return l.setCount * l.rowsPerSet; }
// Parts in set s.
inline uint32_t SetPartCount(const RecoveryLayout& l, uint32_t set) {
  return (l.partCount - set + l.setCount - 1) / l.setCount;
}
inline uint64_t ChunksOf(uint64_t size, uint32_t chunkSize) {
  return (size + chunkSize - 1) / chunkSize;
}

// A part as the recovery parts know it.
struct RecoveryPartInfo {
  uint64_t size;
  char extension[4];  // "STC", "EXE", "SPF"
};

// The record at the end of a recovery part.
struct RecoveryRecord {
  uint32_t version;
  unsigned char id[kRecoveryIdSize];
  RecoveryLayout layout;
  uint32_t set, row;
  uint64_t stripes;
  uint64_t tableOffset, tableSize, tableCrc;
  uint64_t groupBytes;
};
void PackRecoveryRecord(const RecoveryRecord& record, unsigned char out[kRecoveryRecordSize]);
// False when the bytes are no record of this version (tag, size, CRC or a
// number out of range).
bool UnpackRecoveryRecord(const unsigned char in[kRecoveryRecordSize], RecoveryRecord* record);

// The table's size for a record's layout and set, from the parts' sizes.
uint64_t RecoveryTableSize(const RecoveryLayout& layout, uint32_t set,
                           const RecoveryPartInfo* parts);

// Little-endian numbers in a byte buffer.
void PutLe64(unsigned char* p, uint64_t v);
uint64_t GetLe64(const unsigned char* p);
void PutLe32(unsigned char* p, uint32_t v);
uint32_t GetLe32(const unsigned char* p);

#endif
