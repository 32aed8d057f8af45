// Split subsystem: engine, header record, group information file, command.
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

namespace fs = std::filesystem;

namespace {

// Checks splitting a file into numbered parts at three levels: the functions for sizes and
// records, the SplitIntoParts engine, and the split command as a dialogue. The SplitTest fixture
// gives each test a work directory and installs hooks, through which tests also inject failed
// allocations and failed writes. Tests build a source of patterned bytes, split it, read the parts
// back and compare the joined bytes with the source. RunSplitFile drives the command inside this
// process on scripted answers, while SplitEndToEnd runs the built program and, where it can, the
// stub that restores a group.
std::string SplitReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void SplitWriteAll(const std::string& path, const std::string& data) {
  // Truncation matters where a test writes the same name twice, as with a second, shorter a.bin.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Bytes that differ from slice to slice, so a misplaced slice shows.
std::string SplitPattern(size_t size, unsigned seed = 1) {
  std::string data(size, '\0');
  // The multiplier is odd, so different seeds start the generator at different values and two
  // sources of one test differ from the first bytes on.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, the lowest byte every 256 steps. Bits 16 to
    // 23 repeat after 2^24 bytes, more than any pattern made here, so a swapped or repeated part
    // changes the joined bytes.
    data[i] = (char)(x >> 16);
  }
  return data;
}

std::string SplitPartPath(const std::string& base, int index, const char* ext = "STC") {
  // Five digits and a terminator fit with room to spare, as the highest index is 63999.
  char digits[8];
  snprintf(digits, sizeof digits, "%05d", index);
  return base + digits + "." + ext;
}

std::string SplitReportLog() {
  char path[4096];
  ReportLogPath(path, sizeof path);
  return path;
}

std::vector<std::string> g_splitBoxes;
bool SplitRecordBox(const char* text, const char* caption, MessageBoxKind) {
  // Caption first, then a bar and the text, so an expected value such as "fatal-err0100|..."
  // checks both at once.
  g_splitBoxes.push_back(std::string(caption) + "|" + text);
  return true;
}

const char* g_splitUser = "tester";
bool SplitUserName(char* out, size_t size) {
  // Refuses instead of cutting when the name and its terminator do not fit. Setting g_splitUser to
  // null makes the platform appear to have no user name.
  if (!g_splitUser || strlen(g_splitUser) >= size) return false;
  strcpy(out, g_splitUser);
  return true;
}

class SplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.reset(new harness::WorkDir());
    dir_ = work_->path();
    // Boxes and user name are globals that outlive a test, so both are put back here before the
    // hooks can use them.
    g_splitBoxes.clear();
    g_splitUser = "tester";
    g_platformHooks.messageBox = SplitRecordBox;
    g_platformHooks.userName = SplitUserName;
  }
  void TearDown() override { work_.reset(); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Returns the full path. Calling it again with the same name overwrites the file, which the
  // resplit test relies on.
  std::string MakeSource(const std::string& name, size_t size, unsigned seed = 1) {
    std::string path = Path(name);
    SplitWriteAll(path, SplitPattern(size, seed));
    return path;
  }
  // Joins part 0 (from byte `skip`) and parts 1 to count - 1.
  std::string Join(const std::string& base, int count, const char* ext0 = "STC", size_t skip = 0) {
    // A self-restoring part 0 has the extension EXE and carries stub and record before its data,
    // so callers pass 26964 (26624 + 340) as skip. A part 0 shorter than that makes substr throw,
    // which fails the test.
    std::string all = SplitReadAll(SplitPartPath(base, 0, ext0)).substr(skip);
    for (int i = 1; i < count; ++i) all += SplitReadAll(SplitPartPath(base, i));
    return all;
  }
  size_t FileCount() const {
    size_t n = 0;
    // Adds 1 for each regular file at any depth; directories are not counted.
    for (auto& entry : fs::recursive_directory_iterator(dir_)) n += entry.is_regular_file();
    return n;
  }
  // Runs the split command with scripted console input; returns its output.
  std::string RunSplitFile(const std::string& input) {
    // A fresh seam for each run, so the console input starts at its first byte.
    PlatformHooks hooks = g_platformHooks;
    ResetPlatformHooks();
    // Restores what the reset dropped: the box recorder, the user name and any limit the test set.
    // Without it, a failWritesAfterBytes set before the call would have no effect on the run.
    g_platformHooks = hooks;
    harness::ScriptedConsole console(input);
    SplitFile();
    return console.output();
  }

  std::unique_ptr<harness::WorkDir> work_;
  std::string dir_;
};

// ---- Unit arithmetic and the free size entry -------------------------------

