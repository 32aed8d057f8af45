// The codec library: turns a file into the system's compressed stream and
// back. The stream is the signature "-qel-" followed by a bzip2 stream (block
// size 9) whose every byte is XOR-ed with the library's cipher byte.
//
// Callers load the library at run time and look the exports up by name; this
// header gives them the record and the exports' types.
#ifndef TVAK_CODEC_CODEC_H
#define TVAK_CODEC_CODEC_H

#include <stdint.h>

enum {
  kCodecMessageSize = 340,
  kCodecSignatureSize = 5,
};

// Result codes of Compress2 and DeCompress2.
enum CodecResult {
  kCodecDone = 32,
  kCodecNoSource = 50,
  kCodecEmptySource = 51,
  kCodecStagingFailed = 53,  // the staging stream (or the destination) cannot be written
  kCodecBzip2Failed = 100,
  kCodecNoFreeSpaceFigure = 127,
  kCodecNoFreeSpace = 128,
};

// The record of the record-based exports (Compress, CompressEx, DeCompress).
// The caller owns the record and both texts.
struct CodecJob {
  char message[kCodecMessageSize];  // a failure's message; untouched on success
  const char* sourcePath;
  const char* destinationPath;
  int32_t state;  // 0 after InitStruct and after every record-based export
};

#ifdef _WIN32
#define CODEC_EXPORT extern "C" __declspec(dllexport)
#else
#define CODEC_EXPORT extern "C" __attribute__((visibility("default")))
#endif

CODEC_EXPORT int Compress(CodecJob* job);
CODEC_EXPORT int Compress2(const char* source, const char* destination);
CODEC_EXPORT int CompressEx(CodecJob* job);
CODEC_EXPORT int DeCompress(CodecJob* job);
CODEC_EXPORT int DeCompress2(const char* source, const char* destination);
CODEC_EXPORT int GetProcess();
CODEC_EXPORT int GetThread();
CODEC_EXPORT void InitStruct(CodecJob* job);

// While the compressing and decompressing exports run, progress hears how
// many bytes of their source are coded (of the file for a compression, of
// the signed stream for a decompression): from the thread that called the
// export, once for each bzip2 block written, each count at least the one
// before. Null (the start) tells nothing. The image in "Arch.sfx" has no
// room for it and lacks this export: a caller looks it up and does without.
typedef void (*CodecProgressFunction)(uint64_t done);
CODEC_EXPORT void SetProgress(CodecProgressFunction progress);

// The size of the file a stream decompresses to, the stream read from
// pieces of files in order (paths[i] from starts[i] to its end, as the parts
// of a compressed group hold it), writing nothing: the room a restore needs,
// known before it deletes a part. kCodecDone, or kCodecBzip2Failed when the
// pieces are no whole stream (a piece missing or unreadable too). The image
// in "Arch.sfx" lacks it.
CODEC_EXPORT int DeCompressedSize(const char* const* paths, const uint64_t* starts, uint32_t count,
                                  uint64_t* size);

// The host's interrupt list. While the exports run, every working file the
// library makes is handed to listed as soon as it exists and to unlisted once
// it is removed: the main program hands its PlatformRemoveOnInterrupt and
// PlatformKeepOnInterrupt, so that Ctrl-C removes the library's working files
// with its own. The library keeps no list of its own: its handler would take
// the host's place and outlive the library once it is unloaded. Null (the
// start) hands nothing. The image in "Arch.sfx" lacks it.
typedef void (*CodecFileListFunction)(const char* path);
CODEC_EXPORT void SetInterruptList(CodecFileListFunction listed, CodecFileListFunction unlisted);

// The exports' types, for the callers that look them up by name.
typedef int (*CodecFileFunction)(const char* source, const char* destination);
typedef int (*CodecJobFunction)(CodecJob* job);
typedef int (*CodecCounterFunction)();
typedef void (*CodecInitFunction)(CodecJob* job);
typedef void (*CodecSetProgressFunction)(CodecProgressFunction progress);
typedef void (*CodecSetInterruptListFunction)(CodecFileListFunction listed,
                                              CodecFileListFunction unlisted);
typedef int (*CodecSizeFunction)(const char* const* paths, const uint64_t* starts, uint32_t count,
                                 uint64_t* size);

#endif
