// Helpers of the split tests: a working directory with recorded message
// boxes and a user name for each test, sources of patterned bytes, part
// paths, the split command run on scripted answers, and its texts.
#ifndef TVAK_TESTS_SPLIT_HELPERS_H
#define TVAK_TESTS_SPLIT_HELPERS_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "group/group_info.h"
#include "group/sfx_header.h"
#include "shell/logs.h"
#include "shell/platform/platform.h"
#include "split/split_command.h"
#include "split/split_engine.h"
#include "tests/harness.h"

namespace split_test {

namespace fs = std::filesystem;

// Gives split tests their surroundings: byte patterns as sources, readers for the parts, and the
// SplitTest fixture with its own work directory. SetUp points the platform hooks at SplitRecordBox
// and SplitUserName, which work on the globals g_splitBoxes and g_splitUser, so a test can read
// the boxes shown or change the user name. RunSplitFile runs the split command on scripted answers
// and returns what it printed, to be compared with the prompt texts at the end. SplitReadAll
// returns an empty string for a missing file, so tests that care about absence ask fs::exists.
inline std::string SplitReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void SplitWriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Bytes that differ from slice to slice, so a misplaced slice shows.
inline std::string SplitPattern(size_t size, unsigned seed = 1) {
  std::string data(size, '\0');
  // A linear congruential generator modulo 2^32. Its low bits repeat quickly (the lowest byte
  // every 256 steps), so bits 16 to 23 are taken, which repeat after 2^24 bytes. The odd
  // multiplier gives each seed its own start.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = (char)(x >> 16);
  }
  return data;
}

inline std::string SplitPartPath(const std::string& base, int index, const char* ext = "STC") {
  // Room for five digits and the terminator, enough for the highest part index 63999; base "p" and
  // index 4 give p00004.STC.
  char digits[8];
  snprintf(digits, sizeof digits, "%05d", index);
  return base + digits + "." + ext;
}

inline std::string SplitReportLog() {
  char path[4096];
  ReportLogPath(path, sizeof path);
  return path;
}

inline std::vector<std::string> g_splitBoxes;
inline bool SplitRecordBox(const char* text, const char* caption, MessageBoxKind) {
  // Caption and text are joined with a bar, so one comparison covers both.
  g_splitBoxes.push_back(std::string(caption) + "|" + text);
  return true;
}

inline const char* g_splitUser = "tester";
inline bool SplitUserName(char* out, size_t size) {
  // A null user stands for a platform without a name. A name needs room for its terminator, so 31
  // bytes are the most a 32-byte buffer takes.
  if (!g_splitUser || strlen(g_splitUser) >= size) return false;
  strcpy(out, g_splitUser);
  return true;
}

class SplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.reset(new harness::WorkDir());
    dir_ = work_->path();
    g_splitBoxes.clear();
    g_splitUser = "tester";
    g_platformHooks.messageBox = SplitRecordBox;
    g_platformHooks.userName = SplitUserName;
  }
  void TearDown() override { work_.reset(); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string MakeSource(const std::string& name, size_t size, unsigned seed = 1) {
    std::string path = Path(name);
    SplitWriteAll(path, SplitPattern(size, seed));
    return path;
  }
  // Joins part 0 (from byte `skip`) and parts 1 to count - 1.
  std::string Join(const std::string& base, int count, const char* ext0 = "STC", size_t skip = 0) {
    // For a self-restoring group, skip is the stub plus the record, 26624 + 340 = 26964 for the
    // plain stub. If part 0 is shorter than skip, substr throws and the test fails.
    std::string all = SplitReadAll(SplitPartPath(base, 0, ext0)).substr(skip);
    for (int i = 1; i < count; ++i) all += SplitReadAll(SplitPartPath(base, i));
    return all;
  }
  size_t FileCount() const {
    size_t n = 0;
    for (auto& entry : fs::recursive_directory_iterator(dir_)) n += entry.is_regular_file();
    return n;
  }
  // Runs the split command with scripted console input; returns its output.
  std::string RunSplitFile(const std::string& input) {
    // A fresh seam for each run, so the console input starts at its first byte.
    PlatformHooks hooks = g_platformHooks;
    ResetPlatformHooks();
    // Putting the saved hooks back keeps the recorder, the user name and any write limit the test
    // set before the call.
    g_platformHooks = hooks;
    harness::ScriptedConsole console(input);
    SplitFile();
    return console.output();
  }

  std::unique_ptr<harness::WorkDir> work_;
  std::string dir_;
};

// These texts are compared byte for byte. A prompt ends without a line end because the answer is
// typed behind it.
const char kSplitBanner[] =
    "\n\nﾌｧｲﾙ分割 Ver 10.70 By Draskol\n\n\n"
    "ファイル名を拡張子も含めてフルパスにて記述してください。\nBaseFile-->";
const char kSplitBasePrompt[] =
    "分割後のファイル名を255文字以内で記述( 拡張子は不要 )\n"
    "ディレクトリが存在しない時は自動作成されます\nFor-Div-->";
const char kSplitModePrompt[] =
    "復元モードを選択してください\n1:ﾊﾞｯﾁﾌｧｲﾙ形式( DOSﾓｰﾄﾞでも復元できる )\n"
    "2:ｱﾌﾟﾘｹｰｼｮﾝ型( WINDOWSではこちらの方が便利 )\n"
    "3:自己復元しない( 1ﾊﾞｲﾄでも節約したい場合にどうぞ )\nSelectSFXMode-->";
const char kSplitNoSfxInfo[] =
    "\n\n                                 <Information>                                 \n"
    "           自己復元しない場合、システムデータのサイズは最小になります          \n"
    "                     1ﾊﾞｲﾄでも節約したい時にはお勧めです                        \n"
    "           復元時の設定等は使用しているバージョンによって異なります            \n";
const char kSplitSfxInfo[] =
    "\n\n                                 <Information>                                 \n"
    "                 ｱﾌﾟﾘｹｰｼｮﾝ型では、分割最小サイズは53KBになります               \n"
    "                        分割数は最大で64000ﾌｧｲﾙです。                           \n"
    "          SFXﾓｰﾄﾞで作成する時は最新ﾊﾞｰｼﾞｮﾝを使用する事をお勧めします           \n";
const char kSplitSizeMenu[] =
    "\n分割サイズを以下から選択して下さい。"
    "\n1:640KB\n2:720KB\n3:1.2MB( 1.25MB FD )\n4:1.4MB( 1.44MB FD )\n5:100MB\n6:215MB( 230MB MO )\n"
    "7:510MB( 540MB MO )\n8:600MB( 640MB MO )\n9:640MB( CD-R & PD )\nA:1GB( JAZ )\nB:詳細設定\n"
    "Div-Size-->";
const char kSplitFreePrompt[] = "\nファイルサイズを入力して下さい\nFSize-->";
const char kSplitDeleteQuestion[] =
    "...終了しました。\nここで分割元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";

}  // namespace split_test

#endif  // TVAK_TESTS_SPLIT_HELPERS_H
