#include "tools/group_cipher.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "group/checksum_file.h"
#include "group/dialogs.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/hash_lanes.h"
#include "shell/progress.h"
#include "shell/xor_copy.h"
#include "tools/tool_common.h"
#include "tools/tools.h"

namespace {

// The run's two name tables, the parts read and the parts written: given
// back on every way out.
struct CipherTables {
  PartNameTable sources = {};
  PartNameTable outputs = {};
  ~CipherTables() {
    ReleaseNameTable(&sources);
    ReleaseNameTable(&outputs);
  }
};

// The free-space test made on the drive of the parts read (not the
// destination's): free bytes must exceed the group's data bytes.
bool PartsPlaceHasRoom(const char* basePath, const GroupInfo& info) {
  char place[kMaxPath];
  DirectoryOf(basePath, place, sizeof place);
  return FreeDiskBytes(place) > GroupDataBytes(info.partCount, info.unitSize, info.lastSize);
}

// The checksum lines of one run: the parts read's file, the lines of the
// parts written, the lanes that hash them beside the copy.
struct CipherChecks {
  ChecksumList read = {nullptr, 0};
  FreshLine* written = nullptr;
  uint32_t writtenCount = 0;
  HashLanes* lanes = nullptr;
  Sha256* hash = nullptr;  // the part being written
  ~CipherChecks() {
    HashLanesStop(lanes);
    ReleaseChecksumList(&read);
    PlatformFree(written);
  }
};

void HashWritten(void* context, const void* bytes, size_t count) {
  CipherChecks* checks = static_cast<CipherChecks*>(context);
  HashLanesAdd(checks->lanes, checks->hash, nullptr, bytes, count);
}

// Copies one part through the cipher, hashing what it writes into *digest.
// True only when every byte reached the output; an output cut short by a
// failed write is removed.
bool CipherCopyPart(const char* source, const char* output, int32_t key, CipherChecks* checks,
                    unsigned char digest[kSha256Size]) {
  uint64_t size = FileSizeOf(source);
  if (size == kNoSize) return false;
  checks->hash = Sha256Begin();
  int result = XorRangeCopyObserved(0, size, source, output, key, kXorCreate, HashWritten, checks);
  HashLanesWait(checks->lanes);
  if (checks->hash) {
    Sha256End(checks->hash, digest);
  } else {
    result = kXorIncomplete;  // no hash to be had: no line may be written
  }
  checks->hash = nullptr;
  uint64_t written = 0;
  if (result == kXorDone && PlatformFileLength(output, &written) && written == size) return true;
  if (result == kXorDone || result == kXorIncomplete) PlatformDeleteFile(output);
  return false;
}

const char kSourcesKeptText[] = "元のファイルは消去していません。\n";

}  // namespace

