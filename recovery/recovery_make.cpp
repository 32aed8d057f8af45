// Making recovery parts: for each set, its parts are read a chunk at a time
// side by side, coded into the set's recovery chunks, and each chunk's
// CRC-64 kept for the table written after the last stripe.
#include "recovery/recovery_make.h"

#include <stdio.h>
#include <string.h>

#include "recovery/erasure.h"
#include "recovery/stripe_reader.h"
#include "shell/hash_pool.h"
#include "shell/platform/platform.h"

namespace {

// One recovery part being written.
struct Output {
  // The final name and the temporary one beside it. Only the latter is opened for writing;
  // PutRecoveryPartsInPlace renames it once every set is done. The hash takes the file's bytes in
  // the order they are written, and ownCrcs holds one CRC per stripe.
  char name[kMaxGroupPath + 16];
  char beside[2 * kMaxPath];
  PlatformFile* file;
  Sha256* hash;
  uint64_t* ownCrcs;
};

// State of the set in hand, refilled by MakeRecoveryParts for each set and used by CodeSet, then
// WriteTables. The parts array is the whole group's: the set's p-th part is parts[set + p *
// setCount], and its r-th recovery part has the number set + r * setCount. k is the set's number
// of parts, m its number of recovery rows.
struct SetWork {
  const RecoverySource* parts;
  RecoveryLayout layout;
  uint32_t set, k, m;
  uint64_t stripes;
  PlatformFile** inputs;
  unsigned char** out;          // m output buffers, when the recovery pieces have no pool
  unsigned char* coefficients;  // the set's m coding rows of k
  unsigned char* tables;        // the same expanded, for coding here
  uint64_t** partCrcs;          // per part of the set
  Output* outputs;
};

// For bytes hashed on the calling thread. Chunks posted to the hash pool go to FileWrite directly,
// or they would enter the digest twice.
bool WriteAll(Output* out, const void* bytes, size_t count) {
  Sha256Add(out->hash, bytes, count);
  return FileWrite(out->file, bytes, count) == count;
}

}  // namespace

// MendGroup tells makings apart by this value alone when it counts recovery parts, so it has to
// differ between two makings over the same base path. Clock, local time and a heap address vary
// it; the digest is cut to the 16 bytes the record has room for. It is taken once per making,
// before the first set, so that all its files share it.
void MakeRecoveryId(const char* base, uint32_t partCount, uint64_t groupBytes,
                    unsigned char id[kRecoveryIdSize]) {
  Sha256* hash = Sha256Begin();
  uint64_t now = PlatformMilliseconds();
  LocalTime local;
  PlatformLocalTime(&local);
  Sha256Add(hash, &now, sizeof now);
  Sha256Add(hash, &local, sizeof local);
  Sha256Add(hash, &hash, sizeof hash);  // where the heap put it: differs run to run
  Sha256Add(hash, base, strlen(base));
  Sha256Add(hash, &partCount, sizeof partCount);
  Sha256Add(hash, &groupBytes, sizeof groupBytes);
  unsigned char digest[kSha256Size] = {};
  Sha256End(hash, digest);
  memcpy(id, digest, kRecoveryIdSize);
}

// Renames in the order of the numbers and stops at the first that fails, with its number in which.
// Surplus files of a former making go only after the last rename: with 6 files before and 4 now,
// numbers 4 and 5 are removed.
bool PutRecoveryPartsInPlace(const char* base, RecoveryMade* made) {
  for (uint32_t f = 0; f < made->fileCount; ++f) {
    char name[kMaxGroupPath + 16], beside[2 * kMaxPath];
    if (!RecoveryPartName(name, sizeof name, base, f) || !BesidePath(beside, sizeof beside, name) ||
        !PlatformRenameFile(beside, name)) {
      made->result = kMakeWriteFailed;
      made->which = f;
      return false;
    }
  }
  RemoveRecoveryPartsFrom(base, made->fileCount);
  return true;
}

