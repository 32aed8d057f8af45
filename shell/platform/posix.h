// What the POSIX files of the platform layer share: the host's codeset and
// how a design path becomes a host path. Nothing above the layer includes
// this file.
#ifndef TVAK_SHELL_PLATFORM_POSIX_H
#define TVAK_SHELL_PLATFORM_POSIX_H

#include <iconv.h>
#include <stddef.h>

#include "shell/platform/platform_common.h"

namespace platform {

// Host paths: a design path of 259 bytes grows at most threefold in UTF-8.
const size_t kHostPath = 1024;

// Set by PlatformInit when the locale's codeset is neither ASCII nor CP932:
// names are converted, and so is the console where it is a terminal.
extern bool g_convertNames;
extern bool g_convertOut;  // stdout is a terminal of such a codeset
extern bool g_convertErr;
extern bool g_convertIn;
extern iconv_t g_toLocale;
extern iconv_t g_fromLocale;

// Converts the whole text or fails; out is zero-terminated.
bool ConvertAll(iconv_t cd, const char* text, char* out, size_t size);
// Name from a directory or the environment back to CP932 (raw when it does
// not convert).
void NameToDesign(const char* host, char* out, size_t size);

// The host path of a design path: the exact name (converted, then raw), then
// the entry matching without regard to case. With creating, a missing last
// component is fine. False when nothing fits; out then holds the plain
// mapping, so that the OS call fails as it should.
bool HostPath(const char* path, bool creating, char* out, size_t size);
// The host path whose folder HostPath finds and whose own name is the one
// given, letter case and all: the name a restored file takes. False when it
// cannot be formed.
bool ExactHostPath(const char* path, char* out, size_t size);

// The platform directories: W itself (sub null) or W/sub, made when missing,
// in design form.
bool PlaceDirectory(const char* sub, char* out, size_t size);

// What PlatformInit and PlatformShutdown reset in each service.
void ResetConsoleConverters();
void ReleaseSpareStreamBuffers();
void ForgetNames();

}  // namespace platform

#endif
