// The console and message boxes on POSIX: CP932 texts written as they are,
// or converted for a terminal of another codeset; lines read byte by byte
// (or from the test seam's script); a question asked on /dev/tty.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include "shell/platform/posix.h"
#include "shell/platform/screen_rows.h"

namespace platform {

namespace {

// Writes CP932 bytes to a stream, converted when convert is set. A lead
// byte at the end of one call waits for its trail byte of the next.
struct Converter {
  char pending;
  bool hasPending;
  ScreenStream screen;  // its place in the screen's layout
};
Converter g_outConverter, g_errConverter;

// Standard output and standard error are terminals: they share one screen,
// whose cursor column the writes to either keep (a double-byte character
// counts two columns).
bool g_ttyOut = false;
bool g_ttyErr = false;
bool g_ttyIn = false;  // standard input too: what is typed is echoed there
ScreenRows g_screen;
// A status text (the progress line) stands after the cursor.
bool g_statusShown = false;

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

// Writes to a terminal as the screen's layout gives it (screen_rows.h):
// converted, in the design's 80-column rows and with box fills; a terminal
// of code page 932 itself gets the bytes as they are and wraps them itself.
struct ScreenTarget {
  FILE* stream;
  Converter* state;
};

void PutConverted(void* context, const char* bytes, size_t length) {
  ScreenTarget* target = static_cast<ScreenTarget*>(context);
  WriteConverted(target->stream, target->state, bytes, length);
}

void PutRaw(void* context, const char* bytes, size_t length) {
  fwrite(bytes, 1, length, static_cast<ScreenTarget*>(context)->stream);
}

void WriteToScreen(FILE* stream, bool convert, Converter* state, const char* bytes, size_t length) {
  ScreenTarget target = {stream, state};
  if (convert) {
    LayOutScreenText(&g_screen, &state->screen, bytes, length, PutConverted, &target);
    return;
  }
  // Only the column is kept, for the status text.
  ScreenRows counted = g_screen;
  counted.breakRows = counted.narrowBoxes = false;
  LayOutScreenText(&counted, &state->screen, bytes, length, PutRaw, &target);
  g_screen.column = counted.column;
  g_screen.wrapPending = false;
}

void EraseStatus() {
  if (!g_statusShown) return;
  g_statusShown = false;
  fflush(stdout);
  fwrite("\x1b[K", 1, 3, stderr);
  fflush(stderr);
}

void ScreenWrite(FILE* stream, bool convert, Converter* state, const char* bytes, size_t length) {
  EraseStatus();
  if (stream == stdout ? g_ttyOut : g_ttyErr)
    WriteToScreen(stream, convert, state, bytes, length);
  else if (convert)  // a pipe of the command line (PlatformConvertPipes)
    WriteConverted(stream, state, bytes, length);
  else
    fwrite(bytes, 1, length, stream);
}

// Set by PlatformUseScreen; the stubs, which have no room for it, write plain.
void (*g_screenWrite)(FILE*, bool, Converter*, const char*, size_t) = nullptr;

void StreamWrite(FILE* stream, bool convert, Converter* state, const char* bytes, size_t length) {
  if (g_screenWrite)
    g_screenWrite(stream, convert, state, bytes, length);
  else if (convert)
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
  // The terminal echoes the typed line and its Enter: the cursor is back at
  // the start of a row.
  if (g_ttyIn) ScreenRowStarts(&g_screen);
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

void ResetConsoleConverters() {
  g_outConverter.hasPending = g_errConverter.hasPending = false;
  g_outConverter.screen.hasLead = g_errConverter.screen.hasLead = false;
  g_ttyOut = isatty(1);
  g_ttyErr = isatty(2);
  g_ttyIn = isatty(0);
  ScreenRowStarts(&g_screen);
  g_statusShown = false;
}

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
  if (g_ttyIn) ScreenRowStarts(&g_screen);
  return ReadInputByte();
}

void ConsoleWriteError(const char* text) {
  if (g_platformHooks.consoleOutput) {
    g_platformHooks.consoleOutput(text, strlen(text));
    return;
  }
  fflush(stdout);
  StreamWrite(stderr, g_convertErr, &g_errConverter, text, strlen(text));
  fflush(stderr);
}

bool ConsoleErrorIsTerminal() { return g_ttyErr && !g_platformHooks.consoleOutput; }

void PlatformUseScreen(bool designRows) {
  g_screenWrite = ScreenWrite;
  g_screen.breakRows = designRows;
  // Box-drawing characters are one column wide in most terminals and two in
  // a CJK setting, which no character table tells: TVAK_BOX_WIDTH chooses.
  int columns = wcwidth(0x2500);
  g_screen.narrowBoxes = ScreenBoxColumns(getenv("TVAK_BOX_WIDTH"), columns == 2 ? 2 : 1) == 1;
}

void ConsoleStatus(const char* text) {
  if (!ConsoleErrorIsTerminal() || !g_screenWrite) return;
  size_t length = strlen(text);
  if (length == 0 || g_screen.column + (int)length >= kScreenColumns) {
    EraseStatus();
    return;
  }
  // Drawn after the cursor, which goes back to where the dialogue stands;
  // the next console output erases it first.
  fflush(stdout);
  fwrite(
      "\x1b"
      "7",
      1, 2, stderr);
  fwrite(text, 1, length, stderr);
  fwrite(
      "\x1b[K\x1b"
      "8",
      1, 5, stderr);
  fflush(stderr);
  g_statusShown = true;
}

// ---- Interrupts ----------------------------------------------------------------

namespace platform {
namespace {

// A restore's own files and locks (four) and the codec's six working files
// at once, with room to spare.
const int kInterruptFiles = 16;
// A slot whose first byte is 0 is free (its file was put in place or must
// stay); the handler passes it over. A slot of a series names its file 0
// and says how many files it has and where their number ends.
char g_interruptFiles[kInterruptFiles][kHostPath];
uint32_t g_interruptSeries[kInterruptFiles];  // 0: one file
uint16_t g_interruptNumberEnd[kInterruptFiles];
uint8_t g_interruptDigits[kInterruptFiles];
volatile sig_atomic_t g_interruptFileCount = 0;
bool g_interruptHandled = false;

// The files of a series, each name made in place of the last's number.
void RemoveSeries(int slot) {
  char name[kHostPath];
  memcpy(name, g_interruptFiles[slot], kHostPath);
  char* end = name + g_interruptNumberEnd[slot];
  for (uint32_t number = 0; number < g_interruptSeries[slot]; ++number) {
    uint32_t rest = number;
    for (int d = 1; d <= g_interruptDigits[slot]; ++d, rest /= 10)
      end[-d] = (char)('0' + rest % 10);
    unlink(name);
  }
}

// Only async-signal-safe calls: unlink, write, raise.
void OnInterrupt(int number) {
  for (int i = 0; i < g_interruptFileCount; ++i) {
    if (!g_interruptFiles[i][0]) continue;
    if (g_interruptSeries[i])
      RemoveSeries(i);
    else
      unlink(g_interruptFiles[i]);
  }
  // Back to where the dialogue stands, the status text erased after it.
  if (g_statusShown) {
    ssize_t put = write(2,
                        "\x1b"
                        "8\x1b[K",
                        5);
    (void)put;
  }
  signal(number, SIG_DFL);
  raise(number);
}

void ListForInterrupt(const char* path, uint32_t series) {
  char host[kHostPath];
  HostPath(path, true, host, sizeof host);
  size_t length = strlen(host);
  int slot = 0;
  while (slot < g_interruptFileCount && g_interruptFiles[slot][0]) ++slot;
  if (slot == kInterruptFiles || length == 0 || length >= kHostPath) return;
  // A series' number: the last run of digits in its name, as many digits as
  // its largest number needs at least.
  size_t end = length, digits = 0;
  if (series) {
    while (end > 0 && (host[end - 1] < '0' || host[end - 1] > '9') && host[end - 1] != '/') --end;
    while (digits < end && host[end - 1 - digits] >= '0' && host[end - 1 - digits] <= '9') ++digits;
    uint64_t room = 1;
    for (size_t d = 0; d < digits && room <= series; ++d) room *= 10;
    if (digits == 0 || digits > 9 || series > room) return;
  }
  if (!g_interruptHandled) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A signal the process was started ignoring (nohup, a background job
    // of a shell without job control) stays ignored: the run goes on.
    const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    for (int number : numbers) {
      struct sigaction before;
      if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      sigaction(number, &action, nullptr);
    }
    g_interruptHandled = true;
  }
  // The first byte last: the handler never meets half a name.
  memcpy(g_interruptFiles[slot] + 1, host + 1, length);
  g_interruptSeries[slot] = series;
  g_interruptNumberEnd[slot] = (uint16_t)end;
  g_interruptDigits[slot] = (uint8_t)digits;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  g_interruptFiles[slot][0] = host[0];
  if (slot == g_interruptFileCount) g_interruptFileCount = g_interruptFileCount + 1;
}

}  // namespace
}  // namespace platform

void PlatformRemoveOnInterrupt(const char* path) { ListForInterrupt(path, 0); }

void PlatformRemoveSeriesOnInterrupt(const char* first, uint32_t count) {
  if (count > 0) ListForInterrupt(first, count);
}

void PlatformKeepOnInterrupt(const char* path) {
  char host[kHostPath];
  HostPath(path, true, host, sizeof host);
  for (int i = 0; i < g_interruptFileCount; ++i)
    if (g_interruptFiles[i][0] && strcmp(g_interruptFiles[i], host) == 0)
      g_interruptFiles[i][0] = 0;
}

uint64_t PlatformMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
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
