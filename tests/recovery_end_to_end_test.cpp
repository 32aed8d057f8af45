// Recovery parts through the built Tvak: made by split and protect for every
// kind of group, then losses and damage mended by repair and by restore on
// its way, verify's word on them, and too much damage left untouched.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

using namespace harness;

namespace {

bool HavePrograms() {
  return FileExists(Dist("Tvak")) && FileExists(Dist("Def.sfx")) && FileExists(Dist("Arch.sfx"));
}

// Tvak speaking Japanese (LANGUAGE=ja): what it wrote in the locale's UTF-8
// comes back as CP932.
RunResult Tvak(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.args = args;
  options.env = {"LANGUAGE=ja"};
  RunResult r = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
  r.out = Cp932(r.out);
  r.err = Cp932(r.err);
  return r;
}

int ShellIn(const std::string& dir, const std::string& command) {
  return system(("cd '" + dir + "' && " + command + " >/dev/null 2>&1").c_str());
}

std::vector<std::pair<std::string, std::string>> Files(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& name : ListDir(dir)) files.push_back({name, ReadFile(dir + "/" + name)});
  return files;
}

void PutBack(const std::string& dir,
             const std::vector<std::pair<std::string, std::string>>& files) {
  std::filesystem::remove_all(dir);
  MakeDirs(dir);
  for (const auto& file : files) WriteFile(dir + "/" + file.first, file.second);
}

enum Harm { kLose, kFlip, kCut };
struct Damage {
  Harm harm;
  std::string file;  // in g/
};

void Apply(const TempDir& dir, const Damage& d) {
  std::string path = dir / ("g/" + d.file);
  if (d.harm == kLose) {
    remove(path.c_str());
    return;
  }
  std::string bytes = ReadFile(path);
  if (d.harm == kFlip) bytes[bytes.size() / 2] ^= 1;
  if (d.harm == kCut) bytes.resize(bytes.size() / 2);
  WriteFile(path, bytes);
}

std::string Mended(const std::string& file) {
  return "Tvak: 分割ファイル g/" + file + " を回復用ファイルで修復しました。\n";
}

// Every kind of group with two recovery parts survives any two bad parts
// (part 0, the last, a recovery part itself among them), by repair and by
// restore, and its checksum file lists the recovery parts.
TEST(RecoveryEndToEnd, EveryKindSurvivesTwoBadPartsByRepairAndByRestore) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  const std::string data = RandomBytes(550000, 41);
  WriteFile(dir / "data.bin", data);
  for (const char* kind : {"plain", "--batch", "--sfx", "--compressed-sfx"}) {
    SCOPED_TRACE(kind);
    const bool sfx = std::string(kind).find("sfx") != std::string::npos;
    const bool compressed = std::string(kind) == "--compressed-sfx";
    std::vector<std::string> split = {"split",      "--force", "--size",   "100K",
                                      "--recovery", "2",       "data.bin", "g/d"};
    if (std::string(kind) != "plain") split.insert(split.begin() + 1, kind);
    ASSERT_EQ(Tvak(dir, split).err, "");
    const std::string part0 = sfx ? "d00000.EXE" : "d00000.STC";
    (void)compressed;
    const std::string last = "d00005.STC";
    ASSERT_TRUE(FileExists(dir / ("g/" + last)));
    EXPECT_EQ(ShellIn(dir / "g", "grep -c 'TVR' d.sha256 | grep -qx 2"), 0);
    EXPECT_EQ(ShellIn(dir / "g", "sha256sum -c --strict --ignore-missing d.sha256"), 0);
    const auto made = Files(dir / "g");
    const std::string named = sfx ? "g/" + part0 : "g/d";
    struct Case {
      const char* what;
      std::vector<Damage> damage;
      std::string mended;  // repair's standard error
    } cases[] = {
        {"part 0 and the last part", {{kLose, part0}, {kLose, last}}, Mended(part0) + Mended(last)},
        {"a recovery part and a part",
         {{kLose, "d.r00001.TVR"}, {kFlip, "d00002.STC"}},
         "Tvak: 回復用ファイル g/d.r00001.TVR がありません。\n" + Mended("d00002.STC") +
             "Tvak: 回復用ファイルを 2 個作り直しました。\n"},
        {"a flipped byte and a cut part",
         {{kFlip, "d00001.STC"}, {kCut, "d00003.STC"}},
         Mended("d00001.STC") + Mended("d00003.STC")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      PutBack(dir / "g", made);
      for (const Damage& d : c.damage) Apply(dir, d);
      RunResult verify = Tvak(dir, {"verify", named});
      EXPECT_EQ(verify.status, 1);
      EXPECT_NE(verify.err.find("Tvak: 回復用ファイルで修復できます。( Tvak repair g/d )\n"),
                std::string::npos)
          << verify.err;
      RunResult repair = Tvak(dir, {"repair", named});
      EXPECT_EQ(repair.status, 0);
      EXPECT_EQ(repair.err, c.mended);
      EXPECT_EQ(ShellIn(dir / "g", "sha256sum -c --strict --ignore-missing d.sha256"), 0);
      EXPECT_EQ(Tvak(dir, {"verify", named}).status, 0);

      // The same damage, met by a restore.
      PutBack(dir / "g", made);
      for (const Damage& d : c.damage) Apply(dir, d);
      RunResult restore = Tvak(dir, {"restore", named, "out"});
      EXPECT_EQ(restore.status, 0) << restore.err;
      EXPECT_TRUE(ReadFile(dir / "out/data.bin") == data);
      for (const Damage& d : c.damage) {
        if (d.file.find("TVR") != std::string::npos) continue;
        EXPECT_NE(restore.err.find(Mended(d.file)), std::string::npos) << restore.err;
      }
      std::filesystem::remove_all(dir / "out");
    }
  }
}

