// RestoreSfx, menu item 4: finds by a tag scan whether a self-restoring
// part 0 is a plain or a compressed group, and restores it without running it.
#include <string.h>

#include "group/group_info.h"
#include "group/sfx_header.h"
#include "restore/checksum_check.h"
#include "sfx/sfx.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/places.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"

namespace {

const char kExtendedTag[] = "STC-DataEx";
const char kStreamSignature[] = "-qel-";  // the compressed stream's signature
const char kTextUnsupported[] = "このSFX形式には対応していません。";
const char kTextNotSfx[] = "このファイルはSFX形式ではありません。";

// The main program's file routines (the existence test clears the
// read-only mark); the results feed the direct mode's delete.
uint64_t OutputLength(const char* path) {
  uint64_t size = 0;
  return PlatformFileLength(path, &size) ? size : 0;
}

bool MainAppendRange(const char* source, uint64_t start, uint64_t end, const char* output) {
  if (end < start) return false;
  uint64_t before = OutputLength(output);
  // Part 0's data goes through the range copy, a further part (from 0) is
  // appended whole.
  if (start == 0) {
    if (!AppendFileHead(source, output, end)) return false;
  } else {
    bool failed = false;
    if (CopyFileRange(start, end, source, output, &failed) != 0 || failed) return false;
  }
  // The range copy passes over a memory failure silently: count the bytes.
  return OutputLength(output) - before == end - start;
}

struct FileChunks {
  PlatformFile* file;
};

size_t ReadFileChunk(void* context, unsigned char* chunk, size_t size) {
  return FileRead(static_cast<FileChunks*>(context)->file, chunk, size);
}

// The group's checksum file, for one restore at a time.
GroupChecksums s_checks;

void BeginMainChecks(const char* base) {
  ReleaseGroupChecksums(&s_checks);
  LoadGroupChecksums(base, &s_checks);
}

int MainCheckedAppend(uint32_t index, const char* part, uint64_t start, uint64_t end,
                      const char* target, char* problem, size_t problemSize) {
  bool cutBack = false;
  return AppendCheckedPart(s_checks, index, part, start, end, target, &cutBack, problem,
                           problemSize);
}

bool FinishMainChecks(const char* sourceName, const char* joined, uint32_t partCount) {
  bool right = CheckRestoredFile(s_checks, sourceName, joined, partCount);
  ReleaseGroupChecksums(&s_checks);
  return right;
}

}  // namespace

bool IsGatheredStream(const char* path) {
  char head[sizeof kStreamSignature] = "";
  PlatformFile* file = FileOpen(path, "rb");
  if (!file) return false;
  bool read = FileRead(file, head, sizeof head - 1) == sizeof head - 1;
  FileClose(file);
  return read && memcmp(head, kStreamSignature, sizeof head - 1) == 0;
}

const SfxHost kMainSfxHost = {false,
                              nullptr,
                              255,
                              FileExists,
                              FileSizeOf,
                              MainAppendRange,
                              WriteSfxRestoreReport,
                              FindCodecLibrary,
                              BeginMainChecks,
                              MainCheckedAppend,
                              FinishMainChecks};

// The tag scan. Each chunk is looked at through 12-byte windows; the first
// window that holds a tag counts that tag once for the chunk and ends it.
// A tag met in a second chunk decides. "STC-DataEx" counts apart from
// "STC-Data" (it is told by the two bytes after the plain tag), so that an
// extended group is refused rather than restored by the plain layout.
SfxKind ScanSfxKind(SfxChunkReader read, void* context) {
  int plain = 0, compressed = 0, extended = 0;
  unsigned char chunk[kSfxScanChunk];
  for (;;) {
    memset(chunk, 0, sizeof chunk);
    if (read(context, chunk, sizeof chunk) == 0) return kSfxUndecided;
    for (int i = 0; i < kSfxScanChunk; i++) {
      char window[kSfxScanWindow + 1] = {};
      int take = kSfxScanChunk - i < kSfxScanWindow ? kSfxScanChunk - i : kSfxScanWindow;
      memcpy(window, chunk + i, take);
      if (const char* hit = strstr(window, kPlainTag)) {
        int after = i + (int)(hit - window) + 8;
        bool isExtended =
            after + 2 <= kSfxScanChunk && memcmp(chunk + after, kExtendedTag + 8, 2) == 0;
        if (isExtended ? ++extended == 2 : ++plain == 2)
          return isExtended ? kSfxExtended : kSfxPlain;
        break;
      }
      if (strstr(window, kCompressedTag)) {
        if (++compressed == 2) return kSfxCompressed;
        break;
      }
      if (strstr(window, kStreamSignature)) break;
    }
  }
}

SfxKind ScanSfxFile(const char* path) {
  FileChunks chunks = {FileOpen(path, "rb")};
  if (!chunks.file) return kSfxUndecided;
  SfxKind kind = ScanSfxKind(ReadFileChunk, &chunks);
  FileClose(chunks.file);
  return kind;
}

void RestoreSfx() {
  ConsoleWrite("SFXファイル名を( 拡張子がEXEのﾌｧｲﾙ )フルパスにて指定\nBaseFile-->");
  // A longer name is refused, never cut to another name.
  char path[kMaxPath] = "";
  if (!ReadPathAnswer(path, sizeof path)) return;
  if (!FileExists(path)) {
    TellIfSpecialFile(path);
    return;
  }
  PlatformFile* file = FileOpen(path, "rb");
  if (!file) return;
  FileChunks chunks = {file};
  SfxKind kind = ScanSfxKind(ReadFileChunk, &chunks);
  FileClose(file);
  // A plain group's data, as its header counts it, for the progress line;
  // a compressed restore draws its own, for each of its two stages.
  SfxHeader header;
  uint64_t total = 0;
  if (kind == kSfxPlain && ReadSfxHeader(path, kPlainStubSize, &header))
    total = GroupDataBytes(header.lastIndex + 1, header.unitSize, header.lastSize);
  switch (kind) {
    case kSfxPlain: {
      ProgressScope progress(total);
      RestorePlainSfx(path, kMainSfxHost);
      break;
    }
    case kSfxCompressed:
      RestoreCompressedSfx(path, kMainSfxHost);
      break;
    case kSfxExtended:
      ConsoleWrite(kTextUnsupported);
      break;
    case kSfxUndecided:
      // A compressed restore that stopped in direct mode kept its gathered
      // stream: the signature starts it.
      if (IsGatheredStream(path)) {
        FinishGatheredStream(path);
        break;
      }
      ConsoleWrite(kTextNotSfx);
      break;
  }
}
