// Safe by default, through the real programs: a restore never appends to a
// file that was there before it, a folder answer names that folder with or
// without its final separator, and the custom restore goes on only after
// what it appends to.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/harness.h"

using namespace harness;

namespace {

const char kDelFiles[] = "\nここで復元元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";

std::string Exists(const std::string& path, uint64_t size) {
  return "\n" + path + "はすでに存在します。( " + std::to_string(size) +
         "バイト )\n置き換えますか？( Y:置き換える N:中止 )\nReplace-->";
}
const char kNothingWritten[] = "\n中止しました。何も書き込んでいません。";

// Every way the system restores a group.
enum Host { kMenu2, kMenu4Plain, kOssuvar, kMenu4Compressed, kBelquorimante };

struct HostCase {
  const char* label;
  Host host;
};
const HostCase kHosts[] = {
    {"standard restore", kMenu2},
    {"menu 4, plain", kMenu4Plain},
    {"Ossuvar", kOssuvar},
    {"menu 4, compressed", kMenu4Compressed},
    {"Belquorimante", kBelquorimante},
};

class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareWorkDir(dir.path());
    data = RandomBytes(70000, 11);
    MakeDirs(dir / "src");
    WriteFile(dir / "src/movie.avi", data);
  }

  RunResult Tvak(const std::string& input) { return RunTvak(dir, input); }

  // Splits src/movie.avi into g/mv with Tvak: mode "2" self-restoring,
  // "3" plain.
  void Split(const std::string& mode, const std::string& source = "",
             const std::string& unit = "30000") {
    RunResult r = Tvak("1\n" + (source.empty() ? dir / "src/movie.avi" : source) + "\n" +
                       dir / "g/mv\n" + mode + "\nB\n" + unit + "\nN\n\nA\n");
    ASSERT_EQ(r.status, 0) << r.out;
  }

  // A compressed self-restoring group the way a user makes one: the stream
  // split by Tvak, the information file marked compressed, converted by the
  // full conversion behind "Arch.sfx".
  void MakeCompressedGroup() {
    void* library = dlopen(Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    CodecFileFunction compress = reinterpret_cast<CodecFileFunction>(dlsym(library, "Compress2"));
    ASSERT_NE(compress, nullptr);
    MakeDirs(dir / "stream");
    ASSERT_EQ(compress((dir / "src/movie.avi").c_str(), (dir / "stream/movie.avi").c_str()), 32);
    dlclose(library);
    // Part 0 holds the stub and the header within the unit.
    Split("3", dir / "stream/movie.avi", "70000");
    std::string info = ReadFile(dir / "g/mv_sys.STS");
    info.replace(info.find("Type-Default"), 12, "Type-Compres");
    WriteFile(dir / "g/mv_sys.STS", info);
    RunResult convert = Tvak("6\n" + dir / "g/mv\n2\nA\n");
    ASSERT_TRUE(FileExists(dir / "g/mv00000.EXE")) << convert.out;
  }

  void MakeGroupFor(Host host) {
    if (host == kMenu2) Split("3");
    if (host == kMenu4Plain || host == kOssuvar) Split("2");
    if (host == kMenu4Compressed || host == kBelquorimante) MakeCompressedGroup();
  }

  // Restores g/mv into folder (typed as given), then answers. The menu is
  // left with "A" when Tvak runs it.
  RunResult Restore(Host host, const std::string& folder, const std::string& answers) {
    const std::string exe = dir / "g/mv00000.EXE";
    switch (host) {
      case kMenu2:
        return Tvak("2\n" + dir / "g/mv\n3\n" + folder + "\n" + answers + "A\n");
      case kMenu4Plain:
      case kMenu4Compressed:
        return Tvak("4\n" + exe + "\n" + folder + "\n" + answers + "A\n");
      case kOssuvar:
      case kBelquorimante:
        return harness::Run(exe, dir, "Y\n" + folder + "\n" + answers);
    }
    return RunResult();
  }

  std::vector<std::string> Group() { return ListDir(dir / "g"); }
  void RemoveGroup() {
    std::filesystem::remove_all(dir / "g");
    std::filesystem::remove_all(dir / "stream");
  }
  void RemoveOut() { std::filesystem::remove_all(dir / "out"); }

  TempDir dir;
  std::string data;
};

