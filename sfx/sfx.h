// The self-restoring groups: the plain restore that the stub `Ossuvar` and
// the main program share, the compressed one that the stub `Belquorimante`
// and the main program share, and menu item 4 of the main program.
#ifndef TVAK_SFX_SFX_H
#define TVAK_SFX_SFX_H

#include <stddef.h>
#include <stdint.h>

#include "shell/fileutil.h"

struct SfxRestoreReport;

// What the two hosts of RestorePlainSfx and RestoreCompressedSfx do
// differently. The main program passes kMainSfxHost, the stubs kStubSfxHost
// and kStubCompressedSfxHost.
struct SfxHost {
  // The stub: its own file, only a banner before the destination question,
  // part 0's data ends at the header's size field.
  bool stub;
  // The tag the header must carry, compared exactly; null for no check.
  const char* tag;
  size_t nameSlotSize;  // 255 (main) or 256 (stub)
  // The existence test: the main program's clears the read-only mark first,
  // the stub's leaves every file as it is.
  bool (*exists)(const char* path);
  // A part's length, or kNoSize.
  uint64_t (*size)(const char* path);
  // Appends bytes [start, end) of source to output (created when absent).
  // True only when every byte of the range reached output.
  bool (*appendRange)(const char* source, uint64_t start, uint64_t end, const char* output);
  // Appends the report to the operation report log; null for no report.
  void (*report)(const SfxRestoreReport& report);
  // The main program's codec library (the stub writes out its own image):
  // finds its path; null in the stubs.
  bool (*codecLibrary)(char* out, size_t size);
  // The main program's checks against the group's checksum file (null in
  // the stubs, which measure the parts only): reads the file beside base;
  // appends part index's bytes [start, end) with its check (a CheckedAppend,
  // problem filled on a mismatch); compares the joined data with the
  // source's line at the end (false: told, nothing may be deleted).
  void (*beginChecks)(const char* base);
  int (*checkedAppend)(uint32_t index, const char* part, uint64_t start, uint64_t end,
                       const char* target, char* problem, size_t problemSize);
  bool (*finishChecks)(const char* sourceName, const char* joined, uint32_t partCount);
};

// The stub programs are built with TVAK_STUB_PROGRAM: there every host is the
// stub's, so the main program's branches and texts are left out of them.
inline bool IsStub(const SfxHost& host) {
#ifdef TVAK_STUB_PROGRAM
  (void)host;
  return true;
#else
  return host.stub;
#endif
}

extern const SfxHost kStubSfxHost;
// The stub's copy of "STC-Data" (see restore_plain.cpp).
extern const char kStubPlainTag[];
extern const SfxHost kMainSfxHost;  // main program only

// Rejoins the plain self-restoring group whose part 0 is exePath. True when
// the restore ran to its end, false when it stopped early.
bool RestorePlainSfx(const char* exePath, const SfxHost& host);

// Set when a restore ended leaving data that is not the whole file (parts
// passed over, a stopped direct-mode run's working file): the stubs then
// end with status 2.
extern bool g_sfxIncomplete;

// Rejoins the compressed self-restoring group whose part 0 is exePath
// (restore_compressed.cpp); kStubCompressedSfxHost is its stub's host.
extern const SfxHost kStubCompressedSfxHost;
bool RestoreCompressedSfx(const char* exePath, const SfxHost& host);

// Runs function, the codec library's Compress2 or DeCompress2, from source
// to destination with a progress line counting the bytes of source, when the
// library tells them (SetProgress). Main program only.
int RunCodecExport(void* library, int (*function)(const char*, const char*), const char* source,
                   const char* destination);

// What a compressed restore in direct mode says when it leaves its gathered
// stream for menu item 4 to finish (format: the stream's path).
extern const char kTextStreamKept[];

// Whether the file starts with the codec stream's signature "-qel-", as a
// stream a compressed restore gathered does. Main program only.
bool IsGatheredStream(const char* path);

// Menu item 4 given the stream a compressed restore gathered and kept (it
// stopped in direct mode): asks for the output file and decompresses the
// stream into it with the installed codec; the stream goes once the file is
// made. Main program only.
bool FinishGatheredStream(const char* stream);

// Menu item 4: names part 0 of a self-restoring group, finds its kind by the
// tag scan and restores it.
void RestoreSfx();

// ---- The tag scan ------------------------------------------------------------

enum SfxKind {
  kSfxUndecided,   // the file ended before a tag was met twice
  kSfxPlain,       // "STC-Data"
  kSfxCompressed,  // "CMP-Data"
  kSfxExtended,    // "STC-DataEx"
};

enum { kSfxScanChunk = 256, kSfxScanWindow = 12 };

// Fills chunk with up to size bytes of the file in order; returns how many
// (0 at the end of the file).
typedef size_t (*SfxChunkReader)(void* context, unsigned char* chunk, size_t size);

// Reads the file chunk after chunk until a tag is met in a second chunk, or
// to the end of the file.
SfxKind ScanSfxKind(SfxChunkReader read, void* context);
// The scan over a file by path; kSfxUndecided when it does not open.
SfxKind ScanSfxFile(const char* path);

#endif