// More bad parts than recovery parts: repair and restore write nothing and
// say why; verify says the recovery parts cannot mend it.
TEST(RecoveryEndToEnd, TooMuchDamageWritesNothing) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "data.bin", RandomBytes(550000, 42));
  ASSERT_EQ(Tvak(dir, {"split", "--size", "100K", "data.bin", "g/d"}).status, 0);
  ASSERT_EQ(Tvak(dir, {"protect", "--recovery", "20%", "g/d"}).err, "");  // 2 of 6
  Apply(dir, {kLose, "d00000.STC"});
  Apply(dir, {kFlip, "d00002.STC"});
  Apply(dir, {kCut, "d00004.STC"});
  const auto before = Files(dir / "g");
  const std::string told =
      "Tvak: 分割ファイル g/d00000.STC がありません。\n"
      "Tvak: 分割ファイル g/d00002.STC の 1 か所が回復用ファイルの記録と一致しません。\n"
      "Tvak: 分割ファイル g/d00004.STC の大きさが違います。( 51200 バイト、正しくは 102400 "
      "バイト )\n"
      "Tvak: 壊れた所が多すぎて、回復用ファイルでは修復できません。( 修復できない所 1 か所 ) "
      "何も書き込んでいません。\n";
  RunResult repair = Tvak(dir, {"repair", "g/d"});
  EXPECT_EQ(repair.status, 1);
  EXPECT_EQ(repair.err, told);
  EXPECT_EQ(Files(dir / "g"), before);
  RunResult restore = Tvak(dir, {"restore", "g/d", "out"});
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(restore.err, told);
  EXPECT_FALSE(DirExists(dir / "out") && !ListDir(dir / "out").empty());
  EXPECT_EQ(Files(dir / "g"), before);
  RunResult verify = Tvak(dir, {"verify", "g/d"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.err.find("Tvak: 壊れた所が多すぎて、回復用ファイルでは修復できません。( "
                            "修復できない所 1 か所 )\n"),
            std::string::npos)
      << verify.err;
}

// An encrypted group (its .SPF parts alone) is protected as byte files.
TEST(RecoveryEndToEnd, EncryptedPartsAreProtectedAsBytes) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  std::vector<std::string> parts;
  MakeDirs(dir / "g");
  for (int i = 0; i < 4; ++i) {
    parts.push_back(RandomBytes(i == 3 ? 999 : 70000, 50 + i));
    WriteFile(dir / ("g/e0000" + std::to_string(i) + ".SPF"), parts.back());
  }
  ASSERT_EQ(Tvak(dir, {"protect", "--recovery", "1", "g/e"}).err, "");
  remove((dir / "g/e00003.SPF").c_str());
  RunResult repair = Tvak(dir, {"repair", "g/e"});
  EXPECT_EQ(repair.err, "Tvak: 分割ファイル g/e00003.SPF を回復用ファイルで修復しました。\n");
  EXPECT_TRUE(ReadFile(dir / "g/e00003.SPF") == parts[3]);
  EXPECT_EQ(ShellIn(dir / "g", "sha256sum -c --strict e.sha256"), 0);
}