TEST(SplitUnits, UnitInBytesNeverWraps) {
  // A scale is a set of bits that each add a shift: 1 with kilo and mega is shifted by 10 + 20
  // bits and gives 1073741824.
  struct Case {
    uint32_t count;
    int scale;
    uint64_t bytes;
  } cases[] = {
      {0, kScaleBytes, 0},
      {0, kScaleGiga, 0},
      {1, kScaleBytes, 1},
      {640, kScaleKilo, 655360},
      {100, kScaleMega, 104857600},
      {1, kScaleGiga, 1073741824},
      {3, kScaleGiga, 3221225472u},
      {4, kScaleGiga, 0},
      {5, kScaleGiga, 0},
      {4096, kScaleMega, 0},
      {0xFFFFFFFFu, kScaleBytes, 0xFFFFFFFFu},
      {1, kScaleKilo | kScaleMega, 1073741824},  // every set bit shifts
      {4, kScaleKilo | kScaleMega | kScaleGiga, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UnitInBytes(c.count, c.scale), c.bytes) << c.count << " scale " << c.scale;
}

TEST(SplitUnits, FreeEntryTakesDigitsAndScale) {
  // The point is dropped and the digits run together, so 1.44MB means 144 with scale mega.
  struct Case {
    const char* entry;
    uint32_t count;
    int scale;
  } cases[] = {
      {"1.44MB", 144, kScaleMega},
      {"2 KB", 2, kScaleKilo},
      {"-5", 5, kScaleBytes},
      {"KM3", 3, kScaleKilo},
      {"700", 700, kScaleBytes},
      {"4G", 4, kScaleGiga},
      {"mg12", 12, kScaleMega},
      {"", 0, kScaleBytes},
      {"abc", 0, kScaleBytes},
      // Only the first 15 digits count; beyond 32 bits the count stays at
      // the largest (the engine then refuses it).
      {"1234567890123456789", 0xFFFFFFFFu, kScaleBytes},
      {"000000000000000700", 0, kScaleBytes},
      // The 17-byte field for other bytes drops an 18th.
      {"xxxxxxxxxxxxxxxxxK1", 1, kScaleBytes},
      {"xxxxxxxxxxxxxxxxK1", 1, kScaleKilo},
  };
  for (const Case& c : cases) {
    uint32_t count = 99;
    int scale = 0;
    ParseFreeSize(c.entry, &count, &scale);
    EXPECT_EQ(count, c.count) << c.entry;
    EXPECT_EQ(scale, c.scale) << c.entry;
  }
}

// ---- The header record ------------------------------------------------------

TEST_F(SplitTest, HeaderRecordFieldsAndRoundTrip) {
  // Tag 8 bytes, last index 8 digits, three sizes of 12 digits each, which makes 52; then 256
  // bytes of name and 32 of user name, 340 in all.
  unsigned char record[kSfxHeaderSize];
  g_splitUser = "abcdefghijklmnopqrstuvwxyz01234";  // 31 bytes: stored whole
  EXPECT_TRUE(FormatSfxHeader(record, kPlainTag, 7, 30000, 30000, 1234, "ソフト", ".avi"));
  std::string bytes((const char*)record, sizeof record);
  EXPECT_EQ(bytes.substr(0, 52), "STC-Data00000007000000030000000000030000000000001234");
  std::string name = "ソフト.avi";
  EXPECT_EQ(bytes.substr(52, name.size()), name);
  // The rest of the name field must be zero although the array started uninitialised, so the
  // formatter has to write the padding.
  EXPECT_EQ(bytes.substr(52 + name.size(), 256 - name.size()),
            std::string(256 - name.size(), '\0'));
  EXPECT_EQ(bytes.substr(308), std::string(g_splitUser) + '\0');

  // The parser must undo the formatting: digits become numbers again, and the name comes back with
  // its extension joined on.
  SfxHeader header;
  ParseSfxHeader(record, &header);
  EXPECT_STREQ(header.tag, "STC-Data");
  EXPECT_EQ(header.lastIndex, 7u);
  EXPECT_EQ(header.part0Size, 30000u);
  EXPECT_EQ(header.unitSize, 30000u);
  EXPECT_EQ(header.lastSize, 1234u);
  EXPECT_EQ(std::string(header.sourceName), name);
  EXPECT_STREQ(header.userName, g_splitUser);

  // No user name from the platform: the field is all zero.
  g_splitUser = nullptr;
  // This writes over the record that held a 31-byte user name, so stale bytes would show. A null
  // extension adds nothing to the name.
  FormatSfxHeader(record, kCompressedTag, 0, 1, 2, 3, "a", nullptr);
  EXPECT_EQ(std::string((const char*)record + 308, 32), std::string(32, '\0'));
  EXPECT_EQ(std::string((const char*)record, 8), "CMP-Data");

  // A name that does not fit its field is refused and cut, never spilled.
  std::string longName(300, 'n');
  EXPECT_FALSE(FormatSfxHeader(record, kPlainTag, 0, 1, 2, 3, longName.c_str(), ".x"));
  // Offset 307 is the last byte of the name field and 308 the first of the user name, which is
  // zero because the user is still null. An 'n' at either place would mean the long name ran on.
  EXPECT_EQ(record[52 + 255], 0);
  EXPECT_EQ(record[308], 0);
  // The largest name that fits: 251 + 4 bytes and one terminator make 256.
  EXPECT_TRUE(
      FormatSfxHeader(record, kPlainTag, 0, 1, 2, 3, std::string(251, 'n').c_str(), ".avi"));
}

// ---- The engine -------------------------------------------------------------

TEST_F(SplitTest, PlainSizingKeepsEveryByte) {
  // Each part but the last is one unit, and the last takes what remains: 700001 at 300000 gives
  // 300000, 300000 and 100001. An exact multiple gives no empty part behind it.
  struct Case {
    size_t size;
    uint32_t unit;
    std::vector<size_t> parts;
  } cases[] = {
      {1000, 1000, {1000}},
      {1001, 1000, {1000, 1}},
      {3000, 1000, {1000, 1000, 1000}},
      {700001, 300000, {300000, 300000, 100001}},
      {600000, 600000, {600000}},  // two whole buffers exactly
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each row has its own seed and output directory, so parts of an earlier row cannot satisfy a
    // later one.
    std::string source = MakeSource("src" + std::to_string(n) + ".bin", c.size, n + 1);
    std::string base = Path("out" + std::to_string(n) + "/p");
    fs::create_directories(Path("out" + std::to_string(n)));
    ASSERT_EQ(
        SplitIntoParts(source.c_str(), c.unit, kScaleBytes, base.c_str(), kSplitPlain, "Def.sfx"),
        kSplitDone);
    for (size_t i = 0; i < c.parts.size(); ++i)
      EXPECT_EQ(fs::file_size(SplitPartPath(base, (int)i)), c.parts[i]) << c.size << " part " << i;
    // The index just past the last part must be free, which catches an extra empty part for sizes
    // such as 3000 at 1000.
    EXPECT_FALSE(fs::exists(SplitPartPath(base, (int)c.parts.size())));
    // Compared as a bool because EXPECT_EQ would print both strings, up to 700001 bytes each, on a
    // mismatch.
    EXPECT_TRUE(Join(base, (int)c.parts.size()) == SplitReadAll(source)) << c.size;
    EXPECT_FALSE(fs::exists("Default.STD"));
    ++n;
  }
}

TEST_F(SplitTest, RefusalsComeBeforeAnyFile) {
  // 64001 bytes at a unit of 1 byte is one part more than the 64000 allowed.
  std::string source = MakeSource("src.bin", 64001);
  std::string base = Path("p");
  // Path adds the directory and a slash, so the name is sized to bring the whole path to 256
  // bytes, one past the longest base path accepted.
  std::string base256 = Path(std::string(256 - dir_.size() - 1, 'b'));
  ASSERT_EQ(base256.size(), 256u);
  // A unit larger than the source is refused too, so 64002 fails for 64001 bytes. For the
  // self-restoring types the unit must hold at least the stub: 20K is 20480 against 26624, and
  // 60000 falls below the 62976 of the compressed stub.
  struct Case {
    const char* what;
    std::string source;
    uint32_t count;
    int scale;
    std::string base;
    int type;
    int code;
  } cases[] = {
      {"zero unit", source, 0, kScaleKilo, base, kSplitPlain, kSplitBadUnit},
      {"4G", source, 4, kScaleGiga, base, kSplitPlain, kSplitBadUnit},
      {"5G", source, 5, kScaleGiga, base, kSplitPlain, kSplitBadUnit},
      {"64001 parts", source, 1, kScaleBytes, base, kSplitPlain, kSplitTooManyParts},
      {"source below unit", source, 64002, kScaleBytes, base, kSplitPlain, kSplitBadUnit},
      {"2G unit", source, 2, kScaleGiga, base, kSplitPlain, kSplitBadUnit},
      {"base of 256", source, 1000, kScaleBytes, base256, kSplitPlain, kSplitBasePathTooLong},
      {"no source", Path("none.bin"), 1000, kScaleBytes, base, kSplitPlain, kSplitSourceUnreadable},
      {"type 2, 20K", source, 20, kScaleKilo, base, kSplitPlainSfx, kSplitUnitBelowStub},
      {"type 4 below its stub", source, 60000, kScaleBytes, base, kSplitCompressedSfx,
       kSplitUnitBelowStub},
  };
  // Both stubs exist before the files are counted. The refusals of types 2 and 4 therefore come
  // from the unit and not from a missing stub, and the count stays equal when nothing is made.
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  SplitWriteAll("Arch.sfx", std::string(kCompressedStubSize, 'A'));
  size_t before = FileCount();
  for (const Case& c : cases) {
    EXPECT_EQ(SplitIntoParts(c.source.c_str(), c.count, c.scale, c.base.c_str(), c.type,
                             c.type == kSplitCompressedSfx ? "Arch.sfx" : "Def.sfx"),
              c.code)
        << c.what;
    EXPECT_EQ(FileCount(), before) << c.what;
  }
  // These refusals are told by the return code alone.
  EXPECT_TRUE(g_splitBoxes.empty());
}

TEST_F(SplitTest, SourcesOf2GiBAndMoreAreRefusedHoweverLarge) {
  // Sparse files: the size is real, the disk stays empty.
  for (uint64_t size : {2147483648ull, 4294967296ull, 4294967301ull, 1ull << 40}) {
    std::string source = Path("big.bin");
    // The old file goes first and an empty one is made, because resize_file needs an existing
    // file; the growth then adds a hole instead of data.
    fs::remove(source);
    SplitWriteAll(source, "");
    fs::resize_file(source, size);
    // Some sizes look harmless when cut to 32 bits: 4294967296 and 2^40 become 0 and 4294967301
    // becomes 5. The check must therefore see the full 64-bit size.
    EXPECT_EQ(
        SplitIntoParts(source.c_str(), 1, kScaleGiga, Path("p").c_str(), kSplitPlain, "Def.sfx"),
        kSplitSourceTooLarge)
        << size;
    // At 640 KB, 2^40 bytes would make over 1.6 million parts, yet the answer is still that the
    // source is too large: the size check comes before the part count check.
    EXPECT_EQ(
        SplitIntoParts(source.c_str(), 640, kScaleKilo, Path("p").c_str(), kSplitBatch, "Def.sfx"),
        kSplitSourceTooLarge)
        << size;
    EXPECT_FALSE(fs::exists(SplitPartPath(Path("p"), 0)));
  }
}

TEST_F(SplitTest, SixtyFourThousandPartsPassTheChecks) {
  // 64000 parts pass every check (64001 are refused in the table above); the
  // disk "fills" after a few parts so the test need not make them all.
  std::string source = MakeSource("src.bin", 64000);
  std::string base = Path("p");
  // Ten bytes are enough for parts 0 to 9 at one byte each; the write for part 10 fails. A refusal
  // by the checks would return another code and leave no part.
  g_platformHooks.failWritesAfterBytes = 10;
  EXPECT_EQ(SplitIntoParts(source.c_str(), 1, kScaleBytes, base.c_str(), kSplitPlain, "Def.sfx"),
            kSplitWriteFailed);
  EXPECT_TRUE(fs::exists(SplitPartPath(base, 9)));
  // Part 9 holds exactly the source byte at offset 9.
  EXPECT_EQ(SplitReadAll(SplitPartPath(base, 9)), SplitReadAll(source).substr(9, 1));
}

TEST_F(SplitTest, BasePathOf255Bytes) {
  // Directories keep each name within the file system's limit.
  std::string directory = dir_;
  while (directory.size() < 200) directory += "/" + std::string(40, 'd');
  // The loop adds 41 bytes at a time, so a work directory shorter than 200 ends between 200 and
  // 240 and leaves at least 14 bytes for the base name.
  fs::create_directories(directory);
  std::string base = directory + "/" + std::string(255 - directory.size() - 1, 'b');
  ASSERT_EQ(base.size(), 255u);
  std::string source = MakeSource("src.bin", 2500);
  // The 255 bytes limit the base path and not the files made from it: a part path adds nine bytes
  // for 264 and must still open.
  ASSERT_EQ(SplitIntoParts(source.c_str(), 1000, kScaleBytes, base.c_str(), kSplitBatch, "Def.sfx"),
            kSplitDone);
  EXPECT_TRUE(Join(base, 3) == SplitReadAll(source));
  EXPECT_TRUE(fs::exists(base + ".bat"));
}

TEST_F(SplitTest, BatchFileRebuildsTheSource) {
  std::string source = MakeSource("movie.avi", 2500);
  std::string base = Path("mv");
  ASSERT_EQ(SplitIntoParts(source.c_str(), 1000, kScaleBytes, base.c_str(), kSplitBatch, "Def.sfx"),
            kSplitDone);
  // The first line copies part 0 over the target and each later line appends one part to it, so
  // the order of the lines is the order of the data. The /B switch copies binary, without stopping
  // at an end-of-file character. Names carry no directory, so the batch file is meant to run in
  // the folder of the parts.
  EXPECT_EQ(SplitReadAll(base + ".bat"),
            "COPY /B mv00000.STC movie.avi\r\n"
            "COPY /B movie.avi+mv00001.STC movie.avi\r\n"
            "COPY /B movie.avi+mv00002.STC movie.avi\r\n");
}

// cmd reads the names: quoted where it must be, "%" doubled; a name no line
// can carry (a line end would start a command of its own) is refused before
// any file is made.
TEST_F(SplitTest, BatchFileNamesAsCmdReadsThem) {
  // The space makes quotes necessary, and an unquoted & in the base name would split the command
  // in two. In a batch file a single percent sign can start a variable, hence the doubling.
  std::string source = MakeSource("my 100%.avi", 2000);
  std::string base = Path("a&b");
  ASSERT_EQ(SplitIntoParts(source.c_str(), 1000, kScaleBytes, base.c_str(), kSplitBatch, "Def.sfx"),
            kSplitDone);
  EXPECT_EQ(SplitReadAll(base + ".bat"),
            "COPY /B \"a&b00000.STC\" \"my 100%%.avi\"\r\n"
            "COPY /B \"my 100%%.avi\"+\"a&b00001.STC\" \"my 100%%.avi\"\r\n");

  for (const char* name : {"x\r\ndel y.bin", "q\"uote.bin"}) {
    source = MakeSource(name, 2000);
    // The first letter of the source name keeps the two bases apart, nx and nq, so the plain split
    // of one round cannot disturb the checks of the next.
    base = Path(std::string("n") + name[0]);
    EXPECT_EQ(
        SplitIntoParts(source.c_str(), 1000, kScaleBytes, base.c_str(), kSplitBatch, "Def.sfx"),
        kSplitNameNotForBatch);
    EXPECT_FALSE(fs::exists(base + ".bat"));
    EXPECT_FALSE(fs::exists(SplitPartPath(base, 0)));
    // Without a batch file the same name splits.
    EXPECT_EQ(
        SplitIntoParts(source.c_str(), 1000, kScaleBytes, base.c_str(), kSplitPlain, "Def.sfx"),
        kSplitDone);
  }
}

TEST_F(SplitTest, BatchFileHoldsAtMost5000Lines) {
  // One byte per part gives 5000 parts and so 5000 lines, the largest batch file that is filled.
  std::string source = MakeSource("s.bin", 5000);
  // A directory of its own keeps these 5000 parts away from the second group, which also uses the
  // name p.
  fs::create_directories(Path("b5000"));
  std::string base = Path("b5000/p");
  ASSERT_EQ(SplitIntoParts(source.c_str(), 1, kScaleBytes, base.c_str(), kSplitBatch, "Def.sfx"),
            kSplitDone);
  std::string batch = SplitReadAll(base + ".bat");
  EXPECT_EQ(std::count(batch.begin(), batch.end(), '\n'), 5000);
  std::string last = "COPY /B s.bin+p04999.STC s.bin\r\n";
  EXPECT_EQ(batch.substr(batch.size() - last.size()), last);

  // One part more: the batch file is made but stays empty. The disk "fills"
  // after a few parts, which is enough to see that no line was written.
  source = MakeSource("s.bin", 5001);
  base = Path("p");
  // Twenty bytes pay for parts 0 to 19. Had a batch line been written, it would have used up bytes
  // of the limit and part 19 would be missing.
  g_platformHooks.failWritesAfterBytes = 20;
  EXPECT_EQ(SplitIntoParts(source.c_str(), 1, kScaleBytes, base.c_str(), kSplitBatch, "Def.sfx"),
            kSplitWriteFailed);
  EXPECT_EQ(SplitReadAll(base + ".bat"), "");
  EXPECT_TRUE(fs::exists(SplitPartPath(base, 19)));
}

TEST_F(SplitTest, SelfRestoringPartZeroIsOneUnitWithItsRecord) {
  // Seed 9 differs from the source's seed 1, so stub bytes and source bytes cannot be mistaken for
  // each other.
  std::string stub = SplitPattern(kPlainStubSize, 9);
  SplitWriteAll("Def.sfx", stub);
  std::string source = MakeSource("ソフト.bin", 100000);
  std::string base = Path("sfx");
  ASSERT_EQ(
      SplitIntoParts(source.c_str(), 30000, kScaleBytes, base.c_str(), kSplitPlainSfx, "Def.sfx"),
      kSplitDone);
  // Part 0: stub, record, 3036 source bytes = one unit; then 30000, 30000,
  // 30000 and 6964.
  std::string part0 = SplitReadAll(SplitPartPath(base, 0, "EXE"));
  // 26624 + 340 + 3036 = 30000. The remaining 96964 source bytes make three full parts and one of
  // 6964, so the last index is 4.
  ASSERT_EQ(part0.size(), 30000u);
  EXPECT_FALSE(fs::exists(SplitPartPath(base, 0)));
  EXPECT_TRUE(part0.substr(0, kPlainStubSize) == stub);
  // Last index 4, part 0 size 30000, unit 30000 and last size 6964. The record lies right behind
  // the stub at 26624.
  EXPECT_EQ(part0.substr(26624, 52), "STC-Data00000004000000030000000000030000000000006964");
  std::string name = "ソフト.bin";
  // The name field starts 52 bytes into the record, at 26676, and the user name 308 bytes in, at
  // 26932.
  EXPECT_EQ(part0.substr(26676, name.size() + 1), name + '\0');
  EXPECT_EQ(part0.substr(26932, 7), std::string("tester\0", 7));
  EXPECT_EQ(fs::file_size(SplitPartPath(base, 4)), 6964u);
  EXPECT_TRUE(Join(base, 5, "EXE", 26964) == SplitReadAll(source));
  EXPECT_FALSE(fs::exists("Default.STD"));
  // Part 0 is a program and must be executable by its owner; the data parts must not be.
  EXPECT_NE(fs::status(SplitPartPath(base, 0, "EXE")).permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(fs::status(SplitPartPath(base, 1)).permissions() & fs::perms::owner_exec,
            fs::perms::none);

  SfxHeader header;
  // The reader needs the stub size as the offset of the record, so the kind of group has to be
  // known before.
  ASSERT_TRUE(ReadSfxHeader(SplitPartPath(base, 0, "EXE").c_str(), kPlainStubSize, &header));
  EXPECT_EQ(header.lastIndex, 4u);
  EXPECT_EQ(header.part0Size, 30000u);
  EXPECT_EQ(header.lastSize, 6964u);
}

TEST_F(SplitTest, SelfRestoringOnePartAndCompressedStub) {
  std::string stub = SplitPattern(kCompressedStubSize, 4);
  SplitWriteAll("Arch.sfx", stub);
  std::string source = MakeSource("one.dat", 63000);
  std::string base = Path("one");
  // The unit 63000 lies above the stub's 62976 but below stub plus record, 63316. A source of
  // exactly one unit is still accepted, and part 0 then carries all of it and grows past the unit.
  ASSERT_EQ(SplitIntoParts(source.c_str(), 63000, kScaleBytes, base.c_str(), kSplitCompressedSfx,
                           "Arch.sfx"),
            kSplitDone);
  std::string part0 = SplitReadAll(SplitPartPath(base, 0, "EXE"));
  // 62976 + 340 + 63000 = 126316, the size the record gives for part 0, while unit and last size
  // stay 63000.
  ASSERT_EQ(part0.size(), 62976u + 340 + 63000);
  EXPECT_EQ(part0.substr(62976, 52), "CMP-Data00000000000000126316000000063000000000063000");
  EXPECT_TRUE(part0.substr(63316) == SplitReadAll(source));
  EXPECT_FALSE(fs::exists(SplitPartPath(base, 1)));

  // A unit between the type's minimum and stub + record: one exact unit is
  // still one part, anything larger is refused.
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  // The same edge with the plain stub: 26700 lies between 26624 and 26964. One byte more in the
  // source would call for a second part, while a part 0 of one unit has no room for the record.
  std::string small = MakeSource("small.dat", 26700);
  EXPECT_EQ(SplitIntoParts(small.c_str(), 26700, kScaleBytes, Path("s").c_str(), kSplitPlainSfx,
                           "Def.sfx"),
            kSplitDone);
  std::string larger = MakeSource("larger.dat", 26701);
  EXPECT_EQ(SplitIntoParts(larger.c_str(), 26700, kScaleBytes, Path("l").c_str(), kSplitPlainSfx,
                           "Def.sfx"),
            kSplitUnitBelowStub);
}

TEST_F(SplitTest, ResplitReplacesAnExistingGroup) {
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  std::string base = Path("g");
  // 90000 bytes make four parts: 3036, 30000, 30000 and 26964 source bytes.
  std::string first = MakeSource("a.bin", 90000, 1);
  ASSERT_EQ(
      SplitIntoParts(first.c_str(), 30000, kScaleBytes, base.c_str(), kSplitPlainSfx, "Def.sfx"),
      kSplitDone);
  // The old part 0 under another letter case is replaced, not added to.
  fs::rename(SplitPartPath(base, 0, "EXE"), SplitPartPath(base, 0, "exe"));
  // The second source has the same name but other bytes and a smaller size, so anything left over
  // from the first group shows in the joined result.
  std::string second = MakeSource("a.bin", 80000, 2);
  ASSERT_EQ(
      SplitIntoParts(second.c_str(), 30000, kScaleBytes, base.c_str(), kSplitPlainSfx, "Def.sfx"),
      kSplitDone);
  // Either spelling of the extension may be the one that remains, so the test takes the file it
  // finds.
  std::string part0Path = fs::exists(SplitPartPath(base, 0, "exe")) ? SplitPartPath(base, 0, "exe")
                                                                    : SplitPartPath(base, 0, "EXE");
  std::string part0 = SplitReadAll(part0Path);
  // Exactly one unit with the stub at its start: appending to the old part 0 would give a larger
  // file.
  EXPECT_EQ(part0.size(), 30000u);
  EXPECT_EQ(part0.substr(0, 8), "SSSSSSSS");
  std::string all = part0.substr(26964);
  // The new group also has four parts, 3036 + 30000 + 30000 + 16964 = 80000 source bytes. An uncut
  // old part 3 would add 10000 bytes.
  for (int i = 1; i < 4; ++i) all += SplitReadAll(SplitPartPath(base, i));
  EXPECT_TRUE(all == SplitReadAll(second));
}

TEST_F(SplitTest, MissingMemoryIsToldAndNothingIsWritten) {
  std::string source = MakeSource("src.bin", 3000);
  // The engine takes the copy buffer first and then two blocks per segment, work memory at
  // allocation 2 + 2k and data memory at 3 + 2k. Segment 63999 fails here for a source of 3 parts,
  // so the segments are taken without regard to the part count.
  struct Case {
    long failAt;
    const char* box;
  } cases[] = {
      {1, nullptr},  // the copy buffer: no message
      {2,
       "fatal-err0100|ワークメモリ確保中に、セグメント0でエラーが発生しました\n"
       "現在確保されている全セグメントを開放し、終了します"},
      {3,
       "fatal-err0101|メインデータ格納用メモリ確保中に\nセグメント0でエラーが発生しました\n"
       "現在確保されている全セグメントを開放し、終了します"},
      {2 + 2 * 63999,
       "fatal-err0100|ワークメモリ確保中に、セグメント63999でエラーが発生しました\n"
       "現在確保されている全セグメントを開放し、終了します"},
      {3 + 2 * 777,
       "fatal-err0101|メインデータ格納用メモリ確保中に\nセグメント777でエラーが発生しました\n"
       "現在確保されている全セグメントを開放し、終了します"},
  };
  for (const Case& c : cases) {
    g_splitBoxes.clear();
    g_platformHooks.failAllocAt = c.failAt;
    EXPECT_EQ(SplitIntoParts(source.c_str(), 1000, kScaleBytes, Path("p").c_str(), kSplitPlain,
                             "Def.sfx"),
              kSplitNoMemory);
    // Asserted, not expected, because the next check reads the first box and needs it to exist.
    ASSERT_EQ(g_splitBoxes.size(), c.box ? 1u : 0u) << c.failAt;
    if (c.box) {
      EXPECT_EQ(g_splitBoxes[0], c.box);
    }
    // Memory is taken before part 0 is opened, so a failed split leaves no part behind.
    EXPECT_FALSE(fs::exists(SplitPartPath(Path("p"), 0)));
    ResetPlatformHooks();
    // The reset ends the allocation failure but drops the recorder as well, so that is installed
    // again.
    g_platformHooks.messageBox = SplitRecordBox;
  }
  // Whatever was given back, the next split gets all it needs again.
  EXPECT_EQ(
      SplitIntoParts(source.c_str(), 1000, kScaleBytes, Path("p").c_str(), kSplitPlain, "Def.sfx"),
      kSplitDone);
}

TEST_F(SplitTest, WriteFailuresStopTheSplit) {
  std::string source = MakeSource("src.bin", 700000);
  std::string original = SplitReadAll(source);
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  // The limits hit different files: 450000 ends inside part 1, 1000 inside the 26624-byte stub,
  // and 20 is less than the 28 bytes of the batch file's first line. The last row has no limit;
  // its base path lies under the source, which is a file and cannot hold a directory.
  struct Case {
    const char* what;
    uint64_t failAfter;
    int type;
    std::string base;
  } cases[] = {
      {"disk full in part 1", 450000, kSplitPlain, Path("p")},
      {"disk full in the stub", 1000, kSplitPlainSfx, Path("x")},
      {"disk full in the batch file", 20, kSplitBatch, Path("b")},
      {"directory cannot be made", 0, kSplitPlain, source + "/under/p"},
  };
  for (const Case& c : cases) {
    g_platformHooks.failWritesAfterBytes = c.failAfter;
    EXPECT_EQ(
        SplitIntoParts(source.c_str(), 300000, kScaleBytes, c.base.c_str(), c.type, "Def.sfx"),
        kSplitWriteFailed)
        << c.what;
    // Zero switches the limit off.
    g_platformHooks.failWritesAfterBytes = 0;
    // The source must survive each failure, above all the row whose base path runs through it.
    EXPECT_TRUE(SplitReadAll(source) == original) << c.what;
  }
  EXPECT_FALSE(fs::exists("Default.STD"));
}

TEST_F(SplitTest, AGroupNeverReplacesItsSource) {
  // The refused names are ones the group would write: a part, part 0 in either form, the
  // information file or the batch file, compared without regard to letter case. The two accepted
  // rows differ in type (no batch file is made for v) or in directory.
  struct Case {
    const char* source;
    const char* base;
    int type;
    int code;
  } cases[] = {
      {"x00001.STC", "x", kSplitPlain, kSplitWriteFailed},
      {"W00000.stc", "w", kSplitPlain, kSplitWriteFailed},
      {"s00000.exe", "s", kSplitPlainSfx, kSplitWriteFailed},
      {"y_sys.sts", "y", kSplitPlain, kSplitWriteFailed},
      {"z.bat", "z", kSplitBatch, kSplitWriteFailed},
      {"v.bat", "v", kSplitPlain, kSplitDone},
      {"u00000.STC", "sub/u", kSplitPlain, kSplitDone},
  };
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  fs::create_directories(Path("sub"));
  for (const Case& c : cases) {
    // At 30000 a source of 60000 bytes makes parts 0 and 1 in the plain rows, so x00001.STC really
    // is one of the names needed.
    std::string source = MakeSource(c.source, 60000);
    std::string original = SplitReadAll(source);
    // Relative paths: the comparison is made on the absolute forms.
    EXPECT_EQ(SplitIntoParts(c.source, 30000, kScaleBytes, c.base, c.type, "Def.sfx"), c.code)
        << c.source;
    EXPECT_TRUE(SplitReadAll(source) == original) << c.source;
  }
  // Part 0 of the x group would have been written before the clash at part 1, so its absence shows
  // that the names are checked up front.
  EXPECT_FALSE(fs::exists(Path("x00000.STC")));
}

// ---- The group information file ----------------------------------------------

TEST_F(SplitTest, GroupInfoWrittenExactlyAndReadBack) {
  GroupInfo info;
  // The zeroed type is kGroupDefault, written as Type-Default in the heading.
  memset(&info, 0, sizeof info);
  info.partCount = 64000;
  info.unitSize = 1073741824;
  info.lastSize = 1;
  strcpy(info.basePath, "C:\\ソフト\\mv");
  strcpy(info.sourcePath, "D:\\ソフト\\movie.avi");
  strcpy(info.baseName, "mv");
  strcpy(info.sourceName, "movie.avi");
  std::string path = Path("mv_sys.STS");
  ASSERT_TRUE(WriteGroupInfo(path.c_str(), info));
  EXPECT_EQ(SplitReadAll(path),
            "[Vantel-Divide Ver 10.70:Type-Default]\r\nDivFileNum = 64000\r\n"
            "DivFileSize = 1073741824\r\nLastFileSize = 1\r\n"
            "DividingFilePath = C:\\ソフト\\mv\r\nGenuine FilePath = D:\\ソフト\\movie.avi\r\n"
            "DividingFilename = mv\r\nGenuine Filename = movie.avi\r\n");

  GroupInfo back;
  char lookup[300];
  // The lookup uses a lower-case suffix although the file ends in .STS, so it has to match without
  // regard to letter case.
  GroupInfoPath(lookup, sizeof lookup, Path("mv").c_str(), "_sys.sts");
  ASSERT_TRUE(ReadGroupInfo(lookup, &back));
  EXPECT_EQ(back.type, kGroupDefault);
  EXPECT_EQ(back.partCount, 64000u);
  EXPECT_EQ(back.unitSize, 1073741824u);
  EXPECT_EQ(back.lastSize, 1u);
  EXPECT_STREQ(back.basePath, info.basePath);
  EXPECT_STREQ(back.sourcePath, info.sourcePath);
  EXPECT_STREQ(back.baseName, "mv");
  EXPECT_STREQ(back.sourceName, "movie.avi");
  EXPECT_FALSE(back.countMalformed);

  // The type is kept in the heading line, so writing and reading back has to carry the change.
  info.type = kGroupCompressed;
  ASSERT_TRUE(WriteGroupInfo(path.c_str(), info));
  ASSERT_TRUE(ReadGroupInfo(path.c_str(), &back));
  EXPECT_EQ(back.type, kGroupCompressed);
  EXPECT_FALSE(ReadGroupInfo(Path("none_sys.STS").c_str(), &back));
}

TEST_F(SplitTest, GroupInfoReadByPosition) {
  // Each value is read from its line at the column where the expected label would end. With the
  // two lines swapped, the first still gives 10, as only 13 of its 14 label characters are
  // skipped, but the second is used up by the skip and gives 0.
  struct Case {
    const char* what;
    std::string text;
    uint32_t parts, unit, last;
    const char* sourceName;
    bool malformed;
  } cases[] = {
      {"no line end at the end",
       "[x]\nDivFileNum = 3\nDivFileSize = 10\nLastFileSize = 10\n"
       "DividingFilePath = a\nGenuine FilePath = b\nDividingFilename = c\n"
       "Genuine Filename = last.bin",
       3, 10, 10, "last.bin", false},
      {"missing numbers", "[x]\nDivFileNum = \nDivFileSize = \n", 0, 0, 0, "", true},
      {"labels not searched", "[x]\nDivFileSize = 10\nDivFileNum = 3\n", 10, 0, 0, "", true},
      {"empty file", "", 0, 0, 0, "", true},
      {"too large", "[x]\nDivFileNum = 99999999999\nDivFileSize = 1\nLastFileSize = 1\n",
       0xFFFFFFFFu, 1, 1, "", true},
      {"a sign", "[x]\nDivFileNum = -3\nDivFileSize = 1\nLastFileSize = 1\n", 0, 1, 1, "", true},
  };
  for (const Case& c : cases) {
    std::string path = Path("t_sys.STS");
    SplitWriteAll(path, c.text);
    GroupInfo info;
    // The read succeeds for each of these texts, even the empty one; bad contents show in
    // countMalformed. A sign yields 0 and a number past 32 bits the largest value, both flagged.
    ASSERT_TRUE(ReadGroupInfo(path.c_str(), &info)) << c.what;
    EXPECT_EQ(info.partCount, c.parts) << c.what;
    EXPECT_EQ(info.unitSize, c.unit) << c.what;
    EXPECT_EQ(info.lastSize, c.last) << c.what;
    EXPECT_STREQ(info.sourceName, c.sourceName) << c.what;
    EXPECT_EQ(info.countMalformed, c.malformed) << c.what;
  }
  // A value longer than its field is cut, never spilled.
  SplitWriteAll(Path("t_sys.STS"),
                "[x]\nDivFileNum = 1\nDivFileSize = 1\nLastFileSize = 1\n"
                "DividingFilePath = " +
                    std::string(900, 'p') + "\n");
  GroupInfo info;
  ASSERT_TRUE(ReadGroupInfo(Path("t_sys.STS").c_str(), &info));
  // 900 bytes are cut to the field's size less the terminator.
  EXPECT_EQ(strlen(info.basePath), (size_t)kMaxPath - 1);
}

// ---- The split command ---------------------------------------------------------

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
// It starts with dots because it follows the progress text on the same line; the tests join the
// two without a line end.
const char kSplitDeleteQuestion[] =
    "...終了しました。\nここで分割元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";

TEST_F(SplitTest, CommandSplitsWritesInfoAndKeepsTheSource) {
  std::string source = MakeSource("movie.avi", 2500);
  std::string base = Path("new/dir/mv");
  // The answers in order: source, base, mode 3, Z as an invalid menu choice, b for a free size,
  // the size, and n to keep the source. The last empty line feeds the one character read before
  // the command ends.
  std::string out = RunSplitFile(source + "\n" + base + "\n3\nZ\nb\n1KB\nn\n\n");
  // Z brings the hint and the whole menu again, and the lower-case b is taken as B. The typed
  // answers do not appear in the output.
  EXPECT_EQ(out, std::string(kSplitBanner) + "\n調べています。......Complete!\n" +
                     kSplitBasePrompt + kSplitModePrompt + kSplitNoSfxInfo + kSplitSizeMenu + "\n" +
                     "項目の左にある番号で記述して下さい。" + kSplitSizeMenu + "\n" +
                     kSplitFreePrompt + "\n分割中..." + kSplitDeleteQuestion);
  // The directories new/dir did not exist, so the split had to make them.
  EXPECT_TRUE(Join(base, 3) == SplitReadAll(source));
  // 2500 bytes at 1024 give two full parts and 452 bytes. Both paths are recorded as they were
  // typed.
  EXPECT_EQ(SplitReadAll(base + "_sys.STS"),
            "[Vantel-Divide Ver 10.70:Type-Default]\r\nDivFileNum = 3\r\nDivFileSize = 1024\r\n"
            "LastFileSize = 452\r\nDividingFilePath = " +
                base + "\r\nGenuine FilePath = " + source +
                "\r\nDividingFilename = mv\r\nGenuine Filename = movie.avi\r\n");
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(base + ".bat"));
}

// A split over another group asks first. N (or end of input) leaves that
// group as it was; Y replaces it whole: its parts that the new group does not
// have are removed (a part 0 of the other kind too), and a refused size
// keeps its information file.
TEST_F(SplitTest, CommandAsksBeforeReplacingAGroup) {
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  // 5000 bytes at 1000 make five parts, two more than the group that replaces them later.
  std::string old = MakeSource("old.bin", 5000, 3);
  std::string base = Path("g/mv");
  RunSplitFile(old + "\n" + base + "\n3\nB\n1000\nn\n\n");
  std::string oldInfo = SplitReadAll(base + "_sys.STS");
  ASSERT_TRUE(Join(base, 5) == SplitReadAll(old));
  const std::string question = "\n" + base + "には既に分割ファイルがあります。" +
                               "\n置き換えますか？( Y:実行 N: 終了 )\nOverWrite-->";

  std::string source = MakeSource("new.bin", 2500, 4);
  // End of input must count as a no, so that nothing is replaced without an explicit yes.
  for (const char* answer : {"N\n", ""}) {
    std::string out = RunSplitFile(source + "\n" + base + "\n" + answer);
    EXPECT_EQ(out, std::string(kSplitBanner) + "\n調べています。......Complete!\n" +
                       kSplitBasePrompt + question);
    EXPECT_TRUE(Join(base, 5) == SplitReadAll(old));
    EXPECT_EQ(SplitReadAll(base + "_sys.STS"), oldInfo);
  }
  RunSplitFile(source + "\n" + base + "\nY\n3\nB\n0\n");  // a size the engine refuses
  // The yes alone destroys nothing: the information file still describes the old group after the
  // engine has refused the size.
  EXPECT_EQ(SplitReadAll(base + "_sys.STS"), oldInfo);

  std::string out = RunSplitFile(source + "\n" + base + "\nY\n3\nB\n1000\nn\n\n");
  EXPECT_NE(out.find(question + kSplitModePrompt), std::string::npos) << out;
  EXPECT_TRUE(Join(base, 3) == SplitReadAll(source));
  // Parts 3 and 4 belong to the old group. If they stayed, they would look like parts of the new
  // one.
  for (int i = 3; i < 5; ++i) EXPECT_FALSE(fs::exists(SplitPartPath(base, i))) << i;
  EXPECT_NE(SplitReadAll(base + "_sys.STS").find("DivFileNum = 3\r\n"), std::string::npos);

  // A self-restoring group over a plain one: the old .STC part 0 goes too.
  source = MakeSource("sfx.bin", 30000, 5);
  // A unit of 29000 leaves 29000 - 26964 = 2036 source bytes for part 0, and the other 27964 fit
  // in part 1. Part 2 of the earlier group therefore has to go as well.
  RunSplitFile(source + "\n" + base + "\nY\n2\nB\n29000\nn\n\n");
  EXPECT_FALSE(fs::exists(SplitPartPath(base, 0)));
  EXPECT_TRUE(fs::exists(SplitPartPath(base, 0, "EXE")));
  EXPECT_TRUE(fs::exists(SplitPartPath(base, 1)));
  EXPECT_FALSE(fs::exists(SplitPartPath(base, 2)));
}

TEST_F(SplitTest, CommandDeletesOnYesAndReadsOneMoreCharacter) {
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  std::string source = MakeSource("a.bin", 655360 * 3);
  std::string base = Path("a");
  // Mode 2 with the 640 KB preset; "yes" deletes; "X" is the extra
  // character and the rest of the input is left unread.
  std::string out = RunSplitFile(source + "\n" + base + "\n2\n1\nyes\nXrest");
  EXPECT_EQ(out, std::string(kSplitBanner) + "\n調べています。......Complete!\n" +
                     kSplitBasePrompt + kSplitModePrompt + kSplitSfxInfo + kSplitSizeMenu +
                     "\n\n分割中..." + kSplitDeleteQuestion + "\n消去しました。");
  // Any answer with a leading y is enough here; "yes" removed the source.
  EXPECT_FALSE(fs::exists(source));
  // The information file keeps the plain division; part 0 carries the rest.
  GroupInfo info;
  ASSERT_TRUE(ReadGroupInfo((base + "_sys.STS").c_str(), &info));
  // 1966080 bytes at 655360 divide into three parts. Stub and record push 26964 bytes out of part
  // 0, so the disk holds a fourth part that the information file does not count.
  EXPECT_EQ(info.partCount, 3u);
  EXPECT_EQ(info.lastSize, 655360u);
  EXPECT_EQ(fs::file_size(SplitPartPath(base, 0, "EXE")), 655360u);
  EXPECT_EQ(fs::file_size(SplitPartPath(base, 3)), 26964u);
}

TEST_F(SplitTest, CommandFailureMessagesEndIt) {
  std::string source = MakeSource("s.bin", 100000);
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  struct Case {
    const char* what;
    std::string input;
    // Each failure text has to be the very end of the output, with no delete question after it.
    std::string tail;  // printed after "\n分割中..."
  } cases[] = {
      {"4G", "3\nB\n4G\n", "サイズが不正です。"},
      {"5G", "3\nB\n5G\n", "サイズが不正です。"},
      {"no digits", "3\nB\nKB\n", "サイズが不正です。"},
      {"1 byte", "1\nB\n1\n", "このサイズでは最大分割数64000個をオーバーします。"},
      {"20K in mode 2", "2\nB\n20K\n", "\nｱﾌﾟﾘｹｰｼｮﾝ型では、分割最小サイズは53KBになります"},
  };
  for (const Case& c : cases) {
    // The trailing n and empty line are spare answers for a run that wrongly goes on to the delete
    // question.
    std::string out = RunSplitFile(source + "\n" + Path("f") + "\n" + c.input + "n\n\n");
    std::string expected = "\n分割中..." + c.tail;
    // Guards the unsigned subtraction below: with a shorter output it would wrap and substr would
    // throw.
    ASSERT_GE(out.size(), expected.size()) << c.what;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected) << c.what;
    EXPECT_FALSE(fs::exists(Path("f_sys.STS"))) << c.what;
    EXPECT_FALSE(fs::exists(SplitPartPath(Path("f"), 0))) << c.what;
  }
  EXPECT_TRUE(fs::exists(source));
  // Failed splits leave no entry in the report log, and here not even the file.
  EXPECT_FALSE(fs::exists(SplitReportLog()));
}

