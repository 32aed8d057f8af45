// The split engine: sizing, refusals before any file, the batch file,
// self-restoring parts and splitting a group again.
#include "split/split_engine.h"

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
#include "tests/harness.h"
#include "tests/split_helpers.h"

using namespace split_test;

namespace {

// ---- The engine -------------------------------------------------------------

TEST_F(SplitTest, PlainSizingKeepsEveryByte) {
  // Each row gives a source size, a unit in bytes and the part sizes expected. The rows sit on
  // both sides of the rounding: 1001 bytes at 1000 leave a last part of 1 byte, while 3000 divide
  // evenly into three whole parts.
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
    // The counter n gives each row its own source, output directory and pattern seed, so parts
    // left by one row cannot satisfy the checks of the next.
    std::string source = MakeSource("src" + std::to_string(n) + ".bin", c.size, n + 1);
    std::string base = Path("out" + std::to_string(n) + "/p");
    fs::create_directories(Path("out" + std::to_string(n)));
    ASSERT_EQ(
        SplitIntoParts(source.c_str(), c.unit, kScaleBytes, base.c_str(), kSplitPlain, "Def.sfx"),
        kSplitDone);
    for (size_t i = 0; i < c.parts.size(); ++i)
      EXPECT_EQ(fs::file_size(SplitPartPath(base, (int)i)), c.parts[i]) << c.size << " part " << i;
    // The index just past the last part must be free. For 3000 bytes at 1000 that is part 3, which
    // would appear if an even division still opened one more, empty part.
    EXPECT_FALSE(fs::exists(SplitPartPath(base, (int)c.parts.size())));
    EXPECT_TRUE(Join(base, (int)c.parts.size()) == SplitReadAll(source)) << c.size;
    EXPECT_FALSE(fs::exists("Default.STD"));
    ++n;
  }
}

TEST_F(SplitTest, RefusalsComeBeforeAnyFile) {
  std::string source = MakeSource("src.bin", 64001);
  std::string base = Path("p");
  // Path adds the directory and a separator, so 256 - dir_.size() - 1 filler letters bring the
  // whole base path to exactly 256 bytes, one more than BasePathOf255Bytes shows to be accepted.
  std::string base256 = Path(std::string(256 - dir_.size() - 1, 'b'));
  ASSERT_EQ(base256.size(), 256u);
  // The source has 64001 bytes, which decides several rows: a unit of 1 byte needs 64001 parts,
  // one over the limit, and a unit of 64002 is one byte larger than the source. The stub rows fail
  // on size alone: 20K is 20480 bytes against a plain stub of 26624, and 60000 is below the
  // compressed stub's 62976.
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
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  SplitWriteAll("Arch.sfx", std::string(kCompressedStubSize, 'A'));
  // The count is taken after the source and both stubs are written, so they belong to the baseline
  // and a change in the loop can come only from a split.
  size_t before = FileCount();
  for (const Case& c : cases) {
    EXPECT_EQ(SplitIntoParts(c.source.c_str(), c.count, c.scale, c.base.c_str(), c.type,
                             c.type == kSplitCompressedSfx ? "Arch.sfx" : "Def.sfx"),
              c.code)
        << c.what;
    EXPECT_EQ(FileCount(), before) << c.what;
  }
  // The refusals are reported through the return code alone; g_splitBoxes must stay empty.
  EXPECT_TRUE(g_splitBoxes.empty());
}

TEST_F(SplitTest, LargeSourcesMeetOnlyThePartLimits) {
  // Sparse files: the size is real, the disk stays empty. No source is too
  // large as such: only more than 64000 parts, or a part past the header
  // record's 12 digits, is refused, before any file is made.
  struct Case {
    // The sizes and counts need 64 bits here. Row by row, 2147483648 / 32767 rounds up to 65539
    // parts, 4294967301 / 65536 to 65537, and 1 TiB in units of 655360 to 1677722. A unit of
    // 1000000000000 has 13 digits, as has 932G, which is 1000727379968 bytes; 931G would still fit
    // in 12.
    uint64_t size;
    uint64_t count;
    int scale;
    int type;
    int code;
  } cases[] = {
      {2147483648ull, 32767, kScaleBytes, kSplitPlain, kSplitTooManyParts},
      {4294967301ull, 65536, kScaleBytes, kSplitBatch, kSplitTooManyParts},
      {1ull << 40, 640, kScaleKilo, kSplitPlain, kSplitTooManyParts},
      // 64000 parts of 17179869 bytes end at 1099511616000: 1 TiB needs one more.
      {1ull << 40, 17179869, kScaleBytes, kSplitPlain, kSplitTooManyParts},
      {1ull << 40, 1000000000000ull, kScaleBytes, kSplitPlain, kSplitUnitTooLarge},
      {1ull << 40, 932, kScaleGiga, kSplitPlainSfx, kSplitUnitTooLarge},
      // One part of exactly the largest unit: with the stub and the record
      // part 0 would pass it.
      {999999999999ull, 999999999999ull, kScaleBytes, kSplitPlainSfx, kSplitUnitTooLarge},
  };
  for (const Case& c : cases) {
    std::string source = Path("big.bin");
    // The source is made afresh for each row: an empty file is stretched to the wanted length, so
    // no data has to be written for it.
    fs::remove(source);
    SplitWriteAll(source, "");
    fs::resize_file(source, c.size);
    EXPECT_EQ(
        SplitIntoParts(source.c_str(), c.count, c.scale, Path("p").c_str(), c.type, "Def.sfx"),
        c.code)
        << c.size << " / " << c.count;
    EXPECT_FALSE(fs::exists(SplitPartPath(Path("p"), 0)));
    // A self-restoring group names its part 0 .EXE instead of .STC, so both names have to be
    // checked for the rows of that type.
    EXPECT_FALSE(fs::exists(Path("p00000.EXE")));
  }
  fs::remove(Path("big.bin"));
}