void RemoveRecoveryPartsFrom(const char* base, uint32_t from) {
  char pattern[kMaxGroupPath + 16];
  snprintf(pattern, sizeof pattern, "%s.r?????.%s", base, kRecoveryExtension);
  struct Found {
    // Matches are handled in batches of 64, so the list needs no allocation. With 150 files to
    // delete the rounds take 64, 64 and 22, and the short round ends the loop.
    uint32_t numbers[64];
    uint32_t count;
    uint32_t from;
  } found = {{}, 0, from};
  // Listed first, removed after: a directory is not changed while it is read.
  for (bool more = true; more;) {
    found.count = 0;
    PlatformListFiles(
        pattern,
        [](void* context, const char* listed, uint64_t) {
          Found* f = static_cast<Found*>(context);
          // Counting back from the end finds the digits whatever the base path's length. The
          // pattern's question marks match other characters too, so a name without five digits
          // there is passed over and the listing goes on.
          const char* digits = listed + strlen(listed) - 9;  // "NNNNN.TVR"
          uint32_t number = 0;
          for (int d = 0; d < 5; ++d) {
            if (digits[d] < '0' || digits[d] > '9') return true;
            number = number * 10 + (uint32_t)(digits[d] - '0');
          }
          if (number >= f->from) f->numbers[f->count++] = number;
          return f->count < 64;
        },
        &found);
    for (uint32_t i = 0; i < found.count; ++i) {
      char path[kMaxGroupPath + 16];
      if (RecoveryPartName(path, sizeof path, base, found.numbers[i])) DeleteWithBeside(path);
    }
    more = found.count == 64;
  }
}