TEST_F(SplitTest, CommandStopsOnMissingSourceAndAtEndOfInput) {
  std::string out = RunSplitFile(Path("none.bin") + "\n" + Path("b") + "\n");
  // The missing source is found before the base path is asked for, so the second line of input
  // stays unread.
  EXPECT_EQ(out,
            std::string(kSplitBanner) + "\n調べています。......ファイル名を再確認してください。");
  EXPECT_FALSE(fs::exists(Path("b_sys.STS")));

  // End of input at each prompt before the split stops the command.
  std::string source = MakeSource("s.bin", 3000);
  std::string answers[] = {source, Path("e"), "3", "B", "1K"};
  std::string input;
  for (const std::string& answer : answers) {
    // Run k gets the first k answers, from none up to all but the size, and then meets end of
    // input at the next prompt. An information file would mean a split had started without its
    // full set of answers.
    RunSplitFile(input);
    EXPECT_FALSE(fs::exists(Path("e_sys.STS"))) << input;
    input += answer + "\n";
  }
  // At the delete question it keeps the source.
  RunSplitFile(input);
  // End of input at the delete question counts as a no, while the finished split stays.
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(fs::exists(Path("e_sys.STS")));
}

TEST_F(SplitTest, CommandWriteFailureLeavesNoInformationFile) {
  std::string source = MakeSource("s.bin", 700000);
  std::string original = SplitReadAll(source);
  std::string kFailed =
      "ファイルの読み書きに失敗しました。( 空き容量と書き込み先を確認してください )";
  // 500000 bytes run out inside part 1. With 700060 the three parts take 700000 and leave 60
  // bytes, which end in the third line of the information file after 40 bytes of heading and 16 of
  // part count.
  struct Case {
    const char* what;
    uint64_t failAfter;
    std::string base;
  } cases[] = {
      {"disk full in a part", 500000, Path("w")},
      // Every part fits; the information file is what the disk cannot hold.
      {"disk full in the information file", 700000 + 60, Path("i")},
      {"directory cannot be made", 0, source + "/sub/p"},
  };
  for (const Case& c : cases) {
    // Set before the run; RunSplitFile carries the hooks over its reset.
    g_platformHooks.failWritesAfterBytes = c.failAfter;
    // The answer y would delete the source if the question were still asked after a failure.
    std::string out = RunSplitFile(source + "\n" + c.base + "\n3\nB\n300000\ny\n\n");
    g_platformHooks.failWritesAfterBytes = 0;
    std::string expected = "\n分割中..." + kFailed;
    ASSERT_GE(out.size(), expected.size()) << c.what;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected) << c.what;
    // In the second row the file was begun before the limit struck, so it must not be left behind
    // half written.
    EXPECT_FALSE(fs::exists(c.base + "_sys.STS")) << c.what;
    EXPECT_TRUE(SplitReadAll(source) == original) << c.what;
  }
  EXPECT_FALSE(fs::exists(SplitReportLog()));
}

