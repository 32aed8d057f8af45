// The codec library's exports. The work runs through working files, each
// made afresh under a name of the run's own: the bzip2 step copies its input
// to Damy*.tmp and codes it into _c__*.!c! or _dec_*._o3 in the temp folder
// beside the system directory; the signed and scrambled stream is staged in
// the _exc_*.tp* files of the TEMP folder.
//
// Built with TVAK_CODEC_DECODING_ONLY this is the image carried in Arch.sfx:
// the decoding half only, DeCompress2 and what it calls.
#include "codec/codec.h"

#include <bzlib.h>
#include <stdio.h>
#include <string.h>

#ifndef TVAK_CODEC_DECODING_ONLY
#include "codec/parallel.h"
#endif
#include "shell/fileutil.h"
#include "shell/platform/platform.h"
#include "shell/xor_copy.h"

namespace {

// The cipher byte is the low 8 bits of this key, in both directions.
const int32_t kCipherKey = 0x5EC0DEA7;
const char kSignature[kCodecSignatureSize + 1] = "-qel-";

enum {
  kCodingPiece = 65536,        // bytes fed to or taken from bzip2 at a time
  kCopyPiece = 262144,         // bytes per read of the staging copies
  kCompressLimit = 671088640,  // 640 MiB, the limit of Compress
  kCompressExReserve = 2097152,
};

const char kMsgNoSource[] = "ファイルの存在が確認できませんでした。";
const char kMsgEmptySource[] = "ファイルサイズが不正です。";
const char kMsgTooLarge[] = "640MBを超えるファイルサイズはサポートしていません。";
const char kMsgNoFreeSpaceFigure[] = "ディスクの空き容量が正しくないか、または不足しています。";
const char kMsgNoFreeSpace[] = "ディスクの空き容量不足しています。";
const char kMsgBadDestination[] = "ファイルの出力先が不正です。";
const char kMsgNoDestinationSpace[] =
    "ファイル出力先のディスクの空き容量が正しくないか、または不足しています。";
const char kMsgCompressFailed[] =
    "FileCompression is failed! Input file bad format or no saported!";
const char kMsgStagingFailed[] =
    "ファイルの作成に失敗しました。適切なアクセス権があるか確認してください。";
const char kMsgExtractFailed[] = "FileExtraction is failed! Input file bad format or no saported!";

// Per process. Linux tells a library of process attach and detach (its
// constructor and destructor) but of no thread starting or ending, so the
// thread counter keeps its start value 0: what a single-threaded caller saw
// on Windows, where the loading thread itself is not counted.
int32_t g_processAttach = 0;
int32_t g_threadAttach = 0;

// Attach also takes the platform's view of the locale (the codeset of file
// names) and its directories, as every program of the system does at start.
__attribute__((constructor)) void OnProcessAttach() {
  PlatformInit();
  ++g_processAttach;
}
// Detach gives the converters back: the host may load the library again.
__attribute__((destructor)) void OnProcessDetach() {
  --g_processAttach;
  PlatformShutdown();
}

#ifndef TVAK_CODEC_DECODING_ONLY
// SetProgress's listener. The bzip2 step counts its own input; a signed
// stream's signature lies before it, skipped unread.
CodecProgressFunction g_progress = nullptr;
void EncodedSoFar(uint64_t done) {
  if (g_progress) g_progress(done);
}
void DecodedSoFar(uint64_t done) {
  if (g_progress) g_progress(kCodecSignatureSize + done);
}
#endif

#ifndef TVAK_CODEC_DECODING_ONLY
// SetInterruptList's functions: each working file is in the host's list
// from when it is made until it is removed.
CodecFileListFunction g_listed = nullptr;
CodecFileListFunction g_unlisted = nullptr;
void Listed(const char* path) {
  if (g_listed) g_listed(path);
}
void Unlisted(const char* path) {
  if (g_unlisted) g_unlisted(path);
}
#else
void Listed(const char*) {}
void Unlisted(const char*) {}
#endif

// The working files' names.
struct WorkNames {
  char plainStream[kMaxPath];   // _exc_.tp0: the bzip2 stream without signature and cipher
  char unusedStage[kMaxPath];   // _exc_.tp1: never written, removed by every export
  char signedStream[kMaxPath];  // _exc_.tp2: the signed and scrambled stream
  char stepInput[kMaxPath];     // Damy.tmp: the bzip2 step's copy of its input
  char encoded[kMaxPath];       // _c__.!c!
  char decoded[kMaxPath];       // _dec_._o3
};

void RemoveWorkFiles(const WorkNames& names) {
  const char* const all[] = {names.plainStream, names.unusedStage, names.signedStream,
                             names.stepInput,   names.encoded,     names.decoded};
  for (const char* name : all) {
    if (!name[0]) continue;
    PlatformDeleteFile(name);
    Unlisted(name);
  }
}

// TEMP place: the Windows directory's "TEMP" folder. temp place: the "temp"
// folder beside the system directory. Each working file is made there afresh
// under a name of this run's own (two exports at once, in two programs, never
// share one, and no file of the user's is replaced); every path out of an
// export removes them. False when one cannot be made.
bool BuildWorkNames(WorkNames* names) {
  memset(names, 0, sizeof *names);
  char windows[kMaxPath], upper[kMaxPath], lower[kMaxPath];
  if (!PlatformWindowsDirectory(windows, sizeof windows)) return false;
  snprintf(upper, sizeof upper, "%s\\TEMP", windows);
  // Made when missing, so that a removed folder does not stop the work.
  MakePathBesideSystemDirectory(lower, kMaxPath, "temp", nullptr);
  PlatformCreateDirectory(lower);
  struct Work {
    char* name;
    const char* folder;
    const char* prefix;
    const char* extension;
  } const work[] = {
      {names->plainStream, upper, "_exc_", ".tp0"},  {names->unusedStage, upper, "_exc_", ".tp1"},
      {names->signedStream, upper, "_exc_", ".tp2"}, {names->stepInput, lower, "Damy", ".tmp"},
      {names->encoded, lower, "_c__", ".!c!"},       {names->decoded, lower, "_dec_", "._o3"},
  };
  for (const Work& file : work) {
    if (!PlatformCreateFreshFile(file.folder, file.prefix, file.extension, file.name,
                                 kMaxPath - 1)) {
      RemoveWorkFiles(*names);
      return false;
    }
    Listed(file.name);
  }
  return true;
}

#ifndef TVAK_CODEC_DECODING_ONLY
void RemoveStagingFiles(const WorkNames& names) { RemoveWorkFiles(names); }
#endif

// Existence as the library has always tested it: the file opens for reading.
bool SourceExists(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  PlatformFile* file = FileOpen(path, "r");
  if (file == nullptr) return false;
  FileClose(file);
  return true;
}

uint64_t LengthOf(const char* path) {
  uint64_t size = 0;
  if (!PlatformFileLength(path, &size)) return 0;
  return size;
}

// Copies the whole of source to destination ("wb" creates or empties it,
// "ab" appends). True when every byte arrived.
bool CopyWhole(const char* source, const char* destination, const char* mode,
               unsigned char* buffer) {
  PlatformFile* in = FileOpen(source, "rb");
  if (in == nullptr) return false;
  PlatformFile* out = FileOpen(destination, mode);
  if (out == nullptr) {
    FileClose(in);
    return false;
  }
  FileCopy(in, out, UINT64_MAX, buffer, kCopyPiece);  // to the end of in, or a failed read
  bool whole = !FileFailed(in);
  FileClose(in);
  return FileClose(out) && whole;
}

void* BzAlloc(void*, int items, int size) {
  return PlatformAlloc(static_cast<size_t>(items) * static_cast<size_t>(size));
}
void BzFree(void*, void* block) { PlatformFree(block); }

// A stream whose blocks come from the platform's allocator.
void ClearStream(bz_stream* stream) {
  memset(stream, 0, sizeof *stream);
  stream->bzalloc = BzAlloc;
  stream->bzfree = BzFree;
}

// The decoder's two ends. refill puts the next bytes of the input, up to
// kCodingPiece, in buffer (none at its end) and fails when they cannot be
// read; take is handed each piece the decoder gives and fails when it
// cannot keep it.
struct DecodeEnds {
  bool (*refill)(void* source, unsigned char* buffer, size_t* got);
  void* source;
  bool (*take)(void* sink, const unsigned char* data, size_t size);
  void* sink;
};

// Decodes the bzip2 streams of the input one after another, as the bzip2
// program does: bytes after a stream that do not begin another are left
// alone; a damaged or cut stream, the first or a later one, fails.
bool DecodeStreams(const DecodeEnds& ends, unsigned char* inBuffer, unsigned char* outBuffer) {
  char* next = reinterpret_cast<char*>(inBuffer);
  unsigned available = 0;
  bool endOfInput = false;
  auto refill = [&]() -> bool {
    size_t got = 0;
    if (!ends.refill(ends.source, inBuffer, &got)) return false;
    next = reinterpret_cast<char*>(inBuffer);
    available = static_cast<unsigned>(got);
    endOfInput = got == 0;
    return true;
  };
  for (bool first = true;; first = false) {
    if (available == 0 && !endOfInput && !refill()) return false;
    if (!first && available == 0) return true;
    bz_stream stream;
    ClearStream(&stream);
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
    stream.next_in = next;
    stream.avail_in = available;
    bool ok = true;
    for (;;) {
      if (stream.avail_in == 0 && !endOfInput) {
        if (!refill()) {
          ok = false;
          break;
        }
        stream.next_in = next;
        stream.avail_in = available;
      }
      stream.next_out = reinterpret_cast<char*>(outBuffer);
      stream.avail_out = kCodingPiece;
      int rc = BZ2_bzDecompress(&stream);
      size_t produced = kCodingPiece - stream.avail_out;
      if (rc == BZ_DATA_ERROR_MAGIC && !first) {  // what follows starts no stream
        BZ2_bzDecompressEnd(&stream);
        return true;
      }
      if ((rc != BZ_OK && rc != BZ_STREAM_END) || !ends.take(ends.sink, outBuffer, produced)) {
        ok = false;
        break;
      }
      if (rc == BZ_STREAM_END) break;
      if (endOfInput && stream.avail_in == 0 && produced == 0) {  // the stream was cut short
        ok = false;
        break;
      }
    }
    next = stream.next_in;
    available = stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    if (!ok) return false;
  }
}

// A file's ends. A read that fails is no end of the input: the decoding
// fails, or a failure right after a whole stream would pass for the end.
bool RefillFromFile(void* file, unsigned char* buffer, size_t* got) {
  *got = FileRead(static_cast<PlatformFile*>(file), buffer, kCodingPiece);
  return *got > 0 || !FileFailed(static_cast<PlatformFile*>(file));
}
bool WriteToFile(void* file, const unsigned char* data, size_t size) {
  return FileWrite(static_cast<PlatformFile*>(file), data, size) == size;
}

// Decodes the bzip2 streams of in into out.
bool Decode(PlatformFile* in, PlatformFile* out, unsigned char* inBuffer,
            unsigned char* outBuffer) {
  const DecodeEnds ends = {RefillFromFile, in, WriteToFile, out};
  return DecodeStreams(ends, inBuffer, outBuffer);
}

#ifndef TVAK_CODEC_DECODING_ONLY
// The blocks are decoded on every core; what that search cannot vouch for
// is decoded again from the start in one thread, into the emptied output.
// The second decoding tells no progress: the count stays where the first
// one stopped.
bool DecodeOnEveryCore(PlatformFile* in, PlatformFile** out, const char* outPath,
                       unsigned char* inBuffer, unsigned char* outBuffer) {
  ParallelDecodeResult result = ParallelDecode(in, *out, CodecThreadCount(), DecodedSoFar);
  if (result != kParallelUndecided) return result == kParallelDecoded;
  FileClose(*out);
  *out = FileOpen(outPath, "wb");
  return *out != nullptr && FileSeek(in, 0) && Decode(in, *out, inBuffer, outBuffer);
}
#endif

#ifndef TVAK_CODEC_DECODING_ONLY
// The pieces of a stream, read in order as one: each file from its start
// offset to its end.
struct PieceReader {
  const char* const* paths;
  const uint64_t* starts;
  uint32_t count;
  uint32_t next;
  PlatformFile* file;
};

// Up to size bytes of the pieces; 0 at their end. False when a piece cannot
// be opened or read.
bool ReadPieces(PieceReader* reader, unsigned char* buffer, size_t size, size_t* got) {
  *got = 0;
  for (;;) {
    if (reader->file == nullptr) {
      if (reader->next == reader->count) return true;
      uint32_t i = reader->next++;
      reader->file = FileOpen(reader->paths[i], "rb");
      if (reader->file == nullptr || !FileSeek(reader->file, reader->starts[i])) return false;
    }
    *got = FileRead(reader->file, buffer, size);
    if (*got > 0) return true;
    bool failed = FileFailed(reader->file);
    FileClose(reader->file);
    reader->file = nullptr;
    if (failed) return false;
  }
}

// The stream within the pieces: past the signature, which is not the
// stream's, and unscrambled.
struct StreamInPieces {
  PieceReader* pieces;
  uint64_t skip;  // what is left of the signature
};

bool RefillFromPieces(void* source, unsigned char* buffer, size_t* got) {
  StreamInPieces* stream = static_cast<StreamInPieces*>(source);
  for (;;) {
    if (!ReadPieces(stream->pieces, buffer, kCodingPiece, got)) return false;
    size_t dropped = stream->skip < *got ? static_cast<size_t>(stream->skip) : *got;
    stream->skip -= dropped;
    *got -= dropped;
    if (*got > 0 && dropped > 0) memmove(buffer, buffer + dropped, *got);
    if (*got > 0 || dropped == 0) break;  // data, or the end of the pieces
  }
  const unsigned char cipher = static_cast<unsigned char>(kCipherKey & 0xFF);
  for (size_t i = 0; i < *got; ++i) buffer[i] ^= cipher;
  return true;
}

bool CountOnly(void* total, const unsigned char*, size_t size) {
  *static_cast<uint64_t*>(total) += size;
  return true;
}

// Counts what the bzip2 streams of the scrambled pieces decode to, read as
// Decode reads them, writing nothing.
bool CountDecoded(PieceReader* reader, unsigned char* inBuffer, unsigned char* outBuffer,
                  uint64_t* total) {
  StreamInPieces stream = {reader, kCodecSignatureSize};
  *total = 0;
  const DecodeEnds ends = {RefillFromPieces, &stream, CountOnly, total};
  return DecodeStreams(ends, inBuffer, outBuffer);
}
#endif

enum Direction { kEncode, kDecode };

// The bzip2 step: input -> Damy.tmp -> coded result -> output (created or
// emptied). The working copies are emptied first, so that a stale file of an
// interrupted run never prefixes the data; on a failure the output is not
// left behind half written.
bool Bzip2Step(const WorkNames& names, const char* input, const char* output, Direction direction,
               unsigned char* buffer) {
  const char* result = direction == kEncode ? names.encoded : names.decoded;
  unsigned char* inBuffer = buffer;
  unsigned char* outBuffer = buffer + kCodingPiece;

  bool ok = CopyWhole(input, names.stepInput, "wb", buffer);
  if (ok) {
    PlatformFile* in = FileOpen(names.stepInput, "rb");
    PlatformFile* out = in != nullptr ? FileOpen(result, "wb") : nullptr;
    ok = in != nullptr && out != nullptr;
    if (ok) {
#ifdef TVAK_CODEC_DECODING_ONLY
      ok = direction == kDecode && Decode(in, out, inBuffer, outBuffer);
#else
      ok = direction == kEncode ? ParallelEncode(in, out, CodecThreadCount(), EncodedSoFar)
                                : DecodeOnEveryCore(in, &out, result, inBuffer, outBuffer);
#endif
    }
    if (in != nullptr) FileClose(in);
    if (out != nullptr && !FileClose(out)) ok = false;
  }
  if (ok) {
    ok = CopyWhole(result, output, "wb", buffer);
    if (!ok) PlatformDeleteFile(output);
  }
  PlatformDeleteFile(result);
  PlatformDeleteFile(names.stepInput);
  return ok;
}

#ifndef TVAK_CODEC_DECODING_ONLY
// Appends the signed, scrambled stream of source to destination. Returns
// kCodecDone, kCodecBzip2Failed or kCodecStagingFailed (also when the
// destination cannot take the stream: it is then cut back to what it held).
int RunCompression(const char* source, const char* destination) {
  WorkNames names;
  if (!BuildWorkNames(&names)) return kCodecBzip2Failed;
  unsigned char* buffer = static_cast<unsigned char*>(PlatformAlloc(kCopyPiece));
  if (buffer == nullptr) {
    RemoveWorkFiles(names);
    return kCodecBzip2Failed;
  }

  int result = kCodecDone;
  if (!Bzip2Step(names, source, names.plainStream, kEncode, buffer)) {
    result = kCodecBzip2Failed;
  } else {
    PlatformFile* staged = FileOpen(names.signedStream, "wb");
    bool ok = staged != nullptr;
    if (ok) {
      FileWrite(staged, kSignature, kCodecSignatureSize);
      ok = FileClose(staged);
    }
    uint64_t plainSize = LengthOf(names.plainStream);
    ok = ok && XorRangeCopy(0, plainSize, names.plainStream, names.signedStream, kCipherKey,
                            kXorAppend) == kXorDone;
    if (ok) {
      uint64_t oldSize = 0;
      bool existed = PlatformFileLength(destination, &oldSize);
      ok = CopyWhole(names.signedStream, destination, "ab", buffer);
      if (!ok && existed) PlatformTruncateFile(destination, oldSize);
      if (!ok && !existed) PlatformDeleteFile(destination);
    }
    if (!ok) result = kCodecStagingFailed;
  }
  RemoveStagingFiles(names);
  PlatformFree(buffer);
  return result;
}
#endif

// The work of DeCompress2 after the existence test.
int RunDecompression(const char* source, const char* destination) {
  WorkNames names;
  if (!BuildWorkNames(&names)) return kCodecBzip2Failed;
  unsigned char* buffer = static_cast<unsigned char*>(PlatformAlloc(kCopyPiece));
  if (buffer == nullptr) {
    RemoveWorkFiles(names);
    return kCodecBzip2Failed;
  }

  // The signature is skipped unread: a damaged one still decompresses.
  uint64_t size = LengthOf(source);
  bool ok = XorRangeCopy(kCodecSignatureSize, size, source, names.plainStream, kCipherKey,
                         kXorCreate) == kXorDone &&
            Bzip2Step(names, names.plainStream, destination, kDecode, buffer);
  RemoveWorkFiles(names);
  PlatformFree(buffer);
  return ok ? kCodecDone : kCodecBzip2Failed;
}

#ifndef TVAK_CODEC_DECODING_ONLY
// The checks shared by the compressing exports: the source exists and is
// not empty. Returns kCodecDone when it may be compressed.
int CheckSource(const char* source, uint64_t* size) {
  if (!SourceExists(source)) return kCodecNoSource;
  *size = LengthOf(source);
  return *size == 0 ? kCodecEmptySource : kCodecDone;
}

// The free-space test of the Windows directory's file system, which stands
// for drive C:. The figure is 64-bit so that it never wraps.
int CheckWorkSpace(uint64_t needed) {
  char windows[kMaxPath];
  uint64_t freeBytes = 0;
  if (!PlatformWindowsDirectory(windows, sizeof windows) || !PlatformFreeBytes(windows, &freeBytes))
    return kCodecNoFreeSpaceFigure;
  return freeBytes < needed ? kCodecNoFreeSpace : kCodecDone;
}
#endif

const char* MessageFor(int result, bool extracting) {
  switch (result) {
    case kCodecNoSource:
      return kMsgNoSource;
    case kCodecEmptySource:
      return kMsgEmptySource;
    case kCodecStagingFailed:
      return kMsgStagingFailed;
    case kCodecBzip2Failed:
      return extracting ? kMsgExtractFailed : kMsgCompressFailed;
    case kCodecNoFreeSpaceFigure:
      return kMsgNoFreeSpaceFigure;
    case kCodecNoFreeSpace:
      return kMsgNoFreeSpace;
    default:
      return nullptr;
  }
}

// Ends a record-based export: the message of a failure, state 0, result 0.
int FinishJob(CodecJob* job, const char* message) {
  if (message != nullptr) CopyText(job->message, sizeof job->message, message);
  job->state = 0;
  return 0;
}

#ifndef TVAK_CODEC_DECODING_ONLY
enum JobKind { kJobCompress, kJobCompressEx };

int CompressJob(CodecJob* job, JobKind kind) {
  uint64_t size = 0;
  int result = CheckSource(job->sourcePath, &size);
  if (result == kCodecDone && kind == kJobCompress && size > kCompressLimit)
    return FinishJob(job, kMsgTooLarge);
  if (result == kCodecDone) {
    uint64_t needed = kind == kJobCompress ? size / 2 + 2 * size : 2 * size + kCompressExReserve;
    result = CheckWorkSpace(needed);
  }
  if (result != kCodecDone) return FinishJob(job, MessageFor(result, false));

  const char* destination = job->destinationPath;
  char fullDestination[kMaxPath];
  if (kind == kJobCompressEx) {
    if (destination == nullptr ||
        !PlatformFullPath(destination, fullDestination, sizeof fullDestination))
      return FinishJob(job, kMsgBadDestination);
    // The destination must hold a stream as long as the source, which is
    // what incompressible data gives.
    uint64_t freeBytes = 0;
    if (!PlatformFreeBytes(fullDestination, &freeBytes))
      return FinishJob(job, kMsgNoDestinationSpace);
    if (freeBytes < size) return FinishJob(job, kMsgNoFreeSpace);
    destination = fullDestination;
  }
  if (destination == nullptr) return FinishJob(job, kMsgStagingFailed);
  return FinishJob(job, MessageFor(RunCompression(job->sourcePath, destination), false));
}
#endif

}  // namespace

