// The restored file's working file and its way into place (see
// restored_file.h). Plain C library only: the stubs link this file.
#include "group/restored_file.h"

#include <string.h>

#include "shell/platform/platform.h"

#ifndef TVAK_STUB_PROGRAM

bool StartRestoredFile(RestoredFile* file, const char* path) {
  char drive[kMaxPath], directory[kMaxPath], folder[kMaxPath];
  file->path = path;
  file->held = false;
  SplitPath(path, drive, directory, nullptr, nullptr);
  MakePath(folder, sizeof folder, drive, directory, nullptr, nullptr);
  if (!PlatformCreateFreshFile(folder, "Tvak2000", ".tmp", file->working, sizeof file->working))
    return false;
  file->held = PlatformFileIdentity(file->working, file->identity);
  if (!file->held) PlatformDeleteFile(file->working);
  // Until it holds data the run must not lose, an interrupt removes it.
  if (file->held) PlatformRemoveOnInterrupt(file->working);
  return file->held;
}

bool TakeUpRestoredFile(RestoredFile* file, const char* path, const char* working) {
  file->path = path;
  CopyText(file->working, sizeof file->working, working);
  file->held = PlatformFileIdentity(file->working, file->identity);
  return file->held;
}

bool PutRestoredFile(RestoredFile* file) {
  uint64_t now[2];
  if (!file->held || !PlatformFileIdentity(file->working, now) || now[0] != file->identity[0] ||
      now[1] != file->identity[1])
    return false;
  PlatformMakeUsualFile(file->working);
  if (!PlatformRenameExact(file->working, file->path)) return false;
  PlatformKeepOnInterrupt(file->working);
  file->held = false;
  return true;
}

void KeepRestoredFile(RestoredFile* file) { PlatformKeepOnInterrupt(file->working); }

bool RestoredNameTaken(const char* path, uint64_t* size) {
  return PlatformFileLengthExact(path, size);
}

#else

// The stubs' program slots are fixed: their working file is the output's
// name and "~", made exclusively after a stale one of that name (a killed
// run's, or a link) is removed; the names are matched as every file of the
// stub is, and no identity is kept.
bool StartRestoredFile(RestoredFile* file, const char* path) {
  file->path = path;
  file->held = BesidePath(file->working, sizeof file->working, path);
  PlatformFile* made = nullptr;
  if (file->held) {
    PlatformDeleteFile(file->working);
    made = FileOpen(file->working, "wbx");
  }
  file->held = made && FileClose(made);
  return file->held;
}

bool PutRestoredFile(RestoredFile* file) {
  file->held = !(file->held && PlatformRenameFile(file->working, file->path));
  return !file->held;
}

bool RestoredNameTaken(const char* path, uint64_t* size) { return PlatformFileLength(path, size); }

void KeepRestoredFile(RestoredFile*) {}

#endif

void DropRestoredFile(RestoredFile* file) {
  if (file->held) PlatformDeleteFile(file->working);
#ifndef TVAK_STUB_PROGRAM
  if (file->held) PlatformKeepOnInterrupt(file->working);
#endif
  file->held = false;
}
