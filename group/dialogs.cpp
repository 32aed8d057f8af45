// The dialogues shared by the restore commands, the self-restoring restores
// and the group tools. Plain C library only: the stubs link this file.
#include "group/dialogs.h"

#include <stdio.h>
#include <string.h>

#include "group/restored_file.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/platform/platform.h"

// The stub programs (built with TVAK_STUB_PROGRAM) show only the
// self-restoring restores' forms: the main program's texts are left out.
#ifdef TVAK_STUB_PROGRAM
static const bool kInStub = true;
#else
static const bool kInStub = false;
#endif

// ---- Missing part ------------------------------------------------------------

// Choice 3: asked once more before the command is left.
static MissingPartChoice ConfirmQuit() {
  char answer[kMaxAnswer];
  ConsoleWrite("\n本当に終了してもよろしいですか？( Y:OK N:NO )\nSELECT-->");
  if (!ReadConsoleLine(answer, sizeof answer)) return kPartQuit;
  return IsYes(answer) ? kPartQuit : kPartRetry;
}

// Choice 2: the answer names the folder, with or without its final
// separator.
static MissingPartChoice AskNewPlace(char* slot, size_t slotSize, const char* extension) {
  char name[kMaxPath];
  char answer[kMaxAnswer + 1];  // one byte more shows an over-long answer
  char drive[kMaxPath];
  char directory[kMaxPath];
  SplitPath(slot, nullptr, nullptr, name, nullptr);
  ConsolePrintf("%sの存在場所を入力して下さい( ドライブ名＆ディレクトリ名だけ )\nNewLoad-->", name);
  if (!ReadConsoleLine(answer, sizeof answer)) return kPartQuit;
  // Too long, or a part name that would not fit: the part is asked for again.
  if (strlen(answer) >= kMaxAnswer) {
    TellAnswerTooLong(kMaxAnswer);
    return kPartRetry;
  }
  SplitFolderAnswer(answer, drive, directory);
  // A name that does not fit leaves the slot as it was: asked again.
  MakePathOrTell(slot, slotSize, drive, directory, name, extension);
  return kPartRetry;
}

MissingPartChoice MissingPartPrompt(char* slot, size_t slotSize, const MissingPartVariant& variant,
                                    const char* problem) {
  char answer[kMaxAnswer];
  if (problem)
    ConsoleWrite(problem);
  else
    ConsolePrintf("\nファイル%sがありません。", slot);
  ConsoleWrite("\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\n");
  if (variant.choices >= 3) ConsoleWrite("3:強制終了\n");
  if (!kInStub && variant.choices >= 4) ConsoleWrite("4:ここまでの状態を保存して終了\n");
  ConsoleWrite("SELECT-->");
  if (!ReadConsoleLine(answer, sizeof answer)) return kPartQuit;

  if (answer[0] == '1') return kPartRetry;
  if (answer[0] == '2') return AskNewPlace(slot, slotSize, variant.extension);
  if (answer[0] == '3' && variant.choices >= 3) return ConfirmQuit();
  if (answer[0] == '4' && !kInStub && variant.choices >= 4) return kPartSave;
  // An empty line is no choice: asked again (it skipped the part before).
  if (!answer[0]) return kPartRetry;
  return variant.otherAnswerSkips ? kPartSkip : kPartRetry;
}

// ---- Part sizes ----------------------------------------------------------------

uint64_t ExpectedPartSize(const PartSizes& sizes, uint32_t index) {
  if (index == 0) return sizes.first;
  return index + 1 == sizes.count ? sizes.last : sizes.unit;
}

MissingPartChoice WrongSizePrompt(char* slot, size_t slotSize, const MissingPartVariant& variant,
                                  uint64_t expected, uint64_t actual) {
  char problem[kMaxGroupPath + 160];
  snprintf(problem, sizeof problem,
           "\nファイル%sの大きさが違います。( 正しい大きさ %lluﾊﾞｲﾄ  実際の大きさ %lluﾊﾞｲﾄ )", slot,
           (unsigned long long)expected, (unsigned long long)actual);
  return MissingPartPrompt(slot, slotSize, variant, problem);
}

