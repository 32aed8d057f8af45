// The two logs: "自動処理.log" in the working directory and the operation
// report log "Spl.log" beside the system directory. Each write opens,
// appends and closes; a log that cannot be opened is skipped.
#ifndef TVAK_SHELL_LOGS_H
#define TVAK_SHELL_LOGS_H

#include <stddef.h>
#include <stdint.h>

#include "shell/platform/platform.h"

extern const char kAutoLogName[];  // "自動処理.log"

// The path of "Spl.log", worked out from the system directory.
void ReportLogPath(char* out, size_t size);

// Start of the program: header when new, start line, user-name line.
void WriteStartLines();
// The converter's overflow line.
void WriteOverflowLine();

// Opens "Spl.log" for appending in text mode, or null (always null after
// KeepNoReports).
PlatformFile* OpenReportLog();
// The command line writes no report: "Spl.log" records the work done
// through the menu, which menu item 9 clears, and a script's jobs (quiet on
// success, told by their exit status) would only grow it without end.
void KeepNoReports();

struct SplitReport {
  const char* sourceName;       // name
  const char* sourceExtension;  // extension, dot included
  const char* baseName;
  uint64_t sourceSize;
  uint64_t unitSize;
};
void WriteSplitReport(const SplitReport& report);

enum RestoreKind { kRestoreStandard, kRestoreCustom };
struct RestoreReport {
  RestoreKind kind;
  bool direct;
  const char* destination;
  uint64_t destinationSize;
  uint64_t unitSize;
  uint64_t lastSize;
  uint32_t partCount;
};
void WriteRestoreReport(const RestoreReport& report);

struct SfxRestoreReport {
  bool compressed;  // names application version 10.70 instead of 3.00
  bool direct;
  const char* output;
  uint64_t outputSize;
  uint64_t unitSize;
  uint64_t lastSize;
  uint32_t partCount;
};
void WriteSfxRestoreReport(const SfxRestoreReport& report);

void WriteBatchReport(uint32_t partCount);

#endif
