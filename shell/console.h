// The console dialogue shared by every command: reading answers, the shared
// work state and the screen conventions.
#ifndef TVAK_SHELL_CONSOLE_H
#define TVAK_SHELL_CONSOLE_H

#include <stddef.h>
#include <stdint.h>

#include "shell/platform/platform.h"

// Reads one console line (without its line end) into buffer, cut to
// size - 1 bytes. False at end of input, with the buffer left as it was.
bool ReadConsoleLine(char* buffer, size_t size);

// Reads a path answer into buffer. A line longer than size - 1 bytes is never
// cut into another name: it is refused with tooLong ("\n" first), or with
// "\n入力が長すぎます。( %uバイトまで )" when tooLong is null, and false is
// returned as at end of input.
bool ReadPathAnswer(char* buffer, size_t size, const char* tooLong = nullptr);
// "\n入力が長すぎます。( %uバイトまで )" for a buffer of size bytes.
void TellAnswerTooLong(size_t size);

// True when the first byte of answer is Y or y.
inline bool IsYes(const char* answer) { return answer[0] == 'Y' || answer[0] == 'y'; }

// Prints 64 line feeds.
void ClearScreen();

// The shell's clock for the logs, which ResetWorkState brings back to its
// start value.
struct WorkState {
  LocalTime commandStartTime;  // when the menu item was chosen
};
extern WorkState g_work;

void ResetWorkState();
// Takes CommandStartTime.
void TakeCommandStartTime();

#endif