TEST_F(SplitTest, OneGigabyteSourceWithPresetA) {
  std::string source = Path("big.bin");
  SplitWriteAll(source, "");
  // The source is exactly as large as preset A, so it has to become a single part and not be
  // refused or split in two.
  fs::resize_file(source, 1073741824);
  std::string base = Path("g/big");
  RunSplitFile(source + "\n" + base + "\n3\nA\nn\n\n");
  EXPECT_EQ(fs::file_size(SplitPartPath(base, 0)), 1073741824u);
  GroupInfo info;
  // Asked for with a lower-case suffix while the command writes .STS, so the read must find the
  // file without regard to letter case.
  ASSERT_TRUE(ReadGroupInfo((base + "_sys.sts").c_str(), &info));
  EXPECT_EQ(info.partCount, 1u);
  EXPECT_EQ(info.unitSize, 1073741824u);
  EXPECT_EQ(info.lastSize, 1073741824u);
  EXPECT_STREQ(info.sourceName, "big.bin");
  EXPECT_STREQ(info.baseName, "big");
  fs::remove(SplitPartPath(base, 0));
}

// ---- End to end through the real Tvak ------------------------------------------

class SplitEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is prepared first because that step may already copy a stub, which the check
    // below then leaves alone.
    harness::PrepareWorkDir(dir_.path());
    // Tvak only needs a "Def.sfx" of the plain stub's size to start and to
    // build part 0; the real stub, when built, is what PrepareWorkDir copied.
    if (!harness::FileExists(dir_ / "Def.sfx"))
      harness::WriteFile(dir_ / "Def.sfx", harness::RandomBytes(kPlainStubSize, 7));
  }
  harness::TempDir dir_;
};

