// SplitIntoParts: cuts a source file into a group of numbered parts.
#ifndef TVAK_SPLIT_SPLIT_ENGINE_H
#define TVAK_SPLIT_SPLIT_ENGINE_H

#include <stddef.h>
#include <stdint.h>

enum SplitType { kSplitPlain = 0, kSplitBatch = 1, kSplitPlainSfx = 2, kSplitCompressedSfx = 4 };

enum UnitScale { kScaleBytes = 0x08, kScaleKilo = 0x10, kScaleMega = 0x20, kScaleGiga = 0x40 };

enum SplitResult {
  kSplitDone = 0,
  kSplitTooManyParts = 1,
  kSplitBadUnit = 2,
  // 3 is not used: any source that fits 64000 parts is cut.
  kSplitBasePathTooLong = 4,
  kSplitSourceUnreadable = 5,
  kSplitUnitBelowStub = 6,
  kSplitNoMemory = -99,
  // A part or the batch file could not be written in full (disk full), or
  // the source could not be read half way. Parts written so far stay. Also
  // returned, before any file is made, when a file of the group (a part,
  // the batch file or the information file) would replace the source.
  kSplitWriteFailed = 7,
  // Type 1: a part's or the source's name holds a double quote or a control
  // byte, which no line of the batch file can carry. Before any file is made.
  kSplitNameNotForBatch = 8,
  // The unit, or a one-part group's part 0 with its stub and record, is
  // larger than the header record's 12 digits hold (kLargestPart).
  kSplitUnitTooLarge = 9,
  // The watcher refused the count of parts (and told why). Before any file
  // is made.
  kSplitRefused = 10,
};

// Hears every byte of every part as the split writes it, part after part:
// part 0's stub and header record as they lie on disk, then its data. begin
// comes first, with the count of parts and their sizes (part 0's with its
// stub and record, a middle part's, the last one's). The watcher tells its
// own failures. accepts, when given, is asked first, with the count of
// parts, after the split's own checks and before any file of the group is
// made: false refuses the split (kSplitRefused).
struct PartWatcher {
  void* context;
  bool (*accepts)(void* context, uint32_t partCount);
  void (*begin)(void* context, uint32_t partCount, uint64_t firstSize, uint64_t unit,
                uint64_t lastSize);
  void (*bytes)(void* context, const void* bytes, size_t count);
};

// partCount, when given, receives the number of parts written (on success).
// staleFile, when given, is deleted right before the first file of the group
// is made (the information file of a group being replaced), and only then.
// checksumPath, when given, names the checksum file written beside the
// parts: every part and the whole source, hashed as they are copied.
// watcher, when given, hears the parts' bytes (the source is still read once).
// sourceName, when given, is the source's name in part 0's header record and
// the checksum file's line instead of the name of sourcePath (a joined file
// that stands in for the source).
int SplitIntoParts(const char* sourcePath, uint64_t unitCount, int unitScale, const char* basePath,
                   int splitType, const char* stubPath, uint32_t* partCount = nullptr,
                   const char* staleFile = nullptr, const char* checksumPath = nullptr,
                   const PartWatcher* watcher = nullptr, const char* sourceName = nullptr);

// Makes a written group durable (its parts 0 .. count-1, part 0 ".EXE" when
// selfRestoring, and the information file): called before its source is
// deleted, so that a power cut cannot take both.
void SyncGroup(const char* basePath, uint32_t count, bool selfRestoring);

// The unit in bytes: 0 for a count of 0, kNoSize when it is larger than
// kLargestPart (the most a part may hold).
uint64_t UnitInBytes(uint64_t unitCount, int unitScale);

#endif