// A recovery part's bytes but for its making's identity (and the record's
// CRC-64, which covers it).
std::string WithoutIdentity(std::string bytes) {
  if (bytes.size() < 128) return bytes;
  std::fill(bytes.end() - 128 + 16, bytes.end() - 128 + 32, '\0');
  std::fill(bytes.end() - 8, bytes.end(), '\0');
  return bytes;
}

// The split makes its recovery parts from the bytes it writes, the same
// bytes protect makes afterwards from the parts on disk, for every kind of
// group, copied with its checksums or without; a group that replaces one
// with more recovery parts leaves none of the old ones.
TEST(RecoveryEndToEnd, SplitMakesProtectsBytesInOnePass) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "data.bin", RandomBytes(1300000, 44));
  ASSERT_EQ(Tvak(dir, {"split", "--size", "50K", "--recovery", "20", "data.bin", "g/d"}).err, "");
  const std::vector<std::vector<std::string>> kinds = {
      {"--recovery", "3"},
      {"--sfx", "--recovery", "10%"},
      {"--compressed-sfx", "--no-checksum", "--recovery", "2"},
      {"--batch", "--no-checksum", "--recovery", "100%"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind[0]);
    std::vector<std::string> split = {"split", "--force", "--size", "300K"};
    split.insert(split.end(), kind.begin(), kind.end());
    split.insert(split.end(), {"data.bin", "g/d"});
    ASSERT_EQ(Tvak(dir, split).err, "");
    std::vector<std::pair<std::string, std::string>> made;
    for (const auto& file : Files(dir / "g"))
      if (file.first.find(".TVR") != std::string::npos)
        made.push_back({file.first, WithoutIdentity(file.second)});
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(ShellIn(dir / "g", "sha256sum -c --strict --ignore-missing d.sha256"), 0);
    ASSERT_EQ(Tvak(dir, {"protect", "--recovery", kind[kind.size() - 1], "g/d"}).err, "");
    std::vector<std::pair<std::string, std::string>> again;
    for (const auto& file : Files(dir / "g"))
      if (file.first.find(".TVR") != std::string::npos)
        again.push_back({file.first, WithoutIdentity(file.second)});
    EXPECT_TRUE(made == again);
  }
}

// A split whose recovery part cannot be written keeps its group, says which
// recovery part failed, and leaves no recovery part: neither a half one nor
// those of the group it replaced.
TEST(RecoveryEndToEnd, SplitWhoseRecoveryPartFailsKeepsTheGroup) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  const std::string data = RandomBytes(500000, 45);
  WriteFile(dir / "data.bin", data);
  ASSERT_EQ(Tvak(dir, {"split", "--size", "100K", "--recovery", "2", "data.bin", "g/d"}).err, "");
  MakeDirs(dir / "g/d.r00001.TVR~");  // where the new recovery part 1 would be written
  RunResult split =
      Tvak(dir, {"split", "--force", "--size", "200K", "--recovery", "2", "data.bin", "g/d"});
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(
      split.err,
      "Tvak: 回復用ファイル g/d.r00001.TVR を書き込めませんでした。( 空き容量と書き込みの権限を"
      "確認して下さい )\n");
  EXPECT_EQ(ListDir(dir / "g"),
            (std::vector<std::string>{"d.r00001.TVR~", "d.sha256", "d00000.STC", "d00001.STC",
                                      "d00002.STC", "d_sys.STS"}));
  EXPECT_EQ(ShellIn(dir / "g", "sha256sum -c --strict --ignore-missing d.sha256"), 0);
  EXPECT_EQ(Tvak(dir, {"restore", "g/d", "out"}).status, 0);
  EXPECT_TRUE(ReadFile(dir / "out/data.bin") == data);
}

TEST(RecoveryEndToEnd, RefusesARecoveryCountOutOfRange) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "data.bin", RandomBytes(250000, 43));
  ASSERT_EQ(Tvak(dir, {"split", "--size", "100K", "data.bin", "g/d"}).status, 0);
  for (const char* value : {"0%", "101%", "0", "4", "x", "5%%", ""}) {
    SCOPED_TRACE(value);
    RunResult r = Tvak(dir, {"protect", "--recovery", value, "g/d"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("Tvak: 回復用ファイルの数 ") + value +
                         " は使えません。1% から 100% までの割合か、1 から分割ファイルの数 "
                         "( 3 ) までの個数で指定してください。\n");
  }
  EXPECT_EQ(Tvak(dir, {"protect", "g/d"}).status, 2);
  EXPECT_EQ(Tvak(dir, {"repair", "g/d"}).err,
            "Tvak: g/d の回復用ファイル ( g/d.r00000.TVR など ) が見つかりません。\n");
  EXPECT_EQ(ListDir(dir / "g"), (std::vector<std::string>{"d.sha256", "d00000.STC", "d00001.STC",
                                                          "d00002.STC", "d_sys.STS"}));
}