bool CheckPartSizes(PartNameTable* names, uint32_t first, const PartSizes& sizes,
                    bool (*exists)(const char*), uint64_t (*size)(const char*),
                    const MissingPartVariant& variant, MissingPartChoice* choice, uint32_t* at) {
  for (uint32_t i = first; i < sizes.count;) {
    char* part = names->slot[i];
    uint64_t actual = exists(part) ? size(part) : kNoSize;
    uint64_t expected = ExpectedPartSize(sizes, i);
    // A missing part is asked for when the restore comes to it.
    if (actual == kNoSize || actual == expected) {
      i++;
      continue;
    }
    *choice = WrongSizePrompt(part, names->slotSize, variant, expected, actual);
    *at = i;
    if (*choice == kPartQuit || *choice == kPartSave) return false;
    // An unlisted answer leaves the part for now: the restore asks again.
    if (*choice == kPartSkip) i++;
  }
  return true;
}

// ---- Free space ----------------------------------------------------------------

struct FoundParts {
  uint32_t left;  // files still to count
  uint64_t bytes;
};

static bool AddFoundPart(void* context, const char* /*name*/, uint64_t size) {
  FoundParts* found = static_cast<FoundParts*>(context);
  if (found->left == 0) return false;
  found->left--;
  found->bytes += size;
  return found->left > 0;
}

// The sizes of the files that match base + "****.STC", at most partCount of
// them (at most 64000 files of a 64-bit size each: the sum cannot wrap on
// any disk there is).
static uint64_t FoundBytes(const char* basePath, uint32_t partCount) {
  char pattern[kMaxPath + 16];
  snprintf(pattern, sizeof pattern, "%s****.STC", basePath);
  FoundParts found = {partCount, 0};
  if (partCount > 0) PlatformListFiles(pattern, AddFoundPart, &found);
  return found.bytes;
}

bool FreeSpaceTest(const char* outputPath, const char* basePath, uint32_t partCount,
                   uint64_t unitSize, uint64_t neededBytes, const FreeSpaceVariant& variant,
                   RestoreMode* mode, const SpaceJudge* judge) {
  *mode = kRestorePlain;
  const bool restore = !kInStub && variant.restoreCommandTexts;
  const char* done = restore ? "...Done\n" : "...done\n";
  ConsoleWrite(restore ? "空き容量の計算中..." : "\n空き容量の計算中...");

  char drive[kMaxPath];
  SplitPath(outputPath, drive, nullptr, nullptr, nullptr);
  const uint64_t foundBytes = FoundBytes(basePath, partCount);
  // The free space of the file system the output goes to.
  uint64_t freeBytes = FreeDiskBytes(outputPath);

  if (freeBytes > neededBytes &&
      (!judge || !judge->plainFits || judge->plainFits(judge->context))) {
    ConsoleWrite(done);
    return true;
  }
  ConsoleWrite("...ディスクの空き容量が不足しています。");
  // Parts lying on the same drive free their room as they are deleted; more
  // found than needed leaves nothing to find room for.
  uint64_t stillNeeded = neededBytes > foundBytes ? neededBytes - foundBytes : 0;
  if (freeBytes >= unitSize && freeBytes >= stillNeeded &&
      (!judge || (judge->directFits && judge->directFits(judge->context)))) {
    ConsolePrintf(restore ? "\nダイレクト復元モードに切り替えますか？( Y/N )\n"
                            "この場合は空き容量が%lluバイト以上あれば復元できます。\n"
                            "%s 現在の空き容量            %12lluﾊﾞｲﾄ\n"
                            "通常の復元方式に必要な空き容量%12lluﾊﾞｲﾄ\nUnDivType-->"
                          : "\nダイレクト復元モードに切り替えますか？( Y/N )\n"
                            "この場合は空き容量が%lluバイト以上あれば復元できます。\n"
                            "%s現在の空き容量            %12lluﾊﾞｲﾄ\n"
                            "通常の復元方式に必要な空き容量%12lluﾊﾞｲﾄ\nUnDivType-->",
                  (unsigned long long)unitSize, drive, (unsigned long long)freeBytes,
                  (unsigned long long)neededBytes);
    char answer[kMaxAnswer];
    if (ReadConsoleLine(answer, sizeof answer) && IsYes(answer)) {
      ConsoleWrite("設定の変更中...");
      *mode = kRestoreDirect;
      ConsoleWrite(done);
      return true;
    }
  }
  ConsoleWrite(restore ? "\nディスクの空き容量を増やしてから、もう一度実行して下さい。"
                       : "\nディスクの空き容量を増やしてから、もう一度実行して下さい");
  return false;
}

