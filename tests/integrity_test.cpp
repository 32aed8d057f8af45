// Integrity of a group: the checksum file beside the parts, the size and
// checksum checks of every restore, and the verify command.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "group/sfx_header.h"
#include "tests/harness.h"

using namespace harness;

namespace {

// Runs a shell command line; its standard output, and its status in *status.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// What sha256sum itself writes for these files of dir, as a text file of
// this system (CR LF).
std::string Sha256sumLines(const std::string& dir, const std::vector<std::string>& names) {
  std::string command = "cd '" + dir + "' && sha256sum";
  for (const std::string& name : names) command += " '" + name + "'";
  int status = -1;
  std::string out = Shell(command, &status);
  EXPECT_EQ(status, 0) << command;
  return Crlf(out);
}

// sha256sum -c --ignore-missing --strict in dir: its status.
int Sha256sumCheck(const std::string& dir, const std::string& file) {
  int status = -1;
  Shell("cd '" + dir + "' && sha256sum -c --ignore-missing --strict '" + file + "' 2>&1", &status);
  return status;
}

std::string PartName(const std::string& base, int index, const char* extension = "STC") {
  char name[32];
  snprintf(name, sizeof name, "%05d.%s", index, extension);
  return base + name;
}

class Integrity : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareWorkDir(dir_.path());
    if (!harness::FileExists(dir_ / "Def.sfx"))
      WriteFile(dir_ / "Def.sfx", RandomBytes(kPlainStubSize, 7));
  }
  // Splits dir/name (data) into dir/folder/mv with the restore mode and
  // the free size entry given.
  void Split(const std::string& name, const std::string& data, const std::string& folder,
             const std::string& mode, const std::string& size) {
    WriteFile(dir_ / name, data);
    RunResult run = RunTvak(dir_, "1\n" + (dir_ / name) + "\n" + (dir_ / folder) + "/mv\n" + mode +
                                      "\nB\n" + size + "\nn\n\nA\n");
    ASSERT_EQ(run.status, 0) << run.err;
  }
  TempDir dir_;
};

// ---- The checksum file ------------------------------------------------------------

TEST_F(Integrity, SplitWritesWhatSha256sumWritesAndAccepts) {
  struct Case {
    const char* mode;  // the restore mode answered
    size_t size;
    const char* unit;
    int parts;
    bool selfRestoring;
  } cases[] = {
      {"3", 100000, "30000", 4, false},  // plain, a short last part
      {"1", 90000, "30000", 3, false},   // batch file, three full parts
      {"2", 100000, "40000", 4, true},   // part 0 with the stub and record
      {"3", 5000, "5000", 1, false},     // one part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string folder = "out" + std::to_string(&c - cases);
    Split("movie.avi", RandomBytes(c.size, (uint32_t)c.size), folder, c.mode, c.unit);
    std::string out = dir_ / folder;
    std::vector<std::string> names;
    for (int i = 0; i < c.parts; i++)
      names.push_back(PartName("mv", i, i == 0 && c.selfRestoring ? "EXE" : "STC"));
    ASSERT_TRUE(harness::FileExists(out + "/" + names.back()));
    ASSERT_FALSE(harness::FileExists(out + "/" + PartName("mv", c.parts)));
    // The source's line names the file the group restores to.
    CopyFile(dir_ / "movie.avi", out + "/movie.avi");
    names.push_back("movie.avi");
    EXPECT_EQ(ReadFile(out + "/mv.sha256"), Sha256sumLines(out, names));
    EXPECT_EQ(Sha256sumCheck(out, "mv.sha256"), 0);
    // A damaged part is what sha256sum finds.
    std::string part = ReadFile(out + "/" + names[c.parts / 2]);
    part[part.size() / 2] ^= 1;
    WriteFile(out + "/" + names[c.parts / 2], part);
    EXPECT_NE(Sha256sumCheck(out, "mv.sha256"), 0);
  }
}

}  // namespace