// A split whose recovery count does not fit its parts is refused before it
// writes anything, as protect refuses it: the group it would replace stays
// as it was, a new group's folder is not made. A count that fits exactly
// is made.
TEST(RecoveryEndToEnd, SplitRefusesARecoveryCountBeforeWriting) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "data.bin", RandomBytes(250000, 47));
  ASSERT_EQ(Tvak(dir, {"split", "--size", "100K", "data.bin", "g/d"}).err, "");
  const auto group = Files(dir / "g");
  struct Case {
    std::vector<std::string> options;  // the last: the recovery count
    const char* base;
    int status;
    unsigned most;  // the count of parts the message gives
  } cases[] = {
      {{"--size", "25K", "--recovery", "20"}, "g/d", 2, 10},
      {{"--size", "25K", "--recovery", "11"}, "n/d", 2, 10},
      {{"--size", "25K", "--recovery", "101%"}, "g/d", 2, 64000},
      {{"--compressed-sfx", "--size", "100K", "--recovery", "5"}, "g/d", 2, 4},
      {{"--size", "25K", "--recovery", "10"}, "g/d", 0, 0},
      {{"--sfx", "--size", "30K", "--recovery", "100%"}, "g/d", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string count = c.options.back();
    SCOPED_TRACE(count);
    std::vector<std::string> args = {"split", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"data.bin", c.base});
    RunResult r = Tvak(dir, args);
    EXPECT_EQ(r.status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(r.err, "Tvak: 回復用ファイルの数 " + count +
                           " は使えません。1% から 100% までの割合か、1 から分割ファイルの数 ( " +
                           std::to_string(c.most) + " ) までの個数で指定してください。\n");
      EXPECT_TRUE(Files(dir / "g") == group);
      EXPECT_FALSE(FileExists(dir / "n"));
      continue;
    }
    EXPECT_EQ(r.err, "");
    size_t parts = 0, made = 0;
    for (const std::string& name : ListDir(dir / "g")) {
      parts += name.find(".STC") != std::string::npos || name.find(".EXE") != std::string::npos;
      made += name.find(".TVR") != std::string::npos;
    }
    EXPECT_EQ(parts, 10u);
    EXPECT_EQ(made, parts);
    EXPECT_EQ(ShellIn(dir / "g", "sha256sum -c --strict --ignore-missing d.sha256"), 0);
  }
}

// Stopped by Ctrl-C half way, a split or a protect making many recovery
// parts (more than a job's other working files, twelve here) leaves none of
// them half written; the group protect was working on stays as it was.
TEST(RecoveryEndToEnd, AnInterruptLeavesNoRecoveryWorkingFile) {
  if (!HavePrograms()) GTEST_SKIP() << "programs not built";
  TempDir dir;
  PrepareWorkDir(dir.path());
  WriteFile(dir / "data.bin", RandomBytes(1200000, 46));
  ASSERT_EQ(Tvak(dir, {"split", "--size", "50K", "data.bin", "g/d"}).err, "");
  const auto group = Files(dir / "g");
  struct Case {
    std::vector<std::string> args;
    uint64_t bytes;  // written to files before the signal
  } cases[] = {
      {{"split", "--size", "50K", "--recovery", "12", "data.bin", "n/d"}, 3000000},
      {{"protect", "--recovery", "50%", "g/d"}, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunOptions options;
    options.args = c.args;
    options.env = {std::string("LD_PRELOAD=") + TVAK_KILL_SHIM,
                   "ASAN_OPTIONS=verify_asan_link_order=0",
                   "TVAK_KILL_AFTER_BYTES=" + std::to_string(c.bytes),
                   "TVAK_KILL_SIGNAL=" + std::to_string(SIGINT)};
    RunResult r = harness::Run(Dist("Tvak"), dir.path(), dir.home(), options);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  }
  std::vector<std::string> left;
  for (const char* folder : {"g", "n"})
    for (const std::string& name : ListDir(dir / folder))
      if (name.find(".TVR") != std::string::npos) left.push_back(name);
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_TRUE(Files(dir / "g") == group);
}

}  // namespace
