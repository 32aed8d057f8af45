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

namespace {

const uint32_t kCreatorOffset = kCompressedStubSize + kHeaderUserName;  // 63284

const char kStubDestinationPrompt[] = "\n\n\n復元先パスの指定(ﾌｧｲﾙ名不要)\nDestinationDir-->";
// The main program's stream file lies in the destination directory, the
// stub's in the Windows directory's temp folder; the stub's library file in
// the system directory.
const char kMainStreamName[] = "Tvak1000";
const char kMainStreamExtension[] = "tmc";
const char kStubStreamName[] = "temp\\Dist";
const char kStubStreamExtension[] = "crx";
const char kStubLibraryName[] = "mfs.dll";
const char kDecompressExport[] = "DeCompress2";

const char kTextMappingFailed[] = "\n関数アドレスのマッピングに失敗しました";
// A failed decompression is told as such; the parts are not offered for
// deletion. In direct mode the gathered stream is the only copy left.
const char kTextDecompressFailed[] =
    "\n圧縮解除に失敗しました。( エラーコード %d )\n復元先のファイルは作成されていません。";
const char kTextStreamKept[] = "\n結合したデータを%sに残しました。";

// 64000 slot pointers: too large for the stack, and one run at a time.
PartNameTable s_names;

// The stream file's path: Tvak1000.tmc beside the output (main program) or
// Dist.crx in the Windows directory's temp folder (stub).
bool BuildStreamPath(const SfxHost& host, const char* output, char stream[kMaxPath]) {
  char drive[kMaxPath], directory[kMaxPath];
  if (IsStub(host)) {
    drive[0] = '\0';
    if (!PlatformWindowsDirectory(directory, sizeof directory)) return false;
    return MakePathOrTell(stream, kMaxPath, drive, directory, kStubStreamName,
                          kStubStreamExtension);
  } else {
    SplitPath(output, drive, directory, nullptr, nullptr);
    return MakePathOrTell(stream, kMaxPath, drive, directory, kMainStreamName,
                          kMainStreamExtension);
  }
}

// The library the host decompresses with: the stub writes its own image
// (bytes 25600 .. 62975 of its file) afresh into the system directory, which
// only its user can write; the main program takes the one installed beside it.
bool PrepareLibrary(const SfxHost& host, const char* exePath, char library[kMaxPath]) {
  char drive[kMaxPath], directory[kMaxPath];
  if (IsStub(host)) {
    drive[0] = '\0';
    if (!PlatformSystemDirectory(directory, sizeof directory)) return false;
    MakePath(library, kMaxPath, drive, directory, kStubLibraryName, nullptr);
    PlatformDeleteFile(library);
    if (!host.appendRange(exePath, kCompressedStubProgramSize, kCompressedStubSize, library)) {
      PlatformDeleteFile(library);
      return false;
    }
    PlatformMakePrivateExecutable(library);
    return true;
  }
  return host.codecLibrary && host.codecLibrary(library, kMaxPath);
}

// Loads the library, calls DeCompress2 once and unloads it. Returns the
// export's result, or -1 when the library or the export is not there.
int Decompress(const SfxHost& host, const char* library, const char* stream, const char* output) {
  void* handle = PlatformLoadLibrary(library);
  CodecFileFunction decompress =
      handle ? reinterpret_cast<CodecFileFunction>(PlatformLibrarySymbol(handle, kDecompressExport))
             : nullptr;
  if (decompress == nullptr) {
    if (handle) PlatformFreeLibrary(handle);
    return -1;
  }
  if (!IsStub(host)) ConsoleWrite("\nファイル転送＆圧縮解除中...");
  int result = decompress(stream, output);
  PlatformFreeLibrary(handle);
  return result;
}

void Release() { ReleaseNameTable(&s_names); }

}  // namespace

