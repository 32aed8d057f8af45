#include "tools/group_cipher.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "group/checksum_file.h"
#include "group/dialogs.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "group/run_lock.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/hash_files.h"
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

// The checksum lines of one run: the parts read's file and the lines of the
// parts written.
struct CipherChecks {
  ChecksumList read = {nullptr, 0};
  FreshLine* written = nullptr;
  uint32_t writtenCount = 0;
  ~CipherChecks() {
    ReleaseChecksumList(&read);
    PlatformFree(written);
  }
};

// One part going through the cipher.
struct CipherPart {
  PlatformFile* output;
  uint64_t size;  // the source's, when it was started
  bool opened;    // the output was created
  bool whole;     // every byte read went out and the output closed well
};

// The parts of one run, copied through the cipher on every core: the calling
// thread reads the next parts in turns, XORs and writes each piece, the
// pool's workers hash what is written (the line of the part written).
struct CipherRun {
  const CipherTables* tables;
  int32_t key;
  CipherPart* parts;  // one for each part of the group
};

// A missing source holds the run there: the user is asked in turn.
HashJobStart StartCipherPart(void* context, uint32_t k, char* path, size_t size) {
  CipherRun* run = static_cast<CipherRun*>(context);
  const char* source = run->tables->sources.slot[k];
  if (!FileExists(source)) return kHashJobHold;
  CipherPart& part = run->parts[k];
  part = CipherPart();
  part.size = FileSizeOf(source);
  if (part.size != kNoSize) {
    PlatformSetAttributesNormal(source);
    part.output = FileOpen(run->tables->outputs.slot[k], "wb");
    part.opened = part.output != nullptr;
  }
  CopyText(path, size, source);
  return kHashJobStart;
}

bool CipherPiece(void* context, uint32_t k, unsigned char* bytes, size_t count) {
  CipherRun* run = static_cast<CipherRun*>(context);
  XorBytes(bytes, count, run->key);
  return run->parts[k].output != nullptr;
}

bool WriteCipherPiece(void* context, uint32_t k, const unsigned char* bytes, size_t count) {
  CipherRun* run = static_cast<CipherRun*>(context);
  PlatformNoteCopied(count);
  return FileWrite(run->parts[k].output, bytes, count) == count;
}

void FinishCipherPart(void* context, uint32_t k, bool whole) {
  CipherPart& part = static_cast<CipherRun*>(context)->parts[k];
  bool closed = part.output && FileClose(part.output);
  part.output = nullptr;
  part.whole = whole && closed;
}

// Part i's copy, taken in turn: true only when every byte reached the
// output, whose hash is then the digest. An output cut short is removed.
bool TakeCipherPart(const CipherRun& run, int i, const HashedFile* hashed) {
  const CipherPart& part = run.parts[i];
  const char* output = run.tables->outputs.slot[i];
  uint64_t written = 0;
  if (hashed->result == kFileHashed && part.whole && hashed->bytes == part.size &&
      PlatformFileLength(output, &written) && written == part.size)
    return true;
  if (part.opened) PlatformDeleteFile(output);
  return false;
}

// A run that stops at part i: the outputs of the parts copied ahead of it go.
void DropCopiedAhead(HashFiles* jobs, const CipherRun& run, int i, int count) {
  HashFilesStop(jobs);
  for (int k = i + 1; run.parts && k < count; ++k)
    if (run.parts[k].opened) PlatformDeleteFile(run.tables->outputs.slot[k]);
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
  // Another run that takes these parts, or writes the same group, is met
  // before anything is asked of this one.
  RunLocks locks;
  if (!locks.ClaimGroup(basePath)) return;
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
  if (!locks.ClaimOutput(outputBase)) return;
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
  bool mismatch = false;

  const MissingPartVariant missing = {3, true, dialogue.sourceExtension};
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t size = FileSizeOf(tables.sources.slot[i]);
    if (size != kNoSize) total += size;
  }
  ProgressScope progress(total);
  CipherRun run = {&tables, key,
                   static_cast<CipherPart*>(PlatformAlloc(count * sizeof(CipherPart)))};
  HashFilesCalls calls = {&run, StartCipherPart, CipherPiece, WriteCipherPiece, FinishCipherPart};
  HashFiles* jobs =
      run.parts ? HashFilesStart(calls, static_cast<uint32_t>(count), false, false) : nullptr;
  for (int i = 0; i < count;) {
    HashedFile hashed = {};
    hashed.result = kFileFailed;
    if (jobs) HashFilesTake(jobs, static_cast<uint32_t>(i), &hashed);
    if (hashed.result == kFileNotStarted) {
      MissingPartChoice choice =
          MissingPartPrompt(tables.sources.slot[i], tables.sources.slotSize, missing);
      if (choice == kPartRetry) continue;
      if (choice != kPartSkip) {
        DropCopiedAhead(jobs, run, i, count);
        PlatformFree(run.parts);
        return;
      }
      ++i;
      continue;
    }
    ConsoleWrite(dialogue.stepLabel);
    ConsoleWrite(tables.outputs.slot[i]);
    if (!jobs || !TakeCipherPart(run, i, &hashed)) {
      // Never offer to delete the sources after a copy that did not finish.
      DropCopiedAhead(jobs, run, i, count);
      PlatformFree(run.parts);
      ConsolePrintf(kWriteFailedText, tables.outputs.slot[i]);
      ConsoleWrite(kSourcesKeptText);
      return;
    }
    const unsigned char* digest = hashed.digest;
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
  HashFilesStop(jobs);
  PlatformFree(run.parts);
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
