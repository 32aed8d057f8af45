// Helpers of the group tools tests: groups on disk as a split leaves them,
// the byte cipher, the tools' texts, and a fixture that runs a tool in a
// fresh working directory with recorded boxes.
#ifndef TVAK_TESTS_TOOLS_HELPERS_H
#define TVAK_TESTS_TOOLS_HELPERS_H

#include <ctype.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "shell/platform/platform.h"
#include "tests/harness.h"
#include "tools/tools.h"

namespace tools_test {

using namespace harness;

// A shell command's status, run in dir with its output dropped.
inline int ShellIn(const std::string& dir, const std::string& command) {
  int raw = system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

const std::string kClear(64, '\n');
const char kBasePrompt[] =
    "\n\n分割情報ﾌｧｲﾙの名前(拡張子STSのﾌｧｲﾙ)を\nフルパス<但し、_sys.STS の部分を含まずに>で記述\nBaseFile-->";
const char kLockHead[] =
    "\n\n Lock Divider  Ver 1.29 By Draskol\n\n\n"
    "                            <information>                                       "
    "     すでに分割されているファイルグループに対して暗号化処理をします。           "
    "    SFX(自己復元プログラム)モードで作成されているファイルグループに対しては     "
    "    暗号化処理は適用できません                                                  "
    " この操作を行う前に必ず全ての分割データを同一フォルダ内に入れておいてください   ";
const char kDeleteQuestion[] = "ここで元データを消去できます( Y:実行 N:終了 )\nSELECT--->";

// A group on disk as the split command leaves it: parts of `unit` bytes cut
// from data, and the information file.
struct Group {
  std::string dir;
  std::string base;  // dir + "/" + name
  std::string data;
  std::vector<std::string> parts;
};

inline std::string InfoText(const char* type, uint32_t count, uint32_t unit, uint32_t last,
                            const std::string& base, const std::string& baseName,
                            const std::string& sourceName) {
  char text[2048];
  snprintf(text, sizeof text,
           "[Vantel-Divide Ver 10.70:%s]\nDivFileNum = %u\nDivFileSize = %u\nLastFileSize = %u\n"
           "DividingFilePath = %s\nGenuine FilePath = D:\\data\\%s\nDividingFilename = %s\n"
           "Genuine Filename = %s\n",
           type, count, unit, last, base.c_str(), sourceName.c_str(), baseName.c_str(),
           sourceName.c_str());
  return Crlf(text);
}

inline std::string PartName(const std::string& base, size_t index, const char* extension) {
  char digits[16];
  snprintf(digits, sizeof digits, "%05zu", index);
  return base + digits + "." + extension;
}

inline Group MakeGroup(const std::string& dir, const std::string& data, uint32_t unit,
                       const char* type = "Type-Default",
                       const std::string& sourceName = "movie.avi") {
  Group group{dir, dir + "/mv", data, {}};
  MakeDirs(dir);
  for (size_t at = 0; at < data.size(); at += unit) group.parts.push_back(data.substr(at, unit));
  for (size_t i = 0; i < group.parts.size(); ++i)
    WriteFile(PartName(group.base, i, "STC"), group.parts[i]);
  uint32_t last = group.parts.empty() ? 0 : static_cast<uint32_t>(group.parts.back().size());
  WriteFile(group.base + "_sys.STS", InfoText(type, static_cast<uint32_t>(group.parts.size()), unit,
                                              last, group.base, "mv", sourceName));
  return group;
}

inline std::string Xor(std::string bytes, unsigned char cipher) {
  for (char& c : bytes) c = static_cast<char>(c ^ cipher);
  return bytes;
}

// Compares file bytes without printing them whole.
inline ::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure()
         << got.size() << " bytes instead of " << want.size() << ", first difference at " << at;
}
#define EXPECT_SAME(got, want) EXPECT_TRUE(Same(got, want))

inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The one entry of dir whose name matches without regard to ASCII case.
inline std::string FindNoCase(const std::string& dir, const std::string& name) {
  std::string found;
  for (const std::string& entry : ListDir(dir)) {
    if (entry.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) same = same && tolower(entry[i]) == tolower(name[i]);
    if (same) {
      EXPECT_TRUE(found.empty()) << "two entries named " << name;
      found = dir + "/" + entry;
    }
  }
  return found;
}

inline std::string RunCommand(void (*command)(), const std::string& input) {
  // Allocations and written bytes are counted from the command's start.
  PlatformHooks hooks = g_platformHooks;
  ResetPlatformHooks();
  g_platformHooks = hooks;
  ScriptedConsole console(input);
  command();
  return console.output();
}

inline std::string g_boxes;
inline bool RecordBox(const char* text, const char* caption, MessageBoxKind) {
  g_boxes += std::string("[") + caption + "]" + text + "\n";
  return true;
}
inline bool FixedUser(char* out, size_t size) {
  snprintf(out, size, "draskol");
  return true;
}
inline uint32_t g_freeBytes;
inline bool FixedFreeBytes(const char*, uint64_t* freeBytes) {
  *freeBytes = g_freeBytes;
  return true;
}

// In-process commands run in a fresh working directory with recorded boxes.
class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    g_platformHooks.messageBox = RecordBox;
    g_platformHooks.userName = FixedUser;
  }
  WorkDir work;
};

}  // namespace tools_test

#endif  // TVAK_TESTS_TOOLS_HELPERS_H