int32_t CipherKeyFromText(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

void RunGroupCipher(const CipherDialogue& dialogue) {
  ClearScreen();
  ConsoleWrite(dialogue.banner);
  for (int row = 0; row < dialogue.rowCount; ++row) ConsoleWrite(dialogue.rows[row]);

  ConsoleWrite(kBaseFilePrompt);
  char basePath[kMaxAnswer] = "";
  if (!ReadPathAnswer(basePath, sizeof basePath)) return;

  GroupInfo info = {};
  if (!CheckAndReadGroupInfo(basePath, &info)) return;
  if (!PartCountUsable(info)) {
    TellBadNumbers(info);
    return;
  }
  // The output parts are named from the recorded base name in the chosen folder.
  if (!IsPlainFileName(info.baseName)) {
    ConsoleWrite(kRecordedNameText);
    return;
  }
  ConsoleWrite("...Done!\n");

  ConsoleWrite(dialogue.destinationPrompt);
  char destination[kMaxAnswer] = "";
  if (!ReadPathAnswer(destination, sizeof destination)) return;
  ConsoleWrite("調べています...");
  // The answer names the folder, with or without its final separator.
  char outputBase[kMaxAnswer + kMaxPath];
  MakePath(outputBase, sizeof outputBase, nullptr, destination, info.baseName, nullptr);
  if (!PartNamesFit(basePath) || !PartNamesFit(outputBase)) {
    ConsoleWrite(kNameTooLongText);
    return;
  }
  MakeDirectoryTree(outputBase);
  ConsoleWrite("...Done!\n");

  ConsoleWrite(dialogue.preparing);
  CipherTables tables;
  if (!ObtainNameTableOrTell(&tables.sources, "Err-0101")) return;
  if (!ObtainNameTableOrTell(&tables.outputs, "Err-0102")) return;
  const int count = static_cast<int>(info.partCount);
  for (int i = 0; i < count; ++i) {
    MakePartName(tables.sources.slot[i], tables.sources.slotSize, basePath, i,
                 dialogue.sourceExtension);
    MakePartName(tables.outputs.slot[i], tables.outputs.slotSize, outputBase, i,
                 dialogue.outputExtension);
  }
  ConsoleWrite("...done");

  ConsoleWrite("\n空き容量の計算中...");
  if (!PartsPlaceHasRoom(basePath, info)) {
    ConsoleWrite("...ディスクの空き容量が不足しています。");
    ConsoleWrite("\nディスクの空き容量を増やしてから、もう一度実行して下さい");
    return;
  }
  ConsoleWrite("...Done!\n");

  ConsoleWrite(dialogue.keyPrompt);
  // The key is obfuscation only, yet it is never echoed, logged or kept.
  char keyText[kMaxAnswer] = "";
  bool keyRead = ConsoleReadSecretLine(keyText, sizeof keyText);
  const int32_t key = CipherKeyFromText(keyText);
  memset(keyText, 0, sizeof keyText);
  if (!keyRead) {
    return;
  }
  ConsoleWrite("変換中...\n");

  // The parts written get their lines in the checksum file beside them,
  // which also takes along the lines of the parts read (the split's lines
  // of the plain parts travel with the encrypted ones).
  CipherChecks checks;
  char readSums[kMaxGroupPath], writtenSums[kMaxGroupPath];
  ChecksumFilePath(readSums, sizeof readSums, basePath);
  ChecksumFilePath(writtenSums, sizeof writtenSums, outputBase);
  ReadChecksumFile(readSums, &checks.read);
  checks.written = static_cast<FreshLine*>(PlatformAlloc((count + 1) * sizeof(FreshLine)));
  checks.lanes = HashLanesStart(1 << 20);
  bool mismatch = false;

  const MissingPartVariant missing = {3, true, dialogue.sourceExtension};
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t size = FileSizeOf(tables.sources.slot[i]);
    if (size != kNoSize) total += size;
  }
  ProgressScope progress(total);
  for (int i = 0; i < count;) {
    if (!FileExists(tables.sources.slot[i])) {
      MissingPartChoice choice =
          MissingPartPrompt(tables.sources.slot[i], tables.sources.slotSize, missing);
      if (choice == kPartRetry) continue;
      if (choice != kPartSkip) {
        return;
      }
      ++i;
      continue;
    }
    ConsoleWrite(dialogue.stepLabel);
    ConsoleWrite(tables.outputs.slot[i]);
    unsigned char digest[kSha256Size];
    if (!CipherCopyPart(tables.sources.slot[i], tables.outputs.slot[i], key, &checks, digest)) {
      // Never offer to delete the sources after a copy that did not finish.
      ConsolePrintf(kWriteFailedText, tables.outputs.slot[i]);
      ConsoleWrite(kSourcesKeptText);
      return;
    }
    ConsoleWrite("Done!\n");
    // A plain part unlike the split's line (a wrong key, a damaged part)
    // keeps that line, so that every later check finds it.
    const unsigned char* listed =
        dialogue.comparesListedLines && checks.read.count
            ? FindChecksum(checks.read, tables.outputs.slot[i], static_cast<uint32_t>(i))
            : nullptr;
    if (listed && memcmp(listed, digest, kSha256Size) != 0) {
      ConsolePrintf("ファイル%sの内容がチェックサムファイル%sの記録と一致しません。\n",
                    tables.outputs.slot[i], readSums);
      mismatch = true;
    } else if (checks.written) {
      FreshLine& line = checks.written[checks.writtenCount++];
      line.path = tables.outputs.slot[i];
      memcpy(line.digest, digest, kSha256Size);
    }
    ++i;
  }
  if (dialogue.doneAfterLastPart) ConsoleWrite("...Done!");
  if (!checks.written ||
      !UpdateChecksumFile(writtenSums, &checks.read, checks.written, checks.writtenCount)) {
    ConsolePrintf(kWriteFailedText, writtenSums);
    mismatch = true;  // the copies cannot be checked: the originals stay
  }
  if (mismatch) {
    ConsoleWrite(kSourcesKeptText);
    return;
  }

  if (AskYes("ここで元データを消去できます( Y:実行 N:終了 )\nSELECT--->")) {
    // The copies reach the disk before the originals go.
    for (int i = 0; i < count; ++i) PlatformSyncFile(tables.outputs.slot[i]);
    for (int i = 0; i < count; ++i) PlatformDeleteFile(tables.sources.slot[i]);
    ConsoleWrite("\n消去しました。");
  }
}