namespace {

// The bytes of a chunk handed out at a time: each piece of a part is read,
// its CRC-64 taken and coded by one thread while it is still in that
// processor's cache.
const uint32_t kCodingPiece = 256 << 10;

// Only halving is used, so a chunk is always a whole number of pieces, and a piece is halved only
// while its half stays a multiple of 64 bytes. A 1 MiB chunk gives four pieces of 256 KiB; one of
// 262,208 bytes, an odd multiple of 64, stays whole although it is larger than kCodingPiece.
uint32_t CodingPiece(uint32_t chunk) {
  uint32_t piece = chunk;
  while (piece > kCodingPiece && piece % 128 == 0) piece /= 2;
  return piece;
}

// Reads the set piece by piece and writes the coded pieces to its m recovery files, leaving in
// partCrcs and ownCrcs the CRCs that WriteTables needs. The reading threads may have coded their
// shares already, and then these are only gathered; otherwise the coding is done here from
// w->tables. On failure made->result and which name the first cause.
bool CodeSet(SetWork* w, RecoveryMade* made) {
  const uint32_t chunk = w->layout.chunkSize, piece = CodingPiece(chunk), per = chunk / piece;
  unsigned char** out = w->out;
  StripeSource* sources = static_cast<StripeSource*>(PlatformAlloc(w->k * sizeof(StripeSource)));
  for (uint32_t p = 0; sources && p < w->k; ++p) {
    const RecoverySource& part = w->parts[w->set + p * w->layout.setCount];
    sources[p] = {w->inputs[p], part.size, part.size};
  }
  // Each part's column of the coding rows, for the reading threads.
  const size_t columnSize = ErasureTablesSize(1, (int)w->m);
  StripeCoding coding = {w->m, static_cast<unsigned char*>(PlatformAlloc(w->k * columnSize)),
                         nullptr};
  for (uint32_t p = 0; coding.columns && p < w->k; ++p)
    ErasureInitColumn((int)w->k, (int)w->m, w->coefficients, (int)p,
                      coding.columns + p * columnSize);
  StripeReader* reader = sources && coding.columns
                             ? StartStripes(sources, w->k, chunk, w->stripes, piece, &coding)
                             : nullptr;
  if (!reader) {
    PlatformFree(coding.columns);
    PlatformFree(sources);
    made->result = kMakeNoMemory;
    return false;
  }
  // The recovery pieces are hashed on the pool's threads while the next
  // ones are coded (two stripes of them in the ring); without a pool, here.
  HashPool* pool = HashPoolStart(0, piece, (int)(2 * w->m * per));
  HashStream** streams =
      pool ? static_cast<HashStream**>(PlatformAlloc(w->m * sizeof(HashStream*))) : nullptr;
  HashPiece** pieces =
      pool ? static_cast<HashPiece**>(PlatformAlloc(w->m * sizeof(HashPiece*))) : nullptr;
  // All rows go through the pool or none does. If one stream cannot be begun, every row uses its
  // buffer in w->out and is hashed by WriteAll.
  bool pooled = streams && pieces;
  for (uint32_t r = 0; pooled && r < w->m; ++r)
    pooled = (streams[r] = HashStreamBegin(pool, w->outputs[r].hash)) != nullptr;
  bool right = true;
  // u counts pieces and j the chunk they belong to: with 4 pieces a chunk, u = 6 is the third
  // piece of chunk 1.
  for (uint64_t u = 0; right && u < w->stripes * per; ++u) {
    const uint64_t j = u / per;
    const bool first = u % per == 0;
    const Stripe* stripe = NextStripe(reader);
    uint64_t read = 0;
    for (uint32_t p = 0; right && p < w->k; ++p) {
      // A short read means the part no longer has the size it was measured with, and parity over
      // it would protect the wrong bytes.
      if (stripe->got[p] != stripe->want[p]) {
        made->result = kMakeReadFailed;
        made->which = w->set + p * w->layout.setCount;
        right = false;
      }
      // Each piece with bytes replaces the chunk's value, so the one left by the last of them goes
      // into the table. A piece past the part's end wants nothing and must not overwrite it: if a
      // part ends 300 KiB into a 1 MiB chunk, pieces 0 and 1 set it and pieces 2 and 3 leave it.
      if (stripe->want[p]) w->partCrcs[p][j] = stripe->crcs[p];
      read += stripe->got[p];
    }
    // Done even when the read above has failed, because the loop below gives back one piece for
    // each row whatever became of it.
    for (uint32_t r = 0; pooled && r < w->m; ++r) out[r] = (pieces[r] = HashPoolTake(pool))->bytes;
    if (right && stripe->shares) {
      for (uint32_t r = 0; r < w->m; ++r) GatherCoded(stripe, r, out[r], piece);
    } else if (right) {
      ErasureEncode(piece, (int)w->k, (int)w->m, w->tables, stripe->chunks, out);
    }
    // Gathering and coding were the last uses of the stripe's memory. The results lie in buffers
    // of their own, so the reader can have its room back before the slower writing starts.
    ReleaseStripe(reader);
    for (uint32_t r = 0; r < w->m; ++r) {
      Output& output = w->outputs[r];
      // Carried on from the piece before, so that after the last piece it is the CRC of the whole
      // chunk, which is what MendSet compares.
      if (right) output.ownCrcs[j] = ChunkCrc(out[r], piece, first ? 0 : output.ownCrcs[j]);
      if (right && pooled) {
        HashPoolPost(pool, pieces[r], piece, streams[r], nullptr);
        right = FileWrite(output.file, out[r], piece) == piece;
      } else if (right) {
        right = WriteAll(&output, out[r], piece);
      }
      // Only after FileWrite, which still reads from the piece.
      if (pooled) HashPoolGiveBack(pool, pieces[r]);
      // The first failure is kept: a read error from above is not renamed a write error here, nor
      // is one row's failure replaced by the next row's.
      if (!right && made->result == kMakeDone) {
        made->result = kMakeWriteFailed;
        made->which = w->set + r * w->layout.setCount;
      }
    }
    PlatformNoteCopied(read);
  }
  // The reading threads use the columns and the sources, so they are stopped before either is
  // freed.
  StopStripes(reader);
  PlatformFree(coding.columns);
  PlatformFree(sources);
  // Every chunk in its hash before the tables follow.
  for (uint32_t r = 0; streams && r < w->m; ++r) HashStreamEnd(pool, streams[r]);
  HashPoolStop(pool);
  PlatformFree(pieces);
  PlatformFree(streams);
  // A part longer than it should be is not the part that was measured.
  for (uint32_t p = 0; right && p < w->k; ++p) {
    unsigned char extra;
    // Parts that are too short were caught by got and want in the loop.
    if (FileRead(w->inputs[p], &extra, 1) != 0) {
      made->result = kMakeReadFailed;
      made->which = w->set + p * w->layout.setCount;
      right = false;
    }
  }
  return right;
}

// The table and the record at the end of each of the set's recovery parts.
bool WriteTables(SetWork* w, const unsigned char id[kRecoveryIdSize], uint64_t groupBytes,
                 RecoveryMade* made) {
  const RecoveryLayout& l = w->layout;
  // The part list and the part CRCs are the same in all the set's recovery parts, so they are
  // built and summed once. Only the own CRCs that follow differ from row to row.
  uint64_t common = (uint64_t)l.partCount * 12;
  for (uint32_t p = 0; p < w->k; ++p)
    common += 8 * ChunksOf(w->parts[w->set + p * l.setCount].size, l.chunkSize);
  unsigned char* table = static_cast<unsigned char*>(PlatformAlloc((size_t)common + 8));
  if (!table) {
    made->result = kMakeNoMemory;
    return false;
  }
  unsigned char* p = table;
  for (uint32_t i = 0; i < l.partCount; ++i, p += 12) {
    PutLe64(p, w->parts[i].size);
    memcpy(p + 8, w->parts[i].extension, 4);
  }
  for (uint32_t q = 0; q < w->k; ++q) {
    uint64_t chunks = ChunksOf(w->parts[w->set + q * l.setCount].size, l.chunkSize);
    for (uint64_t c = 0; c < chunks; ++c, p += 8) PutLe64(p, w->partCrcs[q][c]);
  }
  uint64_t commonCrc = ChunkCrc(table, (size_t)common);
  bool right = true;
  for (uint32_t r = 0; r < w->m && right; ++r) {
    Output& out = w->outputs[r];
    RecoveryRecord record = {};
    record.version = kRecoveryVersion;
    memcpy(record.id, id, kRecoveryIdSize);
    record.layout = l;
    record.set = w->set;
    record.row = r;
    record.stripes = w->stripes;
    record.tableOffset = w->stripes * l.chunkSize;
    record.tableSize = common + 8 * w->stripes;
    record.groupBytes = groupBytes;
    // The CRC of the common bytes is carried on over the row's own CRCs, eight bytes at a time.
    // The result equals one CRC over the whole table, which is how ReadTable checks it.
    uint64_t crc = commonCrc;
    right = WriteAll(&out, table, (size_t)common);
    for (uint64_t j = 0; j < w->stripes && right; ++j) {
      unsigned char own[8];
      PutLe64(own, out.ownCrcs[j]);
      crc = ChunkCrc(own, 8, crc);
      right = WriteAll(&out, own, 8);
    }
    record.tableCrc = crc;
    unsigned char bytes[kRecoveryRecordSize];
    // Packed only now, since the record needs the finished table CRC and then closes with a CRC of
    // its own.
    PackRecoveryRecord(record, bytes);
    right = right && WriteAll(&out, bytes, sizeof bytes);
    if (!right) {
      made->result = kMakeWriteFailed;
      made->which = w->set + r * l.setCount;
    }
  }
  PlatformFree(table);
  return right;
}

}  // namespace

