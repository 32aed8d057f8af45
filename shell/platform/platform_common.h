// What every platform's implementation shares behind platform.h: stepping
// through design paths (Shift-JIS characters, drives, "\" and "/"), matching
// names without regard to case, text mode's CR LF, reading a line, and the
// counters of the test seam. Nothing above the layer includes this file.
#ifndef TVAK_SHELL_PLATFORM_PLATFORM_COMMON_H
#define TVAK_SHELL_PLATFORM_PLATFORM_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "shell/platform/platform.h"

namespace platform {

// A Shift-JIS lead byte: it and the byte after it are one character.
inline bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// The length of the character at p (a lead byte at the end counts alone).
inline size_t CharStep(const char* p) { return (IsLead((unsigned char)*p) && p[1]) ? 2 : 1; }
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// "X:" at the start of a design path.
inline bool HasDrive(const char* path) { return path[0] != 0 && path[1] == ':'; }

// Copies text whole into out, or fails when it does not fit.
bool CopyOut(char* out, size_t size, const char* text);

// Equal without regard to ASCII letter case: a (zero-terminated) against the
// first bLength bytes of b. With sjis, a trail byte is compared exactly.
bool SameName(const char* a, const char* b, size_t bLength, bool sjis);

// "*" any run, "?" one character (a double-byte one whole), letters without
// regard to case.
bool Matches(const char* pattern, const char* name);

// The last component of a design path ("\", "/" and a drive cut it); the
// directory part is what comes before it.
const char* LastComponent(const char* path);

// The lock file of a name (PlatformLockName): its folder, "Tvak3000", eight
// hex digits of the name's last component (its ASCII letters folded when
// caseBlind, as the file system matches them) and ".lck".
bool LockFileBeside(const char* path, bool caseBlind, char* out, size_t size);

// The working directory in design form (each platform has its own); asked
// for by PlatformFullPath only for a relative path.
bool WorkingDirectory(char* out, size_t size);

// Reads a line from next(source) into buffer (cut to size - 1 bytes),
// dropping a CR before the LF; a CR at the end of input stays. False at end
// of input with nothing read.
bool ReadLineFrom(int (*next)(int), int source, char* buffer, size_t size);

// Text mode over a C stream: TextGetc gives CR LF as one LF (held keeps a
// byte read ahead after a lone CR, plus one; 0 = none); TextPut writes each
// LF as CR LF. Byte mode passes both through. TextPut is false when the bytes
// did not all reach the stream.
int TextGetc(FILE* stream, bool text, int* held);
bool TextPut(FILE* stream, bool text, const char* bytes, size_t count);

// The test seam's write counter: how many of count bytes may be written
// before the simulated full disk (all of them when no limit is set).
size_t WriteAllowance(size_t count);

// Zero bytes written at a file's end leave a hole instead (the file grows by
// them, unwritten): a disk image or any file of long zero runs is restored,
// split or coded without its zeros filling the disk, and reads back the
// same. True for a write that is worth it: at least a page, all zero.
bool IsHoleWrite(const void* buffer, size_t count);

}  // namespace platform

#endif
