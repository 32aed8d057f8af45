// The console and message boxes on POSIX: CP932 texts written as they are,
// or converted for a terminal of another codeset; lines read byte by byte
// (or from the test seam's script); a question asked on /dev/tty.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "shell/platform/posix.h"

namespace platform {

namespace {

// Writes CP932 bytes to fd, converted when convert is set. A lead byte at the
// end of one call waits for its trail byte of the next.
struct Converter {
  char pending;
  bool hasPending;
};
Converter g_outConverter, g_errConverter;

void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t put = write(fd, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    length -= (size_t)put;
  }
}

void WriteConverted(FILE* stream, Converter* state, const char* bytes, size_t length) {
  char out[512];
  char pair[2];
  if (state->hasPending && length > 0) {
    pair[0] = state->pending;
    pair[1] = bytes[0];
    state->hasPending = false;
    WriteConverted(stream, state, pair, 2);
    ++bytes;
    --length;
  }
  iconv(g_toLocale, nullptr, nullptr, nullptr, nullptr);
  char* in = (char*)bytes;
  while (length > 0) {
    char* put = out;
    size_t left = sizeof out;
    size_t result = iconv(g_toLocale, &in, &length, &put, &left);
    fwrite(out, 1, (size_t)(put - out), stream);
    if (result != (size_t)-1 || errno == E2BIG) continue;
    if (errno == EINVAL && length == 1) {
      state->pending = *in;
      state->hasPending = true;
      return;
    }
    fwrite("?", 1, 1, stream);  // not a CP932 character: shown as on a console
    ++in;
    --length;
  }
}

void StreamWrite(FILE* stream, bool convert, Converter* state, const char* bytes, size_t length) {
  if (convert)
    WriteConverted(stream, state, bytes, length);
  else
    fwrite(bytes, 1, length, stream);
}

// ---- Console input ----------------------------------------------------------------

int ReadInputByte() {
  // A scripted console is consumed from the hook itself, so every new
  // script starts at its own beginning.
  if (g_platformHooks.consoleInput) {
    if (g_platformHooks.consoleInputLength == 0) return -1;
    --g_platformHooks.consoleInputLength;
    return (unsigned char)*g_platformHooks.consoleInput++;
  }
  // Byte by byte, so nothing is read ahead of the line that was asked for.
  unsigned char c;
  for (;;) {
    ssize_t got = read(0, &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

int NextConsoleByte(int) { return ReadInputByte(); }

int NextFdByte(int fd) {
  unsigned char c;
  for (;;) {
    ssize_t got = read(fd, &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool ConsoleLine(char* buffer, size_t size) {
  fflush(stdout);
  if (!g_convertIn || g_platformHooks.consoleInput) {
    return ReadLineFrom(NextConsoleByte, 0, buffer, size);
  }
  char line[1024];
  if (!ReadLineFrom(NextConsoleByte, 0, line, sizeof line)) return false;
  char converted[1024];
  if (!ConvertAll(g_fromLocale, line, converted, sizeof converted)) {
    snprintf(converted, sizeof converted, "%s", line);
  }
  snprintf(buffer, size, "%s", converted);
  return true;
}

}  // namespace

void ResetConsoleConverters() { g_outConverter.hasPending = g_errConverter.hasPending = false; }

}  // namespace platform

using namespace platform;

// ---- Console ---------------------------------------------------------------

void ConsoleWriteBytes(const char* bytes, size_t length) {
  if (g_platformHooks.consoleOutput) {
    g_platformHooks.consoleOutput(bytes, length);
    return;
  }
  StreamWrite(stdout, g_convertOut, &g_outConverter, bytes, length);
}

void ConsoleWrite(const char* text) { ConsoleWriteBytes(text, strlen(text)); }

void ConsolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text;
  int n = vasprintf(&text, format, args);
  va_end(args);
  if (n < 0) return;
  ConsoleWriteBytes(text, (size_t)n);
  free(text);
}

bool ConsoleReadLineRaw(char* buffer, size_t size) { return ConsoleLine(buffer, size); }

bool ConsoleReadSecretLine(char* buffer, size_t size) {
  struct termios saved;
  bool quiet = !g_platformHooks.consoleInput && isatty(0) && tcgetattr(0, &saved) == 0;
  if (quiet) {
    struct termios silent = saved;
    silent.c_lflag &= ~(tcflag_t)ECHO;
    tcsetattr(0, TCSAFLUSH, &silent);
  }
  bool got = ConsoleLine(buffer, size);
  if (quiet) {
    tcsetattr(0, TCSAFLUSH, &saved);
    ConsoleWrite("\n");  // the Enter that was not echoed
  }
  return got;
}

int ConsoleReadChar() {
  fflush(stdout);
  return ReadInputByte();
}

// ---- Message boxes -----------------------------------------------------------

bool ShowMessageBox(const char* text, const char* caption, MessageBoxKind kind) {
  if (g_platformHooks.messageBox) return g_platformHooks.messageBox(text, caption, kind);
  fflush(stdout);
  const char* pieces[] = {"\n[", caption, "]\n", text, "\n"};
  for (const char* piece : pieces) {
    StreamWrite(stderr, g_convertErr, &g_errConverter, piece, strlen(piece));
  }
  fflush(stderr);
  if (kind != kBoxYesNo) return true;
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    // No one to ask: scripted work goes on, and the output shows it.
    fwrite("(Y/N)-->Y\n", 1, 10, stderr);
    fflush(stderr);
    return true;
  }
  bool yes = false;
  for (;;) {
    WriteAll(tty, "(Y/N)-->", 8);
    char answer[16];
    if (!ReadLineFrom(NextFdByte, tty, answer, sizeof answer)) break;
    if (answer[0] == 'Y' || answer[0] == 'y') {
      yes = true;
      break;
    }
    if (answer[0] == 'N' || answer[0] == 'n') break;
  }
  close(tty);
  return yes;
}