bool MakePathOrTell(char* out, size_t size, const char* drive, const char* directory,
                    const char* name, const char* extension) {
  char whole[4 * kMaxPath];
  MakePath(whole, sizeof whole, drive, directory, name, extension);
  size_t length = strlen(whole);
  if (length < size) {
    memcpy(out, whole, length + 1);
    return true;
  }
  ConsolePrintf("\nパスが長すぎます。( %uバイトまで )", (unsigned)(size - 1));
  return false;
}

// ---- Questions -------------------------------------------------------------------

bool AskYes(const char* prompt) {
  char answer[kMaxAnswer];
  ConsoleWrite(prompt);
  return ReadConsoleLine(answer, sizeof answer) && IsYes(answer);
}

// ---- Before a restore writes -------------------------------------------------------

const char kTextWorkKept[] = "\n復元途中のデータを%sに残しました。";
const char kTextNotReplaced[] = "\n%sを置き換えられませんでした。";
const char kTextNotCreated[] = "\nファイル%sを作成できませんでした。";

bool ConfirmFreshOutput(const char* path) {
  uint64_t size = 0;
  // A folder under the name is never replaced: told before anything is written.
  if (!kInStub && PlatformIsDirectory(path)) {
    ConsolePrintf(kTextNotCreated, path);
    return false;
  }
  if (!RestoredNameTaken(path, &size)) return true;
  ConsolePrintf("\n%sはすでに存在します。( %lluバイト )", path, (unsigned long long)size);
  if (!AskYes("\n置き換えますか？( Y:置き換える N:中止 )\nReplace-->")) {
    ConsoleWrite("\n中止しました。何も書き込んでいません。");
    return false;
  }
  // Replaced once the restored file is whole: one Windows would not
  // replace (read-only) is told now, before anything is written.
  if (PlatformFileSize(path, &size)) return true;
  ConsolePrintf(kTextNotReplaced, path);
  return false;
}

void NoteSkippedPart(SkippedParts* skipped, uint32_t index) {
  if (skipped->count < sizeof skipped->index / sizeof skipped->index[0])
    skipped->index[skipped->count] = index;
  skipped->count++;
}

void TellSkippedParts(char* const* names, const SkippedParts& skipped) {
  const uint32_t listed = sizeof skipped.index / sizeof skipped.index[0];
  for (uint32_t i = 0; i < skipped.count && i < listed; i++)
    ConsolePrintf("\n%s", names[skipped.index[i]]);
  if (skipped.count > listed) ConsolePrintf("\nほか%u個", skipped.count - listed);
}

void TellIncompleteRestore(char* const* names, const SkippedParts& skipped, const char* kept) {
  ConsoleWrite("\n\n復元は完了していません。次の分割ファイルのデータが含まれていません。");
  TellSkippedParts(names, skipped);
  ConsolePrintf("\n欠けたままのデータを%sに残しました。", kept);
}

bool ConfirmAppendTarget(const char* path, uint64_t expected) {
  uint64_t size = 0;
  if (!PlatformFileLength(path, &size)) {
    // Nothing appended yet (a save at part 0): the file comes with the first part.
    if (expected == 0) return true;
    ConsolePrintf(
        "\n復元途中のファイル%sがありません。\n残りの分割ファイルだけでは元のファイルになりません。",
        path);
    return false;
  }
  if (size == expected) return true;
  ConsolePrintf("\n%sは%lluバイトですが、これまでに追加した分割ファイルは%lluバイトです。", path,
                (unsigned long long)size, (unsigned long long)expected);
  return AskYes("\nこのまま続けますか？( Y/N )\nContinue-->");
}

const char kRestoreFinished[] = "\n\n終わりました。\n";

bool FinishWithDeleteQuestion(char* const* names, int count, const char* alsoDelete,
                              const char* finished, const char* output) {
  ConsoleWrite(finished);
  if (!AskYes("\nここで復元元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->"))
    return false;
  // What was written from the parts reaches the disk before they go.
  if (output) PlatformSyncFile(output);
  // A part already gone (direct mode) fails to delete and is passed over.
  for (int i = 0; i < count; i++) PlatformDeleteFile(names[i]);
  if (alsoDelete != nullptr) PlatformDeleteFile(alsoDelete);
  ConsoleWrite("\n消去しました。");
  return true;
}
