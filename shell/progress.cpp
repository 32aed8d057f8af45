// The progress line: counts what the copies report and redraws on a timer.
#include "shell/progress.h"

#include <stdio.h>

#include "shell/platform/platform.h"

namespace {

// Work smaller than this ends before a line would be worth reading.
const uint64_t kSmallestShown = (uint64_t)1 << 20;
const uint64_t kRedrawMilliseconds = 166;  // about six a second

struct Progress {
  int depth;
  bool shown;  // the terminal takes a line for this work
  uint64_t total;
  uint64_t done;
  bool started;
  uint64_t firstCopyAt;  // the speed counts from the first byte, not from the questions before it
  uint64_t drawnAt;
  bool drawnOnce;
};
Progress g_progress;

void Scaled(char* out, size_t size, double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    ++unit;
  }
  snprintf(out, size, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
}

void Counted(uint64_t bytes) {
  Progress& p = g_progress;
  uint64_t now = PlatformMilliseconds();
  if (!p.started) {
    p.started = true;
    p.firstCopyAt = now;
  }
  if (bytes == 0) return;
  p.done += bytes;
  if (p.drawnOnce && now - p.drawnAt < kRedrawMilliseconds) return;
  p.drawnAt = now;
  p.drawnOnce = true;
  char line[96];
  FormatProgress(line, sizeof line, p.done, p.total, now - p.firstCopyAt);
  ConsoleStatus(line);
}

}  // namespace

void FormatProgress(char* out, size_t size, uint64_t done, uint64_t total, uint64_t milliseconds) {
  char doneText[24], totalText[24], speedText[24];
  Scaled(doneText, sizeof doneText, (double)done);
  Scaled(totalText, sizeof totalText, (double)total);
  if (milliseconds == 0) milliseconds = 1;
  Scaled(speedText, sizeof speedText, (double)done * 1000.0 / (double)milliseconds);
  unsigned percent = total ? (unsigned)(done >= total ? 100 : done * 100 / total) : 0;
  snprintf(out, size, " %3u%%  %s / %s  %s/s", percent, doneText, totalText, speedText);
}

void ProgressBegin(uint64_t total) {
  Progress& p = g_progress;
  if (p.depth++ > 0) return;
  p = Progress();
  p.depth = 1;
  p.total = total;
  p.shown = total >= kSmallestShown && ConsoleErrorIsTerminal();
  if (p.shown) PlatformObserveCopies(Counted);
}

void ProgressCount(uint64_t bytes) {
  if (g_progress.shown) Counted(bytes);
}

void ProgressEnd() {
  Progress& p = g_progress;
  if (p.depth == 0 || --p.depth > 0) return;
  if (p.shown) {
    PlatformObserveCopies(nullptr);
    ConsoleStatus("");
  }
  p.shown = false;
}