// Plans the layout, then for each set opens its files, codes it, adds the tables and closes them.
// The finished files wait under their temporary names until all sets are done. On success the
// caller owns made->digests and frees them through ReleaseRecoveryMade.
bool MakeRecoveryParts(const char* base, const RecoverySource* parts, uint32_t partCount,
                       uint32_t recoveryCount, RecoveryMade* made) {
  // Also sets the result to kMakeDone, which CodeSet takes to mean that no failure has been noted
  // yet.
  memset(made, 0, sizeof *made);
  uint64_t largest = 0, groupBytes = 0;
  for (uint32_t i = 0; i < partCount; ++i) {
    if (parts[i].size > largest) largest = parts[i].size;
    groupBytes += parts[i].size;
  }
  if (!PlanRecoveryLayout(partCount, recoveryCount, largest, &made->layout)) {
    made->result = kMakeBadCount;
    return false;
  }
  const RecoveryLayout& l = made->layout;
  made->fileCount = RecoveryFileCount(l);
  made->digests =
      static_cast<unsigned char(*)[kSha256Size]>(PlatformAlloc(made->fileCount * kSha256Size));
  // One set's work at a time; its buffers sized for the largest set.
  const uint32_t kMax = SetPartCount(l, 0), m = l.rowsPerSet;
  uint64_t maxStripes = ChunksOf(largest, l.chunkSize);
  SetWork w = {};
  w.parts = parts;
  w.layout = l;
  w.m = m;
  w.inputs = static_cast<PlatformFile**>(PlatformAlloc(kMax * sizeof(PlatformFile*)));
  w.out = static_cast<unsigned char**>(PlatformAlloc(m * sizeof(unsigned char*)));
  unsigned char* buffers = static_cast<unsigned char*>(PlatformAlloc((size_t)m * l.chunkSize));
  w.coefficients = static_cast<unsigned char*>(PlatformAlloc((size_t)kMax * m));
  w.tables = static_cast<unsigned char*>(PlatformAlloc(ErasureTablesSize((int)kMax, (int)m)));
  w.partCrcs = static_cast<uint64_t**>(PlatformAlloc(kMax * sizeof(uint64_t*)));
  // One row of maxStripes values for each part of the set, then one for each recovery row. The
  // extra element keeps the request above zero when all parts are empty.
  uint64_t* crcs = static_cast<uint64_t*>(PlatformAlloc((size_t)((kMax + m) * maxStripes + 1) * 8));
  w.outputs = static_cast<Output*>(PlatformAlloc(m * sizeof(Output)));
  // Every recovery part's beside name, to put them in place at the end.
  char(*besides)[2 * kMaxPath] =
      static_cast<char(*)[2 * kMaxPath]>(PlatformAlloc((size_t)made->fileCount * 2 * kMaxPath));
  bool right = made->digests && w.inputs && w.out && buffers && w.coefficients && w.tables &&
               w.partCrcs && crcs && w.outputs && besides;
  if (!right) made->result = kMakeNoMemory;
  unsigned char id[kRecoveryIdSize];
  MakeRecoveryId(base, partCount, groupBytes, id);
  uint32_t written = 0;  // beside files made
  for (uint32_t set = 0; right && set < l.setCount; ++set) {
    w.set = set;
    w.k = SetPartCount(l, set);
    w.stripes = 0;
    for (uint32_t p = 0; p < w.k; ++p) {
      uint64_t chunks = ChunksOf(parts[set + p * l.setCount].size, l.chunkSize);
      if (chunks > w.stripes) w.stripes = chunks;
    }
    // Set again for every set, because CodeSet puts the addresses of pool pieces into this array.
    for (uint32_t r = 0; r < m; ++r) w.out[r] = buffers + (size_t)r * l.chunkSize;
    for (uint32_t p = 0; p < w.k; ++p) w.partCrcs[p] = crcs + (size_t)p * maxStripes;
    ErasureCodingRows((int)w.k, (int)m, w.coefficients);
    ErasureInitTables((int)w.k, (int)m, w.coefficients, w.tables);
    uint32_t opened = 0, created = 0;
    // A failed open still advances the counter, so the closing loop below has to test for null.
    for (; right && opened < w.k; ++opened) {
      w.inputs[opened] = FileOpen(parts[set + opened * l.setCount].path, "rb");
      if (!w.inputs[opened]) {
        made->result = kMakeReadFailed;
        made->which = set + opened * l.setCount;
        right = false;
      }
    }
    // A failure leaves by break, before the counter moves, so created covers only entries that
    // have both an open file and a hash.
    for (; right && created < m; ++created) {
      Output& out = w.outputs[created];
      uint32_t number = set + created * l.setCount;
      out.ownCrcs = crcs + (size_t)(kMax + created) * maxStripes;
      out.hash = Sha256Begin();
      if (!RecoveryPartName(out.name, sizeof out.name, base, number) ||
          !BesidePath(out.beside, sizeof out.beside, out.name)) {
        made->result = kMakeNameTooLong;
        right = false;
        break;
      }
      out.file = FileOpen(out.beside, "wb");
      if (!out.file || !out.hash) {
        if (out.file) FileClose(out.file);
        Sha256Discard(out.hash);
        made->result = out.file ? kMakeNoMemory : kMakeWriteFailed;
        made->which = number;
        right = false;
        break;
      }
      // Noted once the file exists, so that a failure in this set or a later one can delete it.
      CopyText(besides[number], 2 * kMaxPath, out.beside);
      if (number == 0) PlatformRemoveSeriesOnInterrupt(out.beside, made->fileCount);  // all of them
      ++written;
    }
    // The order is the file's own: chunks first, then the table, whose CRCs exist only after
    // CodeSet, then the record.
    right = right && CodeSet(&w, made) && WriteTables(&w, id, groupBytes, made);
    for (uint32_t p = 0; p < opened; ++p)
      if (w.inputs[p]) FileClose(w.inputs[p]);
    for (uint32_t r = 0; r < created; ++r) {
      Output& out = w.outputs[r];
      uint32_t number = set + r * l.setCount;
      // The close comes first in the test so that every file is closed even after a failure. Its
      // result counts, because buffered bytes may fail to reach the disk only then.
      if (!FileClose(out.file) && right) {
        made->result = kMakeWriteFailed;
        made->which = number;
        right = false;
      }
      Sha256End(out.hash, made->digests[number]);
    }
  }
  right = right && PutRecoveryPartsInPlace(base, made);
  if (!right && besides) {
    for (uint32_t f = 0; f < made->fileCount; ++f)
      if (besides[f][0]) PlatformDeleteFile(besides[f]);
  }
  PlatformFree(besides);
  PlatformFree(w.outputs);
  PlatformFree(crcs);
  PlatformFree(w.partCrcs);
  PlatformFree(w.tables);
  PlatformFree(w.coefficients);
  PlatformFree(buffers);
  PlatformFree(w.out);
  PlatformFree(w.inputs);
  if (right) made->result = kMakeDone;
  return right;
}

void ReleaseRecoveryMade(RecoveryMade* made) {
  PlatformFree(made->digests);
  made->digests = nullptr;
}
