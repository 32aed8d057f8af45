// The main program's screen on a terminal that is not a code-page-932
// console, for every platform's console writer (posix_console.cpp,
// win32_console.cpp): CP932 text laid out as the 80-column console shows
// it, and box-drawing characters given their two columns on a terminal that
// draws them in one.
//
// The console writer keeps one ScreenRows for its screen and one
// ScreenStream for each stream that writes to it, hands every CP932 write
// to LayOutScreenText, and converts and writes the CP932 pieces it gets
// back. The layout never splits a double-byte character between two pieces.
#ifndef TVAK_SHELL_PLATFORM_SCREEN_ROWS_H
#define TVAK_SHELL_PLATFORM_SCREEN_ROWS_H

#include <stddef.h>

namespace platform {

const int kScreenColumns = 80;

struct ScreenRows {
  // The cursor's column as the 80-column console counts it (a double-byte
  // character two); kScreenColumns after a row that filled the screen.
  int column;
  // A row reached column 80: the next character starts a new row, while a
  // line end only ends this one (no blank row after an 80-column row).
  bool wrapPending;
  // The design's 80-column rows: text is broken at column 80 (the menu).
  // Off, text flows as the terminal wraps it (the command line, --help).
  bool breakRows;
  // The terminal draws a box-drawing character in one column: each gets a
  // second, filled with its line (or a blank beside a vertical one).
  bool narrowBoxes;
};

// What one stream holds between two writes: a lead byte whose trail byte
// comes with the next write.
struct ScreenStream {
  char lead;
  bool hasLead;
};

// Receives one CP932 piece to convert and write.
typedef void (*ScreenPut)(void* context, const char* bytes, size_t length);

// Lays out length CP932 bytes written to stream: put gets the text in
// pieces, with "\n" where an 80-column row ends (breakRows) and a box
// fill beside each box-drawing character (narrowBoxes).
void LayOutScreenText(ScreenRows* rows, ScreenStream* stream, const char* bytes, size_t length,
                      ScreenPut put, void* context);

// The cursor is at the start of a row (a typed line's Enter was echoed).
inline void ScreenRowStarts(ScreenRows* rows) {
  rows->column = 0;
  rows->wrapPending = false;
}

// How many columns the terminal gives a box-drawing character: a setting
// of "1" or "2" (TVAK_BOX_WIDTH on POSIX) decides; otherwise fallback, the
// platform's own answer (the locale's character width on POSIX, the
// console font on Windows).
int ScreenBoxColumns(const char* setting, int fallback);

}  // namespace platform

#endif