bool RestoreCompressedSfx(const char* exePath, const SfxHost& host) {
  char base[kMaxPath];
  char destination[kMaxAnswer + 1] = "";

  // The opening texts, the certificate and the name table (main
  // program); the destination question (stub).
  if (!IsStub(host)) {
    ConsoleWrite("\n\nファイル復元( 圧縮SFXから復元 ) Ver 10.70 By Draskol\n\n");
    ConsoleWrite(
        "                            <information>                                       ");
    ConsoleWrite("圧縮自己復元方式のファイル( 拡張子がEXEのﾌｧｲﾙ )を復元します\n");
    ConsoleWrite("\nファイル確認中...");
    if (!host.exists(exePath)) {
      ConsoleWrite("...Not Found!\n\nファイル名を再確認してください。");
      return false;
    }
    ConsoleWrite("...Done!");
    if (!FormSfxBase(exePath, host, base)) return false;
    if (!ConfirmSfxCreator(exePath, kCreatorOffset,
                           "このデータは、[%s]により作成、配布されています。\n"
                           "この情報を信頼する場合は<はい>を選択してください。\n"
                           "<いいえ>を選択すると動作選択画面へ戻ります。"))
      return false;
    ConsoleWrite("\n作業用メモリを確保しています....");
    if (!ObtainNameTableOrTell(&s_names, "Err-0101")) return false;
    ConsoleWrite("...Done!\n");
    ConsoleWrite("ｼｽﾃﾑ情報をﾛｰﾄﾞしています...");
  } else {
    if (!ReadSfxDestination(kStubDestinationPrompt, destination)) return false;
    if (!FormSfxBase(exePath, host, base)) return false;
  }

  // The header record; the stub takes its tag in any letter case.
  if (!IsStub(host)) PlatformSetAttributesNormal(exePath);
  PlatformFile* exe = host.exists(exePath) ? FileOpen(exePath, "rb") : nullptr;
  if (!exe) {
    TellSfxInvalid(host, "");
    Release();
    return false;
  }
  SfxHeader header;
  bool usable = ReadUsableSfxHeader(exe, host, kCompressedStubSize, true, &header);
  FileClose(exe);
  if (!usable) {
    Release();
    return false;
  }
  if (!IsStub(host)) {
    ConsoleWrite("...Done!\n");
    if (!ReadSfxDestination(kSfxDestinationPrompt, destination)) {
      Release();
      return false;
    }
  }

  // The output path and the stream file's path.
  ConsoleWrite("\n復元先の確認中...");
  char output[kMaxPath], stream[kMaxPath];
  if (!BuildSfxOutputPath(host, destination, header.sourceName, output) ||
      !BuildStreamPath(host, output, stream)) {
    Release();
    return false;
  }
  MakeDirectoryTree(output);
  uint32_t partCount = header.lastIndex + 1;

  // The stub's table for n parts, the part names.
  if (IsStub(host) && ObtainNameTable(&s_names, (int)partCount, host.nameSlotSize) >= 0) {
    ShowMessageBox("Memory Getter is Failed", "fatal-err", kBoxOkWarning);
    return false;
  }
  BuildSfxPartNames(&s_names, exePath, base, partCount);
  ConsoleWrite("...done");

  // Free space for the gathered stream; a file already under the output's
  // name is replaced only when the user says so.
  if (!SfxFreeSpaceTest(output, base, header) || !ConfirmFreshOutput(output)) {
    Release();
    return false;
  }

  // The stub writes its library image before the gather loop: in direct
  // mode its own file leaves with part 0, and Linux lets a running program's
  // file go.
  char library[kMaxPath] = "";
  bool libraryReady = PrepareLibrary(host, exePath, library);

  // The gather loop, into a stream file emptied first so that no
  // stale run's bytes come before the stream.
  PlatformDeleteFile(stream);
  if (!JoinSfxParts(host, &s_names, partCount, header, kCompressedStubSize, stream)) {
    if (IsStub(host) && library[0]) PlatformDeleteFile(library);
    // In direct mode the parts gathered so far are gone: their bytes are
    // only in the stream file, which the user must be told of. Otherwise
    // every part is still there and the stream file is of no use.
    uint64_t gathered = 0;
    if (g_work.restoreMode == kRestoreDirect && PlatformFileLength(stream, &gathered) &&
        gathered > 0)
      ConsolePrintf(kTextStreamKept, stream);
    else
      PlatformDeleteFile(stream);
    Release();
    return false;
  }

  // The library, the decompression, the clean-up.
  if (IsStub(host)) {
    ConsoleWrite("...Done!");
    ConsoleWrite("\n圧縮解除中...");
  }
  uint64_t outputLength = 0;
  bool outputExisted = PlatformFileLength(output, &outputLength);
  int result = libraryReady ? Decompress(host, library, stream, output) : -1;
  if (IsStub(host) && library[0]) PlatformDeleteFile(library);
  if (result < 0) {
    ConsoleWrite(kTextMappingFailed);
    Release();
    return false;
  }
  bool direct = g_work.restoreMode == kRestoreDirect;
  if (result != kCodecDone) {
    // Whatever the library left under the output's name is not the file.
    if (!outputExisted) PlatformDeleteFile(output);
    ConsolePrintf(kTextDecompressFailed, result);
    if (direct)
      ConsolePrintf(kTextStreamKept, stream);
    else
      PlatformDeleteFile(stream);
    Release();
    return false;
  }
  PlatformDeleteFile(stream);
  ConsoleWrite("...Done!");

  // Completion, the delete question, the report.
  FinishWithDeleteQuestion(
      s_names.slot, (int)partCount, nullptr,
      IsStub(host) ? "\n\n全てのプロセスが終了しました。\n" : kRestoreFinished);
  Release();
  ReportSfxRestore(host, true, output, header);
  return true;
}

// The one "CMP-Data" in the compressed stub program: menu item 4's scan
// meets it there once and in the header a second time. Aligned to 16 bytes, so that
// its nine bytes never cross one of the scan's 256-byte chunks.
__attribute__((aligned(16))) const char kStubCompressedTag[] = "CMP-Data";

const SfxHost kStubCompressedSfxHost = {true,     kStubCompressedTag, 256,     StubExists,
                                        StubSize, StubAppendRange,    nullptr, nullptr};