namespace {

// ---- The restores of the main program ------------------------------------------------

const char kChoices4[] =
    "\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\n3:強制終了\n4:ここまでの状態を保存して終了\n"
    "SELECT-->";
const char kChoices3[] =
    "\nどうしますか？\n1:再確認\n2:ディレクトリを再指定\n3:強制終了\nSELECT-->";
const char kQuit[] = "\n本当に終了してもよろしいですか？( Y:OK N:NO )\nSELECT-->";

std::string WrongSize(const std::string& part, int expected, int actual) {
  return "\nファイル" + part + "の大きさが違います。( 正しい大きさ " + std::to_string(expected) +
         "ﾊﾞｲﾄ  実際の大きさ " + std::to_string(actual) + "ﾊﾞｲﾄ )";
}
std::string WrongContents(const std::string& part, const std::string& checksumFile) {
  return "\nファイル" + part + "の内容がチェックサムファイル" + checksumFile +
         "の記録と一致しません。";
}

// A short part, a damaged part and a part of another group, in the standard
// and the custom restore: each is named before it spoils the restored file,
// no part is deleted, and the right part brought in finishes the restore.
TEST_F(Integrity, WrongPartsAreFoundBeforeTheyAreAppended) {
  const std::string data = RandomBytes(100000, 41);
  Split("movie.avi", data, "g", "3", "30000");
  Split("other.avi", RandomBytes(100000, 42), "h", "3", "30000");
  const std::string base = dir_ / "g/mv";
  const std::string part2 = base + "00002.STC", checksums = base + ".sha256";
  const std::string right = ReadFile(part2);
  std::string damaged = right;
  damaged[12345] ^= 0x40;
  MakeDirs(dir_ / "good");
  CopyFile(part2, dir_ / "good/mv00002.STC");

  struct Case {
    const char* label;
    std::string part2;  // what lies in part 2's place
    std::string told;
  } cases[] = {
      {"short", right.substr(0, 20000), WrongSize(part2, 30000, 20000)},
      {"long", right + "x", WrongSize(part2, 30000, 30001)},
      {"damaged", damaged, WrongContents(part2, checksums)},
      {"another group's", ReadFile(dir_ / "h/mv00002.STC"), WrongContents(part2, checksums)},
  };
  const std::string out = dir_ / "out/movie.avi";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(part2, c.part2);
    const bool sizeWrong = c.part2.size() != right.size();
    // Standard restore, direct mode not asked: stop at the dialogue.
    std::remove(out.c_str());
    RunResult r = RunTvak(dir_, "2\n" + base + "\n3\n" + (dir_ / "out") + "/\n3\nY\nA\n");
    EXPECT_NE(r.out.find(c.told + kChoices4 + kQuit), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("終わりました"), std::string::npos);
    // A wrong size is found before anything is written, wrong contents
    // before the part is in the file; quitting with every part still there
    // leaves nothing of the run.
    EXPECT_FALSE(harness::FileExists(out));
    EXPECT_TRUE(ListDir(dir_ / "out").empty());
    EXPECT_EQ(ReadFile(part2), c.part2);
    EXPECT_EQ(ListDir(dir_ / "g").size(), 6u);  // four parts, information and checksum file

    // The right part brought in from another folder finishes the restore.
    std::remove(out.c_str());
    r = RunTvak(dir_,
                "2\n" + base + "\n3\n" + (dir_ / "out") + "/\n2\n" + (dir_ / "good") + "/\nN\nA\n");
    EXPECT_NE(r.out.find(c.told + kChoices4 + "mv00002の存在場所を入力して下さい"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n\n終わりました。\n"), std::string::npos);
    EXPECT_TRUE(ReadFile(out) == data);

    // The custom restore from part 1 on: the same finding, the same choices.
    WriteFile(out, data.substr(0, 30000));
    WriteFile(base + "_rec.POM",
              Crlf("[Corvastrellen Ver 3.00設定]\nTotal Num = 4\nComplete Num = 1\n"
                   "Making Now Files = " +
                   out + "\nComplete Load Files = " + base + "00000.STC\n"));
    r = RunTvak(dir_, "3\n" + base + "\n*\nY\n3\nY\nA\n");
    EXPECT_NE(r.out.find(c.told + kChoices3 + kQuit), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(out) == data.substr(0, sizeWrong ? 30000 : 60000));
    std::remove((base + "_rec.POM").c_str());
  }
  WriteFile(part2, right);
}

// The restored file itself is compared at the end: a part passed over
// leaves a file unlike the source, which is told, and no part is offered
// for deletion.
TEST_F(Integrity, ARestoredFileUnlikeTheSourceKeepsEveryPart) {
  const std::string data = RandomBytes(100000, 43);
  Split("movie.avi", data, "g", "3", "30000");
  const std::string base = dir_ / "g/mv";
  // A checksum file that lists the source only, with other contents.
  WriteFile(base + ".sha256", std::string(64, '0') + "  movie.avi\n");
  RunResult r = RunTvak(dir_, "2\n" + base + "\n3\n" + (dir_ / "out") + "/\nA\n");
  EXPECT_NE(r.out.find("\n\n復元したファイル" + (dir_ / "out/movie.avi") +
                       "の内容がチェックサムファイル" + base +
                       ".sha256の記録と一致しません。\n分割ファイルは消去せずに残してあります。"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("DelFiles"), std::string::npos);
  EXPECT_EQ(ListDir(dir_ / "g").size(), 6u);
  EXPECT_TRUE(ListDir(dir_ / "out").empty());
}

}  // namespace

namespace {

// ---- Every way the system restores a group ------------------------------------------

enum Host { kMenu2, kMenu4Plain, kOssuvar, kMenu4Compressed, kBelquorimante };

std::string Real(const std::string& path) {
  char out[4096];
  return realpath(path.c_str(), out) ? out : path;
}

class IntegrityHosts : public Integrity {
 protected:
  // A compressed self-restoring group the way a user makes one: a stream
  // split by Tvak, its information file marked compressed, converted by
  // the full conversion behind "Arch.sfx".
  void MakeCompressedGroup(const std::string& data) {
    void* library = dlopen(Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    CodecFileFunction compress = reinterpret_cast<CodecFileFunction>(dlsym(library, "Compress2"));
    ASSERT_NE(compress, nullptr);
    WriteFile(dir_ / "movie.raw", data);
    MakeDirs(dir_ / "stream");
    ASSERT_EQ(compress((dir_ / "movie.raw").c_str(), (dir_ / "stream/movie.avi").c_str()), 32);
    dlclose(library);
    Split("stream/movie.avi", ReadFile(dir_ / "stream/movie.avi"), "g", "3", "70000");
    std::string info = ReadFile(dir_ / "g/mv_sys.STS");
    info.replace(info.find("Type-Default"), 12, "Type-Compres");
    WriteFile(dir_ / "g/mv_sys.STS", info);
    RunResult convert = RunTvak(dir_, "6\n" + (dir_ / "g/mv") + "\n2\nA\n");
    ASSERT_TRUE(harness::FileExists(dir_ / "g/mv00000.EXE")) << convert.out;
  }
  void MakeGroupFor(Host host, const std::string& data) {
    std::filesystem::remove_all(dir_ / "g");
    std::filesystem::remove_all(dir_ / "stream");
    if (host == kMenu2) Split("movie.avi", data, "g", "3", "30000");
    if (host == kMenu4Plain || host == kOssuvar) Split("movie.avi", data, "g", "2", "30000");
    if (host == kMenu4Compressed || host == kBelquorimante) MakeCompressedGroup(data);
  }
  // Restores g/mv into out/, then answers.
  RunResult Restore(Host host, const std::string& answers) {
    const std::string exe = dir_ / "g/mv00000.EXE", folder = dir_ / "out/";
    switch (host) {
      case kMenu2:
        return RunTvak(dir_, "2\n" + (dir_ / "g/mv") + "\n3\n" + folder + "\n" + answers + "A\n");
      case kMenu4Plain:
      case kMenu4Compressed:
        return RunTvak(dir_, "4\n" + exe + "\n" + folder + "\n" + answers + "A\n");
      case kOssuvar:
      case kBelquorimante:
        return harness::Run(exe, dir_, "Y\n" + folder + "\n" + answers);
    }
    return RunResult();
  }
};

// Part 1 short, long, damaged or another group's, in every restore: a
// wrong size is named with both sizes before anything is written, wrong
// contents (the main program, by the checksum file) before the part is in
// the output; the user stops with the missing-part choices and every part
// stays as it was. The stubs measure sizes only.
TEST_F(IntegrityHosts, EveryRestoreFindsAWrongPartFirst) {
  if (!harness::FileExists(Dist("Def.sfx")) || !harness::FileExists(Dist("Arch.sfx")))
    GTEST_SKIP() << "stubs not built";
  const struct {
    const char* label;
    Host host;
  } hosts[] = {{"standard restore", kMenu2},
               {"menu 4, plain", kMenu4Plain},
               {"Ossuvar", kOssuvar},
               {"menu 4, compressed", kMenu4Compressed},
               {"Belquorimante", kBelquorimante}};
  enum Fault { kShort, kLong, kDamaged, kOther };
  const std::string data = RandomBytes(70000, 51);
  for (const auto& h : hosts) {
    const bool stub = h.host == kOssuvar || h.host == kBelquorimante;
    for (Fault fault : {kShort, kLong, kDamaged, kOther}) {
      if (stub && (fault == kDamaged || fault == kOther)) continue;
      SCOPED_TRACE(std::string(h.label) + " fault " + std::to_string(fault));
      MakeGroupFor(h.host, fault == kOther ? RandomBytes(70000, 52) : data);
      const std::string part1 = dir_ / "g/mv00001.STC";
      std::string other = ReadFile(part1);
      MakeGroupFor(h.host, data);
      const std::string right = ReadFile(part1);
      std::string wrong = fault == kShort   ? right.substr(0, right.size() - 100)
                          : fault == kLong  ? right + "x"
                          : fault == kOther ? other
                                            : right;
      if (fault == kDamaged) wrong[wrong.size() / 2] ^= 1;
      ASSERT_TRUE(wrong != right) << wrong.size() << " " << other.size();
      WriteFile(part1, wrong);
      const std::vector<std::string> group = ListDir(dir_ / "g");
      std::filesystem::remove_all(dir_ / "out");

      RunResult r = Restore(h.host, "3\nY\n");
      const std::string named = stub ? Real(dir_ / "g") + "/mv00001.STC" : part1;
      const std::string told = wrong.size() != right.size()
                                   ? WrongSize(named, (int)right.size(), (int)wrong.size())
                                   : WrongContents(named, (dir_ / "g/mv") + ".sha256");
      EXPECT_NE(r.out.find(told + (h.host == kMenu2 ? kChoices4 : kChoices3) + kQuit),
                std::string::npos)
          << r.out;
      // Nothing of the group is deleted or changed; a wrong size leaves no
      // output at all.
      EXPECT_EQ(ListDir(dir_ / "g"), group);
      EXPECT_TRUE(ReadFile(part1) == wrong);
      if (wrong.size() != right.size()) {
        EXPECT_TRUE(ListDir(dir_ / "out").empty());
      }
      EXPECT_EQ(r.out.find("DelFiles"), std::string::npos);
    }
  }
}

}  // namespace
