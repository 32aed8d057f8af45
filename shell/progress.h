// The progress line of long work: bytes done, percent and speed, drawn on
// the terminal of standard error at most about six times a second and erased
// when the work ends. Nothing of it reaches a pipe or a file.
//
// A job calls ProgressBegin with the bytes it will move and ProgressEnd when
// it stops, whatever happened; the copies in between count themselves (every
// FileCopy, and the copies that call PlatformNoteCopied). Begin and End nest:
// an inner job (the split inside a conversion) counts into the outer one.
#ifndef TVAK_SHELL_PROGRESS_H
#define TVAK_SHELL_PROGRESS_H

#include <stddef.h>
#include <stdint.h>

void ProgressBegin(uint64_t total);
void ProgressEnd();

// Counts bytes of work that copies nothing itself (the codec library's
// coding, which tells its own count). 0 starts the clock: the speed counts
// from then rather than from the first bytes told.
void ProgressCount(uint64_t bytes);

// Begin and End around a block.
struct ProgressScope {
  explicit ProgressScope(uint64_t total) { ProgressBegin(total); }
  ~ProgressScope() { ProgressEnd(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

// The line for done of total bytes after milliseconds of work, into out
// (for instance " 45%  123.4 MiB / 274.0 MiB  56.7 MiB/s").
void FormatProgress(char* out, size_t size, uint64_t done, uint64_t total, uint64_t milliseconds);

#endif