TEST_F(SplitTest, SixtyFourThousandPartsPassTheChecks) {
  // 64000 parts pass every check (64001 are refused in the table above); the
  // disk "fills" after a few parts so the test need not make them all.
  std::string source = MakeSource("src.bin", 64000);
  std::string base = Path("p");
  // With one byte per part, ten bytes are used up by parts 0 to 9, and the write for part 10 is
  // the one that fails. The parts already written stay on disk, which is what the checks below
  // rely on.
  g_platformHooks.failWritesAfterBytes = 10;
  EXPECT_EQ(SplitIntoParts(source.c_str(), 1, kScaleBytes, base.c_str(), kSplitPlain, "Def.sfx"),
            kSplitWriteFailed);
  EXPECT_TRUE(fs::exists(SplitPartPath(base, 9)));
  EXPECT_EQ(SplitReadAll(SplitPartPath(base, 9)), SplitReadAll(source).substr(9, 1));
}

TEST_F(SplitTest, BasePathOf255Bytes) {
  // Directories keep each name within the file system's limit.
  std::string directory = dir_;
  while (directory.size() < 200) directory += "/" + std::string(40, 'd');
  fs::create_directories(directory);
  std::string base = directory + "/" + std::string(255 - directory.size() - 1, 'b');
  ASSERT_EQ(base.size(), 255u);
  std::string source = MakeSource("src.bin", 2500);
  // Type kSplitBatch also covers the longer paths built from the base: nine more characters for a
  // part such as 00000.STC, and four for .bat.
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
  // The first line creates the target from part 0 and each later one appends a part to it, so the
  // order of the lines matters. The names carry no directory, so the batch file has to run in the
  // folder that holds the parts.
  EXPECT_EQ(SplitReadAll(base + ".bat"),
            "COPY /B mv00000.STC movie.avi\r\n"
            "COPY /B movie.avi+mv00001.STC movie.avi\r\n"
            "COPY /B movie.avi+mv00002.STC movie.avi\r\n");
}

