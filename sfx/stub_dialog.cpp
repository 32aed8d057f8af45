// The stub programs' shared dialogue (see stub_dialog.h).
#include "sfx/stub_dialog.h"

#include <stdio.h>
#include <string.h>

#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/platform/platform.h"

// Carries the stub programs' dialogue and their plain file work. The questions end in a boolean
// that tells the caller whether to go on. The file routines fit the function pointers of SfxHost,
// so the shared restore reaches them through that record. They report failure by value, as false
// or kNoSize, and show nothing themselves.
bool ReadCreatorName(const char* path, uint32_t offset, char out[kCreatorNameSize]) {
  memset(out, 0, kCreatorNameSize);
  PlatformFile* file = FileOpen(path, "rb");
  if (!file) return false;
  size_t got = 0;
  if (FileSeek(file, offset)) got = FileRead(file, out, kCreatorNameSize - 1);
  FileClose(file);
  out[got] = '\0';
  char* newline = (char*)memchr(out, '\n', got);
  // The newline itself is kept. It lies at out[30] at the latest, so the zero written after it
  // still falls inside the 32 bytes.
  if (newline) newline[1] = '\0';
  return true;
}

bool AskCreatorTrusted(const char* creator, const char* named, const char* unnamed,
                       const char* caption) {
  char text[512];
  const char* shown = unnamed;
  if (creator[0]) {
    snprintf(text, sizeof text, named, creator);
    shown = text;
  }
  return !shown || ShowMessageBox(shown, caption, kBoxYesNo);
}

bool SelfCheck(const char* ownFile, uint32_t minimum) {
  uint32_t count = 0;
  PlatformFile* file = FileOpen(ownFile, "rb");
  if (file) {
    unsigned char byte;
    while (count <= minimum && FileRead(file, &byte, 1) == 1) count++;
    FileClose(file);
  }
  // A file that did not open counts as 0 bytes and so fails like a short one, unless minimum is 0.
  if (count >= minimum) return true;
  for (int i = 0; i < 65; i++) ConsoleWrite("\n");
  ConsoleWrite("                               WARNING!                                     ");
  ConsoleWrite("\n");
  ConsoleWrite("               このデータは無効な形式、または破損しています                 ");
  ConsolePrintf("\n\n\n\n\n\n\n\n\n\n\n\nDebug-Code = %d", (int)count);
  ShowMessageBox("このデータは無効な形式か破損しています", "Code SE-100", kBoxOkWarning);
  return false;
}

void PrintStubBanner(const char* titleRow) {
  const char border[] =
      "////////////////////////////////////////////////////////////////////////////////";
  const char blank[] =
      "//                                                                            //";
  ConsoleWrite("\n");
  ConsoleWrite(border);
  ConsoleWrite(blank);
  ConsoleWrite(titleRow);
  ConsoleWrite(blank);
  ConsoleWrite(border);
}

bool AskRestoreQuestion() {
  for (;;) {
    ConsoleWrite("\n\n\n復元処理を実行しますか？ ( Y/N )\nSELECT--->");
    char answer[kMaxAnswer] = "";
    bool got = ReadConsoleLine(answer, sizeof answer);
    if (got && (answer[0] == 'Y' || answer[0] == 'y')) return true;
    // End of input counts as No; asking again would loop forever, since no further answer can
    // come.
    if (!got || answer[0] == 'N' || answer[0] == 'n') {
      ConsoleReadChar();  // the user presses Enter once more
      return false;
    }
  }
}

// ---- The stubs' file routines: no attribute reset -----------------------------

bool StubExists(const char* path) {
  PlatformFile* file = FileOpen(path, "rb");
  if (!file) return false;
  FileClose(file);
  return true;
}

uint64_t StubSize(const char* path) {
  uint64_t size = 0;
  // A failure must differ from 0, which is the length of an empty file.
  if (!PlatformFileLength(path, &size)) return kNoSize;
  return size;
}

bool StubAppendRange(const char* source, uint64_t start, uint64_t end, const char* output) {
  if (end < start) return false;
  PlatformFile* in = FileOpen(source, "rb");
  if (!in) return false;
  PlatformFile* out = FileOpen(output, "ab");
  if (!out) {
    FileClose(in);
    return false;
  }
  // Static storage keeps the 40960 bytes off the stack, but two calls must not run at once.
  static unsigned char buffer[40960];
  uint64_t left = end - start;
  bool whole = FileSeek(in, start);
  while (whole && left > 0) {
    // A range of 100000 bytes goes in steps of 40960, 40960 and 18080.
    size_t step = left < sizeof buffer ? (size_t)left : sizeof buffer;
    size_t got = FileRead(in, buffer, step);
    if (got > 0 && FileWrite(out, buffer, got) != got) whole = false;
    // A short read ends the loop with false; what was appended before it stays in output.
    if (got < step) whole = false;
    left -= got;
  }
  FileClose(in);
  if (!FileClose(out)) whole = false;
  return whole;
}
