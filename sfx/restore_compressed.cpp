// RestoreCompressedSfx: rejoins a compressed self-restoring group into one
// stream file and lets the codec library's DeCompress2 turn it into the
// output file. One procedure for the compressed stub and for the main
// program's menu item 4; what differs lives in the SfxHost record.
#include <stdio.h>
#include <string.h>

#include "codec/codec.h"
#include "group/dialogs.h"
#include "group/name_table.h"
#include "group/sfx_header.h"
#include "sfx/restore_common.h"
#include "sfx/sfx.h"
#include "sfx/stub_dialog.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/platform/platform.h"
#ifndef TVAK_STUB_PROGRAM
#include "group/group_info.h"
#include "group/resume_file.h"
#include "group/run_lock.h"
#include "shell/progress.h"
#endif

namespace {

const uint32_t kCreatorOffset = kCompressedStubSize + kHeaderUserName;  // 63284

const char kStubDestinationPrompt[] = "\n\n\n復元先パスの指定(ﾌｧｲﾙ名不要)\nDestinationDir-->";
// Each run's stream file has a fresh name of its own: the main program's
// beside the output, the stub's in the Windows directory's temp folder. The
// stub's library file, also fresh, lies in the system directory. The stub's
// places must be closed to other users.
const char kMainStreamName[] = "Tvak1000";
const char kMainStreamExtension[] = ".tmc";
const char kStubStreamFolder[] = "temp";
const char kStubStreamName[] = "Dist";
const char kStubStreamExtension[] = ".crx";
const char kStubLibraryName[] = "mfs";
// The library files of this and earlier runs: the name and a fresh part of
// 8 hex digits (PlatformCreateFreshFile), never a file of another name.
const char kStubLibraryPattern[] = "mfs????????";
const char kStubLibraryExtension[] = ".dll";
const char kDecompressExport[] = "DeCompress2";

const char kTextMappingFailed[] = "\n関数アドレスのマッピングに失敗しました";
#ifndef TVAK_STUB_PROGRAM
const char kTextStreamPartlyKept[] =
    "\n結合途中のデータを%sに残しました。"
    "\nTvakのメニュー「3:カスタム復元」で残りの分割ファイルを追加してから、"
    "\nメニュー「4:SFXを復元」でこのファイルを指定すると、復元を終えられます。";
#endif
// A failed decompression is told as such; the parts are not offered for
// deletion. In direct mode the gathered stream is the only copy left.
const char kTextDecompressFailed[] =
    "\n圧縮解除に失敗しました。( エラーコード %d )\n復元先のファイルは作成されていません。";
// A place for working files that other users could use, or where none can
// be made.
const char kTextNoPlace[] = "\n%sに作業ファイルを置けません。";

const SfxMenuOpening kMenuOpening = {
    "\n\nファイル復元( 圧縮SFXから復元 ) Ver 10.70 By Draskol\n\n",
    "圧縮自己復元方式のファイル( 拡張子がEXEのﾌｧｲﾙ )を復元します\n",
    "\nファイル確認中...",
    "...Not Found!\n\nファイル名を再確認してください。",
    kCreatorOffset,
    "このデータは、[%s]により作成、配布されています。\n"
    "この情報を信頼する場合は<はい>を選択してください。\n"
    "<いいえ>を選択すると動作選択画面へ戻ります。"};

// A place for the stub's working files: only its user may write there.
bool PrivatePlace(const char* directory) {
  if (PlatformDirectoryIsPrivate(directory)) return true;
  ConsolePrintf(kTextNoPlace, directory);
  return false;
}

// Makes this run's stream file, empty: beside the output (main program) or
// in the Windows directory's temp folder (stub).
bool CreateStreamFile(const SfxHost& host, const char* output, char stream[kMaxPath]) {
  char drive[kMaxPath], directory[kMaxPath], folder[kMaxPath];
  if (IsStub(host)) {
    if (!PlatformWindowsDirectory(directory, sizeof directory)) return false;
    MakePath(folder, sizeof folder, nullptr, directory, kStubStreamFolder, nullptr);
    if (!PrivatePlace(folder)) return false;
  } else {
    SplitPath(output, drive, directory, nullptr, nullptr);
    MakePath(folder, sizeof folder, drive, directory, nullptr, nullptr);
  }
  if (PlatformCreateFreshFile(folder, IsStub(host) ? kStubStreamName : kMainStreamName,
                              IsStub(host) ? kStubStreamExtension : kMainStreamExtension, stream,
                              kMaxPath)) {
#ifndef TVAK_STUB_PROGRAM
    // Until a part is deleted (direct mode), an interrupt removes it.
    PlatformRemoveOnInterrupt(stream);
#endif
    return true;
  }
  ConsolePrintf(kTextNoPlace, folder);
  return false;
}

struct Codec {
  void* library;
  CodecFileFunction decompress;
  char file[kMaxPath];  // the stub's own library file, removed once unloaded
};

// Removes one library file an earlier stub left in the system directory.
bool RemoveLeftover(void* directory, const char* name, uint64_t) {
  char path[kMaxPath];
  MakePath(path, sizeof path, nullptr, static_cast<const char*>(directory), name, nullptr);
  PlatformDeleteFile(path);
  return true;
}

// Unloads the library, then removes the stub's file of it: Windows keeps a
// loaded library's file, so a file removed only while loaded stays behind.
void UnloadCodec(Codec* codec) {
  PlatformFreeLibrary(codec->library);
  codec->library = nullptr;
  if (codec->file[0]) PlatformDeleteFile(codec->file);
}

// Loads the library the host decompresses with, before any part is touched:
// a machine that cannot decompress loses nothing. The stub writes its own
// image (bytes 25600 .. 62975 of its file) into a fresh file of its own in
// the system directory and loads it; the file is removed at once where the
// system allows it (Linux) and after the unload everywhere. Library files
// that earlier stubs left there (cut short, or on Windows before the unload
// came first) go before: one that another running stub holds stays, since
// Windows refuses to remove it. The main program takes the library
// installed beside it.
bool LoadCodec(const SfxHost& host, const char* exePath, Codec* codec) {
  char directory[kMaxPath], pattern[kMaxPath];
  char* library = codec->file;
  library[0] = 0;
  codec->library = nullptr;
  codec->decompress = nullptr;
  if (IsStub(host)) {
    if (!PlatformSystemDirectory(directory, sizeof directory) || !PrivatePlace(directory))
      return false;
    MakePath(pattern, sizeof pattern, nullptr, directory, kStubLibraryPattern,
             kStubLibraryExtension);
    PlatformListFiles(pattern, RemoveLeftover, directory);
    if (!PlatformCreateFreshFile(directory, kStubLibraryName, kStubLibraryExtension, library,
                                 kMaxPath))
      return false;
    if (host.appendRange(exePath, kCompressedStubProgramSize, kCompressedStubSize, library)) {
      PlatformMakePrivateExecutable(library);
      codec->library = PlatformLoadLibrary(library);
    }
    PlatformDeleteFile(library);
  } else {
    char installed[kMaxPath];
    if (!host.codecLibrary || !host.codecLibrary(installed, kMaxPath)) return false;
    codec->library = PlatformLoadLibrary(installed);
  }
  if (codec->library)
    codec->decompress = reinterpret_cast<CodecFileFunction>(
        PlatformLibrarySymbol(codec->library, kDecompressExport));
  if (codec->decompress) return true;
  UnloadCodec(codec);
  return false;
}

#ifndef TVAK_STUB_PROGRAM
// ---- The room the job needs ------------------------------------------------------

// A file system short of room for the job: its folder, the bytes the job
// needs there and its free bytes.
const char kTextRoomNeeded[] =
    "\n%sのあるディスクには、%lluバイトの空きが必要です。( 現在の空き容量 %lluバイト )";
// The stream could not be decoded through before anything was deleted.
const char kTextSizeUnknown[] =
    "\n圧縮データから復元後の大きさを確かめられないため、ダイレクト復元モードは使えません。";

// What a compressed restore in the main program needs room for: its stream
// beside the output, the codec's staging in the state folder W (the
// unscrambled stream twice and the decoded file) and the output itself, all
// there at once before the stream goes. In direct mode the parts free their
// room, where they lie, before the decompression.
struct CompressedRoom {
  const SfxHost* host;
  PartNameTable* names;
  uint32_t partCount;
  uint64_t parts;   // the bytes of every part
  uint64_t stream;  // the stream they carry
  const char* output;
};

// Whether every file system holds what the job needs there (decoded: the
// decompressed file's size; 0 when not known). tell: the first that does not
// is named with its figures.
bool RoomFor(const CompressedRoom& room, uint64_t decoded, bool direct, bool tell) {
  char windows[kMaxPath], drive[kMaxPath], directory[kMaxPath], folder[kMaxPath];
  if (!PlatformWindowsDirectory(windows, sizeof windows)) return false;
  SplitPath(room.output, drive, directory, nullptr, nullptr);
  MakePath(folder, sizeof folder, drive, directory, nullptr, nullptr);
  struct Place {
    const char* path;
    uint64_t need;
    uint64_t freed;
    uint64_t system;
  } places[] = {
      {folder, room.stream + decoded, 0, 0},
      {windows, 2 * room.stream + decoded, 0, 0},
      {room.names->slot[0], 0, direct ? room.parts : 0, 0},
  };
  const size_t kPlaces = sizeof places / sizeof places[0];
  // A place whose file system cannot be told is taken as one of its own: the
  // parts' room then counts for their place only.
  for (size_t i = 0; i < kPlaces; ++i)
    if (!PlatformFileSystemOf(places[i].path, &places[i].system)) places[i].system = ~(uint64_t)i;
  for (size_t i = 0; i < kPlaces; ++i) {
    uint64_t need = 0, freed = 0;
    bool first = true;
    for (size_t j = 0; j < kPlaces; ++j) {
      if (places[j].system != places[i].system) continue;
      if (j < i) first = false;
      need += places[j].need;
      freed += places[j].freed;
    }
    if (!first || need <= freed) continue;
    uint64_t freeBytes = FreeDiskBytes(places[i].path);
    if (freeBytes >= need - freed) continue;
    if (tell)
      ConsolePrintf(kTextRoomNeeded, places[i].path, (unsigned long long)(need - freed),
                    (unsigned long long)freeBytes);
    return false;
  }
  return true;
}

// The decompressed file's size, read through the parts as they lie, by the
// installed codec. False when it cannot be had (a part missing or damaged).
bool MeasureDecoded(const CompressedRoom& room, uint64_t* decoded) {
  char installed[kMaxPath];
  if (!room.host->codecLibrary || !room.host->codecLibrary(installed, kMaxPath)) return false;
  void* library = PlatformLoadLibrary(installed);
  CodecSizeFunction measure =
      library
          ? reinterpret_cast<CodecSizeFunction>(PlatformLibrarySymbol(library, "DeCompressedSize"))
          : nullptr;
  uint64_t* starts = static_cast<uint64_t*>(PlatformAlloc(room.partCount * sizeof(uint64_t)));
  bool measured = measure && starts;
  if (measured) {
    starts[0] = kCompressedStubSize + kSfxHeaderSize;
    measured = measure(room.names->slot, starts, room.partCount, decoded) == kCodecDone;
  }
  PlatformFree(starts);
  if (library) PlatformFreeLibrary(library);
  return measured;
}

// The judge of the free-space test: plain mode needs the stream and its
// staging (the decompressed size is not known yet: a plain run that meets a
// full disk keeps every part); direct mode is offered only when the whole
// job fits, its decompressed size measured first.
bool PlainRoom(void* context) {
  return RoomFor(*static_cast<CompressedRoom*>(context), 0, false, false);
}
bool DirectRoom(void* context) {
  const CompressedRoom& room = *static_cast<CompressedRoom*>(context);
  uint64_t decoded = 0;
  if (!MeasureDecoded(room, &decoded)) {
    ConsoleWrite(kTextSizeUnknown);
    return false;
  }
  return RoomFor(room, decoded, true, true);
}
#endif

// After a restore that stopped: in direct mode the stream holds the only
// copy of the parts gathered so far, and stays, named; otherwise it goes.
// Where the main program's join wrote down its progress beside an
// information file of this group's part count, parts are still to come and
// the custom restore can add them to the stream before menu item 4
// decompresses it.
void KeepOrDropStream(const char* stream, RestoreMode mode, const char* base, uint32_t partCount) {
  uint64_t gathered = 0;
#ifndef TVAK_STUB_PROGRAM
  PlatformKeepOnInterrupt(stream);
#endif
  if (mode == kRestoreDirect && PlatformFileLength(stream, &gathered) && gathered > 0) {
#ifndef TVAK_STUB_PROGRAM
    char resume[kMaxPath + 16], infoPath[kMaxPath + 16];
    GroupInfo info;
    GroupInfoPath(infoPath, sizeof infoPath, base);
    if (ResumeFilePath(resume, sizeof resume, base) && FileExists(resume) &&
        ReadGroupInfo(infoPath, &info) && info.partCount == partCount) {
      ConsolePrintf(kTextStreamPartlyKept, stream);
      return;
    }
#else
    (void)base;
    (void)partCount;
#endif
    ConsolePrintf(kTextStreamKept, stream);
    g_sfxIncomplete = true;
  } else {
    PlatformDeleteFile(stream);
  }
}

// The restore with the run's name table, which it obtains (the main
// program's in the opening, the stub's once the part count is known) and
// its caller releases. Written into the caller: in a stub every way out then
// meets the one release.
__attribute__((always_inline)) inline bool RestoreWithTable(const char* exePath,
                                                            const SfxHost& host,
                                                            PartNameTable* names) {
  char base[kMaxPath];
  char destination[kMaxAnswer + 1] = "";

  // The opening, the certificate and the name table (main program); the
  // destination question (stub). Then the header record; the stub takes
  // its tag in any letter case.
#ifndef TVAK_STUB_PROGRAM
  // Another run of menu item 4 that takes these parts or writes the same
  // file is met before it is asked about (the stub takes no lock).
  RunLocks locks;
#endif
  if (!IsStub(host)) {
    if (!OpenSfxInMenu(kMenuOpening, exePath, host, base, names)) return false;
#ifndef TVAK_STUB_PROGRAM
    if (!locks.ClaimGroup(base)) return false;
#endif
  } else {
    if (!ReadSfxDestination(kStubDestinationPrompt, destination)) return false;
    if (!FormSfxBase(exePath, host, base)) return false;
  }
  PlatformFile* exe = host.exists(exePath) ? FileOpen(exePath, "rb") : nullptr;
  if (!exe) {
    TellSfxInvalid(host, "");
    return false;
  }
  SfxHeader header;
  bool usable = ReadUsableSfxHeader(exe, host, kCompressedStubSize, true, &header);
  FileClose(exe);
  if (!usable) return false;
  if (!IsStub(host)) {
    ConsoleWrite("...Done!\n");
    if (!ReadSfxDestination(kSfxDestinationPrompt, destination)) return false;
  }

  // The output path.
  ConsoleWrite("\n復元先の確認中...");
  char output[kMaxPath], stream[kMaxPath];
  if (!BuildSfxOutputPath(host, destination, header.sourceName, output)) return false;
  MakeDirectoryTree(output);
  uint32_t partCount = header.lastIndex + 1;

  // The stub's table for n parts, the part names.
  if (IsStub(host) && ObtainNameTable(names, (int)partCount, host.nameSlotSize) >= 0) {
    ShowMessageBox("Memory Getter is Failed", "fatal-err", kBoxOkWarning);
    return false;
  }
  BuildSfxPartNames(names, exePath, base, partCount);
  ConsoleWrite("...done");

  // Free space for the whole job; a file already under the output's name is
  // replaced only when the user says so. The stub cannot count the
  // decompressed file before it decompresses, nor leave its stream where a
  // recipient without Tvak could finish it: it never offers direct mode,
  // and keeps every part until the file is made.
  RestoreMode mode;
#ifdef TVAK_STUB_PROGRAM
  static const SpaceJudge kJudge = {nullptr, nullptr, nullptr};
  const SpaceJudge* judge = &kJudge;
#else
  const uint64_t parts = GroupDataBytes(partCount, header.unitSize, header.lastSize);
  CompressedRoom room = {&host,
                         names,
                         partCount,
                         parts,
                         parts > kCompressedStubSize + kSfxHeaderSize
                             ? parts - kCompressedStubSize - kSfxHeaderSize
                             : 0,
                         output};
  SpaceJudge judge_ = {nullptr, nullptr, nullptr};
  if (!IsStub(host)) judge_ = {PlainRoom, DirectRoom, &room};
  const SpaceJudge* judge = &judge_;
#endif
#ifndef TVAK_STUB_PROGRAM
  if (!locks.ClaimOutput(output)) return false;
#endif
  if (!SfxFreeSpaceTest(output, base, header, &mode, judge) || !ConfirmFreshOutput(output))
    return false;

  // The codec first, then this run's stream file, then the gather loop.
  Codec codec;
  if (!LoadCodec(host, exePath, &codec)) {
    ConsoleWrite(kTextMappingFailed);
    return false;
  }
  if (!CreateStreamFile(host, output, stream)) {
    UnloadCodec(&codec);
    return false;
  }
  if (host.beginChecks) host.beginChecks(base);
  bool joined;
  {
#ifndef TVAK_STUB_PROGRAM
    // The main program's progress line: the gathering, then the decompression
    // on a line of its own. The stub has no room for one.
    ProgressScope progress(GroupDataBytes(partCount, header.unitSize, header.lastSize));
#endif
    // A part passed over leaves a stream that cannot be decompressed.
    SkippedParts skipped = {};
    joined = JoinSfxParts(host, names, partCount, header, kCompressedStubSize, stream, mode, base,
                          nullptr, &skipped) &&
             !skipped.count;
    // The gathered stream is what the group was split from.
    if (joined && host.finishChecks)
      joined = host.finishChecks(header.sourceName, stream, partCount);
  }
  if (!joined) {
    UnloadCodec(&codec);
    KeepOrDropStream(stream, mode, base, partCount);
    return false;
  }

  // The decompression, the clean-up.
  if (IsStub(host)) {
    ConsoleWrite("...Done!");
    ConsoleWrite("\n圧縮解除中...");
  } else {
    ConsoleWrite("\nファイル転送＆圧縮解除中...");
  }
  // Into the run's working file, which takes the output's name once whole.
  RestoredFile file;
  int result = kCodecDone - 1;
  if (StartRestoredFile(&file, output)) {
#ifdef TVAK_STUB_PROGRAM
    result = codec.decompress(stream, file.working);
#else
    result = RunCodecExport(codec.library, codec.decompress, stream, file.working);
#endif
  }
  UnloadCodec(&codec);
  if (result != kCodecDone) {
    // Whatever the library left is not the file.
    DropRestoredFile(&file);
    ConsolePrintf(kTextDecompressFailed, result);
    KeepOrDropStream(stream, mode, base, partCount);
    return false;
  }
  PlatformDeleteFile(stream);
#ifndef TVAK_STUB_PROGRAM
  PlatformKeepOnInterrupt(stream);
#endif
  if (!PutRestoredFile(&file)) {
    ConsolePrintf(kTextNotReplaced, output);
    ConsolePrintf(kTextWorkKept, file.working);
    KeepRestoredFile(&file);
    return false;
  }
  ConsoleWrite("...Done!");

  // Completion, the delete question, the report.
  FinishWithDeleteQuestion(names->slot, (int)partCount, nullptr,
                           IsStub(host) ? "\n\n全てのプロセスが終了しました。\n" : kRestoreFinished,
                           output);
  ReportSfxRestore(host, true, output, header, mode);
  return true;
}

}  // namespace

