// What the Windows files of the platform layer share: the CP932 <-> UTF-16
// conversions at the OS boundary and the console's start. Nothing above the
// layer includes this file.
#ifndef TVAK_SHELL_PLATFORM_WIN32_H
#define TVAK_SHELL_PLATFORM_WIN32_H

#include <stddef.h>
#include <windows.h>

#include "shell/platform/platform_common.h"

namespace platform {

// UTF-16 units of a host path: a design path of 259 bytes is at most 259.
const size_t kWidePath = 1024;
// CP932 bytes of a name read back from the OS.
const size_t kNarrowPath = 2048;
const UINT kCodePage = 932;

// CP932 text to UTF-16; false when it does not convert or fit.
bool ToWide(const char* text, wchar_t* out, size_t count);
// UTF-16 to CP932 (a character CP932 cannot hold becomes "?"); false when it
// does not fit.
bool ToNarrow(const wchar_t* text, char* out, size_t size);
// A design path for the wide calls: "" names nothing and fails.
bool WidePath(const char* path, wchar_t* out, size_t count);

// The standard handles and whether each is a console (PlatformInit).
void ConsoleStart();

}  // namespace platform

#endif
