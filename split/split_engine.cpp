// SplitIntoParts: the split engine. It prints nothing but its memory boxes;
// callers turn its result codes into messages.
#include "split/split_engine.h"

#include <stdio.h>
#include <string.h>

#include "group/batch_line.h"
#include "group/checksum_file.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "group/sfx_header.h"
#include "shell/fileutil.h"
#include "shell/hash_pool.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"
#include "shell/sha256.h"

enum {
  kCopyBufferSize = 300000,
  kHashPiece = 1 << 19,  // a piece of a checked split
  kHashPieces = 12,      // in flight: two or three streams, each a few ahead
  kMaxBasePath = 255,
  // Base path, five digits, ".STC" and the zero: a 255-byte base path must
  // still give whole, distinct part names.
  kPartNameSlotSize = kMaxBasePath + 5 + 4 + 1,
  kIndexSlotSize = 6,  // five digits and the zero
};

// A stub file is a small program; anything near this size is not one.
const uint64_t kLargestStub = 2147483647u;

void SyncGroup(const char* basePath, uint32_t count, bool selfRestoring) {
  char path[kPartNameSlotSize + 16];
  for (uint32_t i = 0; i < count; ++i) {
    MakePartName(path, sizeof path, basePath, (int)i, i == 0 && selfRestoring ? "EXE" : "STC");
    PlatformSyncFile(path);
  }
  GroupInfoPath(path, sizeof path, basePath);
  PlatformSyncFile(path);
}

uint64_t UnitInBytes(uint64_t unitCount, int unitScale) {
  int shift = 0;
  if (unitScale & kScaleKilo) shift += 10;
  if (unitScale & kScaleMega) shift += 20;
  if (unitScale & kScaleGiga) shift += 30;
  if (unitCount == 0) return 0;
  if (shift >= 40 || unitCount > (kLargestPart >> shift)) return kNoSize;
  return unitCount << shift;
}

// The working memory of one split: the copy buffer, then the index and name
// slots taken in pairs.
struct WorkingMemory {
  unsigned char* buffer;
  PartNameTable indexes;
  PartNameTable names;
};

static void ReleaseWorkingMemory(WorkingMemory* memory) {
  ReleaseNameTable(&memory->indexes);
  ReleaseNameTable(&memory->names);
  PlatformFree(memory->buffer);
  memory->buffer = nullptr;
}

// Takes the whole working memory or tells why not; false means -99, with
// nothing held.
static bool ObtainWorkingMemory(WorkingMemory* memory) {
  memset(memory, 0, sizeof *memory);
  memory->buffer = (unsigned char*)PlatformAlloc(kCopyBufferSize);
  if (!memory->buffer) return false;
  memory->indexes.slotSize = kIndexSlotSize;
  memory->names.slotSize = kPartNameSlotSize;
  for (int i = 0; i < kMaxParts; ++i) {
    const char* text = nullptr;
    const char* caption = nullptr;
    if (!ObtainNextNameSlot(&memory->indexes, kMaxParts)) {
      text =
          "ワークメモリ確保中に、セグメント%dでエラーが発生しました\n"
          "現在確保されている全セグメントを開放し、終了します";
      caption = "fatal-err0100";
    } else if (!ObtainNextNameSlot(&memory->names, kMaxParts)) {
      text =
          "メインデータ格納用メモリ確保中に\nセグメント%dでエラーが発生しました\n"
          "現在確保されている全セグメントを開放し、終了します";
      caption = "fatal-err0101";
    }
    if (text) {
      char message[256];
      snprintf(message, sizeof message, text, i);
      ShowMessageBox(message, caption, kBoxOkWarning);
      ReleaseWorkingMemory(memory);
      return false;
    }
  }
  return true;
}

// How the source falls into parts.
struct Sizing {
  uint32_t partCount;
  uint64_t firstSize;  // source bytes in part 0
  uint64_t lastSize;
};

// Parts of a source of `size` bytes with `firstData` bytes in part 0 and a
// unit in every later part but the last.
static uint64_t CountParts(uint64_t size, uint64_t unit, uint64_t firstData) {
  if (size <= unit) return 1;
  uint64_t rest = size - firstData;
  return 1 + rest / unit + (rest % unit != 0 ? 1 : 0);
}

