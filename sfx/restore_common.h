// The steps the plain and the compressed self-restoring restores share, in
// both hosts. What differs between the two restores is the stub's size (the
// header's offset in part 0) and how the stub compares the header's tag.
#ifndef TVAK_SFX_RESTORE_COMMON_H
#define TVAK_SFX_RESTORE_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include "group/dialogs.h"
#include "group/name_table.h"
#include "group/restored_file.h"
#include "group/sfx_header.h"
#include "sfx/sfx.h"
#include "shell/fileutil.h"
#include "shell/platform/platform.h"

// The main program's destination question.
extern const char kSfxDestinationPrompt[];

// A failure of the group's data: prints reason; the stub adds its box
// "This Data Is Invalid!".
void TellSfxInvalid(const SfxHost& host, const char* reason);

// Prints prompt and reads the destination line; a line longer than an
// answer holds is refused rather than cut to another directory. False at end
// of input too.
bool ReadSfxDestination(const char* prompt, char destination[kMaxAnswer + 1]);

// The base: the .EXE path without its index and extension ("00000.EXE").
bool FormSfxBase(const char* exePath, const SfxHost& host, char base[kMaxPath]);

// What tells menu item 4's openings of the two kinds apart.
struct SfxMenuOpening {
  const char* title;       // the banner
  const char* about;       // what the restore does
  const char* checking;    // printed while part 0 is looked for
  const char* notFound;    // printed when it is not there
  uint32_t creatorOffset;  // where part 0 records its creator
  const char* trust;       // the certificate's box, given the creator's name
};

// Menu item 4's opening (main program only): the banner, part 0 looked for,
// the base, the distributor certificate, the name table, then
// "ｼｽﾃﾑ情報をﾛｰﾄﾞしています..." with part 0's read-only mark cleared. False
// when the restore ends there (told; no table held).
bool OpenSfxInMenu(const SfxMenuOpening& opening, const char* exePath, const SfxHost& host,
                   char base[kMaxPath], PartNameTable* names);

// The main program's distributor certificate: reads the creator's name at
// creatorOffset of part 0, prints "\n配布元証明を確認中...", shows the box
// (text: format with the name) when a name is there, prints "...Done!".
// False when part 0 does not open or the box is answered No.
bool ConfirmSfxCreator(const char* exePath, uint32_t creatorOffset, const char* format);

// Reads the record at stubSize of the open part 0 and checks it: the tag
// against host.tag (exactly, or without regard to case when tagAnyCase), the
// part count against the name table, and (stub) part 0's size against the
// data offset. Tells what is wrong; false then.
bool ReadUsableSfxHeader(PlatformFile* exe, const SfxHost& host, uint32_t stubSize, bool tagAnyCase,
                         SfxHeader* header);

// The destination's drive and directory with the recorded name's name and
// extension. A recorded name that names no file, or a path that does not
// fit, is refused (told) before any directory is made.
bool BuildSfxOutputPath(const SfxHost& host, const char* destination, const char* recorded,
                        char output[kMaxPath]);

// The part names: part 0 is the .EXE itself, under whatever name it now has;
// part i is the base, i as five digits and ".STC".
void BuildSfxPartNames(PartNameTable* names, const char* exePath, const char* base,
                       uint32_t partCount);

// The free-space test of the self-restoring restores for the output's drive:
// needed bytes = last index × unit + last part's size. False when the
// restore must end; *mode is
// the restore mode to go on in.
bool SfxFreeSpaceTest(const char* output, const char* base, const SfxHeader& header,
                      RestoreMode* mode, const SpaceJudge* judge = nullptr);

// The restore loop: appends the data of every part in order to target (part
// 0's from stubSize + 340), with the missing-part dialogue. In direct mode a
// part leaves the disk once its data is safe, and the join first writes down
// how far it has come, under base (the resume file, and the information file
// when the group has none; both go when the join ends), so that the custom
// restore finishes a run that was stopped: the plain stub's join and both of
// the main program's, not the compressed stub's. False when the
// user quits or a part could not be written in full.
// restored: the name target takes once whole (the progress records it);
// null for the compressed restore's stream. Parts passed over at the user's
// word are noted in *skipped (the data is then not whole; no progress is
// written after one).
bool JoinSfxParts(const SfxHost& host, PartNameTable* names, uint32_t partCount,
                  const SfxHeader& header, uint32_t stubSize, const char* target, RestoreMode mode,
                  const char* base, const char* restored, SkippedParts* skipped);

// After the join: a whole, checked output takes its name (true). Otherwise
// the working file goes, unless it holds data of parts already deleted
// (direct mode) or parts were passed over: it is then kept and named, and
// g_sfxIncomplete set.
bool SettleSfxOutput(RestoredFile* file, bool whole, RestoreMode mode, PartNameTable* names,
                     const SkippedParts& skipped);

// Appends the restore's report to the operation report log when the host
// writes one; compressed names the compressed restore's version, mode the
// restore mode it ran in.
void ReportSfxRestore(const SfxHost& host, bool compressed, const char* output,
                      const SfxHeader& header, RestoreMode mode);

#endif