// cmd reads the names: quoted where it must be, "%" doubled; a name no line
// can carry (a line end would start a command of its own) is refused before
// any file is made.
TEST_F(SplitTest, BatchFileNamesAsCmdReadsThem) {
  std::string source = MakeSource("my 100%.avi", 2000);
  std::string base = Path("a&b");
  ASSERT_EQ(SplitIntoParts(source.c_str(), 1000, kScaleBytes, base.c_str(), kSplitBatch, "Def.sfx"),
            kSplitDone);
  // The ampersand would separate two commands and the space two arguments, so both names are
  // quoted. Quotes do not stop cmd from expanding a percent sign in a batch file, hence the
  // doubling.
  EXPECT_EQ(SplitReadAll(base + ".bat"),
            "COPY /B \"a&b00000.STC\" \"my 100%%.avi\"\r\n"
            "COPY /B \"my 100%%.avi\"+\"a&b00001.STC\" \"my 100%%.avi\"\r\n");

  for (const char* name : {"x\r\ndel y.bin", "q\"uote.bin"}) {
    source = MakeSource(name, 2000);
    // The first letter of the name gives each case its own base, nx and nq. The plain split at the
    // end of the loop leaves parts behind, and with a shared base they would break the next
    // round's check that part 0 is absent.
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
  std::string source = MakeSource("s.bin", 5000);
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
  // One byte per part means the limit of 20 is reached after part 19. The batch file is already
  // there by then, so its empty content shows that the lines were left out before the parts were
  // written.
  g_platformHooks.failWritesAfterBytes = 20;
  EXPECT_EQ(SplitIntoParts(source.c_str(), 1, kScaleBytes, base.c_str(), kSplitBatch, "Def.sfx"),
            kSplitWriteFailed);
  EXPECT_EQ(SplitReadAll(base + ".bat"), "");
  EXPECT_TRUE(fs::exists(SplitPartPath(base, 19)));
}

TEST_F(SplitTest, SelfRestoringPartZeroIsOneUnitWithItsRecord) {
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
  ASSERT_EQ(part0.size(), 30000u);
  EXPECT_FALSE(fs::exists(SplitPartPath(base, 0)));
  EXPECT_TRUE(part0.substr(0, kPlainStubSize) == stub);
  // The record starts right after the 26624-byte stub: an 8-letter tag, the last part's index in 8
  // digits, then part 0's size, the unit and the last part's size in 12 digits each. That is 8 + 8
  // + 3 * 12 = 52 characters.
  EXPECT_EQ(part0.substr(26624, 52), "STC-Data00000004000000030000000000030000000000006964");
  std::string name = "ソフト.bin";
  // The source name follows the 52 characters and ends in a NUL. Its field runs 256 bytes, from
  // 26676 to 26932, and the next one takes 32 up to 26964, where the source data begins.
  EXPECT_EQ(part0.substr(26676, name.size() + 1), name + '\0');
  // The explicit length 7 keeps the closing NUL in the expected string; without it the constructor
  // would stop before that byte.
  EXPECT_EQ(part0.substr(26932, 7), std::string("tester\0", 7));
  EXPECT_EQ(fs::file_size(SplitPartPath(base, 4)), 6964u);
  EXPECT_TRUE(Join(base, 5, "EXE", 26964) == SplitReadAll(source));
  EXPECT_FALSE(fs::exists("Default.STD"));
  EXPECT_NE(fs::status(SplitPartPath(base, 0, "EXE")).permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(fs::status(SplitPartPath(base, 1)).permissions() & fs::perms::owner_exec,
            fs::perms::none);

  SfxHeader header;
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
  ASSERT_EQ(SplitIntoParts(source.c_str(), 63000, kScaleBytes, base.c_str(), kSplitCompressedSfx,
                           "Arch.sfx"),
            kSplitDone);
  std::string part0 = SplitReadAll(SplitPartPath(base, 0, "EXE"));
  // The unit of 63000 is smaller than stub plus record, 62976 + 340 = 63316, so it leaves no room
  // for data inside one unit. As the source is exactly one unit, part 0 carries it whole and grows
  // to 126316 bytes, the size written in the record.
  ASSERT_EQ(part0.size(), 62976u + 340 + 63000);
  EXPECT_EQ(part0.substr(62976, 52), "CMP-Data00000000000000126316000000063000000000063000");
  EXPECT_TRUE(part0.substr(63316) == SplitReadAll(source));
  EXPECT_FALSE(fs::exists(SplitPartPath(base, 1)));

  // A unit between the type's minimum and stub + record: one exact unit is
  // still one part, anything larger is refused.
  SplitWriteAll("Def.sfx", std::string(kPlainStubSize, 'S'));
  std::string small = MakeSource("small.dat", 26700);
  // Here 26700 lies between the stub's 26624 and the 26964 of stub plus record. A source one byte
  // longer would need a second part, and part 0 cannot be held to one unit, so that split is
  // refused.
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
  std::string first = MakeSource("a.bin", 90000, 1);
  ASSERT_EQ(
      SplitIntoParts(first.c_str(), 30000, kScaleBytes, base.c_str(), kSplitPlainSfx, "Def.sfx"),
      kSplitDone);
  // The old part 0 under another letter case is replaced, not added to.
  fs::rename(SplitPartPath(base, 0, "EXE"), SplitPartPath(base, 0, "exe"));
  // Both splits give parts 0 to 3: after the 3036 bytes in part 0, the first source leaves 86964
  // bytes and this one 76964. The different seed lets old content show up in the comparison.
  std::string second = MakeSource("a.bin", 80000, 2);
  ASSERT_EQ(
      SplitIntoParts(second.c_str(), 30000, kScaleBytes, base.c_str(), kSplitPlainSfx, "Def.sfx"),
      kSplitDone);
  // The new part 0 may end up under either letter case, so the test takes whichever exists. A size
  // of 30000 then shows that it was rewritten, since appending would have made it longer.
  std::string part0Path = fs::exists(SplitPartPath(base, 0, "exe")) ? SplitPartPath(base, 0, "exe")
                                                                    : SplitPartPath(base, 0, "EXE");
  std::string part0 = SplitReadAll(part0Path);
  EXPECT_EQ(part0.size(), 30000u);
  EXPECT_EQ(part0.substr(0, 8), "SSSSSSSS");
  std::string all = part0.substr(26964);
  for (int i = 1; i < 4; ++i) all += SplitReadAll(SplitPartPath(base, i));
  EXPECT_TRUE(all == SplitReadAll(second));
}

}  // namespace