static uint64_t PartSize(const Sizing& sizing, uint64_t unit, uint32_t index) {
  if (index == 0) return sizing.firstSize;
  return index + 1 == sizing.partCount ? sizing.lastSize : unit;
}

// Copies `count` source bytes to the part, through the copy buffer when the
// kernel cannot copy them itself or a watcher hears them.
static bool CopySlice(PlatformFile* source, PlatformFile* part, unsigned char* buffer,
                      uint64_t count, const PartWatcher* watcher) {
  if (!watcher) return FileCopy(source, part, count, buffer, kCopyBufferSize) == count;
  while (count > 0) {
    size_t want = count < kCopyBufferSize ? (size_t)count : (size_t)kCopyBufferSize;
    size_t got = FileRead(source, buffer, want);
    if (got != want || FileWrite(part, buffer, got) != got) return false;
    watcher->bytes(watcher->context, buffer, got);
    PlatformNoteCopied(got);
    count -= got;
  }
  return true;
}

// Tells the watcher of the first `count` bytes of a file just written.
static bool WatchFileHead(const char* path, uint64_t count, unsigned char* buffer,
                          const PartWatcher* watcher) {
  PlatformFile* file = FileOpen(path, "rb");
  if (!file) return false;
  while (count > 0) {
    size_t want = count < kCopyBufferSize ? (size_t)count : (size_t)kCopyBufferSize;
    size_t got = FileRead(file, buffer, want);
    if (got != want) break;
    watcher->bytes(watcher->context, buffer, got);
    count -= got;
  }
  FileClose(file);
  return count == 0;
}

// A part whose bytes are handed to the pool: its line is written once its
// hash has taken them all, while the next part is already being copied.
struct PendingPart {
  Sha256* hash = nullptr;
  HashStream* stream = nullptr;
  const char* path = nullptr;
};

// Ends the pending part's hash (waiting for it) and writes its line when
// every step so far went right.
static void SettlePart(HashPool* pool, PendingPart* pending, ChecksumWriter* checksums, bool ok) {
  if (!pending->hash) return;
  HashStreamEnd(pool, pending->stream);
  unsigned char digest[kSha256Size];
  Sha256End(pending->hash, digest);
  if (ok) AddChecksumLine(checksums, pending->path, digest);
  *pending = PendingPart();
}

// The same as CopySlice, reading the slice into the pieces of the hash pool
// so that it also goes into the part's hash and the source's: every byte is
// read once, and the workers hash it while the next pieces are written and
// read. The part before (pending) gets its line as soon as its hash is done.
static bool CopySliceHashed(PlatformFile* source, PlatformFile* part, uint64_t count,
                            HashPool* pool, HashStream* partStream, HashStream* sourceStream,
                            PendingPart* pending, ChecksumWriter* checksums,
                            const PartWatcher* watcher) {
  while (count > 0) {
    HashPiece* piece = HashPoolTake(pool);
    size_t want = count < piece->size ? (size_t)count : piece->size;
    size_t got = FileRead(source, piece->bytes, want);
    HashPoolPost(pool, piece, got, partStream, sourceStream);
    bool written = FileWrite(part, piece->bytes, got) == got;
    if (watcher && written) watcher->bytes(watcher->context, piece->bytes, got);
    HashPoolGiveBack(pool, piece);
    if (got != want || !written) return false;
    PlatformNoteCopied(got);
    count -= got;
    if (pending->hash && HashStreamIdle(pool, pending->stream))
      SettlePart(pool, pending, checksums, true);
  }
  return true;
}

// The absolute form of a path without its drive, which names the root.
static bool RootedPath(const char* path, char* out, size_t size) {
  char full[kMaxPath * 2];
  if (!PlatformFullPath(path, full, sizeof full)) return false;
  CopyText(out, size, full[0] && full[1] == ':' ? full + 2 : full);
  return true;
}