TEST_F(SplitEndToEnd, SelfRestoringSplitWithShiftJisPaths) {
  // The directory ソフト (its first character ends in 0x5C) typed in CP932,
  // lying on disk under its UTF-8 name.
  harness::MakeDirs(dir_ / u8"ソフト");
  // 1310725 bytes: two units and 5 more. The information file records that plain division, a last
  // size of 5, while part 0's record gives 26969.
  std::string data = harness::RandomBytes(655360 * 2 + 5, 3);
  harness::WriteFile(dir_ / u8"ソフト/movie.avi", data);
  std::string source = dir_.path() + "/ソフト/movie.avi";
  std::string base = dir_.path() + "/ソフト/out/mv";

  // 1 picks the split from the program's menu; then come source, base, mode 2, preset 1 and n with
  // its extra line. The final A answers the menu again after the split.
  harness::RunResult run =
      harness::RunTvak(dir_, "1\n" + source + "\n" + base + "\n2\n1\nn\n\nA\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string dialogue = std::string(kSplitBanner) + "\n調べています。......Complete!\n" +
                         kSplitBasePrompt + kSplitModePrompt + kSplitSfxInfo + kSplitSizeMenu +
                         "\n\n分割中..." + kSplitDeleteQuestion;
  // The dialogue has to run unbroken from the menu prompt to the next menu, so an extra or missing
  // line is noticed.
  EXPECT_NE(run.out.find("SELECT:>" + dialogue + "\n動作選択"), std::string::npos) << run.out;

  // Part 0: stub, record and data make one unit; the rest follows whole.
  std::string outDir = dir_ / u8"ソフト/out";
  std::string part0 = harness::ReadFile(outDir + "/mv00000.EXE");
  ASSERT_EQ(part0.size(), 655360u);
  EXPECT_TRUE(part0.substr(0, kPlainStubSize) == harness::ReadFile(dir_ / "Def.sfx"));
  // Part 0 holds 655360 - 26964 = 628396 source bytes. Of the other 682329, part 1 takes 655360
  // and part 2 the last 26969.
  EXPECT_EQ(part0.substr(26624, 52), "STC-Data00000002000000655360000000655360000000026969");
  EXPECT_EQ(part0.substr(26676, 10), std::string("movie.avi", 10));
  std::string joined = part0.substr(26964) + harness::ReadFile(outDir + "/mv00001.STC") +
                       harness::ReadFile(outDir + "/mv00002.STC");
  EXPECT_TRUE(joined == data);
  // The byte 0x5C inside the first character is also the backslash. The base name mv and the
  // source name movie.avi come out right only if it is not taken for a path separator.
  EXPECT_EQ(harness::ReadFile(outDir + "/mv_sys.STS"),
            harness::Crlf("[Vantel-Divide Ver 10.70:Type-Default]\nDivFileNum = 3\n"
                          "DivFileSize = 655360\nLastFileSize = 5\nDividingFilePath = " +
                          base + "\nGenuine FilePath = " + source +
                          "\nDividingFilename = mv\nGenuine Filename = movie.avi\n"));
  EXPECT_TRUE(harness::FileExists(dir_ / u8"ソフト/movie.avi"));
  EXPECT_FALSE(harness::FileExists(dir_ / "Default.STD"));
  std::string report = harness::ReadFile(dir_.windowsDir() + "/Spl.log");
  EXPECT_NE(report.find("☆選択動作→ファイル分割\r\n"), std::string::npos);
  EXPECT_NE(report.find("：movie.avi"), std::string::npos);
}

// Part 0's header record is written straight into it: a working directory
// where no "Default.STD" can be made (here a folder of that name stands in
// its way, as an unwritable directory would) still gives a group that its
// stub restores.
TEST_F(SplitEndToEnd, SelfRestoringSplitNeedsNoFileInTheWorkingDirectory) {
  harness::MakeDirs(dir_ / "Default.STD");
  // 70000 bytes at 40000: part 0 holds 13036, part 1 holds 40000 and part 2 the last 16964, which
  // is the last size in the record.
  std::string data = harness::RandomBytes(70000, 9);
  harness::WriteFile(dir_ / "movie.avi", data);
  harness::RunResult run = harness::RunTvak(
      dir_, "1\n" + (dir_ / "movie.avi") + "\n" + (dir_ / "g/mv") + "\n2\nB\n40000\nn\n\nA\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n分割中..." + std::string(kSplitDeleteQuestion)), std::string::npos);
  std::string part0 = harness::ReadFile(dir_ / "g/mv00000.EXE");
  ASSERT_EQ(part0.size(), 40000u);
  EXPECT_EQ(part0.substr(26624, 52), "STC-Data00000002000000040000000000040000000000016964");
  // The folder must still be there: the program may neither need that name nor remove what bears
  // it.
  EXPECT_TRUE(harness::DirExists(dir_ / "Default.STD"));
  // Restoring means running part 0, which works only with the built stub at its front. With the
  // bytes from SetUp in Def.sfx the test ends here.
  if (harness::ReadFile(dir_ / "Def.sfx") != harness::ReadFile(harness::Dist("Def.sfx"))) return;
  // The stub rebuilds the file from it.
  harness::RunResult stub =
      harness::Run(dir_ / "g/mv00000.EXE", dir_, "Y\n" + (dir_ / "out/") + "\nN\n");
  EXPECT_EQ(stub.status, 0) << stub.err;
  // The stub had only the group's parts to work from, so equal bytes show that record, part names
  // and order agree.
  EXPECT_TRUE(harness::ReadFile(dir_ / "out/movie.avi") == data);
}

