// The console and the message boxes on Windows. A console gets UTF-16
// (WriteConsoleW, ReadConsoleW); a pipe or a file gets and gives the CP932
// bytes unchanged, "\n" as a single LF, so that a script reads the same
// bytes from the Windows programs as from the Linux ones.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shell/platform/screen_rows.h"
#include "shell/platform/win32.h"

// After windows.h, which it needs.
#include <shellapi.h>

using namespace platform;

namespace {

struct Stream {
  HANDLE handle;
  bool console;
  char pending;  // a lead byte waiting for its trail byte of the next write
  bool hasPending;
  ScreenStream screen;
};
Stream g_out, g_err;
HANDLE g_in;
bool g_inConsole;
bool g_started;

// A line typed on the console, converted to CP932, handed out byte by byte.
char g_typed[1024];
size_t g_typedAt, g_typedLength;

void Start() {
  if (g_started) return;
  g_started = true;
  DWORD mode;
  g_out.handle = GetStdHandle(STD_OUTPUT_HANDLE);
  g_out.console = GetConsoleMode(g_out.handle, &mode) != 0;
  g_err.handle = GetStdHandle(STD_ERROR_HANDLE);
  g_err.console = GetConsoleMode(g_err.handle, &mode) != 0;
  g_in = GetStdHandle(STD_INPUT_HANDLE);
  g_inConsole = GetConsoleMode(g_in, &mode) != 0;
}

void WriteRaw(HANDLE handle, const char* bytes, size_t length) {
  while (length > 0) {
    DWORD put = 0;
    if (!WriteFile(handle, bytes, (DWORD)length, &put, nullptr) || put == 0) return;
    bytes += put;
    length -= put;
  }
}

// The status text's length on the console of standard error; 0 = none.
int g_statusLength;
void EraseStatus();

// Converts whole CP932 characters to UTF-16 for the console; a lead byte at
// the end waits for the next piece.
void WriteConsolePiece(Stream* stream, const char* bytes, size_t length) {
  wchar_t wide[512];
  while (length > 0) {
    char piece[256];
    size_t n = 0;
    if (stream->hasPending) {
      piece[n++] = stream->pending;
      stream->hasPending = false;
    }
    while (n < sizeof piece - 1 && length > 0) {
      piece[n++] = *bytes++;
      --length;
    }
    size_t whole = 0;
    while (whole < n) {
      if (IsLead((unsigned char)piece[whole])) {
        if (whole + 1 == n) break;
        whole += 2;
      } else {
        whole += 1;
      }
    }
    if (whole < n) {
      stream->pending = piece[whole];
      stream->hasPending = true;
    }
    int count = whole ? MultiByteToWideChar(kCodePage, 0, piece, (int)whole, wide, 512) : 0;
    DWORD put;
    if (count > 0) WriteConsoleW(stream->handle, wide, (DWORD)count, &put, nullptr);
  }
}

#ifndef TVAK_STUB_PROGRAM
// The menu's screen (PlatformUseScreen): its 80-column rows on a console of
// another width, and box-drawing characters given two columns where the
// console draws them in one, as on a terminal elsewhere (screen_rows.h).
// The stubs write plain.
ScreenRows g_screen;
bool g_useScreen;

void PutOnConsole(void* context, const char* bytes, size_t length) {
  WriteConsolePiece(static_cast<Stream*>(context), bytes, length);
}
#endif

void WriteStream(Stream* stream, const char* bytes, size_t length) {
  Start();
  if (stream->console) EraseStatus();
  if (!stream->console) {
    WriteRaw(stream->handle, bytes, length);
    return;
  }
#ifndef TVAK_STUB_PROGRAM
  if (g_useScreen) {
    LayOutScreenText(&g_screen, &stream->screen, bytes, length, PutOnConsole, stream);
    return;
  }
#endif
  WriteConsolePiece(stream, bytes, length);
}

// One byte of standard input, or -1 at end of input.
int ReadInputByte() {
  // A scripted console is consumed from the hook itself, so every new
  // script starts at its own beginning.
  if (g_platformHooks.consoleInput) {
    if (g_platformHooks.consoleInputLength == 0) return -1;
    --g_platformHooks.consoleInputLength;
    return (unsigned char)*g_platformHooks.consoleInput++;
  }
  Start();
  if (!g_inConsole) {
    // Byte by byte, so nothing is read ahead of the line that was asked for.
    unsigned char c;
    DWORD got = 0;
    if (!ReadFile(g_in, &c, 1, &got, nullptr) || got != 1) return -1;
    return c;
  }
  if (g_typedAt == g_typedLength) {
    wchar_t wide[400];
    DWORD got = 0;
    if (!ReadConsoleW(g_in, wide, 399, &got, nullptr) || got == 0) return -1;
    // Ctrl+Z at the start of a line is the console's end of input.
    if (wide[0] == 0x1A) return -1;
    wide[got] = 0;
    int n = WideCharToMultiByte(kCodePage, 0, wide, (int)got, g_typed, sizeof g_typed, nullptr,
                                nullptr);
    if (n <= 0) return -1;
    g_typedAt = 0;
    g_typedLength = (size_t)n;
#ifndef TVAK_STUB_PROGRAM
    // The console echoed the line and its Enter: the cursor starts a row.
    ScreenRowStarts(&g_screen);
#endif
  }
  return (unsigned char)g_typed[g_typedAt++];
}

int NextConsoleByte(int) { return ReadInputByte(); }

bool ReadLine(char* buffer, size_t size) { return ReadLineFrom(NextConsoleByte, 0, buffer, size); }

}  // namespace

