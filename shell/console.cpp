// The console dialogue's shared pieces.
#include "shell/console.h"

#include <string.h>

#include "shell/fileutil.h"

// Reads console answers, reports overlong ones and holds the shared clock for the logs. Path
// answers are read through ReadConsoleLine with room to spare, so that a cut line can be told from
// one that fits.
WorkState g_work;

bool ReadConsoleLine(char* buffer, size_t size) { return ConsoleReadLineRaw(buffer, size); }

bool ReadPathAnswer(char* buffer, size_t size, const char* tooLong) {
  // One byte more than the caller keeps shows a line that is longer.
  char line[2 * kMaxPath];
  size_t room = size + 1 < sizeof line ? size + 1 : sizeof line;
  if (!ReadConsoleLine(line, room)) return false;
  size_t length = strlen(line);
  // With size 10, nine bytes fit with their zero; a tenth shows the line is too long, and buffer
  // stays untouched.
  if (length + 1 > size) {
    if (tooLong)
      ConsolePrintf("\n%s", tooLong);
    else
      TellAnswerTooLong(size);
    return false;
  }
  memcpy(buffer, line, length + 1);
  return true;
}

void TellAnswerTooLong(size_t size) {
  ConsolePrintf("\n入力が長すぎます。( %uバイトまで )", (unsigned)(size - 1));
}

void ClearScreen() {
  static const char kThirtyTwo[] =
      "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
  ConsoleWrite(kThirtyTwo);
  ConsoleWrite(kThirtyTwo);
}

// Zeroes the start time too, so TakeCommandStartTime must come after it.
void ResetWorkState() { memset(&g_work, 0, sizeof g_work); }

void TakeCommandStartTime() { PlatformLocalTime(&g_work.commandStartTime); }
