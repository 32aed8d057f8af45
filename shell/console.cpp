// The console dialogue's shared pieces.
#include "shell/console.h"

#include <string.h>

WorkState g_work;

bool ReadConsoleLine(char* buffer, size_t size) { return ConsoleReadLineRaw(buffer, size); }

void ClearScreen() {
  static const char kThirtyTwo[] =
      "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
  ConsoleWrite(kThirtyTwo);
  ConsoleWrite(kThirtyTwo);
}

void ResetWorkState() {
  memset(&g_work, 0, sizeof g_work);
  g_work.restoreMode = kRestorePlain;
}

void TakeCommandStartTime() { PlatformLocalTime(&g_work.commandStartTime); }