// True when writing `path` would replace the source itself: creating a name
// that matches an existing one without regard to case replaces that file.
static bool WouldReplaceSource(const char* sourcePath, const char* sourceFull, const char* path) {
  char sourceName[kMaxPath], name[kMaxPath], full[kMaxPath * 2];
  NameOf(sourcePath, sourceName, sizeof sourceName);
  NameOf(path, name, sizeof name);
  return SameFileName(sourceName, name) && RootedPath(path, full, sizeof full) &&
         SameFileName(sourceFull, full);
}

// Whether any file of the group (parts, batch file, information file) is the
// source; a split must never destroy what it reads.
static bool GroupOverlapsSource(const char* sourcePath, const char* basePath, int splitType,
                                const PartNameTable& names, uint32_t partCount,
                                const char* checksumPath) {
  char sourceFull[kMaxPath * 2];
  if (!RootedPath(sourcePath, sourceFull, sizeof sourceFull)) return false;
  for (uint32_t i = 0; i < partCount; ++i) {
    if (WouldReplaceSource(sourcePath, sourceFull, names.slot[i])) return true;
  }
  char other[kMaxPath + 16];
  GroupInfoPath(other, sizeof other, basePath);
  if (WouldReplaceSource(sourcePath, sourceFull, other)) return true;
  if (checksumPath && WouldReplaceSource(sourcePath, sourceFull, checksumPath)) return true;
  MakePath(other, sizeof other, nullptr, nullptr, basePath, "bat");
  return splitType == kSplitBatch && WouldReplaceSource(sourcePath, sourceFull, other);
}

// Writes part 0's stub and header record; false when either fell short.
static bool WriteStubAndHeader(const char* part0, const char* stubPath, uint32_t stubSize,
                               int splitType, const Sizing& sizing, uint64_t unit,
                               const char* sourceName) {
  if (!AppendFileHead(stubPath, part0, stubSize)) return false;
  unsigned char record[kSfxHeaderSize];
  FormatSfxHeader(record, splitType == kSplitCompressedSfx ? kCompressedTag : kPlainTag,
                  sizing.partCount - 1, stubSize + kSfxHeaderSize + sizing.firstSize, unit,
                  sizing.lastSize, sourceName, nullptr);
  return AppendSfxHeader(part0, record);
}