TEST_F(SplitEndToEnd, BatchSplitThenDeleteAndDiskErrors) {
  std::string data = harness::RandomBytes(3000, 5);
  harness::WriteFile(dir_ / "a.bin", data);
  // Mode 1 with a free size of 1K cuts 3000 bytes into 1024, 1024 and 952; y then deletes the
  // source.
  harness::RunResult run = harness::RunTvak(
      dir_, "1\n" + (dir_ / "a.bin") + "\n" + (dir_ / "o/p") + "\n1\nB\n1K\ny\n\nA\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n分割中..." + std::string(kSplitDeleteQuestion) + "\n消去しました。"),
            std::string::npos);
  EXPECT_FALSE(harness::FileExists(dir_ / "a.bin"));
  EXPECT_EQ(harness::ReadFile(dir_ / "o/p.bat"),
            "COPY /B p00000.STC a.bin\r\nCOPY /B a.bin+p00001.STC a.bin\r\n"
            "COPY /B a.bin+p00002.STC a.bin\r\n");
  // Checked against the data in memory, because the source is gone by now.
  EXPECT_TRUE(harness::ReadFile(dir_ / "o/p00000.STC") + harness::ReadFile(dir_ / "o/p00001.STC") +
                  harness::ReadFile(dir_ / "o/p00002.STC") ==
              data);

  // A base path under a file cannot be made: one line, no information file,
  // no report, no delete question; the source stays.
  harness::WriteFile(dir_ / "b.bin", data);
  // The first run may have written to the log, so the second is compared with its state before and
  // not with an empty file.
  std::string logBefore = harness::ReadFile(dir_.windowsDir() + "/Spl.log");
  run = harness::RunTvak(
      dir_, "1\n" + (dir_ / "b.bin") + "\n" + (dir_ / "b.bin/x/p") + "\n3\nB\n1K\ny\n\nA\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // The message is followed at once by the menu, so no delete question came between, although the
  // input offers a y for it.
  EXPECT_NE(run.out.find("\n分割中...ファイルの読み書きに失敗しました。( 空き容量と書き込み先を確認"
                         "してください )\n動作選択"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(harness::ReadFile(dir_ / "b.bin") == data);
  EXPECT_EQ(harness::ReadFile(dir_.windowsDir() + "/Spl.log"), logBefore);
}

TEST_F(SplitEndToEnd, RealFullDiskStopsTheSplit) {
  // A 512 KiB tmpfs in a mount namespace of its own, which vanishes with the
  // run; the script lists what the split left on it before it goes.
  harness::WriteFile(dir_ / "full.sh",
                     "#!/bin/sh\n"
                     "unshare -m --propagation private true 2>/dev/null || exit 97\n"
                     "exec unshare -m --propagation private /bin/sh -c '\n"
                     "mkdir -p small && mount -t tmpfs -o size=512k tmpfs small || exit 97\n"
                     "\"$TVAK\"; status=$?\n"
                     "ls small > small.txt\n"
                     "exit $status'\n");
  // The script is started directly as a program, so it needs the execute permission.
  chmod((dir_ / "full.sh").c_str(), 0755);
  // 300K is 307200 bytes. The 524288 bytes of the small disk take part 0 whole, and part 1 runs
  // out after at most 217088 bytes.
  std::string data = harness::RandomBytes(2000000, 8);
  harness::WriteFile(dir_ / "a.bin", data);
  harness::RunOptions options;
  options.input = "1\n" + (dir_ / "a.bin") + "\n" + (dir_ / "small/p") + "\n3\nB\n300K\ny\n\nA\n";
  // The script starts the program through this variable, which carries the path of the built Tvak.
  options.env.push_back("TVAK=" + harness::Dist("Tvak"));
  harness::RunResult run = harness::Run(dir_ / "full.sh", dir_.path(), dir_.home(), options);
  // The script returns 97 when it may not make a mount namespace or mount the tmpfs. That says
  // nothing about the split, so the test is skipped.
  if (run.status == 97) GTEST_SKIP() << "no tmpfs can be mounted here: " << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n分割中...ファイルの読み書きに失敗しました。( 空き容量と書き込み先を確認"
                         "してください )\n動作選択"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("DelFiles"), std::string::npos);
  // The list was written outside the small disk before it vanished. The unfinished part 1 stays
  // where it is, but there is no information file that would present the two as a group.
  EXPECT_EQ(harness::ReadFile(dir_ / "small.txt"), "p00000.STC\np00001.STC\n");
  // The input had a y ready for the delete question; the source is whole because the failure ended
  // the command before it.
  EXPECT_TRUE(harness::ReadFile(dir_ / "a.bin") == data);
  EXPECT_FALSE(harness::FileExists(dir_.windowsDir() + "/Spl.log"));
}

}  // namespace
