// Integrity of a group: the checksum file beside the parts, the size and
// checksum checks of every restore, and the verify command.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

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
