// The dialogues several commands share: the missing-part prompt, the
// free-space test with the direct restore mode, and the delete question.
// Each command passes its own variant; the texts live here once.
// Compiled into the stub programs too (no libstdc++).
#ifndef TVAK_GROUP_DIALOGS_H
#define TVAK_GROUP_DIALOGS_H

#include <stddef.h>
#include <stdint.h>

#include "group/name_table.h"
#include "shell/fileutil.h"

enum MissingPartChoice {
  kPartRetry,  // test the part again
  kPartSkip,   // pass over it
  kPartQuit,   // end the command (also at end of input)
  kPartSave,   // save the work (standard restore only)
};

struct MissingPartVariant {
  int choices;            // 2 (converter), 3 (common form) or 4 (standard restore)
  bool otherAnswerSkips;  // an unlisted answer skips the part (else retries)
  const char* extension;  // "STC" or "SPF": rebuilt name after choice 2
};

// Shows the dialogue for the part whose name is in slot (slotSize bytes).
// Choice 2 rewrites the slot with the new drive and directory. Choice 3 asks
// for confirmation; the caller prints its own release notice after kPartQuit.
// End of input at any of its prompts is kPartQuit.
// problem, when given, is printed instead of the line that says the part is
// not there (a part of the wrong size or contents); the choices are the same.
MissingPartChoice MissingPartPrompt(char* slot, size_t slotSize, const MissingPartVariant& variant,
                                    const char* problem = nullptr);

// What each part of a group must hold: part 0 `first` bytes, the last part
// `last`, every other part a unit (a group of one part: `first`).
struct PartSizes {
  uint32_t count;
  uint64_t first;
  uint64_t unit;
  uint64_t last;
};
uint64_t ExpectedPartSize(const PartSizes& sizes, uint32_t index);

// The dialogue for a part of the wrong size: the part named with both sizes,
// then the missing-part choices.
MissingPartChoice WrongSizePrompt(char* slot, size_t slotSize, const MissingPartVariant& variant,
                                  uint64_t expected, uint64_t actual);

// Before anything is written: every part from `first` on that is there is
// measured, and each of the wrong size is asked about (choice 2 rewrites its
// slot; an unlisted answer leaves it until the restore comes to it). False
// when the user quit or saved there: *choice and the part *at.
bool CheckPartSizes(PartNameTable* names, uint32_t first, const PartSizes& sizes,
                    bool (*exists)(const char*), uint64_t (*size)(const char*),
                    const MissingPartVariant& variant, MissingPartChoice* choice, uint32_t* at);

// Plain: every part stays until the delete question. Direct: each part
// leaves the disk once its data is safely in the output, for a disk that
// cannot hold both.
enum RestoreMode { kRestorePlain, kRestoreDirect };

struct FreeSpaceVariant {
  // Standard and custom restore print "空き容量の計算中...", "...Done",
  // "%s 現在の空き容量" and a give-up text ending in "。"; the
  // self-restoring restores "\n空き容量の計算中...", "...done",
  // "%s現在の空き容量", no "。", and no release notice when they give up.
  bool restoreCommandTexts;
};

// A host whose job needs room beyond the output's drive (the compressed
// restore: a stream, its staging, the decompressed file, each on its own file
// system) judges it: plainFits, whether the job fits with every part kept
// (null: the needed bytes on the output's drive alone); directFits, whether
// it fits once each part is deleted as its data is gathered (null: direct
// mode is never offered). Either may tell what is short.
struct SpaceJudge {
  bool (*plainFits)(void* context);
  bool (*directFits)(void* context);
  void* context;
};

// The free-space test with the direct-mode question, for an output at path,
// from its heading "空き容量の計算中..." on. Found bytes above the needed
// bytes leave nothing still needed (no wrap). End of input answers no.
// basePath: the group's base, whose "****.STC" files are the found bytes
// (at most partCount of them). *mode is the restore mode the command goes on
// in: direct when the user switched to it, plain otherwise.
// Returns false when the command must end (the texts are printed; the caller
// releases its table, and prints its release notice when the variant says so).
// judge, when given, decides beside the figures (both must hold).
bool FreeSpaceTest(const char* outputPath, const char* basePath, uint32_t partCount,
                   uint64_t unitSize, uint64_t neededBytes, const FreeSpaceVariant& variant,
                   RestoreMode* mode, const SpaceJudge* judge = nullptr);

// MakePath into out (size bytes) when the whole path fits. Otherwise tells
// "\nパスが長すぎます。( %uバイトまで )" and gives false: a name built from an
// answer is never cut into another name.
bool MakePathOrTell(char* out, size_t size, const char* drive, const char* directory,
                    const char* name, const char* extension);

// Prints prompt, reads an answer; true when it starts with Y or y. End of
// input is no.
bool AskYes(const char* prompt);

// ---- Before a restore writes -------------------------------------------------------

// A fresh restore never appends to a file that was there before it. When
// path names an existing file (exactly: letter case and all), its name and
// size are shown and the user is asked whether to replace it: yes leaves it
// in place until the restored file is whole (group/restored_file.h; a file
// that could not be replaced is told, false); any other answer, or end of
// input, is told as "nothing written" and gives false: the command ends with
// every part kept. True at once when no file is there.
bool ConfirmFreshOutput(const char* path);

// The parts a restore passed over at the user's word (an unlisted answer to
// the missing-part question): how many, and the first few.
struct SkippedParts {
  uint32_t count;
  uint32_t index[8];
};
void NoteSkippedPart(SkippedParts* skipped, uint32_t index);
// Their names, a line each (the first eight, then "\nほか%u個").
void TellSkippedParts(char* const* names, const SkippedParts& skipped);
// The end of a restore that passed over parts: it is not done. Names the
// parts missing from the data and where the data was left (kept: the run's
// working file); no delete question follows.
void TellIncompleteRestore(char* const* names, const SkippedParts& skipped, const char* kept);
// "\n復元途中のデータを%sに残しました。": a stopped restore's working file,
// which holds data of parts already deleted or a saved run's.
extern const char kTextWorkKept[];
// "\n%sを置き換えられませんでした。"
extern const char kTextNotReplaced[];
// "\nファイル%sを作成できませんでした。": no working file can be made there.
extern const char kTextNotCreated[];

// The file a restore goes on appending to must hold what was appended
// before: expected bytes. Missing (or not a file): told, false. Another
// size: told with both figures and the user asked whether to go on (end of
// input is no).
bool ConfirmAppendTarget(const char* path, uint64_t expected);

// The end of a restore: finished ("\n\n終わりました。\n" unless a restore
// has its own) and the delete question ("...DelFiles--->"). On Y or y
// deletes names[0 .. count-1] (a failed delete is passed over), then
// alsoDelete when not null, and prints "\n消去しました。". Returns whether it
// deleted. End of input keeps the files.
extern const char kRestoreFinished[];
// output, when given, is made durable before anything is deleted.
bool FinishWithDeleteQuestion(char* const* names, int count, const char* alsoDelete,
                              const char* finished = kRestoreFinished,
                              const char* output = nullptr);

#endif