// Writes every part (and the batch file); kSplitDone or the failure code.
static int WriteParts(const char* sourcePath, const char* recordedName, const char* basePath,
                      int splitType, const char* stubPath, uint32_t stubSize, bool hasStub,
                      uint64_t unit, const Sizing& sizing, const WorkingMemory& memory,
                      const char* checksumPath, const PartWatcher* watcher) {
  unsigned char* buffer = memory.buffer;
  PlatformFile* source = FileOpen(sourcePath, "rb");
  if (!source) return kSplitSourceUnreadable;
  ChecksumWriter* checksums = nullptr;
  Sha256* sourceHash = nullptr;
  HashPool* pool = nullptr;
  HashStream* sourceStream = nullptr;
  PendingPart pending;
  if (checksumPath) {
    checksums = BeginChecksumFile(checksumPath);
    sourceHash = checksums ? Sha256Begin() : nullptr;
    // Two hashes of every byte: the source's, one stream from the first byte
    // to the last, and each part's; a part's stream ends while the next
    // part's begins. A few pieces a stream keep the copy from waiting on them.
    pool = sourceHash ? HashPoolStart(0, kHashPiece, kHashPieces) : nullptr;
    sourceStream = pool ? HashStreamBegin(pool, sourceHash) : nullptr;
    if (!sourceStream) {
      HashPoolStop(pool);
      Sha256Discard(sourceHash);
      AbandonChecksumFile(checksums);
      FileClose(source);
      return kSplitWriteFailed;
    }
  }

  PlatformFile* batch = nullptr;
  if (splitType == kSplitBatch) {
    char batchPath[kMaxPath];
    MakePath(batchPath, sizeof batchPath, nullptr, nullptr, basePath, "bat");
    batch = FileOpen(batchPath, "w");
    if (!batch) {
      HashStreamEnd(pool, sourceStream);
      HashPoolStop(pool);
      Sha256Discard(sourceHash);
      AbandonChecksumFile(checksums);
      FileClose(source);
      return kSplitWriteFailed;
    }
  }
  char sourceName[kMaxPath];
  if (recordedName) {
    CopyText(sourceName, sizeof sourceName, recordedName);
  } else {
    NameOf(sourcePath, sourceName, sizeof sourceName);
  }
  const uint64_t head = hasStub ? (uint64_t)stubSize + kSfxHeaderSize : 0;
  if (watcher)
    watcher->begin(watcher->context, sizing.partCount, head + sizing.firstSize, unit,
                   sizing.partCount == 1 ? head + sizing.lastSize : sizing.lastSize);

  bool ok = true;
  for (uint32_t i = 0; ok && i < sizing.partCount; ++i) {
    const char* partPath = memory.names.slot[i];
    bool withStub = i == 0 && hasStub;
    PlatformFile* part = FileOpen(partPath, "wb");
    if (!part) {
      ok = false;
      break;
    }
    // A program from its first byte: a run stopped anywhere in it never
    // leaves a part 0 that cannot be run.
    if (withStub) PlatformMakeExecutable(partPath);
    if (withStub) {
      // The stub and record go in through their own appends; the data
      // follows them.
      ok = FileClose(part) &&
           WriteStubAndHeader(partPath, stubPath, stubSize, splitType, sizing, unit, sourceName);
      ok = ok && (!watcher || WatchFileHead(partPath, head, buffer, watcher));
      part = ok ? FileOpen(partPath, "ab") : nullptr;
      if (!part) {
        ok = false;
        break;
      }
    }
    if (batch && sizing.partCount <= (uint32_t)kBatchPartLimit) {
      char partName[kMaxPath];
      NameOf(partPath, partName, sizeof partName);
      ok = WriteBatchLine(batch, (int)i, partName, sourceName);
    }
    if (checksums) {
      // Part 0's stub and record are hashed as they lie on disk.
      Sha256* partHash = Sha256Begin();
      HashStream* partStream = partHash ? HashStreamBegin(pool, partHash) : nullptr;
      ok = ok && partStream && (!withStub || HashFileHead(partPath, UINT64_MAX, partHash));
      ok = ok && CopySliceHashed(source, part, PartSize(sizing, unit, i), pool, partStream,
                                 sourceStream, &pending, checksums, watcher);
      SettlePart(pool, &pending, checksums, ok);
      pending.hash = partHash;
      pending.stream = partStream;
      pending.path = partPath;
      if (!partStream) {
        Sha256Discard(partHash);
        pending = PendingPart();
      }
    } else {
      ok = ok && CopySlice(source, part, buffer, PartSize(sizing, unit, i), watcher);
    }
    ok = FileClose(part) && ok;
  }
  FileClose(source);
  if (batch) ok = FileClose(batch) && ok;
  if (checksums) {
    SettlePart(pool, &pending, checksums, ok);
    HashStreamEnd(pool, sourceStream);
    HashPoolStop(pool);
    unsigned char digest[kSha256Size];
    Sha256End(sourceHash, digest);
    if (ok) {
      // A compressed group's data is its compressed stream, not the file it
      // restores to: a line under the source's name would call a rightly
      // restored file damaged. Its parts are listed alone.
      if (splitType != kSplitCompressedSfx) AddChecksumLine(checksums, sourceName, digest);
      ok = CommitChecksumFile(checksums);
    } else {
      AbandonChecksumFile(checksums);
      PlatformDeleteFile(checksumPath);  // it would list another group's parts
    }
  }
  return ok ? kSplitDone : kSplitWriteFailed;
}

