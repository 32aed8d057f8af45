// The automatic-processing log and the operation report log.
#include "shell/logs.h"

#include <string.h>

#include "shell/console.h"
#include "shell/fileutil.h"

// A bare file name, so the log lands in whatever directory is current when it is opened.
const char kAutoLogName[] = "自動処理.log";

// A size row's figure, written with "% 12lld": a size below 2 GiB reads as
// the "% 12d" of a 32-bit int did.
static long long Figure(uint64_t size) { return (long long)size; }

static const char kStarLine[] = "☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆";

void ReportLogPath(char* out, size_t size) {
  MakePathBesideSystemDirectory(out, size, "Spl", "log");
}

void WriteStartLines() {
  char user[256];
  bool known = PlatformUserName(user, sizeof user);
  // Asked before the open below, because mode "a" creates a missing file: tested afterwards, the
  // log would never count as new and would get no header.
  bool isNew = !FileExists(kAutoLogName);
  PlatformFile* log = FileOpen(kAutoLogName, "a");
  if (!log) return;
  if (isNew) {
    LocalTime now;
    PlatformLocalTime(&now);
    FilePrintf(log,
               " Corvastrellen Ver 10.70 の自動処理 結果報告履歴\n 記録開始日時 % 4d/% 2d/% 2d   "
               "Time:% 2d:% 2d.% 2d\n\n\n",
               now.year, now.month, now.day, now.hour, now.minute, now.second);
  }
  WriteTimeStamp(log);
  FilePrintf(log, "  記録開始\n");
  // Only a new log gets a second stamp, before the user-name line; in an existing log that line
  // follows the start line unstamped.
  if (isNew) WriteTimeStamp(log);
  if (known) {
    FilePrintf(log, "  ユーザー名：%s\n", user);
  } else {
    FilePrintf(log, "  ユーザー名：不明\n");
  }
  FileClose(log);
}

// Appends without a header. If this call creates the log, a later WriteStartLines finds the file
// there and leaves the header out, so WriteStartLines has to come first.
void WriteOverflowLine() {
  PlatformFile* log = FileOpen(kAutoLogName, "a");
  if (!log) return;
  WriteTimeStamp(log);
  FilePrintf(log, "      FileSize Is OverFlow!------fatal-err1000\n");
  FileClose(log);
}

static bool g_noReports = false;

void KeepNoReports() { g_noReports = true; }

// Null stands for both a suppressed and an unopenable log, and each report writer then returns
// without writing. A file returned here is the caller's to close.
PlatformFile* OpenReportLog() {
  if (g_noReports) return nullptr;
  char path[kMaxPath];
  ReportLogPath(path, sizeof path);
  return FileOpen(path, "a");
}

void WriteSplitReport(const SplitReport& report) {
  PlatformFile* log = OpenReportLog();
  if (!log) return;
  FilePrintf(log, "☆選択動作→ファイル分割\n");
  FilePrintf(log, "\n☆動作日");
  WriteTimeStamp(log);
  FilePrintf(log, "\n\n\n☆分割元ファイル        ：%s%s", report.sourceName, report.sourceExtension);
  FilePrintf(log, "\n☆単位分割ファイル      ：%s", report.baseName);
  // The format pads to twelve columns: 1048576 comes out as five spaces and seven digits.
  FilePrintf(log, "\n分割元ファイルサイズ　　：% 12lldBytes", Figure(report.sourceSize));
  FilePrintf(log, "\n単位分割サイズ          ：% 12lldBytes", Figure(report.unitSize));
  FilePrintf(log, "\nTranslation Rate = Default Level\n\n\n\n");
  FileClose(log);
}

// The start and mode rows shared by the restore blocks.
static void WriteModeRow(PlatformFile* log, bool direct) {
  // The chosen text is itself the format string, so a % in either would be read as a conversion.
  FilePrintf(log, direct ? "\n動作モード：ダイレクト復元モード" : "\n動作モード：通常");
}

