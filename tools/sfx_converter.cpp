// SFX Converter (menu item 6): makes a plain group self-restoring, either by
// putting stub and header in front of part 0 (simple) or by joining the group
// and splitting it again in self-restoring mode (full).
#include <stdio.h>
#include <string.h>

#include "group/checksum_file.h"
#include "group/dialogs.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "group/run_lock.h"
#include "group/sfx_header.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/places.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"
#include "split/split_engine.h"
#include "tools/tool_common.h"
#include "tools/tools.h"

namespace {

// What the group type chooses, everywhere in the command.
struct SfxKind {
  const char* stubFile;
  uint32_t stubSize;
  const char* tag;
  int splitType;
  const char* simpleSizeRow;
  const char* fullSizeRow;
};

const SfxKind kPlainKind = {
    kPlainStubFile,
    kPlainStubSize,
    kPlainTag,
    kSplitPlainSfx,
    " その為、最初のファイルのサイズが約53KB増加します。                             ",
    " その為、合計ファイルサイズが約53KB増加します。                                   ",
};
const SfxKind kCompressedKind = {
    kCompressedStubFile,
    kCompressedStubSize,
    kCompressedTag,
    kSplitCompressedSfx,
    " その為、最初のファイルのサイズが約145KB増加します。                            ",
    " その為、合計ファイルサイズが約145KB増加します。                                  ",
};

const char* const kConverterRows[] = {
    "                                <information>                                   ",
    " すでに分割されているファイルグループをSFX(自己復元ﾌﾟﾛｸﾞﾗﾑ)復元方式に変換します ",
    " 暗号化されているファイルグループ(拡張子SPFのﾌｧｲﾙ)に対しては設定できません。    ",
    " この場合は、先に復号化してから変換を行ってください。                           ",
    " この操作を行う前に必ず全ての分割データを同一フォルダ内に入れておいてください   ",
};

const char kNoSpaceText[] = "ディスクの空き容量が不足しているため、このプロセスを実行できません";
const char kNoStubText[] = "\n%sが存在しないか、サイズが正しくありません。変換できません。\n";
const char kNoPartZeroText[] = "\nファイル%sが存在しません。変換できません。\n";
const char kJoinedExistsText[] =
    "...Error\n%sが既に存在するため変換できません。\n"
    "このファイルを別の場所へ移してから、もう一度実行して下さい\n";
const char kJoinFailedText[] =
    "...Failed!\nファイル%sを結合できませんでした。ディスクの空き容量を確認して下さい。\n";
const char kSplitFailedText[] = "...Failed!\n再分割に失敗しました( コード %d )。\n";
const char kDataKeptText[] =
    "変換を中止しました。結合したデータは%sにあります。\n"
    "もう一度同じ変換を実行すると、このファイルから変換を続けます。\n";
// The file the full conversion joins the group into, beside the parts.
const char kJoinedSuffix[] = "_sfx.tmp";
const char kStaleJoinRemovedText[] = "\n前回止まった変換の結合途中のファイル%sを消去しました。";
const char kGoingOnText[] = "\n前回止まった変換の結合したデータ%sから変換を続けます。";
const char kNothingChangedText[] = "変換を中止しました。ファイルは変更していません。\n";
const char kPartZeroTooLargeText[] =
    "...Error\n最初の分割ファイルが大きすぎるため変換できません。"
    "( 自己復元型の分割ファイルは999999999999バイトまで )";
const char kInfoKeptText[] =
    "分割ファイルは変換しました。分割情報ﾌｧｲﾙは変換前のものを残してあります。\n";

// The 256 working blocks that hold the command's paths, each large enough
// for a 255-byte base path with its longest suffix: the run's own, obtained
// when it starts and released when it ends.
enum { kBlockCount = 256, kBlockSize = kMaxGroupPath };
enum {
  kBlockBaseName = 0,  // name of the typed base path
  kBlockPartZero = 1,  // base path + "00000.stc"
  kBlockSfxPart = 2,   // base path + "00000.exe"
  kBlockJoined = 3,    // base path + "_sfx.tmp"
  kBlockGroupDir = 5,  // drive and directory of the base path
  kBlockDrive = 6,
  kBlockDirectory = 7,
};

bool ObtainBlocks(char* block[kBlockCount]) {
  ConsoleWrite("\nローカルメモリを取得中...");
  for (int i = 0; i < kBlockCount; ++i) {
    block[i] = static_cast<char*>(PlatformAlloc(kBlockSize));
    if (block[i] == nullptr) {
      ShowMessageBox("MemoryGetter Is Failed!", "Mem-Err", kBoxOkWarning);
      for (int j = 0; j < i; ++j) {
        PlatformFree(block[j]);
        block[j] = nullptr;
      }
      return false;
    }
    if (i % 16 == 0) ConsoleWrite(".");
  }
  ConsoleWrite("Done!");
  return true;
}

// Only the normal end shows the release notice.
void ReleaseBlocks(char* block[kBlockCount], bool notice) {
  if (notice) ConsoleWrite("\nローカルメモリを開放中...");
  for (int i = 0; i < kBlockCount; ++i) {
    PlatformFree(block[i]);
    block[i] = nullptr;
    if (notice && i % 16 == 0) ConsoleWrite(".");
  }
  if (notice) ConsoleWrite("Done!");
}

// "temp" beside the system directory (C:\WINDOWS\SYSTEM gives C:\WINDOWS\temp).
void TemporaryDirectory(char* out, size_t size) {
  MakePathBesideSystemDirectory(out, size, "temp", nullptr);
}

// Where the kind's stub file lies: the working directory or the installed place.
const char* StubPath(const SfxKind& kind) {
  static char path[kMaxPath];
  FindShippedFile(kind.stubFile, path, sizeof path);
  return path;
}

bool StubUsable(const SfxKind& kind) {
  uint64_t length = 0;
  return PlatformFileLength(StubPath(kind), &length) && length >= kind.stubSize;
}

// A failed free-space query gives all ones, which passes.
bool HasRoomAt(const char* place, uint64_t needed) { return needed <= FreeDiskBytes(place); }

// The 340-byte record, made before the method is chosen. It stays in memory:
// a file of a fixed name in the working directory would be shared by two runs
// and would replace a user's own file of that name.
bool MakeHeaderRecord(char* const block[kBlockCount], const GroupInfo& info, const SfxKind& kind,
                      unsigned char record[kSfxHeaderSize]) {
  const uint32_t lastIndex = info.partCount - 1;
  // The first part as the simple conversion builds it: stub, header and
  // part 0 as it is on disk (shorter than the unit in a group of one part).
  // The stub copies part 0's data up to this size.
  uint64_t partZero = 0;
  if (!PlatformFileLength(block[kBlockPartZero], &partZero)) partZero = info.unitSize;
  // Past the record's 12 digits the part cannot be described (a part 0 of
  // nearly a terabyte; a file larger than any part is not one).
  if (partZero > kLargestPart - kind.stubSize - kSfxHeaderSize) {
    ConsoleWrite(kPartZeroTooLargeText);
    return false;
  }
  const uint64_t partZeroSize = partZero + kind.stubSize + kSfxHeaderSize;
  if (!FormatSfxHeader(record, kind.tag, lastIndex, partZeroSize, info.unitSize, info.lastSize,
                       info.sourceName, nullptr)) {
    // The name field cannot hold the name.
    WriteOverflowLine();
    return false;
  }
  return true;
}

// The converted part 0's line in the group's checksum file, beside the
// lines the split wrote. Only when part 0's data is what that file lists
// for it (or it lists nothing for it): a line would otherwise vouch for
// bytes the source's line does not. The hashes are given back.
void ListConvertedPartZero(const char* basePath, const char* partZero, const char* sfxPart,
                           Sha256* built, Sha256* data) {
  FreshLine line = {sfxPart, {}};
  unsigned char dataDigest[kSha256Size];
  Sha256End(built, line.digest);
  Sha256End(data, dataDigest);
  char checksumPath[kMaxGroupPath];
  ChecksumFilePath(checksumPath, sizeof checksumPath, basePath);
  ChecksumList listed;
  ReadChecksumFile(checksumPath, &listed);
  const unsigned char* partZeroLine = listed.count ? FindChecksum(listed, partZero) : nullptr;
  bool agrees = !partZeroLine || memcmp(partZeroLine, dataDigest, kSha256Size) == 0;
  ReleaseChecksumList(&listed);
  if (agrees) UpdateChecksumFile(checksumPath, nullptr, &line, 1);
}

// Stub, header record and part 0, built in the temporary directory and
// copied beside the parts as name00000.exe.
bool SimpleConversion(char* const block[kBlockCount], const SfxKind& kind,
                      const unsigned char record[kSfxHeaderSize], const char* tempDirectory,
                      const char* basePath) {
  const char* partZero = block[kBlockPartZero];
  const char* sfxPart = block[kBlockSfxPart];
  if (!StubUsable(kind)) {
    ConsolePrintf(kNoStubText, kind.stubFile);
    return false;
  }
  if (!FileExists(partZero)) {
    ConsolePrintf(kNoPartZeroText, partZero);
    return false;
  }
  const uint64_t partZeroSize = FileSizeOf(partZero);
  const uint64_t needed = partZeroSize + kind.stubSize + kSfxHeaderSize;
  char groupDirectory[kMaxPath];
  DirectoryOf(sfxPart, groupDirectory, sizeof groupDirectory);
  if (partZeroSize == kNoSize || !HasRoomAt(tempDirectory, needed) ||
      !HasRoomAt(groupDirectory, needed)) {
    ShowMessageBox(kNoSpaceText, "Error", kBoxOkWarning);
    return false;
  }

  ConsoleWrite("                                <information>                                   ");
  ConsoleWrite(" 簡易変換方式では、最初の分割ファイルに自己復元ﾌﾟﾛｸﾞﾗﾑを追加します。            ");
  ConsoleWrite(kind.simpleSizeRow);
  ConsoleWrite(" この方式では速度重視のため、ファイルサイズの均一化は行いません。               ");
  ConsoleWrite("\n\n変換中...");

  char tempFile[kMaxPath];
  char tempName[kMaxPath];
  snprintf(tempName, sizeof tempName, "%s00000.EXE", block[kBlockBaseName]);
  MakePath(tempFile, sizeof tempFile, nullptr, tempDirectory, tempName, nullptr);
  PlatformDeleteFile(tempFile);
  // The new part 0 is hashed as it is built, and so is part 0's own data
  // (every byte read once): its line joins the group's checksum file.
  Sha256* built0 = Sha256Begin();
  Sha256* data0 = Sha256Begin();
  bool built = built0 && data0 &&
               AppendRangeHashed(StubPath(kind), 0, kind.stubSize, tempFile, nullptr, built0) &&
               AppendSfxHeader(tempFile, record);
  Sha256Add(built0, record, kSfxHeaderSize);
  built = built && AppendRangeHashed(partZero, 0, partZeroSize, tempFile, data0, built0);
  // Beside its place first: an earlier name00000.exe stays whole until the
  // new one is, and the new one runs from the moment it takes the name.
  if (!built || !CopyReplacing(tempFile, sfxPart, true)) {
    Sha256Discard(built0);
    Sha256Discard(data0);
    PlatformDeleteFile(tempFile);
    ConsolePrintf(kWriteFailedText, sfxPart);
    return false;
  }
  PlatformDeleteFile(tempFile);
  ListConvertedPartZero(basePath, partZero, sfxPart, built0, data0);
  ConsoleWrite("Done!");
  return true;
}

// Appends one whole part to the joined file. On a short append the joined
// file is cut back, so it only ever holds whole parts.
bool JoinPart(const char* part, const char* joined) {
  uint64_t before = 0;
  const bool joinedExists = PlatformFileLength(joined, &before);
  const uint64_t size = FileSizeOf(part);
  uint64_t after = 0;
  if (size != kNoSize && AppendFileHead(part, joined, size) && PlatformFileLength(joined, &after) &&
      after == before + size) {
    return true;
  }
  if (joinedExists) {
    PlatformTruncateFile(joined, before);
  } else {
    PlatformDeleteFile(joined);
  }
  return false;
}

// Whether the file a stopped run joined into holds the start of the group:
// its bytes, in order, are those of the parts from part 0 on. Only such a
// file is taken for the run's own and removed; anything else under its name
// is the user's.
bool JoinedIsStartOfGroup(const char* joined, char* const* parts, int count) {
  const size_t kPiece = 65536;
  char* buffer = static_cast<char*>(PlatformAlloc(2 * kPiece));
  PlatformFile* in = buffer ? FileOpen(joined, "rb") : nullptr;
  bool same = in != nullptr;
  bool atEnd = false;
  for (int i = 0; same && !atEnd && i < count; i++) {
    PlatformFile* part = FileOpen(parts[i], "rb");
    if (!part) {
      // The file may end before this part: then nothing of it is needed.
      char probe;
      same = FileRead(in, &probe, 1) == 0;
      break;
    }
    for (;;) {
      size_t got = FileRead(part, buffer, kPiece);
      if (got == 0) break;
      size_t have = FileRead(in, buffer + kPiece, got);
      if (have < got) atEnd = true;
      if (memcmp(buffer, buffer + kPiece, have) != 0) {
        same = false;
        break;
      }
      if (atEnd) break;
    }
    FileClose(part);
  }
  if (same && !atEnd) {
    // Every part matched: the file must end with the last.
    char probe;
    same = FileRead(in, &probe, 1) == 0;
  }
  if (in) FileClose(in);
  PlatformFree(buffer);
  return same;
}

// Joins the group into a file of its own beside the parts (base path and
// "_sfx.tmp"), splits that in self-restoring mode with the same unit and
// rewrites the information file. No part goes before every part is in the
// joined file: a part that cannot be had ends the conversion with the group
// as it was. Old part 0 is the mark of how far a run came: the split removes
// it right before it writes the new group, so a joined file beside a group
// without it holds the whole group (a run stopped after that point), and
// beside a group with it only a start (a run stopped in the join).
bool FullConversion(char* const block[kBlockCount], const char* basePath, GroupInfo* info,
                    const SfxKind& kind) {
  ConsoleWrite("                                <information>                                   ");
  ConsoleWrite(
      " ｻｲｽﾞ修正変換変換方式では、最初の分割ファイルに自己復元ﾌﾟﾛｸﾞﾗﾑを追加します。      ");
  ConsoleWrite(kind.fullSizeRow);
  ConsoleWrite(
      " この方式ではファイルサイズの均一化を行うため\n ｻｲｽﾞが大きいﾃﾞｰﾀの変換には時間がかかります");
  ConsoleWrite("\n\n変換中...");

  SplitPath(basePath, block[kBlockDrive], block[kBlockDirectory], nullptr, nullptr);
  MakePath(block[kBlockGroupDir], kBlockSize, block[kBlockDrive], block[kBlockDirectory], nullptr,
           nullptr);
  char infoPath[kMaxGroupPath];
  GroupInfoPath(infoPath, sizeof infoPath, basePath);
  char* joined = block[kBlockJoined];
  snprintf(joined, kBlockSize, "%s%s", basePath, kJoinedSuffix);
  char oldPartZero[kMaxGroupPath];
  MakePartName(oldPartZero, sizeof oldPartZero, basePath, 0, "STC");
  if (!StubUsable(kind)) {
    ConsolePrintf(kNoStubText, kind.stubFile);
    return false;
  }

  PartNameTable names = {};
  if (!ObtainNameTableOrTell(&names, "Err-0101")) return false;
  const int count = static_cast<int>(info->partCount);
  for (int i = 0; i < count; ++i) MakePartName(names.slot[i], names.slotSize, basePath, i, "STC");

  // What a stopped run left under the joined file's name, told by old part 0.
  uint64_t length = 0;
  uint64_t identity[2];
  const bool there = PlatformFileLength(joined, &length) || PlatformIsDirectory(joined) ||
                     PlatformIsSpecialFile(joined);
  const bool ownKind = there && PlatformFileIdentity(joined, identity);
  const uint64_t groupBytes =
      count > 0 ? (uint64_t)(count - 1) * info->unitSize + info->lastSize : 0;
  bool goOn = false;
  if (there) {
    if (ownKind && FileExists(oldPartZero) && JoinedIsStartOfGroup(joined, names.slot, count)) {
      PlatformDeleteFile(joined);
      ConsolePrintf(kStaleJoinRemovedText, joined);
    } else if (ownKind && !FileExists(oldPartZero) && length == groupBytes) {
      ConsolePrintf(kGoingOnText, joined);
      goOn = true;
    } else {
      ConsolePrintf(kJoinedExistsText, joined);
      ReleaseNameTable(&names);
      return false;
    }
  }

  if (!goOn) {
    // The joined file and the new parts are written in the group's directory:
    // room for the data once more, with the stub and the header.
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
      uint64_t size = FileSizeOf(names.slot[i]);
      if (size != kNoSize) total += size;  // a missing part is asked for later
    }
    if (!HasRoomAt(block[kBlockGroupDir], total + kind.stubSize + kSfxHeaderSize)) {
      ConsoleWrite("...Not Enough!\n");
      ShowMessageBox(kNoSpaceText, "Error", kBoxOkWarning);
      ReleaseNameTable(&names);
      return false;
    }
    PlatformFile* made = FileOpen(joined, "wbx");
    if (!made || !FileClose(made)) {
      ConsolePrintf(kJoinedExistsText, joined);
      ReleaseNameTable(&names);
      return false;
    }

    // The join and the split after it make one progress line.
    ProgressScope progress(2 * total);
    const MissingPartVariant missing = {2, true, "STC"};
    SkippedParts skipped = {};
    bool quit = false;
    for (int i = 0; i < count;) {
      if (!FileExists(names.slot[i])) {
        MissingPartChoice choice = MissingPartPrompt(names.slot[i], names.slotSize, missing);
        if (choice == kPartRetry) continue;
        if (choice != kPartSkip) {
          quit = true;
          break;
        }
        // The rest are still looked for, so that every part missing is named.
        NoteSkippedPart(&skipped, static_cast<uint32_t>(i));
        ++i;
        continue;
      }
      if (skipped.count == 0 && !JoinPart(names.slot[i], joined)) {
        ConsolePrintf(kJoinFailedText, names.slot[i]);
        PlatformDeleteFile(joined);
        ConsoleWrite(kNothingChangedText);
        ReleaseNameTable(&names);
        return false;
      }
      ++i;
    }
    if (quit || skipped.count > 0) {
      // Short data makes no group: the old one stays whole.
      PlatformDeleteFile(joined);
      if (skipped.count > 0) {
        ConsoleWrite("\n\n変換できません。次の分割ファイルのデータがありません。");
        TellSkippedParts(names.slot, skipped);
      }
      ConsoleWrite("\n");
      ConsoleWrite(kNothingChangedText);
      ReleaseNameTable(&names);
      return false;
    }
    PlatformSyncFile(joined);  // durable before old part 0 goes
  }
  ReleaseNameTable(&names);