void platform::ConsoleStart() {
  g_started = false;
  g_out.hasPending = g_err.hasPending = false;
  g_out.screen.hasLead = g_err.screen.hasLead = false;
  g_typedAt = g_typedLength = 0;
  Start();
}

// ---- Console ---------------------------------------------------------------

namespace {

// Writes count blanks and then text after the cursor of standard error's
// console, and puts the cursor back where it was.
void DrawAfterCursor(const char* text, int blanks) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(g_err.handle, &info)) return;
  wchar_t line[128];
  int n = 0;
  for (; text[n] && n < 127; ++n) line[n] = (wchar_t)(unsigned char)text[n];
  while (n < blanks && n < 127) line[n++] = L' ';
  DWORD put;
  WriteConsoleW(g_err.handle, line, (DWORD)n, &put, nullptr);
  SetConsoleCursorPosition(g_err.handle, info.dwCursorPosition);
}

void EraseStatus() {
  if (g_statusLength == 0) return;
  int blanks = g_statusLength;
  g_statusLength = 0;
  DrawAfterCursor("", blanks);
}

}  // namespace

void ConsoleWriteBytes(const char* bytes, size_t length) {
  if (g_platformHooks.consoleOutput) {
    g_platformHooks.consoleOutput(bytes, length);
    return;
  }
  WriteStream(&g_out, bytes, length);
}

void ConsoleWrite(const char* text) { ConsoleWriteBytes(text, strlen(text)); }

void ConsolePrintf(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  if ((size_t)n < sizeof small) {
    ConsoleWriteBytes(small, (size_t)n);
    return;
  }
  char* text = (char*)HeapAlloc(GetProcessHeap(), 0, (size_t)n + 1);
  if (!text) return;
  va_start(args, format);
  vsnprintf(text, (size_t)n + 1, format, args);
  va_end(args);
  ConsoleWriteBytes(text, (size_t)n);
  HeapFree(GetProcessHeap(), 0, text);
}

bool ConsoleReadLineRaw(char* buffer, size_t size) { return ReadLine(buffer, size); }

void ConsoleWriteError(const char* text) {
  if (g_platformHooks.consoleOutput) {
    g_platformHooks.consoleOutput(text, strlen(text));
    return;
  }
  WriteStream(&g_err, text, strlen(text));
}

bool ConsoleErrorIsTerminal() {
  Start();
  return g_err.console && !g_platformHooks.consoleOutput;
}

// A console of 80 columns breaks the design's rows where they end, as they
// were made for; a wider one (the usual 120) or a narrower one gets the line
// ends the rows need. Box-drawing characters take two columns on a console
// of code page 932 and one elsewhere; TVAK_BOX_WIDTH ("1" or "2") chooses,
// as on POSIX.
void PlatformUseScreen(bool designRows) {
#ifndef TVAK_STUB_PROGRAM
  Start();
  CONSOLE_SCREEN_BUFFER_INFO info;
  int width = GetConsoleScreenBufferInfo(g_out.handle, &info) ? info.dwSize.X : kScreenColumns;
  g_useScreen = true;
  g_screen.breakRows = designRows && width != kScreenColumns;
  int fallback = GetConsoleOutputCP() == kCodePage ? 2 : 1;
  g_screen.narrowBoxes = ScreenBoxColumns(getenv("TVAK_BOX_WIDTH"), fallback) == 1;
  ScreenRowStarts(&g_screen);
#else
  (void)designRows;
#endif
}

