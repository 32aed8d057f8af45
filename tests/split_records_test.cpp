// Split's numbers and records: units and the free size entry, the header
// record of a self-restoring part, and the group information file.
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
#include "tests/split_helpers.h"

using namespace split_test;

namespace {

// ---- Unit arithmetic and the free size entry -------------------------------

TEST(SplitUnits, UnitInBytesNeverWraps) {
  // The limit is 12 decimal digits: 931 GiB is 999653638144 and fits, while 932 GiB is
  // 1000727379968 and gives kNoSize. Scale bits add their shifts, so kilo and mega together shift
  // by 10 + 20 = 30 bits, and all three by 60, which is past the limit even for a count of 1.
  struct Case {
    uint64_t count;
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
      {4, kScaleGiga, 4294967296ull},
      {4096, kScaleMega, 4294967296ull},
      {0xFFFFFFFFu, kScaleBytes, 0xFFFFFFFFu},
      {1, kScaleKilo | kScaleMega, 1073741824},  // every set bit shifts
      // Up to what the header record's 12 digits hold, and no further.
      {999999999999ull, kScaleBytes, 999999999999ull},
      {1000000000000ull, kScaleBytes, kNoSize},
      {931, kScaleGiga, 999653638144ull},
      {932, kScaleGiga, kNoSize},
      {1, kScaleKilo | kScaleMega | kScaleGiga, kNoSize},
      {0xFFFFFFFFFFFFFFFFull, kScaleGiga, kNoSize},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UnitInBytes(c.count, c.scale), c.bytes) << c.count << " scale " << c.scale;
}

TEST(SplitUnits, FreeEntryTakesDigitsAndScale) {
  // Digits and other bytes are gathered apart, so the point in 1.44MB vanishes and the count is
  // 144, not 1. The scale comes from the other bytes in either letter case; in KM3 the K wins. A
  // sign counts as one of the other bytes, hence 5 for -5.
  struct Case {
    const char* entry;
    uint64_t count;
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
      // Only the first 15 digits count (the engine refuses a count past
      // what a part holds).
      {"1234567890123456789", 123456789012345ull, kScaleBytes},
      {"4294967296", 4294967296ull, kScaleBytes},
      {"000000000000000700", 0, kScaleBytes},
      // The 17-byte field for other bytes drops an 18th.
      {"xxxxxxxxxxxxxxxxxK1", 1, kScaleBytes},
      {"xxxxxxxxxxxxxxxxK1", 1, kScaleKilo},
  };
  for (const Case& c : cases) {
    // No row expects 99, so a count left unset would show.
    uint64_t count = 99;
    int scale = 0;
    ParseFreeSize(c.entry, &count, &scale);
    EXPECT_EQ(count, c.count) << c.entry;
    EXPECT_EQ(scale, c.scale) << c.entry;
  }
}

// ---- The header record ------------------------------------------------------

TEST_F(SplitTest, HeaderRecordFieldsAndRoundTrip) {
  // The record is 340 bytes: an 8-byte tag, an 8-digit last index, three 12-digit sizes, a
  // 256-byte name at 52 and a 32-byte user name at 308. The array starts uninitialised, so the
  // zero checks show that the formatter pads the fields itself.
  unsigned char record[kSfxHeaderSize];
  g_splitUser = "abcdefghijklmnopqrstuvwxyz01234";  // 31 bytes: stored whole
  EXPECT_TRUE(FormatSfxHeader(record, kPlainTag, 7, 30000, 30000, 1234, "ソフト", ".avi"));
  std::string bytes((const char*)record, sizeof record);
  EXPECT_EQ(bytes.substr(0, 52), "STC-Data00000007000000030000000000030000000000001234");
  std::string name = "ソフト.avi";
  EXPECT_EQ(bytes.substr(52, name.size()), name);
  EXPECT_EQ(bytes.substr(52 + name.size(), 256 - name.size()),
            std::string(256 - name.size(), '\0'));
  // The 31 bytes and one terminator fill the last field to the end of the record.
  EXPECT_EQ(bytes.substr(308), std::string(g_splitUser) + '\0');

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
  // The record still holds the 31-byte name from above, so zeros here mean the field was cleared
  // and not just left alone.
  FormatSfxHeader(record, kCompressedTag, 0, 1, 2, 3, "a", nullptr);
  EXPECT_EQ(std::string((const char*)record + 308, 32), std::string(32, '\0'));
  EXPECT_EQ(std::string((const char*)record, 8), "CMP-Data");

  // A name that does not fit its field is refused and cut, never spilled.
  std::string longName(300, 'n');
  EXPECT_FALSE(FormatSfxHeader(record, kPlainTag, 0, 1, 2, 3, longName.c_str(), ".x"));
  // The last byte of the name field must stay a terminator, and the first byte behind it must not
  // be an 'n'. The user is still null here, so that byte is zero.
  EXPECT_EQ(record[52 + 255], 0);
  EXPECT_EQ(record[308], 0);
  // 251 + 4 = 255 bytes and a terminator fill the 256-byte field exactly, the longest name
  // accepted.
  EXPECT_TRUE(
      FormatSfxHeader(record, kPlainTag, 0, 1, 2, 3, std::string(251, 'n').c_str(), ".avi"));
}

// ---- The group information file ----------------------------------------------

TEST_F(SplitTest, GroupInfoWrittenExactlyAndReadBack) {
  GroupInfo info;
  // Zeroing also sets the type to kGroupDefault, which the heading line shows as Type-Default.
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
  // The file was written as mv_sys.STS but is asked for in lower case, so the path helper has to
  // find it under its real letter case.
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

  info.type = kGroupCompressed;
  ASSERT_TRUE(WriteGroupInfo(path.c_str(), info));
  ASSERT_TRUE(ReadGroupInfo(path.c_str(), &back));
  EXPECT_EQ(back.type, kGroupCompressed);
  // A file that is not there is what makes the read return false; poor contents do not, as the
  // next test shows.
  EXPECT_FALSE(ReadGroupInfo(Path("none_sys.STS").c_str(), &back));
}

TEST_F(SplitTest, GroupInfoReadByPosition) {
  // Values are taken by line and column, not by label. In the swapped row, "DivFileSize = 10" is
  // read behind the 13 characters of "DivFileNum = " and gives 10; "DivFileNum = 3" is just as
  // long as the 14 skipped on the next line, so nothing is left and the unit is 0.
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
    // Even an empty file reads as true. A caller has to look at countMalformed, because a part
    // count of 0 alone does not tell a bad number, and 99999999999 is held at the largest 32-bit
    // value.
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
  // One byte of the field is kept for the terminator.
  EXPECT_EQ(strlen(info.basePath), (size_t)kMaxPath - 1);
}

}  // namespace