int SplitIntoParts(const char* sourcePath, uint64_t unitCount, int unitScale, const char* basePath,
                   int splitType, const char* stubPath, uint32_t* partCount, const char* staleFile,
                   const char* checksumPath, const PartWatcher* watcher, const char* sourceName) {
  bool selfRestoring = splitType == kSplitPlainSfx || splitType == kSplitCompressedSfx;
  if (!selfRestoring && splitType != kSplitBatch) splitType = kSplitPlain;

  PlatformSetAttributesNormal(sourcePath);
  WorkingMemory memory;
  if (!ObtainWorkingMemory(&memory)) return kSplitNoMemory;

  // A missing stub leaves part 0 without stub and record, and S counts as 0.
  uint32_t stubSize = 0;
  bool hasStub = false;
  if (selfRestoring && FileExists(stubPath)) {
    uint64_t length = 0;
    if (PlatformFileLength(stubPath, &length) && length <= kLargestStub) {
      stubSize = (uint32_t)length;
      hasStub = true;
    }
  }

  // The checks, in their fixed order; the first that fails decides.
  int result = kSplitDone;
  uint64_t sourceSize = 0;
  bool sized = PlatformFileLength(sourcePath, &sourceSize);
  uint64_t unit = UnitInBytes(unitCount, unitScale);
  uint64_t overhead = selfRestoring ? (uint64_t)stubSize + kSfxHeaderSize : 0;
  // Every part, part 0 of a one-part self-restoring group with its stub and
  // record too, must be a size the header record's digits hold.
  if (!sized) {
    result = kSplitSourceUnreadable;
  } else if (unit == 0) {
    result = kSplitBadUnit;
  } else if (unit > kLargestPart || (sourceSize <= unit && unit + overhead > kLargestPart)) {
    result = kSplitUnitTooLarge;
  } else if (CountParts(sourceSize, unit, unit > overhead ? unit - overhead : 0) > kMaxParts) {
    result = kSplitTooManyParts;
  } else if (sourceSize < unit) {
    result = kSplitBadUnit;
  } else if (strlen(basePath) > kMaxBasePath) {
    result = kSplitBasePathTooLong;
  }
  if (result != kSplitDone) {
    ReleaseWorkingMemory(&memory);
    return result;
  }

  Sizing sizing;
  if (sourceSize <= unit) {
    sizing.partCount = 1;
    sizing.firstSize = sourceSize;
    sizing.lastSize = sourceSize;
  } else {
    sizing.firstSize = unit > overhead ? unit - overhead : 0;
    sizing.partCount = (uint32_t)CountParts(sourceSize, unit, sizing.firstSize);
    sizing.lastSize = sourceSize - sizing.firstSize - (uint64_t)(sizing.partCount - 2) * unit;
  }
  for (uint32_t i = 0; i < sizing.partCount; ++i) {
    snprintf(memory.indexes.slot[i], kIndexSlotSize, "%05u", i);
    MakePartName(memory.names.slot[i], kPartNameSlotSize, basePath, (int)i,
                 i == 0 && selfRestoring ? "EXE" : "STC");
  }

  uint32_t typeMinimum = splitType == kSplitPlainSfx        ? kPlainStubSize
                         : splitType == kSplitCompressedSfx ? kCompressedStubSize
                                                            : 0;
  if (unit < typeMinimum || (selfRestoring && unit < overhead && sourceSize > unit)) {
    ReleaseWorkingMemory(&memory);
    return kSplitUnitBelowStub;
  }

  // A name that no batch line can carry is refused before any file is made.
  if (splitType == kSplitBatch && sizing.partCount <= (uint32_t)kBatchPartLimit) {
    char partName[kMaxPath], pathName[kMaxPath];
    NameOf(memory.names.slot[0], partName, sizeof partName);
    NameOf(sourcePath, pathName, sizeof pathName);
    if (!BatchNamesUsable(partName, pathName)) {
      ReleaseWorkingMemory(&memory);
      return kSplitNameNotForBatch;
    }
  }

  if (GroupOverlapsSource(sourcePath, basePath, splitType, memory.names, sizing.partCount,
                          checksumPath)) {
    ReleaseWorkingMemory(&memory);
    return kSplitWriteFailed;
  }

  if (watcher && watcher->accepts && !watcher->accepts(watcher->context, sizing.partCount)) {
    ReleaseWorkingMemory(&memory);
    return kSplitRefused;
  }

  if (staleFile) PlatformDeleteFile(staleFile);
  ProgressBegin(sourceSize);
  result = WriteParts(sourcePath, sourceName, basePath, splitType, stubPath, stubSize, hasStub,
                      unit, sizing, memory, checksumPath, watcher);
  ProgressEnd();
  ReleaseWorkingMemory(&memory);
  if (partCount && result == kSplitDone) *partCount = sizing.partCount;
  return result;
}