void ConsoleStatus(const char* text) {
  if (!ConsoleErrorIsTerminal()) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(g_err.handle, &info)) return;
  int length = (int)strlen(text);
  int room = info.dwSize.X - info.dwCursorPosition.X - 1;
  if (length == 0 || length > room || length > 120) {
    EraseStatus();
    return;
  }
  DrawAfterCursor(text, g_statusLength);
  g_statusLength = length;
}

// ---- Interrupts ----------------------------------------------------------------

namespace {

// A restore's own files and locks (four) and the codec's six working files
// at once, with room to spare.
const int kInterruptFiles = 16;
// A slot whose first character is 0 is free (its file was put in place or
// must stay); the handler passes it over. A slot of a series names its file
// 0 and says how many files it has and where their number ends.
wchar_t g_interruptFiles[kInterruptFiles][kWidePath];
uint32_t g_interruptSeries[kInterruptFiles];  // 0: one file
uint16_t g_interruptNumberEnd[kInterruptFiles];
uint8_t g_interruptDigits[kInterruptFiles];
volatile LONG g_interruptFileCount = 0;
bool g_interruptHandled = false;

// The files of a series, each name made in place of the last's number.
void RemoveSeries(LONG slot) {
  wchar_t name[kWidePath];
  memcpy(name, g_interruptFiles[slot], sizeof name);
  wchar_t* end = name + g_interruptNumberEnd[slot];
  for (uint32_t number = 0; number < g_interruptSeries[slot]; ++number) {
    uint32_t rest = number;
    for (int d = 1; d <= g_interruptDigits[slot]; ++d, rest /= 10)
      end[-d] = (wchar_t)(L'0' + rest % 10);
    DeleteFileW(name);
  }
}

// Runs on a thread of its own; the default handler then ends the process.
BOOL WINAPI OnInterrupt(DWORD) {
  for (LONG i = 0; i < g_interruptFileCount; ++i) {
    if (!g_interruptFiles[i][0]) continue;
    if (g_interruptSeries[i])
      RemoveSeries(i);
    else
      DeleteFileW(g_interruptFiles[i]);
  }
  return FALSE;
}

void ListForInterrupt(const char* path, uint32_t series) {
  wchar_t wide[kWidePath];
  if (!WidePath(path, wide, kWidePath) || !wide[0]) return;
  LONG slot = 0;
  while (slot < g_interruptFileCount && g_interruptFiles[slot][0]) ++slot;
  if (slot == kInterruptFiles) return;
  // A series' number: the last run of digits in its name, as many digits as
  // its largest number needs at least.
  size_t end = wcslen(wide), digits = 0;
  if (series) {
    while (end > 0 && (wide[end - 1] < L'0' || wide[end - 1] > L'9') && wide[end - 1] != L'\\' &&
           wide[end - 1] != L'/')
      --end;
    while (digits < end && wide[end - 1 - digits] >= L'0' && wide[end - 1 - digits] <= L'9')
      ++digits;
    uint64_t room = 1;
    for (size_t d = 0; d < digits && room <= series; ++d) room *= 10;
    if (digits == 0 || digits > 9 || series > room) return;
  }
  if (!g_interruptHandled) g_interruptHandled = SetConsoleCtrlHandler(OnInterrupt, TRUE);
  // The first character last: the handler never meets half a name.
  memcpy(g_interruptFiles[slot] + 1, wide + 1, wcslen(wide) * sizeof(wchar_t));
  g_interruptSeries[slot] = series;
  g_interruptNumberEnd[slot] = (uint16_t)end;
  g_interruptDigits[slot] = (uint8_t)digits;
  MemoryBarrier();
  ((volatile wchar_t*)g_interruptFiles[slot])[0] = wide[0];
  if (slot == g_interruptFileCount) InterlockedIncrement(&g_interruptFileCount);
}

}  // namespace

void PlatformRemoveOnInterrupt(const char* path) { ListForInterrupt(path, 0); }

void PlatformRemoveSeriesOnInterrupt(const char* first, uint32_t count) {
  if (count > 0) ListForInterrupt(first, count);
}

void PlatformKeepOnInterrupt(const char* path) {
  wchar_t wide[kWidePath];
  if (!WidePath(path, wide, kWidePath)) return;
  for (LONG i = 0; i < g_interruptFileCount; ++i)
    if (g_interruptFiles[i][0] && wcscmp(g_interruptFiles[i], wide) == 0)
      ((volatile wchar_t*)g_interruptFiles[i])[0] = 0;
}