  // The new group's checksum file replaces the old one. Old part 0 goes right
  // before the new group's first file is made, once nothing can stop the
  // split before it writes.
  char checksumPath[kMaxGroupPath];
  ChecksumFilePath(checksumPath, sizeof checksumPath, basePath);
  uint32_t written = 0;
  int result =
      SplitIntoParts(joined, info->unitSize, kScaleBytes, basePath, kind.splitType, StubPath(kind),
                     &written, oldPartZero, checksumPath, nullptr, info->sourceName);
  if (result != kSplitDone) {
    ConsolePrintf(kSplitFailedText, result);
    if (FileExists(oldPartZero)) {
      // Nothing of the group was touched: it stays as it was.
      PlatformDeleteFile(joined);
      ConsoleWrite(kNothingChangedText);
    } else {
      // The joined file is now the group's only copy: it stays, and so does
      // the old information file; a rerun goes on from it.
      ConsolePrintf(kDataKeptText, joined);
    }
    return false;
  }
  // Old parts past the new group's are not the new group's.
  char oldPart[kMaxGroupPath];
  for (int i = static_cast<int>(written); i < count; ++i) {
    MakePartName(oldPart, sizeof oldPart, basePath, i, "STC");
    PlatformDeleteFile(oldPart);
  }

  const uint64_t joinedSize = FileSizeOf(joined);
  uint32_t newCount = 0;
  if (joinedSize != 0 && joinedSize != kNoSize && info->unitSize != 0) {
    // No more parts than the split just made: at most 64000.
    newCount = static_cast<uint32_t>(joinedSize / info->unitSize +
                                     (joinedSize % info->unitSize != 0 ? 1 : 0));
  }
  info->partCount = newCount;  // the unit and the last part's size stay as read
  const bool infoWritten = WriteGroupInfo(infoPath, *info);
  SyncGroup(basePath, written, true);  // durable before the joined file goes
  PlatformDeleteFile(joined);
  if (!infoWritten) {
    // The earlier information file stays: the group tools still find the
    // group, whose new parts hold the data.
    ConsolePrintf(kWriteFailedText, infoPath);
    ConsoleWrite(kInfoKeptText);
    return false;
  }
  return true;
}