const char kTextStreamKept[] =
    "\n結合したデータを%sに残しました。"
    "\nTvakのメニュー「4:SFXを復元」でこのファイルを指定すると、復元を終えられます。";

bool RestoreCompressedSfx(const char* exePath, const SfxHost& host) {
  PartNameTable names = {};
  bool restored = RestoreWithTable(exePath, host, &names);
  ReleaseNameTable(&names);
  return restored;
}

#ifndef TVAK_STUB_PROGRAM
namespace {

// What the library has told so far, so that the progress line gets the
// steps between its counts.
uint64_t s_coded = 0;

void CountCoded(uint64_t done) {
  if (done <= s_coded) return;
  ProgressCount(done - s_coded);
  s_coded = done;
}

}  // namespace

int RunCodecExport(void* library, CodecFileFunction function, const char* source,
                   const char* destination) {
  uint64_t total = 0;
  PlatformFileLength(source, &total);
  ProgressScope progress(total);
  auto setProgress =
      reinterpret_cast<CodecSetProgressFunction>(PlatformLibrarySymbol(library, "SetProgress"));
  // The library's working files go with the run's own on an interrupt.
  auto setInterruptList = reinterpret_cast<CodecSetInterruptListFunction>(
      PlatformLibrarySymbol(library, "SetInterruptList"));
  s_coded = 0;
  ProgressCount(0);
  if (setProgress) setProgress(CountCoded);
  if (setInterruptList) setInterruptList(PlatformRemoveOnInterrupt, PlatformKeepOnInterrupt);
  int result = function(source, destination);
  if (setInterruptList) setInterruptList(nullptr, nullptr);
  if (setProgress) setProgress(nullptr);
  return result;
}