#ifdef BZ_NO_STDIO
// bzip2 built without its stdio part calls this on an internal error (a
// broken invariant, never bad input), where it would otherwise print and
// exit with status 3.
extern "C" void bz_internal_error(int) { PlatformExit(3); }
#endif

#ifndef TVAK_CODEC_DECODING_ONLY
int Compress(CodecJob* job) {
  if (job == nullptr) return 0;
  return CompressJob(job, kJobCompress);
}

int Compress2(const char* source, const char* destination) {
  uint64_t size = 0;
  int result = CheckSource(source, &size);
  if (result == kCodecDone) result = CheckWorkSpace(size / 2 + 2 * size);
  if (result != kCodecDone) return result;
  if (destination == nullptr) return kCodecStagingFailed;
  return RunCompression(source, destination);
}

int CompressEx(CodecJob* job) {
  if (job == nullptr) return 0;
  return CompressJob(job, kJobCompressEx);
}
#endif

int DeCompress(CodecJob* job) {
  if (job == nullptr) return 0;
  return FinishJob(job, MessageFor(DeCompress2(job->sourcePath, job->destinationPath), true));
}

int DeCompress2(const char* source, const char* destination) {
  if (!SourceExists(source)) return kCodecNoSource;
  if (destination == nullptr) return kCodecBzip2Failed;
  return RunDecompression(source, destination);
}