TEST_F(SafetyTest, ARestoreAsksBeforeReplacingAndNeverAppends) {
  for (const HostCase& c : kHosts) {
    SCOPED_TRACE(c.label);
    RemoveGroup();
    MakeGroupFor(c.host);
    const std::vector<std::string> group = Group();
    const std::string out = dir / "out/new/movie.avi";

    // The folder typed without its final separator is the folder used.
    RunResult r = Restore(c.host, dir / "out/new", "N\n");
    EXPECT_EQ(r.out.find("はすでに存在します"), std::string::npos);
    ASSERT_TRUE(ReadFile(out) == data) << r.out;

    struct Answer {
      const char* label;
      std::string answers;
    } answers[] = {{"no", "N\n"}, {"anything but yes", "x\n"}, {"end of input", ""}};
    const std::string mine = "the user's own file";
    for (const Answer& a : answers) {
      SCOPED_TRACE(a.label);
      WriteFile(out, mine);
      r = Restore(c.host, dir / "out/new/", a.answers);
      EXPECT_NE(r.out.find(Exists(out, mine.size()) + kNothingWritten), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("復元中..."), std::string::npos);
      EXPECT_EQ(ReadFile(out), mine);
      EXPECT_EQ(Group(), group);
      EXPECT_EQ(ListDir(dir / "out/new"), std::vector<std::string>{"movie.avi"});
    }

    // Yes replaces it with the restored file, never after it.
    r = Restore(c.host, dir / "out/new", "Y\nN\n");
    EXPECT_NE(r.out.find(Exists(out, mine.size())), std::string::npos);
    EXPECT_NE(r.out.find(kDelFiles), std::string::npos);
    EXPECT_TRUE(ReadFile(out) == data);
    EXPECT_EQ(Group(), group);
    RemoveOut();
  }
}

// Restoring to the original place while the original is still there.
TEST_F(SafetyTest, RestoringOverTheOriginalLeavesItWhole) {
  Split("3");
  RunResult r = Tvak("2\n" + dir / "g/mv\n1\nN\nA\n");
  EXPECT_NE(r.out.find(Exists(dir / "src/movie.avi", data.size()) + kNothingWritten),
            std::string::npos);
  EXPECT_TRUE(ReadFile(dir / "src/movie.avi") == data);
}

// The custom restore appends to the file the standard restore began: it
// must be there and hold what was appended.
TEST_F(SafetyTest, CustomRestoreChecksTheFileItAppendsTo) {
  Split("3");  // three parts of 30000, 30000 and 10000 bytes
  const std::string part2 = ReadFile(dir / "g/mv00002.STC");
  std::remove((dir / "g/mv00002.STC").c_str());
  RunResult r = Tvak("2\n" + dir / "g/mv\n3\n" + dir / "out\n4\n\nA\n");
  const std::string out = dir / "out/movie.avi";
  ASSERT_TRUE(ReadFile(out) == data.substr(0, 60000)) << r.out;
  WriteFile(dir / "g/mv00002.STC", part2);

  const std::string goOn = "\nこのまま続けますか？( Y/N )\nContinue-->";
  struct Case {
    const char* label;
    std::string before;   // the destination before the run ("-": none)
    std::string answers;  // after OpnFile
    std::string told;
    std::string after;  // the destination after the run ("-": none)
  } cases[] = {
      {"missing", "-", "",
       "\n復元途中のファイル" + out +
           "がありません。\n残りの分割ファイルだけでは元のファイルになりません。",
       "-"},
      {"another size, declined", data.substr(0, 30000), "N\n",
       "\n" + out + "は30000バイトですが、これまでに追加した分割ファイルは60000バイトです。" + goOn,
       data.substr(0, 30000)},
      {"another size, end of input", data.substr(0, 30000), "",
       "これまでに追加した分割ファイルは60000バイトです。" + goOn, data.substr(0, 30000)},
      {"another size, the user goes on", data.substr(0, 30000), "Y\nN\n",
       "これまでに追加した分割ファイルは60000バイトです。" + goOn,
       data.substr(0, 30000) + data.substr(60000)},
      {"the size appended", data.substr(0, 60000), "N\n", "", data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove(out.c_str());
    if (c.before != "-") WriteFile(out, c.before);
    r = Tvak("3\n" + dir / "g/mv\n*\n" + c.answers + "A\n");
    if (c.told.empty()) {
      EXPECT_EQ(r.out.find(goOn), std::string::npos);
    } else {
      EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
    }
    if (c.after == "-") {
      EXPECT_FALSE(FileExists(out));
    } else {
      EXPECT_TRUE(ReadFile(out) == c.after);
    }
    // three parts, the information, checksum and resume files
    EXPECT_EQ(ListDir(dir / "g").size(), 6u);
  }
}

}  // namespace
