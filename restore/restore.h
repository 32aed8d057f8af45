// Rejoining a plain group: the standard restore (menu item 2) and the custom
// restore that finishes a saved one (menu item 3), from the resume file
// (group/resume_file.h) that carries the work from one to the other.
#ifndef TVAK_RESTORE_RESTORE_H
#define TVAK_RESTORE_RESTORE_H

#include <stddef.h>
#include <stdint.h>

#include "group/dialogs.h"
#include "group/group_info.h"
#include "group/name_table.h"
#include "group/restored_file.h"
#include "group/resume_file.h"
#include "restore/checksum_check.h"
#include "shell/fileutil.h"
#include "shell/logs.h"

// The commands: each works through the console and returns to the menu.
void RestoreGroup();
void ResumeRestore();

// ---- What the two restores share ------------------------------------------------

struct RestoreRun {
  PartNameTable* table;
  uint32_t partCount;
  uint64_t unitSize;
  uint64_t lastSize;
  const char* basePath;
  const char* destination;  // the restored file's name
  // Where the parts go: the run's working file (group/restored_file.h), or
  // the file a resume goes on with.
  const char* target;
  // The parts passed over at the user's word (none: the data is whole).
  SkippedParts* skipped;
  // The group's checksum file (none: parts are appended unchecked).
  const GroupChecksums* checks;
  RestoreMode mode;  // as the free-space test left it
  // What part 0 gave the destination when it is not one unit (a
  // self-restoring group's, from the resume file its join wrote): carried
  // into the resume file this run writes.
  bool hasFirstData;
  uint64_t firstData;
};

// What each part of the group described by the information file must hold.
PartSizes InfoPartSizes(uint32_t partCount, uint64_t unitSize, uint64_t lastSize);

enum RestoreLoopEnd {
  kLoopDone,     // every part from the first appended
  kLoopSkipped,  // every part handled, some passed over (*run.skipped)
  kLoopQuit,     // the user ended the command
  kLoopSave,     // choice 4 at part *stoppedAt
  kLoopFailed,   // a part could not be appended; the destination is cut back
};

// Appends parts first .. n-1 to the destination, with the missing-part
// dialogue of the variant, which also comes up for a part of the wrong size
// or contents (measured all before anything is written). *stoppedAt is the part the loop ended at.
RestoreLoopEnd RestoreParts(const RestoreRun& run, uint32_t first,
                            const MissingPartVariant& variant, uint32_t* stoppedAt);
// RestoreParts with the group's checksum file (base path + ".sha256") loaded
// into *checks, which run.checks points at, for the loop and released after
// it. True when every part is in and the restored file is the group's
// source: a file unlike it keeps every part.
bool RestoreAndCheck(const RestoreRun& run, GroupChecksums* checks, uint32_t first,
                     const MissingPartVariant& variant, const char* sourceName, RestoreLoopEnd* end,
                     uint32_t* stoppedAt);

// Direct mode: before part done-1 is deleted, the resume file records that
// parts 0 .. done-1 are in the destination (written beside and renamed in,
// then flushed). When it cannot be written, an earlier one is removed, since
// it would name deleted parts as still to come; false then.
bool RecordDirectProgress(const RestoreRun& run, uint32_t done);
// The run that wrote its progress finished: the resume file goes.
void ForgetDirectProgress(const RestoreRun& run);

// "\n作業用メモリを開放しています....", the table released, "...Done".
void ReleaseWithNotice(PartNameTable* table);

// ---- Names and places from the group's files ---------------------------------------

// A group travels, so what its information file and resume file record is
// outside input. A recorded file name must be a name alone, so that joined
// to a folder it stays there; told (label names the field) when it is not.
bool RecordedNameUsable(const char* name, const char* label);
// A recorded path the restore would write to (the original place, the
// resume file's destination): its file name must be usable, and a place
// where no file is yet is named and used only when the user says so (a file
// already there is named by the question before it is replaced or appended
// to). End of input is no.
bool ConfirmRecordedPlace(const char* path, const char* label);

// ---- Going on after an interrupted run ---------------------------------------------

// The destination may end in part of the part that was being appended when
// the run was stopped (a kill, a power cut): bytes past `appended` that are
// the start of `part` are cut off, told, so that the part goes on whole.
// Anything else past `appended` is left for ConfirmAppendTarget to show.
void CutTornTail(const char* destination, uint64_t appended, const char* part);

// ---- The opening and the end the two restores share --------------------------------

// What tells the openings of the standard and the custom restore apart.
struct RestoreOpening {
  const char* title;       // the banner
  const char* basePrompt;  // the question for the base path
  const char* searching;   // printed while the information file is looked for
  const char* found;       // printed when it is there
  int errorNumber;         // the command's "( Error %d )"
};

// The opening: the banner, the base path, the information file looked for,
// the name table obtained, "システムファイルのロード中..." and the
// information file read (see LoadGroupForRestore). False when the command
// ends there (told; the table released).
bool OpenGroupForRestore(const RestoreOpening& opening, char basePath[kMaxAnswer],
                         char infoPath[kMaxGroupPath], PartNameTable* table, GroupInfo* info);

// Reads the information file for a restore. When it cannot be read, or its
// part count is not 1 to 64000, tells the user (errorNumber is the command's
// "( Error %d )"), releases the table and returns false.
bool LoadGroupForRestore(const char* infoPath, int errorNumber, PartNameTable* table,
                         GroupInfo* info);

// The end of a restore that made the group's source: the report of the
// restored file run.destination; in direct mode the progress written for a
// kill goes (ForgetDirectProgress).
void ReportRestore(RestoreKind kind, const RestoreRun& run);
// After the loop and the check: a whole, right file takes its name (true).
// Otherwise the working file goes when every part is still there to make
// it again, and stays, named, when it holds data of deleted parts or a
// saved run's (the resume file records it); a restore that passed over
// parts says what is missing.
bool SettleRestoredFile(const RestoreRun& run, RestoredFile* file, RestoreLoopEnd end, bool right,
                        bool keep);
// The delete question over the whole group: its parts, then the
// information file and the checksum file beside run.basePath. finished is
// printed first (see FinishWithDeleteQuestion).
void OfferGroupDelete(const RestoreRun& run, const char* infoPath,
                      const char* finished = kRestoreFinished);

#endif
