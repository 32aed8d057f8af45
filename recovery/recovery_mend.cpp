// Checking and mending a group through its recovery parts, set after set.
#include "recovery/recovery_mend.h"

#include <stdio.h>
#include <string.h>

#include "recovery/erasure.h"
#include "recovery/stripe_reader.h"
#include "shell/hash_pool.h"
#include "shell/platform/platform.h"

namespace {

// A table larger than this is taken for damage, not read.
const uint64_t kMaxTableSize = 1ull << 30;

// Recovery parts counted by making, with the first record met for each. Makings beyond the eighth
// are not counted.
struct IdTally {
  unsigned char ids[8][kRecoveryIdSize];
  RecoveryRecord records[8];
  uint32_t counts[8];
  uint32_t distinct;
  const char* base;
};

// Accepts a file only if chunks, table and record account for its whole length. With 4 stripes of
// 64 bytes and a table of 116 bytes, it must have 256 + 116 + 128 = 500 bytes.
bool ReadRecord(const char* path, RecoveryRecord* record) {
  uint64_t length = 0;
  if (!PlatformFileLength(path, &length) || length < kRecoveryRecordSize) return false;
  PlatformFile* file = FileOpen(path, "rb");
  if (!file) return false;
  unsigned char bytes[kRecoveryRecordSize];
  bool read = FileSeek(file, length - kRecoveryRecordSize) &&
              FileRead(file, bytes, sizeof bytes) == sizeof bytes;
  FileClose(file);
  // The length is compared with tableOffset before that is subtracted, as the difference is
  // unsigned and would wrap.
  return read && UnpackRecoveryRecord(bytes, record) && record->tableSize <= kMaxTableSize &&
         length - kRecoveryRecordSize >= record->tableOffset &&
         length - kRecoveryRecordSize - record->tableOffset == record->tableSize;
}

bool SameLayout(const RecoveryLayout& a, const RecoveryLayout& b) {
  return a.partCount == b.partCount && a.setCount == b.setCount && a.rowsPerSet == b.rowsPerSet &&
         a.chunkSize == b.chunkSize;
}

// One to three ASCII letters or digits, then zeros up to the fourth byte. MendSet puts the
// extension into a path, so a separator or a dot must not pass.
bool PlainExtension(const char* extension) {
  if (!extension[0] || extension[3]) return false;
  for (int i = 0; i < 3 && extension[i]; ++i) {
    char c = extension[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A sound record's table, checked by its CRC and against its own sizes;
// null when it is not sound (or the memory is not there: *noMemory).
unsigned char* ReadTable(const char* path, const RecoveryRecord& record, bool* noMemory) {
  const RecoveryLayout& l = record.layout;
  // The loop below reads a 12-byte entry for every part of the group, so the table must have at
  // least these.
  if (record.tableSize < (uint64_t)l.partCount * 12) return nullptr;
  unsigned char* table = static_cast<unsigned char*>(PlatformAlloc((size_t)record.tableSize + 1));
  if (!table) {
    *noMemory = true;
    return nullptr;
  }
  PlatformFile* file = FileOpen(path, "rb");
  bool right = file && FileSeek(file, record.tableOffset) &&
               FileRead(file, table, (size_t)record.tableSize) == record.tableSize &&
               ChunkCrc(table, (size_t)record.tableSize) == record.tableCrc;
  if (file) FileClose(file);
  // The sizes it lists must give its own length and stripes.
  uint64_t stripes = 0, size = (uint64_t)l.partCount * 12;
  // Extension and size are checked for every part of the group, since MendGroup names all parts
  // from one such table. Only parts of the table's own set add chunk CRCs. The size limit also
  // keeps the rounding up in ChunksOf from overflowing.
  for (uint32_t i = 0; right && i < l.partCount; ++i) {
    char extension[4];
    memcpy(extension, table + 12 * (size_t)i + 8, 4);
    uint64_t partSize = GetLe64(table + 12 * (size_t)i);
    if (!PlainExtension(extension) || partSize > (1ull << 50)) right = false;
    if (i % l.setCount != record.set) continue;
    uint64_t chunks = ChunksOf(partSize, l.chunkSize);
    size += 8 * chunks;
    if (chunks > stripes) stripes = chunks;
  }
  // MendSet finds the CRCs by offsets worked out from these sizes, so a table of another length
  // would be read past its end.
  if (right && (stripes != record.stripes || size + 8 * stripes != record.tableSize)) right = false;
  if (!right) {
    PlatformFree(table);
    return nullptr;
  }
  return table;
}

// Where one set's data chunk CRCs begin in its table, for each part.
struct SetTable {
  unsigned char* bytes;  // the reference table of the set (null: none sound)
  uint64_t* crcStart;    // per part of the set: offset of its first chunk CRC
};

struct Work {
  const char* base;
  MendMode mode;
  MendReport* report;
  RecoveryRecord chosen;
  const unsigned char* infos;  // a sound table's part list
};

// How many of the part's own bytes lie in the chunk that starts at offset at. A part of 150 bytes
// in chunks of 64 gives 64, 64, 22, then 0. The end is tested first because size - at would wrap
// beyond it.
uint64_t ExpectedAt(uint64_t size, uint64_t at, uint32_t chunk) {
  return at >= size ? 0 : size - at < chunk ? size - at : chunk;
}

// Starts the mended copy of a part whose first bad chunk is stripe j: the
// chunks before it, all sound, are copied from the part itself.
bool StartMended(MendPart* part, uint64_t j, uint32_t chunk, PlatformFile** out, Sha256** hash,
                 unsigned char* buffer) {
  // The path is kept in the report, where AbandonMend finds it if the mending is given up. On
  // failure *out may be left open; MendSet closes it at its end.
  if (!BesidePath(part->beside, sizeof part->beside, part->path)) return false;
  *out = FileOpen(part->beside, "wb");
  *hash = Sha256Begin();
  if (!*out || !*hash) return false;
  // If chunk 3 is the first bad one, chunks 0 to 2 are copied. They go through the hash as well,
  // so that the digest covers the whole file. The buffer must hold one chunk and loses what it
  // held.
  uint64_t prefix = j * chunk;
  if (prefix == 0) return true;
  PlatformFile* in = FileOpen(part->path, "rb");
  bool right = in != nullptr;
  for (uint64_t done = 0; right && done < prefix;) {
    size_t want = prefix - done < chunk ? (size_t)(prefix - done) : chunk;
    right = FileRead(in, buffer, want) == want && FileWrite(*out, buffer, want) == want;
    Sha256Add(*hash, buffer, want);
    done += want;
  }
  if (in) FileClose(in);
  return right;
}

// The rows that rebuild data rows bad[0 .. badCount) from the sound ones
// (in order) and recovery rows used[0 .. badCount): of k each, into
// decodeRows. matrix and inverse: k x k of room.
bool MakeDecodeRows(uint32_t k, const unsigned char* coding, const uint32_t* bad,
                    const uint32_t* used, uint32_t badCount, unsigned char* matrix,
                    unsigned char* inverse, unsigned char* decodeRows) {
  // The matrix describes the k chunks at hand in terms of the data chunks: a unit row for each
  // sound one, then the coding rows of the recovery chunks used. Its inverse leads back to the
  // data, and row bad[u] of it gives the lost chunk. With k = 4, bad = {1} and used = {0} the rows
  // are data 0, 2, 3 and recovery row 0, and row 1 of the inverse is kept. bad must ascend, as it
  // is walked once.
  uint32_t s = 0, b = 0;
  memset(matrix, 0, (size_t)k * k);
  for (uint32_t p = 0; p < k; ++p) {
    if (b < badCount && bad[b] == p) {
      ++b;
      continue;
    }
    matrix[s * k + p] = 1;
    ++s;
  }
  for (uint32_t u = 0; u < badCount; ++u, ++s)
    memcpy(matrix + (size_t)s * k, coding + (size_t)used[u] * k, k);
  if (!ErasureInvert(matrix, inverse, (int)k)) return false;  // cannot be with a Cauchy matrix
  for (uint32_t u = 0; u < badCount; ++u)
    memcpy(decodeRows + (size_t)u * k, inverse + (size_t)bad[u] * k, k);
  return true;
}

// One set: every stripe read, checked and (when it can be) rebuilt.
bool MendSet(Work* w, uint32_t set, unsigned char* const* recoveryTables, const bool* rowSound) {
  // Finds the set's reference table, names and measures its parts, then checks stripe after stripe
  // against the CRCs. In write mode it makes a mended copy beside each part that needs one;
  // nothing is put in place here. It returns false only when the work itself fails; damage, even
  // beyond rebuilding, is noted in the report and gives true.
  MendReport* report = w->report;
  const RecoveryLayout& l = report->layout;
  const uint32_t k = SetPartCount(l, set), m = l.rowsPerSet, chunk = l.chunkSize;
  const unsigned char* table = nullptr;
  for (uint32_t r = 0; r < m && !table; ++r)
    if (rowSound[r]) table = recoveryTables[r];
  MendPart* parts = report->parts;
  auto partOf = [&](uint32_t p) -> MendPart& { return parts[set + p * l.setCount]; };
  // Sizes as this set's table records them; the parts' states by their files.
  uint64_t stripes = 0;
  for (uint32_t p = 0; p < k; ++p) {
    MendPart& part = partOf(p);
    uint32_t index = set + p * l.setCount;
    // The set's own table overrides the sizes MendGroup filled in from the first sound table of
    // the group.
    if (table) {
      part.size = GetLe64(table + 12 * (size_t)index);
      memcpy(part.extension, table + 12 * (size_t)index + 8, 4);
    }
    uint64_t chunks = ChunksOf(part.size, chunk);
    if (chunks > stripes) stripes = chunks;
  }
  for (uint32_t p = 0; p < k; ++p) {
    MendPart& part = partOf(p);
    uint32_t index = set + p * l.setCount;
    char number[8];
    snprintf(number, sizeof number, "%05u", (unsigned)index);
    // Room for the base path, five digits, a dot, three letters and the closing zero.
    if (strlen(w->base) + 5 + 1 + 3 + 1 > sizeof part.path) {
      report->failure = kMendNameTooLong;
      return false;
    }
    snprintf(part.path, sizeof part.path, "%s%s.%s", w->base, number, part.extension);
    bool present = PlatformFileLength(part.path, &part.actualSize);
    if (!present) {
      part.actualSize = 0;
      part.state = kMendPartMissing;
    } else if (part.actualSize != part.size) {
      part.state = kMendPartWrongSize;
    } else {
      // Whole is provisional: the first chunk that fails its CRC turns it into damaged. Without a
      // table a part of the right size cannot be judged at all.
      part.state = table ? kMendPartWhole : kMendPartUnknown;
    }
  }
  // True is returned so that the other sets are still checked.
  if (!table) {
    // Nothing to check the set's parts by, nothing to rebuild them from.
    for (uint32_t p = 0; p < k; ++p)
      if (partOf(p).state == kMendPartMissing || partOf(p).state == kMendPartWrongSize) {
        report->stripesBeyond += ChunksOf(partOf(p).size, chunk);
        report->badStripes += ChunksOf(partOf(p).size, chunk);
      }
    return true;
  }
  // Where each part's chunk CRCs lie in the table.
  uint64_t* crcAt = static_cast<uint64_t*>(PlatformAlloc((k + 1) * sizeof(uint64_t)));
  // The reader holds the stripe's k + m chunks; these are m more for the
  // rebuilt ones.
  const size_t slots = (size_t)k + 2 * m;
  unsigned char* buffers = static_cast<unsigned char*>(PlatformAlloc((size_t)m * chunk));
  StripeSource* stripeSources =
      static_cast<StripeSource*>(PlatformAlloc((k + m) * sizeof(StripeSource)));
  StripeReader* reader = nullptr;
  HashPool* pool = nullptr;
  HashStream** streams = nullptr;
  HashPiece* taken[kErasureMaxRows];  // the pieces of the stripe's rebuilt chunks
  uint32_t takenCount = 0;
  unsigned char* rebuilt[kErasureMaxRows];
  unsigned char** slot =
      static_cast<unsigned char**>(PlatformAlloc(slots * sizeof(unsigned char*)));
  unsigned char** sources = static_cast<unsigned char**>(PlatformAlloc(k * sizeof(unsigned char*)));
  PlatformFile** inputs =
      static_cast<PlatformFile**>(PlatformAlloc((k + m) * sizeof(PlatformFile*)));
  PlatformFile** outputs = static_cast<PlatformFile**>(PlatformAlloc(k * sizeof(PlatformFile*)));
  Sha256** hashes = static_cast<Sha256**>(PlatformAlloc(k * sizeof(Sha256*)));
  unsigned char* coding = static_cast<unsigned char*>(PlatformAlloc((size_t)m * k));
  unsigned char* matrix = static_cast<unsigned char*>(PlatformAlloc((size_t)k * k));
  unsigned char* inverse = static_cast<unsigned char*>(PlatformAlloc((size_t)k * k));
  unsigned char* decodeRows = static_cast<unsigned char*>(PlatformAlloc((size_t)k * m));
  unsigned char* decodeTables =
      static_cast<unsigned char*>(PlatformAlloc(ErasureTablesSize((int)k, (int)m)));
  // The erasure pattern the decode tables were made for.
  uint32_t* bad = static_cast<uint32_t*>(PlatformAlloc((k + 1) * sizeof(uint32_t)));
  uint32_t* used = static_cast<uint32_t*>(PlatformAlloc((m + 1) * sizeof(uint32_t)));
  uint32_t* lastBad = static_cast<uint32_t*>(PlatformAlloc((k + 1) * sizeof(uint32_t)));
  uint32_t* lastUsed = static_cast<uint32_t*>(PlatformAlloc((m + 1) * sizeof(uint32_t)));
  uint32_t lastBadCount = UINT32_MAX;
  // The losses known before a byte is read (see below).
  uint32_t* plannedBad = static_cast<uint32_t*>(PlatformAlloc((m + 1) * sizeof(uint32_t)));
  uint32_t* plannedUsed = static_cast<uint32_t*>(PlatformAlloc((m + 1) * sizeof(uint32_t)));
  uint32_t plannedCount = 0;
  unsigned char* plannedColumns = nullptr;  // the reader's, until it stops
  // Tested once for all, so every exit from here on goes through the same closing and freeing at
  // the end, which is why the loops there test the arrays first.
  bool right = crcAt && buffers && stripeSources && slot && sources && inputs && outputs &&
               hashes && coding && matrix && inverse && decodeRows && decodeTables && bad && used &&
               lastBad && lastUsed && plannedBad && plannedUsed;
  if (!right) report->failure = kMendNoMemory;
  if (right) {
    // Example: 3 parts in the group, and 2 in the set with 2 and 4 chunks. crcAt becomes 36, 52
    // and 84, and the recovery part's own CRCs begin at 84.
    uint64_t at = (uint64_t)l.partCount * 12;
    for (uint32_t p = 0; p < k; ++p) {
      crcAt[p] = at;
      at += 8 * ChunksOf(partOf(p).size, chunk);
    }
    crcAt[k] = at;  // the own CRCs of a recovery part
    // The slots before these are pointed at the reader's chunks anew for each stripe.
    for (uint32_t r = 0; r < m; ++r) slot[k + m + r] = buffers + (size_t)r * chunk;
    // The same call with the same k and m as in MakeRecoveryParts; other rows would rebuild wrong
    // bytes.
    ErasureCodingRows((int)k, (int)m, coding);
    for (uint32_t p = 0; p < k; ++p)
      inputs[p] = partOf(p).state == kMendPartMissing ? nullptr : FileOpen(partOf(p).path, "rb");
    // Rows without a sound table stay closed, as there are no CRCs to check their chunks by.
    for (uint32_t r = 0; r < m; ++r) {
      char path[kMaxGroupPath + 16];
      inputs[k + r] =
          rowSound[r] && RecoveryPartName(path, sizeof path, w->base, set + r * l.setCount)
              ? FileOpen(path, "rb")
              : nullptr;
    }
    // A part of the wrong size is written afresh from its first chunk.
    if (w->mode == kMendWrite)
      for (uint32_t p = 0; p < k && right; ++p)
        if (partOf(p).state == kMendPartMissing || partOf(p).state == kMendPartWrongSize)
          right = partOf(p).size == 0 ||
                  StartMended(&partOf(p), 0, chunk, &outputs[p], &hashes[p], slot[k + m]);
    if (!right) report->failure = kMendWriteFailed;
    // A part that is there but could not be opened counts as zero bytes long, so its chunks are
    // found bad and rebuilt like a missing part's.
    for (uint32_t p = 0; p < k; ++p)
      stripeSources[p] = {inputs[p], partOf(p).size, inputs[p] ? partOf(p).actualSize : 0};
    for (uint32_t r = 0; r < m; ++r)
      stripeSources[k + r] = {inputs[k + r], stripes * chunk, stripes * chunk};
    // The plan: the missing parts are bad wherever they hold bytes, every
    // other chunk sound. The reading threads then rebuild the missing parts
    // as they read, from the first sound recovery rows; a stripe that turns
    // out otherwise is rebuilt here.
    for (uint32_t p = 0; p < k; ++p)
      if (partOf(p).state == kMendPartMissing && partOf(p).size > 0 && plannedCount < m)
        plannedBad[plannedCount++] = p;
    // The plan needs one recovery row for each missing part. If too few can be opened no columns
    // are made, and each stripe is dealt with in the loop below.
    uint32_t usable = 0;
    for (uint32_t r = 0; r < m && usable < plannedCount; ++r)
      if (inputs[k + r]) plannedUsed[usable++] = r;
    StripeCoding planned = {plannedCount, nullptr, nullptr};
    if (plannedCount && usable == plannedCount &&
        MakeDecodeRows(k, coding, plannedBad, plannedUsed, plannedCount, matrix, inverse,
                       decodeRows) &&
        (planned.columns = static_cast<unsigned char*>(
             PlatformAlloc((k + m) * (ErasureTablesSize(1, (int)plannedCount) + 1)))) != nullptr) {
      // Each source's column: its place among the sources (the sound parts
      // in order, then the recovery rows used). The rest stay uncoded.
      const size_t columnSize = ErasureTablesSize(1, (int)plannedCount);
      // One flag for each source, kept behind the columns in the same allocation; this is the
      // extra byte a source in its size.
      bool* coded = reinterpret_cast<bool*>(planned.columns + (k + m) * columnSize);
      planned.coded = coded;
      uint32_t place = 0, b = 0;
      // Columns must be numbered in the order in which MakeDecodeRows stacked its rows. With k =
      // 4, part 1 missing and recovery row 0 used, parts 0, 2 and 3 take columns 0, 1 and 2, and
      // the recovery row takes column 3.
      for (uint32_t f = 0; f < k + m; ++f) {
        coded[f] = false;
        if (f < k && b < plannedCount && plannedBad[b] == f) {
          ++b;
          continue;
        }
        uint32_t at = place;
        if (f >= k) {
          for (uint32_t i = 0; i < plannedCount; ++i)
            if (plannedUsed[i] == f - k) at = k - plannedCount + i, coded[f] = true;
        } else {
          coded[f] = true;
          ++place;
        }
        if (coded[f])
          ErasureInitColumn((int)k, (int)plannedCount, decodeRows, (int)at,
                            planned.columns + f * columnSize);
      }
    }
    // Kept outside this block because the reading threads use the columns until StopStripes; they
    // are freed after it.
    plannedColumns = planned.columns;
    reader = right ? StartStripes(stripeSources, k + m, chunk, stripes, 0,
                                  planned.columns ? &planned : nullptr)
                   : nullptr;
    // The rebuilt chunks are made in the pool's pieces and hashed on its
    // threads while the next stripe is rebuilt; without a pool, here.
    pool = reader && w->mode == kMendWrite ? HashPoolStart(0, chunk, (int)(2 * m + 2)) : nullptr;
    streams = pool ? static_cast<HashStream**>(PlatformAlloc(k * sizeof(HashStream*))) : nullptr;
    // A null stream means that the part's bytes are still hashed on this thread. A stream is begun
    // only at the part's first rebuilt chunk.
    if (streams) memset(streams, 0, k * sizeof(HashStream*));
    if (right && !reader) {
      report->failure = kMendNoMemory;
      right = false;
    }
  }
  // Once cleared it stays cleared for the rest of the set, but the stripes are still read so that
  // the report counts all the damage.
  bool writing = w->mode == kMendWrite;
  for (uint64_t j = 0; right && j < stripes; ++j) {
    // The last stripe's pieces and its reader memory are given back here rather than at the loop's
    // foot, because several paths leave the body by continue. Until this point slot[] may still
    // point into both.
    for (; takenCount > 0; --takenCount) HashPoolGiveBack(pool, taken[takenCount - 1]);
    if (j > 0) ReleaseStripe(reader);
    const Stripe* stripe = NextStripe(reader);
    for (uint32_t c = 0; c < k + m; ++c) slot[c] = stripe->chunks[c];
    uint32_t badCount = 0, goodRows = 0;
    uint64_t read = 0;
    for (uint32_t p = 0; p < k; ++p) {
      MendPart& part = partOf(p);
      size_t want = stripe->want[p], got = stripe->got[p];
      read += got;
      // A chunk past the part's end holds no bytes and cannot be bad; it takes part in the coding
      // as zeros. Otherwise both the length and the CRC must agree.
      bool sound =
          want == 0 || (got == want && stripe->crcs[p] == GetLe64(table + crcAt[p] + 8 * j));
      if (!sound) {
        // Filled in ascending order, which MakeDecodeRows and the loop that gathers the sources
        // rely on.
        bad[badCount++] = p;
        part.badChunks++;
        if (part.state == kMendPartWhole) part.state = kMendPartDamaged;
      }
    }
    // Recovery chunks are always full, so a short read is bad even in the last stripe. Each row is
    // checked against its own table, since its own CRCs stand only there.
    for (uint32_t r = 0; r < m; ++r) {
      if (!inputs[k + r]) continue;
      size_t got = stripe->got[k + r];
      read += got;
      bool sound =
          got == chunk && stripe->crcs[k + r] == GetLe64(recoveryTables[r] + crcAt[k] + 8 * j);
      if (sound) {
        used[goodRows++] = r;
      } else {
        report->files[set + r * l.setCount].badChunks++;
      }
    }
    PlatformNoteCopied(read);
    if (badCount) report->badStripes++;
    // Each sound recovery chunk makes up for one bad data chunk: with two sound rows, three bad
    // chunks cannot be solved.
    if (badCount > goodRows) {
      report->stripesBeyond++;
      writing = false;  // nothing will be put in place: stop writing, go on finding
      continue;
    }
    if (badCount) {
      for (uint32_t u = 0; u < badCount; ++u) {
        // With the pool a chunk is rebuilt straight into a piece that can be posted for hashing,
        // otherwise into one of the set's m spare buffers.
        rebuilt[u] = slot[k + m + u];
        if (streams && writing) rebuilt[u] = (taken[takenCount++] = HashPoolTake(pool))->bytes;
      }
      // The k sources: the sound data chunks in order, then as many sound
      // recovery chunks as there are bad ones.
      if (stripe->shares && badCount == plannedCount &&
          memcmp(bad, plannedBad, badCount * 4) == 0 &&
          memcmp(used, plannedUsed, badCount * 4) == 0) {
        // As planned: the reading threads rebuilt it as they read.
        for (uint32_t u = 0; u < badCount; ++u) GatherCoded(stripe, u, rebuilt[u], chunk);
      } else {
        // Damage often repeats from stripe to stripe, as with a missing part, so the inverted
        // matrix is kept while the same chunks are bad and the same rows are used. The starting
        // count of UINT32_MAX matches no real one, which makes the first stripe build its tables.
        if (badCount != lastBadCount || memcmp(bad, lastBad, badCount * 4) != 0 ||
            memcmp(used, lastUsed, badCount * 4) != 0) {
          if (!MakeDecodeRows(k, coding, bad, used, badCount, matrix, inverse, decodeRows)) {
            report->stripesBeyond++;
            writing = false;
            continue;
          }
          ErasureInitTables((int)k, (int)badCount, decodeRows, decodeTables);
          lastBadCount = badCount;
          memcpy(lastBad, bad, badCount * 4);
          memcpy(lastUsed, used, badCount * 4);
        }
        // Sound data chunks first, then the recovery chunks, just as the rows were stacked in
        // MakeDecodeRows. Another order would pair chunks with the wrong factors.
        uint32_t s = 0, b = 0;
        for (uint32_t p = 0; p < k; ++p) {
          if (b < badCount && bad[b] == p) {
            ++b;
            continue;
          }
          sources[s++] = slot[p];
        }
        for (uint32_t u = 0; u < badCount; ++u) sources[s++] = slot[k + used[u]];
        ErasureEncode(chunk, (int)k, (int)badCount, decodeTables, sources, rebuilt);
      }
      // The rebuilt chunks must be the ones the table lists.
      bool sound = true;
      for (uint32_t u = 0; u < badCount; ++u) {
        uint32_t p = bad[u];
        // Only the bytes the part really has count: 22 in the last chunk of a 150-byte part cut
        // into 64s. The zeros after them are not in the table's CRC.
        size_t want = (size_t)ExpectedAt(partOf(p).size, j * chunk, chunk);
        if (ChunkCrc(rebuilt[u], want) != GetLe64(table + crcAt[p] + 8 * j)) sound = false;
        // Either way slot[p] now gives the right bytes for the writing below, and spare buffer u
        // is free for StartMended to copy through.
        if (streams && writing)
          slot[p] = rebuilt[u];  // a piece of its own
        else
          memcpy(slot[p], rebuilt[u], chunk);
      }
      if (!sound) {
        report->stripesBeyond++;
        writing = false;
        continue;
      }
    }
    if (!writing) continue;
    for (uint32_t u = 0; u < badCount; ++u) {
      uint32_t p = bad[u];
      // A part of the right size gets its copy only at its first bad chunk, so sound parts are
      // never rewritten. Missing parts and those of the wrong size had theirs started before the
      // loop.
      if (!outputs[p] &&
          !StartMended(&partOf(p), j, chunk, &outputs[p], &hashes[p], slot[k + m + u])) {
        report->failure = kMendWriteFailed;
        report->which = set + p * l.setCount;
        right = false;
      }
    }
    // A part with a copy under way gets its chunk of every stripe from here on, sound or rebuilt,
    // or the copy would have gaps.
    for (uint32_t p = 0; right && p < k; ++p) {
      if (!outputs[p]) continue;
      size_t want = (size_t)ExpectedAt(partOf(p).size, j * chunk, chunk);
      // A part's bytes go to its hash in order: once its rebuilt chunks go
      // to the pool, so do its sound ones (copied into a piece).
      HashPiece* rebuiltPiece = nullptr;
      for (uint32_t u = 0; u < takenCount && !rebuiltPiece; ++u)
        if (taken[u]->bytes == slot[p]) rebuiltPiece = taken[u];
      // What was hashed directly so far, the copied chunks included, is already in hashes[p]. From
      // here on all the part's bytes must go through the stream to stay in order.
      if (rebuiltPiece && !streams[p]) streams[p] = HashStreamBegin(pool, hashes[p]);
      HashPiece* copy = nullptr;
      const unsigned char* bytes = slot[p];
      if (streams && streams[p]) {
        // A sound chunk lies in the reader's memory, which is released at the next stripe, perhaps
        // before a pool thread has come to hash it.
        if (!rebuiltPiece) {
          copy = HashPoolTake(pool);
          memcpy(copy->bytes, slot[p], want);
        }
        HashPiece* piece = rebuiltPiece ? rebuiltPiece : copy;
        HashPoolPost(pool, piece, want, streams[p], nullptr);
        bytes = piece->bytes;
      } else {
        Sha256Add(hashes[p], bytes, want);
      }
      bool written = FileWrite(outputs[p], bytes, want) == want;
      // Only the copy is given back here. Rebuilt pieces are still listed in taken and go back at
      // the top of the loop or after it.
      if (copy) HashPoolGiveBack(pool, copy);
      if (!written) {
        report->failure = kMendWriteFailed;
        report->which = set + p * l.setCount;
        right = false;
      }
    }
  }
  // Order matters from here: the last pieces go back while the pool exists, the reader stops
  // before its inputs are closed and its columns freed, and the streams end before Sha256End takes
  // the digests.
  for (; takenCount > 0; --takenCount) HashPoolGiveBack(pool, taken[takenCount - 1]);
  StopStripes(reader);
  for (uint32_t p = 0; streams && p < k; ++p) HashStreamEnd(pool, streams[p]);
  HashPoolStop(pool);
  PlatformFree(streams);
  for (uint32_t p = 0; inputs && p < k + m; ++p)
    if (inputs[p]) FileClose(inputs[p]);
  for (uint32_t p = 0; outputs && p < k; ++p) {
    MendPart& part = partOf(p);
    bool opened = outputs[p] != nullptr;
    bool closed = opened && FileClose(outputs[p]);
    if (opened) Sha256End(hashes[p], part.digest);
    if (opened && !closed && right) {
      report->failure = kMendWriteFailed;
      report->which = set + p * l.setCount;
      right = false;
    }
    // Set after a failure too; MendGroup then calls AbandonMend, which clears it and deletes the
    // copy.
    if (opened) part.mended = true;
    // An empty part missing: made afresh, empty.
    if (!opened && writing && part.size == 0 && part.state == kMendPartMissing) {
      // An empty part has no chunk in any stripe, so the loop above never started a copy of it.
      if (BesidePath(part.beside, sizeof part.beside, part.path)) {
        PlatformFile* empty = FileOpen(part.beside, "wb");
        if (empty && FileClose(empty)) {
          Sha256* hash = Sha256Begin();
          Sha256End(hash, part.digest);
          part.mended = true;
        }
      }
    }
  }
  PlatformFree(plannedColumns);
  PlatformFree(plannedUsed);
  PlatformFree(plannedBad);
  PlatformFree(lastUsed);
  PlatformFree(lastBad);
  PlatformFree(used);
  PlatformFree(bad);
  PlatformFree(decodeTables);
  PlatformFree(decodeRows);
  PlatformFree(inverse);
  PlatformFree(matrix);
  PlatformFree(coding);
  PlatformFree(hashes);
  PlatformFree(outputs);
  PlatformFree(inputs);
  PlatformFree(sources);
  PlatformFree(slot);
  PlatformFree(buffers);
  PlatformFree(stripeSources);
  PlatformFree(crcAt);
  return right;
}

}  // namespace

// Goes by the names alone and stops at the first match; no record is read, so true does not mean
// that anything can be mended.
bool HasRecoveryParts(const char* base) {
  char pattern[kMaxGroupPath + 16];
  snprintf(pattern, sizeof pattern, "%s.r?????.%s", base, kRecoveryExtension);
  return PlatformListFiles(
             pattern, [](void*, const char*, uint64_t) { return false; }, nullptr) > 0;
}

// Chooses the making with the most readable records, takes the part list from its first sound
// table, then loads each set's tables and hands them to MendSet. True means that the work was
// done, not that the group is whole: the caller has to look at the report. Copies left beside
// their parts wait for CommitMend or AbandonMend.
bool MendGroup(const char* base, MendMode mode, MendReport* report) {
  memset(report, 0, sizeof *report);
  // The making most recovery parts belong to.
  IdTally tally = {};
  tally.base = base;
  char pattern[kMaxGroupPath + 16];
  snprintf(pattern, sizeof pattern, "%s.r?????.%s", base, kRecoveryExtension);
  PlatformListFiles(
      pattern,
      [](void* context, const char* listed, uint64_t) {
        IdTally* t = static_cast<IdTally*>(context);
        const char* digits = listed + strlen(listed) - 9;
        uint32_t number = 0;
        for (int d = 0; d < 5; ++d) {
          if (digits[d] < '0' || digits[d] > '9') return true;
          number = number * 10 + (uint32_t)(digits[d] - '0');
        }
        char path[kMaxGroupPath + 16];
        RecoveryRecord record;
        if (!RecoveryPartName(path, sizeof path, t->base, number) || !ReadRecord(path, &record))
          return true;
        // Only files with a readable record get this far, so damaged ones have no say in the
        // choice.
        for (uint32_t i = 0; i < t->distinct; ++i)
          if (memcmp(t->ids[i], record.id, kRecoveryIdSize) == 0) {
            t->counts[i]++;
            return true;
          }
        if (t->distinct < 8) {
          memcpy(t->ids[t->distinct], record.id, kRecoveryIdSize);
          t->records[t->distinct] = record;
          t->counts[t->distinct++] = 1;
        }
        return true;
      },
      &tally);
  if (tally.distinct == 0) {
    report->failure = kMendNoRecovery;
    return false;
  }
  uint32_t best = 0;
  // On a tie the making met first in the listing wins.
  for (uint32_t i = 1; i < tally.distinct; ++i)
    if (tally.counts[i] > tally.counts[best]) best = i;
  Work w = {base, mode, report, tally.records[best], nullptr};
  const RecoveryLayout& l = w.chosen.layout;
  report->layout = l;
  report->partCount = l.partCount;
  report->fileCount = RecoveryFileCount(l);
  report->parts = static_cast<MendPart*>(PlatformAlloc(l.partCount * sizeof(MendPart)));
  report->files =
      static_cast<MendRecoveryPart*>(PlatformAlloc(report->fileCount * sizeof(MendRecoveryPart)));
  unsigned char** tables =
      static_cast<unsigned char**>(PlatformAlloc(l.rowsPerSet * sizeof(unsigned char*)));
  bool* rowSound = static_cast<bool*>(PlatformAlloc(l.rowsPerSet * sizeof(bool)));
  if (!report->parts || !report->files || !tables || !rowSound) {
    PlatformFree(tables);
    PlatformFree(rowSound);
    report->failure = kMendNoMemory;
    return false;
  }
  // The part list from the first sound table: the parts of a set without
  // one are named by it (each set's own table gives its parts' sizes).
  bool infosTaken = false;
  for (uint32_t f = 0; f < report->fileCount && !infosTaken; ++f) {
    char path[kMaxGroupPath + 16];
    RecoveryRecord record;
    bool noMemory = false;
    // A sound file of another making is passed over too: its sizes would describe a different
    // group.
    if (!RecoveryPartName(path, sizeof path, base, f) || !ReadRecord(path, &record) ||
        memcmp(record.id, w.chosen.id, kRecoveryIdSize) != 0 || !SameLayout(record.layout, l))
      continue;
    unsigned char* table = ReadTable(path, record, &noMemory);
    if (!table) continue;
    for (uint32_t i = 0; i < l.partCount; ++i) {
      report->parts[i].size = GetLe64(table + 12 * (size_t)i);
      memcpy(report->parts[i].extension, table + 12 * (size_t)i + 8, 4);
    }
    PlatformFree(table);
    infosTaken = true;
  }
  bool right = true;
  if (!infosTaken) {
    report->failure = kMendNoRecovery;
    right = false;
  }
  // One set's tables are held at a time and freed before the next set is loaded.
  for (uint32_t set = 0; right && set < l.setCount; ++set) {
    bool noMemory = false;
    for (uint32_t r = 0; r < l.rowsPerSet; ++r) {
      uint32_t number = set + r * l.setCount;
      MendRecoveryPart& file = report->files[number];
      char path[kMaxGroupPath + 16];
      RecoveryRecord record;
      // Cleared first because both arrays are used again for every set, and the tables are freed
      // at the end of each round.
      tables[r] = nullptr;
      rowSound[r] = false;
      uint64_t length = 0;
      if (!RecoveryPartName(path, sizeof path, base, number) ||
          !PlatformFileLength(path, &length)) {
        file.state = kMendRecoveryMissing;
      } else if (!ReadRecord(path, &record)) {
        file.state = kMendRecoveryUnsound;
      } else if (memcmp(record.id, w.chosen.id, kRecoveryIdSize) != 0 ||
                 !SameLayout(record.layout, l)) {
        file.state = kMendRecoveryForeign;
      } else if (record.set != set || record.row != r ||
                 !(tables[r] = ReadTable(path, record, &noMemory))) {
        // Also the state of a file whose record names another set or row than its number gives.
        // With two sets number 5 must be set 1, row 2; a renamed file would bring in another row's
        // chunks.
        file.state = kMendRecoveryUnsound;
      } else {
        rowSound[r] = true;
      }
    }
    // A table that found no memory was marked unsound above, which says nothing about the file, so
    // the work stops instead of going on with fewer rows.
    if (noMemory) {
      report->failure = kMendNoMemory;
      right = false;
    }
    if (right) right = MendSet(&w, set, tables, rowSound);
    for (uint32_t r = 0; r < l.rowsPerSet; ++r) PlatformFree(tables[r]);
  }
  PlatformFree(tables);
  PlatformFree(rowSound);
  // Record and table were sound, but MendSet found bad chunks in the body. This has to come before
  // the count below, which goes by the state.
  for (uint32_t f = 0; f < report->fileCount; ++f)
    if (report->files[f].state == kMendRecoveryWhole && report->files[f].badChunks)
      report->files[f].state = kMendRecoveryDamaged;
  for (uint32_t f = 0; f < report->fileCount; ++f)
    if (report->files[f].state != kMendRecoveryWhole) report->recoveryWrong++;
  for (uint32_t i = 0; i < report->partCount; ++i) {
    uint8_t state = report->parts[i].state;
    if (state == kMendPartUnknown) report->partsUnchecked++;
    if (state != kMendPartWhole && state != kMendPartUnknown) report->partsWrong++;
  }
  // Copies are kept only for a mending that can be put in place whole.
  if (!right || !report->Mendable() || mode == kMendCheck) AbandonMend(report);
  return right;
}

// To be called after MendGroup in write mode, before the report is released. If a rename fails,
// parts already renamed keep their mended bytes, the copies still beside are deleted, and which
// gives the part's index.
bool CommitMend(MendReport* report) {
  for (uint32_t i = 0; i < report->partCount; ++i) {
    MendPart& part = report->parts[i];
    if (!part.mended) continue;
    if (!PlatformRenameFile(part.beside, part.path)) {
      report->which = i;
      AbandonMend(report);
      return false;
    }
    part.mended = false;
  }
  return true;
}

void AbandonMend(MendReport* report) {
  for (uint32_t i = 0; report->parts && i < report->partCount; ++i) {
    MendPart& part = report->parts[i];
    // Goes by the name and not by mended, so that a copy started but never finished is deleted
    // too. The loop tests parts for null because MendGroup can fail before it is allocated.
    if (part.beside[0]) PlatformDeleteFile(part.beside);
    part.mended = false;
  }
}

void ReleaseMendReport(MendReport* report) {
  PlatformFree(report->parts);
  PlatformFree(report->files);
  // With parts null a later AbandonMend does nothing.
  report->parts = nullptr;
  report->files = nullptr;
}
