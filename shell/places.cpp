// Where the shipped files lie: the working directory, the program's own
// directory, then the installed place.
#include "shell/places.h"

#include <string.h>

#include "shell/fileutil.h"
#include "shell/platform/platform.h"

const char kInstalledPlace[] = "../lib/tvak";
static const char kBuildCatalogs[] = "locale";
static const char kInstalledCatalogs[] = "../share/locale";

// Asks PlatformFileLength, not PlatformFileSize, which needs write access and would miss a
// read-only installed file. The length itself is dropped.
static bool IsFile(const char* path) {
  uint64_t size = 0;
  return PlatformFileLength(path, &size);
}

// The directory that holds the running program, with its final separator.
static bool ProgramDirectory(char* out, size_t size) {
  char own[kMaxPath], drive[kMaxPath], directory[kMaxPath];
  if (!PlatformOwnProgramFile(own, sizeof own)) return false;
  SplitPath(own, drive, directory, nullptr, nullptr);
  // Rebuilt without name and extension, the path keeps its final separator, which lets
  // BesideProgram append a name directly.
  MakePath(out, size, drive, directory, nullptr, nullptr);
  return true;
}

// name (a relative path, "/" between its parts) in the program's directory.
static bool BesideProgram(const char* name, char* out, size_t size) {
  char directory[kMaxPath];
  // On this return out is left untouched; FindCodecLibrary counts on that.
  if (!ProgramDirectory(directory, sizeof directory)) return false;
  CopyText(out, size, directory);
  AppendText(out, size, name);
  return true;
}

// name in the installed place, whether or not it is there.
static bool InstalledPath(const char* name, char* out, size_t size) {
  // The parts join to a path relative to the program: "Def.sfx" becomes "../lib/tvak/Def.sfx",
  // which BesideProgram puts behind the program's directory.
  char relative[kMaxPath];
  CopyText(relative, sizeof relative, kInstalledPlace);
  AppendText(relative, sizeof relative, "/");
  AppendText(relative, sizeof relative, name);
  return BesideProgram(relative, out, size);
}

bool FindShippedFile(const char* name, char* out, size_t size) {
  char path[kMaxPath];
  if (!IsFile(name)) {
    if (BesideProgram(name, path, sizeof path) && IsFile(path)) {
      CopyText(out, size, path);
      return true;
    }
    if (InstalledPath(name, path, sizeof path) && IsFile(path)) {
      CopyText(out, size, path);
      return true;
    }
  }
  // Reached when the working directory has the file and also when no place has it; the test in the
  // return tells the two apart.
  CopyText(out, size, name);
  return IsFile(name);
}

void ShippedFilePlaces(const char* name, char* out, size_t size) {
  char places[3][kMaxPath];
  if (!PlatformFullPath(name, places[0], kMaxPath)) CopyText(places[0], kMaxPath, name);
  char path[kMaxPath];
  // places[1] and places[2] are read below only when their flag is true: the && leaves them unset
  // when the program's directory is unknown.
  bool beside =
      BesideProgram(name, path, sizeof path) && PlatformFullPath(path, places[1], kMaxPath);
  bool installed =
      InstalledPath(name, path, sizeof path) && PlatformFullPath(path, places[2], kMaxPath);
  CopyText(out, size, places[0]);
  // A program started in its own directory looked there once.
  if (beside && strcmp(places[1], places[0]) != 0) {
    AppendText(out, size, ", ");
    AppendText(out, size, places[1]);
  }
  if (installed) {
    AppendText(out, size, ", ");
    AppendText(out, size, places[2]);
  }
}

bool FindCodecLibrary(char* out, size_t size) {
  // beside starts empty so that the fallback at the end can tell whether a path was built; if not,
  // out gets the bare library name.
  char beside[kMaxPath] = "", installed[kMaxPath];
  if (BesideProgram(kCodecLibraryName, beside, sizeof beside) && IsFile(beside)) {
    CopyText(out, size, beside);
    return true;
  }
  if (InstalledPath(kCodecLibraryName, installed, sizeof installed) && IsFile(installed)) {
    CopyText(out, size, installed);
    return true;
  }
  CopyText(out, size, beside[0] ? beside : kCodecLibraryName);
  return false;
}

bool FindCatalogDirectory(char* out, size_t size) {
  char path[kMaxPath];
  if (BesideProgram(kBuildCatalogs, path, sizeof path) && PlatformIsDirectory(path)) {
    CopyText(out, size, path);
    return true;
  }
  if (!BesideProgram(kInstalledCatalogs, path, sizeof path)) return false;
  // out is filled before the directory is tested, so it names the installed place even when
  // nothing is there.
  if (!PlatformFullPath(path, out, size)) CopyText(out, size, path);
  return PlatformIsDirectory(out);
}
