// Shared libraries and the process on Windows.
#include <string.h>

#include "shell/platform/win32.h"

using namespace platform;

const char kCodecLibraryName[] = "codec.dll";
const char kPlatformName[] = "windows";

void PlatformInit() {
  ConsoleStart();
  char dir[kNarrowPath];
  PlatformSystemDirectory(dir, sizeof dir);
  char temp[kNarrowPath];
  PlatformWindowsDirectory(temp, sizeof temp);
  size_t n = strlen(temp);
  if (n + 6 < sizeof temp) {
    memcpy(temp + n, "\\temp", 6);
    PlatformCreateDirectory(temp);
  }
}

// Nothing is held between calls but the console's state.
void PlatformShutdown() {}

void* PlatformLoadLibrary(const char* path) {
  // A name without a directory is the file in the working directory, never
  // a search of the loader's paths.
  wchar_t wide[kWidePath];
  wchar_t full[kWidePath];
  if (!WidePath(path, wide, kWidePath)) return nullptr;
  DWORD n = GetFullPathNameW(wide, kWidePath, full, nullptr);
  if (n == 0 || n >= kWidePath) return nullptr;
  return (void*)LoadLibraryExW(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* PlatformLibrarySymbol(void* library, const char* name) {
  return library ? (void*)GetProcAddress((HMODULE)library, name) : nullptr;
}

void PlatformFreeLibrary(void* library) {
  if (library) FreeLibrary((HMODULE)library);
}

// Console output is written unbuffered: nothing is left to flush.
void PlatformExit(int status) { ExitProcess((UINT)status); }
