// Helpers of the restore tests: the dialogue's texts as the user sees them,
// the free-space and console seams, groups on disk, and a fixture with a
// fixed clock and the report a restore writes.
#ifndef TVAK_TESTS_RESTORE_HELPERS_H
#define TVAK_TESTS_RESTORE_HELPERS_H

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "group/dialogs.h"
#include "group/name_table.h"
#include "restore/restore.h"
#include "shell/console.h"
#include "shell/platform/platform.h"
#include "tests/harness.h"

namespace restore_test {

using namespace harness;

// ---- Texts of the dialogue, as the user sees them ----------------------------------

const char kStdOpening[] =
    "\n\nﾌｧｲﾙ復元 Ver 3.00 By Draskol\n\n\n"
    "\n\n分割情報ﾌｧｲﾙの名前(拡張子STSのﾌｧｲﾙ)を\nフルパス<但し、_sys.STS の部分を含まずに>で記述\nBaseFile-->"
    "\nＣｈｅｃｋＮｏｗ......Complete!\n作業用メモリを確保しています.......Done!\n"
    "システムファイルのロード中......Done!\n";
const char kPutFiles[] =
    "\n復元後の保存場所を指定して下さい。\n\n\n1:元の場所へ\n2:ファイル名と場所変更\n3:場所だけ変更\nPutFiles-->";
const char kSetDir[] = "\n保存場所を指定して下さい。( 存在しない時は自動作成されます )\nSetDir-->";
const char kFreeOk[] = "空き容量の計算中......Done\n";
const char kDelFiles[] =
    "\n\n終わりました。\n\nここで復元元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";
const char kRelease[] = "\n作業用メモリを開放しています.......Done";
const char kCustomOpening[] =
    "\n\nファイル復元( カスタム復元 ) Ver 3.00 By Draskol\n\n\n"
    "\n\n分割情報ファイルの名前(拡張子STSとPOMのファイル)を\nフルパス<但し、_sys.STS の部分を含まずに>で記述\n"
    "BaseFile-->\n検索中......Done!\n作業用メモリを確保しています.......Done!\n"
    "システムファイルのロード中......Complete\n"
    "復元途中のファイルの場所を絶対パスで記述\n( 前回作業時から変更されていない時は、( *←アスタリスク )を入力。\n"
    "OpnFile-->";
const char kQuitConfirm[] = "\n本当に終了してもよろしいですか？( Y:OK N:NO )\nSELECT-->";
const char kShortage[] = "...ディスクの空き容量が不足しています。";

inline std::string Missing4(const std::string& part) {
  return "\nファイル" + part +
         "がありません。\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\n3:強制終了\n"
         "4:ここまでの状態を保存して終了\nSELECT-->";
}
inline std::string Missing3(const std::string& part) {
  return "\nファイル" + part +
         "がありません。\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\n3:強制終了\nSELECT-->";
}
inline std::string Restoring(int from, int to) {
  std::string text;
  for (int i = from; i < to; i++) text += "\n復元中..." + std::to_string(i);
  return text;
}
inline std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Fmt(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Compares a file with the bytes expected, reporting sizes, not the bytes.
inline ::testing::AssertionResult HoldsBytes(const std::string& path, const std::string& expected) {
  if (!FileExists(path)) return ::testing::AssertionFailure() << path << " is missing";
  std::string actual = ReadFile(path);
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) at++;
  return ::testing::AssertionFailure() << path << " holds " << actual.size() << " bytes, expected "
                                       << expected.size() << ", first difference at " << at;
}

// ---- Seams -------------------------------------------------------------------------

inline uint64_t g_freeBytes = 0;
inline bool FakeFreeBytes(const char*, uint64_t* freeBytes) {
  *freeBytes = g_freeBytes;
  return true;
}
inline void FixedTime(LocalTime* now) { *now = LocalTime{2026, 12, 5, 9, 7, 3}; }

// Lets a test act on what a command has printed so far (a part appears
// while the dialogue waits, the disk gets room again).
inline void (*g_capture)(const char*, size_t) = nullptr;
inline std::string g_seen;
inline std::function<void(const std::string&)> g_onOutput;
inline void WatchOutput(const char* bytes, size_t length) {
  g_capture(bytes, length);
  g_seen.append(bytes, length);
  if (g_onOutput) g_onOutput(g_seen);
}

// The console seam starts a script afresh only when it sees a new input
// address, which a new script may share with the last one: start afresh,
// keeping the seams the test has set.
inline void FreshSeam() {
  PlatformHooks kept = g_platformHooks;
  ResetPlatformHooks();
  g_platformHooks.freeBytes = kept.freeBytes;
  g_platformHooks.localTime = kept.localTime;
}

// Runs a command as the menu does, with scripted answers; returns its output.
inline std::string RunCommand(void (*command)(), const std::string& input,
                              std::function<void(const std::string&)> onOutput = nullptr) {
  ResetWorkState();
  TakeCommandStartTime();
  FreshSeam();
  ScriptedConsole console(input);
  g_capture = g_platformHooks.consoleOutput;
  g_seen.clear();
  g_onOutput = onOutput;
  g_platformHooks.consoleOutput = WatchOutput;
  command();
  g_onOutput = nullptr;
  return console.output();
}

// ---- Groups on disk ------------------------------------------------------------------

inline std::string InfoText(uint32_t count, uint32_t unit, uint32_t last, const std::string& base,
                            const std::string& source, const std::string& baseName,
                            const std::string& sourceName, const std::string& countText = "") {
  return Crlf("[Vantel-Divide Ver 10.70:Type-Default]\nDivFileNum = " +
              (countText.empty() ? std::to_string(count) : countText) + "\nDivFileSize = " +
              std::to_string(unit) + "\nLastFileSize = " + std::to_string(last) +
              "\nDividingFilePath = " + base + "\nGenuine FilePath = " + source +
              "\nDividingFilename = " + baseName + "\nGenuine Filename = " + sourceName + "\n");
}

inline std::string PartName(const std::string& base, int index) {
  char digits[8];
  snprintf(digits, sizeof digits, "%05d", index);
  return base + digits + ".STC";
}

// A plain group as the split command leaves it: parts and information file.
struct Group {
  std::string base;  // directory + "mv"
  std::string data;  // the source's bytes
  uint32_t unit;
  int count;
  std::string source;  // the recorded path
  std::string part(int i) const { return PartName(base, i); }
  std::string info() const { return base + "_sys.STS"; }
  std::string resume() const { return base + "_rec.POM"; }
  std::string slice(int i) const { return data.substr(static_cast<size_t>(i) * unit, unit); }
};

inline Group MakeGroup(const std::string& directory, const std::string& source, size_t size,
                       uint32_t unit, uint32_t seed = 7) {
  Group group;
  MakeDirs(directory);
  group.base = directory + "/mv";
  group.data = RandomBytes(size, seed);
  group.unit = unit;
  group.count = static_cast<int>((size + unit - 1) / unit);
  group.source = source;
  for (int i = 0; i < group.count; i++) WriteFile(group.part(i), group.slice(i));
  uint32_t last = static_cast<uint32_t>(size - static_cast<size_t>(group.count - 1) * unit);
  std::string sourceName = source.substr(source.rfind('/') + 1);
  WriteFile(group.info(), InfoText(group.count, unit, last, group.base, source, "mv", sourceName));
  return group;
}

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_platformHooks.localTime = FixedTime;
    g_platformHooks.freeBytes = FakeFreeBytes;
    g_freeBytes = 1ull << 40;  // plenty
  }
  std::string Report(const std::string& kind, bool direct, const std::string& destination,
                     uint32_t size, uint32_t unit, uint32_t last, uint32_t count) {
    const std::string stars = "☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆☆";
    return Crlf(
        stars + "\n\n☆☆☆☆☆☆☆☆☆☆☆選択動作→ファイル復元( " + kind + " )\n" +
        "\nアプリケーションバージョン Ver.3.00" +
        (direct ? "\n動作モード：ダイレクト復元モード" : "\n動作モード：通常") +
        Fmt("\n☆動作日  ：%d/% 2d/% 2d\n☆動作時間：% 2d:% 2d.% 2d\n", 2026, 12, 5, 9, 7, 3) +
        "\n\n\n☆復元ファイル          ：" + destination +
        Fmt("\n復元後ファイルサイズ　　：% 12dBytes", (int)size) +
        Fmt("\n単位分割サイズ          ：% 12dBytes", (int)unit) +
        Fmt("\n単位分割サイズ( 端数 )  ：% 12dBytes", (int)last) +
        Fmt("\n単位分割数              ：% 12dFiles", (int)count) +
        "\nTranslation Rate = Default Level\n\n" + stars + "\n\n\n\n");
  }
  std::string SplLog() { return ReadFile(work.windowsDir() + "/Spl.log"); }

  WorkDir work;
};

}  // namespace restore_test

#endif  // TVAK_TESTS_RESTORE_HELPERS_H