// The dialogue between obtaining and releasing the blocks. True on the
// normal end.
bool ConverterDialogue(char* const block[kBlockCount]) {
  char tempDirectory[kMaxPath];
  TemporaryDirectory(tempDirectory, sizeof tempDirectory);

  ClearScreen();
  ConsoleWrite("\n\nSFX Converter Ver 10.70 By Draskol\n\n\n");
  for (const char* row : kConverterRows) ConsoleWrite(row);

  ConsoleWrite(kBaseFilePrompt);
  char basePath[kMaxAnswer] = "";
  if (!ReadPathAnswer(basePath, sizeof basePath)) return false;
  char infoPath[kMaxGroupPath];
  GroupInfoPath(infoPath, sizeof infoPath, basePath, kToolInfoSuffix);
  SplitPath(basePath, nullptr, nullptr, block[kBlockBaseName], nullptr);
  snprintf(block[kBlockPartZero], kBlockSize, "%s00000.stc", basePath);
  snprintf(block[kBlockSfxPart], kBlockSize, "%s00000.exe", basePath);

  ConsoleWrite("検索中...");
  if (!BasePathFits(basePath) || !PartNamesFit(basePath)) {
    ConsoleWrite(kNameTooLongText);
    return false;
  }
  if (!FileExists(infoPath)) {
    ConsoleWrite("...failed!\nファイルが存在しません");
    TellIfSpecialFile(infoPath);
    return false;
  }
  ConsoleWrite("...Done!");
  ConsoleWrite("\nファイル情報の取得中...");
  GroupInfo info = {};
  if (!ReadGroupInfo(infoPath, &info)) {
    ConsoleWrite("...failed!\nファイルが存在しません");
    return false;
  }
  if (!PartCountUsable(info) || info.partCount == 0) {
    TellBadNumbers(info);
    return false;
  }
  // The recorded name goes into the header record and names the joined file
  // beside the parts.
  if (!IsPlainFileName(info.sourceName)) {
    ConsoleWrite(kRecordedNameText);
    return false;
  }
  ConsoleWrite("...Done!\n");
  // Another run that takes these parts is met before anything is changed.
  RunLocks locks;
  if (!locks.ClaimGroup(basePath)) return false;
  const SfxKind& kind = info.type == kGroupCompressed ? kCompressedKind : kPlainKind;

  unsigned char record[kSfxHeaderSize];
  if (!MakeHeaderRecord(block, info, kind, record)) return false;
  // The full conversion writes the paths and names back: none may be cut.
  if (!RecordedNamesFit(info)) return false;

  ConsoleWrite(
      "変換方式を選択してください\n\n1:簡易変換(高速)\n2:完全変換(サイズの均一化)\nConvertOption--->");
  char answer[kMaxAnswer] = "";
  ReadConsoleLine(answer, sizeof answer);  // end of input chooses neither
  if (answer[0] == '1') return SimpleConversion(block, kind, record, tempDirectory, basePath);
  if (answer[0] == '2') return FullConversion(block, basePath, &info, kind);
  return true;
}

}  // namespace

void ConvertToSfx() {
  char* block[kBlockCount];
  if (!ObtainBlocks(block)) return;
  ReleaseBlocks(block, ConverterDialogue(block));
}
