// RestoredFile: the one way a restore writes the file it makes. The
// standard and the custom restore, menu item 4 (plain and compressed), both
// stubs and the command line's restore go through it, and nothing else
// opens a restored file for writing. What it promises:
//
// 1. A working file of this run: the data is written beside the restored
//    file's place under a fresh name ("Tvak2000", eight hex digits, ".tmp"),
//    made exclusively (never an existing file, never through a link) and
//    readable by its owner only while it is written.
// 2. Whole before it is the file: the working file takes the restored
//    file's name only when the restore holds every part and the checks
//    passed, in one rename. A file of the user's under that name stays as it
//    was until then; no partial file ever stands under the real name.
// 3. The name as typed: the real name is matched exactly, letter case and
//    all. A file whose name differs in case only is neither replaced nor
//    taken for the output (on Windows the file system matches names itself).
// 4. Its own file: before the rename the working file is checked to be the
//    file this run made (device and inode, not a link), as coreutils checks
//    an output by its identity rather than its name.
// 5. Removed on every way out, except where it holds the only copy of parts
//    already deleted (direct mode) or a run saved to go on later: then it
//    stays, the user is told its name, and the resume file records it with
//    the restored file's name, so that the custom restore finishes it and
//    puts it in place. An interrupt (Ctrl-C, SIGTERM, SIGHUP, a closed
//    console) removes it too, until it holds data the run must not lose:
//    KeepRestoredFile, or a direct-mode part deleted (PlatformKeepOnInterrupt
//    on the working file first). Only a kill the program cannot see
//    (SIGKILL, a power cut) leaves a working file it would have removed.
//
// The hosts keep these as docs/reliability.md ("The restored file") says:
// the compressed stub, whose program slot is fixed, keeps 1 to 4 for its
// output and writes no progress.
#ifndef TVAK_GROUP_RESTORED_FILE_H
#define TVAK_GROUP_RESTORED_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "shell/fileutil.h"

struct RestoredFile {
  const char* path;        // the name the restored file takes
  char working[kMaxPath];  // this run's working file
  uint64_t identity[2];    // the working file's, taken when it was made
  bool held;               // the working file is there and is this run's
};

// Makes the working file beside path, empty. False when none can be made
// there (a folder that cannot be written, a name that does not fit).
bool StartRestoredFile(RestoredFile* file, const char* path);
// Goes on with a working file an earlier run left (named by its resume
// file; an interrupt never removes it). False when working is not a regular
// file of its own (a link, a directory, nothing).
bool TakeUpRestoredFile(RestoredFile* file, const char* path, const char* working);
// The working file, whole and checked, takes the restored file's name (an
// earlier file under that exact name is replaced in the same step). False
// when it is no longer the file this run made or the rename fails: it then
// stays as it is.
bool PutRestoredFile(RestoredFile* file);
// Removes the working file (nothing when the run holds none).
void DropRestoredFile(RestoredFile* file);
// The working file stays where it is (a saved run's, or one that holds data
// of deleted parts): an interrupt no longer removes it.
void KeepRestoredFile(RestoredFile* file);

// True when a file lies under exactly this name (letter case and all).
bool RestoredNameTaken(const char* path, uint64_t* size);

#endif
