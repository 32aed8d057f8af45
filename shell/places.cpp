// Where the shipped files lie: the working directory, then the installed place.
#include "shell/places.h"

#include "shell/fileutil.h"
#include "shell/platform/platform.h"

const char kInstalledPlace[] = "../lib/tvak";

static bool IsFile(const char* path) {
  uint64_t size = 0;
  return PlatformFileLength(path, &size);
}

// The directory that holds the running program, with its final separator.
static bool ProgramDirectory(char* out, size_t size) {
  char own[kMaxPath], drive[kMaxPath], directory[kMaxPath];
  if (!PlatformOwnProgramFile(own, sizeof own)) return false;
  SplitPath(own, drive, directory, nullptr, nullptr);
  MakePath(out, size, drive, directory, nullptr, nullptr);
  return true;
}

// name in the installed place; false when it is not there.
static bool InInstalledPlace(const char* name, char* out, size_t size) {
  char directory[kMaxPath];
  if (!ProgramDirectory(directory, sizeof directory)) return false;
  char path[kMaxPath];
  CopyText(path, sizeof path, directory);
  AppendText(path, sizeof path, kInstalledPlace);
  AppendText(path, sizeof path, "/");
  AppendText(path, sizeof path, name);
  if (!IsFile(path)) return false;
  CopyText(out, size, path);
  return true;
}

bool FindShippedFile(const char* name, char* out, size_t size) {
  CopyText(out, size, name);
  if (IsFile(name)) return true;
  return InInstalledPlace(name, out, size);
}

bool FindCodecLibrary(char* out, size_t size) {
  char directory[kMaxPath] = "";
  ProgramDirectory(directory, sizeof directory);
  CopyText(out, size, directory);
  AppendText(out, size, kCodecLibraryName);
  if (IsFile(out)) return true;
  return InInstalledPlace(kCodecLibraryName, out, size);
}