bool FinishGatheredStream(const char* stream) {
  char output[kMaxAnswer + 1] = "";
  ConsoleWrite("\nこのファイルは、圧縮SFXから結合したデータです。");
  ConsoleWrite("\nファイルの保存場所をフルパスにて記述\nSaveFile-->");
  if (!ReadConsoleLine(output, sizeof output) || !output[0]) return false;
  if (strlen(output) >= kMaxPath) {
    ConsoleWrite("\nパスが長すぎます。( 259バイトまで )");
    return false;
  }
  // The stream is this run's, and so is the file it makes.
  RunLocks locks;
  MakeDirectoryTree(output);
  if (!locks.ClaimGroup(stream) || !locks.ClaimOutput(output) || !ConfirmFreshOutput(output))
    return false;
  Codec codec;
  if (!LoadCodec(kMainSfxHost, stream, &codec)) {
    ConsoleWrite(kTextMappingFailed);
    return false;
  }
  ConsoleWrite("\nファイル転送＆圧縮解除中...");
  RestoredFile file;
  int result = kCodecDone - 1;
  if (StartRestoredFile(&file, output))
    result = RunCodecExport(codec.library, codec.decompress, stream, file.working);
  UnloadCodec(&codec);
  if (result != kCodecDone) {
    // The stream stays: it may be the only copy.
    DropRestoredFile(&file);
    ConsolePrintf(kTextDecompressFailed, result);
    return false;
  }
  if (!PutRestoredFile(&file)) {
    ConsolePrintf(kTextNotReplaced, output);
    ConsolePrintf(kTextWorkKept, file.working);
    KeepRestoredFile(&file);
    return false;
  }
  PlatformDeleteFile(stream);
  ConsoleWrite("...Done!");
  ConsoleWrite(kRestoreFinished);
  return true;
}
#endif

// The one "CMP-Data" in the compressed stub program: menu item 4's scan
// meets it there once and in the header a second time. Aligned so that it
// lies whole inside one of the scan's 256-byte chunks.
__attribute__((aligned(256))) const char kStubCompressedTag[] = "CMP-Data";

const SfxHost kStubCompressedSfxHost = {true,     kStubCompressedTag,
                                        256,      StubExists,
                                        StubSize, StubAppendRange,
                                        nullptr,  nullptr,
                                        nullptr,  nullptr,
                                        nullptr};