int GetProcess() { return g_processAttach; }

int GetThread() { return g_threadAttach; }

#ifndef TVAK_CODEC_DECODING_ONLY
void SetProgress(CodecProgressFunction progress) { g_progress = progress; }

void SetInterruptList(CodecFileListFunction listed, CodecFileListFunction unlisted) {
  g_listed = listed;
  g_unlisted = unlisted;
}

int DeCompressedSize(const char* const* paths, const uint64_t* starts, uint32_t count,
                     uint64_t* size) {
  if (paths == nullptr || starts == nullptr || size == nullptr || count == 0)
    return kCodecBzip2Failed;
  unsigned char* buffer = static_cast<unsigned char*>(PlatformAlloc(2 * kCodingPiece));
  if (buffer == nullptr) return kCodecBzip2Failed;
  PieceReader reader = {paths, starts, count, 0, nullptr};
  bool ok = CountDecoded(&reader, buffer, buffer + kCodingPiece, size);
  if (reader.file != nullptr) FileClose(reader.file);
  PlatformFree(buffer);
  return ok ? kCodecDone : kCodecBzip2Failed;
}
#endif

void InitStruct(CodecJob* job) {
  if (job == nullptr) return;
  memset(job->message, 0, sizeof job->message);
  job->state = 0;
}