uint64_t PlatformMilliseconds() { return GetTickCount64(); }

// The command line as UTF-16, split as the C runtime splits it, each argument
// converted to CP932 (a character CP932 cannot hold becomes "?", as in a name
// read back). The arguments live as long as the process. When the command
// line cannot be had, the C runtime's argv stays.
void PlatformMainArguments(int* argc, char*** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;
  char** narrow =
      (char**)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (count + 1) * sizeof(char*));
  for (int i = 0; narrow && i < count; ++i) {
    int bytes = WideCharToMultiByte(kCodePage, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    narrow[i] = bytes > 0 ? (char*)HeapAlloc(GetProcessHeap(), 0, bytes) : nullptr;
    if (!narrow[i] ||
        WideCharToMultiByte(kCodePage, 0, wide[i], -1, narrow[i], bytes, nullptr, nullptr) <= 0) {
      narrow = nullptr;  // left to the process's end, like the rest
    }
  }
  LocalFree(wide);
  if (!narrow) return;
  *argc = count;
  *argv = narrow;
}

// After PlatformMainArguments the arguments are CP932 already.
void PlatformArgumentToDesign(const char* argument, char* out, size_t size) {
  if (size == 0) return;
  size_t n = strlen(argument);
  if (n >= size) n = size - 1;
  memcpy(out, argument, n);
  out[n] = 0;
}

bool ConsoleReadSecretLine(char* buffer, size_t size) {
  Start();
  DWORD saved = 0;
  bool quiet = !g_platformHooks.consoleInput && g_inConsole && GetConsoleMode(g_in, &saved);
  if (quiet) SetConsoleMode(g_in, saved & ~(DWORD)ENABLE_ECHO_INPUT);
  bool got = ReadLine(buffer, size);
  if (quiet) {
    SetConsoleMode(g_in, saved);
    ConsoleWrite("\n");  // the Enter that was not echoed
  }
  return got;
}

int ConsoleReadChar() { return ReadInputByte(); }

// ---- Message boxes -----------------------------------------------------------

namespace {

// A real box needs a desktop the user sees; a service's window station is
// not visible. Without one, or when the box cannot be shown (no display),
// the box goes to standard error as on Linux.
bool HasDesktop() {
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags;
  DWORD needed = 0;
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The console of the process, if it has one, asked directly as /dev/tty is
// on Linux: standard input stays the script's.
bool AskConsole(bool* yes) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  DWORD mode;
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!GetConsoleMode(in, &mode) || out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return false;
  }
  *yes = false;
  for (;;) {
    DWORD put;
    WriteConsoleW(out, L"(Y/N)-->", 8, &put, nullptr);
    wchar_t answer[64];
    DWORD got = 0;
    if (!ReadConsoleW(in, answer, 63, &got, nullptr) || got == 0 || answer[0] == 0x1A) break;
    if (answer[0] == L'Y' || answer[0] == L'y') {
      *yes = true;
      break;
    }
    if (answer[0] == L'N' || answer[0] == L'n') break;
  }
  CloseHandle(in);
  CloseHandle(out);
  return true;
}

}  // namespace

bool ShowMessageBox(const char* text, const char* caption, MessageBoxKind kind) {
  if (g_platformHooks.messageBox) return g_platformHooks.messageBox(text, caption, kind);
  if (HasDesktop()) {
    wchar_t wideText[1024];
    wchar_t wideCaption[256];
    if (ToWide(text, wideText, 1024) && ToWide(caption, wideCaption, 256)) {
      UINT style = kind == kBoxYesNo       ? MB_YESNO
                   : kind == kBoxOkWarning ? MB_OK | MB_ICONWARNING
                                           : MB_OK;
      int answer = MessageBoxW(nullptr, wideText, wideCaption, style | MB_SETFOREGROUND);
      if (answer == IDOK || answer == IDYES) return true;
      if (answer == IDNO || answer == IDCANCEL) return false;
    }
  }
  const char* pieces[] = {"\n[", caption, "]\n", text, "\n"};
  for (const char* piece : pieces) WriteStream(&g_err, piece, strlen(piece));
  if (kind != kBoxYesNo) return true;
  bool yes;
  if (AskConsole(&yes)) return yes;
  // No one to ask: scripted work goes on, and the output shows it.
  WriteStream(&g_err, "(Y/N)-->Y\n", 10);
  return true;
}