// Shows the time stored in g_work, not the moment of writing, so that must be filled in before a
// restore or batch report. The space flag keeps a blank before two digits: 7 prints as " 7", 12 as
// " 12".
static void WriteCommandTime(PlatformFile* log) {
  const LocalTime& t = g_work.commandStartTime;
  FilePrintf(log, "\n☆動作日  ：%d/% 2d/% 2d\n☆動作時間：% 2d:% 2d.% 2d\n", t.year, t.month, t.day,
             t.hour, t.minute, t.second);
}

// Prints the figures as given, without checking that unit, last and count add up to size. Each row
// starts with a line feed and leaves its own end to the next text.
static void WriteSizeRows(PlatformFile* log, uint64_t size, uint64_t unit, uint64_t last,
                          uint32_t count) {
  FilePrintf(log, "\n復元後ファイルサイズ　　：% 12lldBytes", Figure(size));
  FilePrintf(log, "\n単位分割サイズ          ：% 12lldBytes", Figure(unit));
  FilePrintf(log, "\n単位分割サイズ( 端数 )  ：% 12lldBytes", Figure(last));
  FilePrintf(log, "\n単位分割数              ：% 12dFiles", (int)count);
}

void WriteRestoreReport(const RestoreReport& report) {
  PlatformFile* log = OpenReportLog();
  if (!log) return;
  FilePrintf(log, "%s\n\n", kStarLine);
  FilePrintf(log, report.kind == kRestoreCustom
                      ? "☆☆☆☆☆☆☆☆☆☆☆選択動作→ファイル復元( カスタム復元 )\n"
                      : "☆☆☆☆☆☆☆☆☆☆☆選択動作→ファイル復元( 通常復元 )\n");
  FilePrintf(log, "\nアプリケーションバージョン Ver.3.00");
  WriteModeRow(log, report.direct);
  WriteCommandTime(log);
  FilePrintf(log, "\n\n\n☆復元ファイル          ：%s", report.destination);
  WriteSizeRows(log, report.destinationSize, report.unitSize, report.lastSize, report.partCount);
  FilePrintf(log, "\nTranslation Rate = Default Level\n\n");
  FilePrintf(log, "%s\n\n\n\n", kStarLine);
  FileClose(log);
}

// Takes its time from WriteTimeStamp, so unlike WriteRestoreReport it does not depend on the start
// time in g_work.
void WriteSfxRestoreReport(const SfxRestoreReport& report) {
  PlatformFile* log = OpenReportLog();
  if (!log) return;
  FilePrintf(log, "%s\n\n", kStarLine);
  FilePrintf(log, "☆☆☆☆☆☆☆☆☆☆☆選択動作→ファイル復元( モジュール切り取り復元 )\n");
  FilePrintf(log, report.compressed ? "\nアプリケーションバージョン Ver.10.70"
                                    : "\nアプリケーションバージョン Ver.3.00");
  WriteModeRow(log, report.direct);
  FilePrintf(log, "\n☆動作日時  ：");
  WriteTimeStamp(log);
  FilePrintf(log, "\n\n\n☆復元ファイル      ：%s", report.output);
  WriteSizeRows(log, report.outputSize, report.unitSize, report.lastSize, report.partCount);
  FilePrintf(log, "\nTranslation Rate = Hi-Speed Mode\n\n");
  FilePrintf(log, "%s\n\n\n\n", kStarLine);
  FileClose(log);
}

void WriteBatchReport(uint32_t partCount) {
  PlatformFile* log = OpenReportLog();
  if (!log) return;
  FilePrintf(log, "%s\n\n", kStarLine);
  FilePrintf(log, "☆☆☆☆☆☆☆☆☆☆☆選択動作→Batch Builder \n");
  FilePrintf(log, "\nアプリケーションバージョン Ver.3.02");
  WriteCommandTime(log);
  FilePrintf(log, "\nファイル数              ：% 12dFiles", (int)partCount);
  FilePrintf(log, "%s\n\n\n\n", kStarLine);
  FileClose(log);
}
