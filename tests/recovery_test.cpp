// Recovery parts in process: the portable arithmetic against ISA-L's, and
// making and mending groups of byte files through a table of losses and
// damage.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "recovery/erasure.h"
#include "recovery/recovery_make.h"
#include "recovery/recovery_mend.h"
#include "recovery/recovery_stream.h"
#include "tests/harness.h"

using namespace harness;

namespace {

TEST(RecoveryErasure, PortablePathGivesIsalsBytes) {
  if (!ErasureUsesIsal()) GTEST_SKIP() << "this build has no ISA-L";
  const int kCases[][2] = {{1, 1}, {10, 1}, {10, 4}, {200, 55}, {254, 1}};
  for (const auto& c : kCases) {
    const int k = c[0], m = c[1];
    const size_t len = 4096 + 64 + 37;  // on a GFNI processor: its path, then ISA-L's for the tail
    std::vector<unsigned char> a(m * k), b(m * k);
    ErasureCodingRows(k, m, a.data());
    PortableCodingRows(k, m, b.data());
    ASSERT_EQ(a, b) << k << "+" << m;
    std::string bytes = RandomBytes(len * k, (uint32_t)(k * 7 + m));
    std::vector<unsigned char*> data(k);
    for (int j = 0; j < k; ++j) data[j] = (unsigned char*)&bytes[len * j];
    std::vector<unsigned char> out1(len * m), out2(len * m);
    std::vector<unsigned char*> o1(m), o2(m);
    for (int r = 0; r < m; ++r) o1[r] = &out1[len * r], o2[r] = &out2[len * r];
    std::vector<unsigned char> t1(ErasureTablesSize(k, m)), t2(PortableTablesSize(k, m));
    ErasureInitTables(k, m, a.data(), t1.data());
    PortableInitTables(k, m, a.data(), t2.data());
    ErasureEncode(len, k, m, t1.data(), data.data(), o1.data());
    PortableEncode(len, k, m, t2.data(), data.data(), o2.data());
    EXPECT_EQ(out1, out2) << k << "+" << m;
    // Data rows added one at a time, by each path, make the same parity.
    for (auto update : {ErasureEncodeUpdate, PortableEncodeUpdate}) {
      std::fill(out2.begin(), out2.end(), 0);
      std::vector<unsigned char> column(m), t3(PortableTablesSize(1, m));
      for (int j = 0; j < k; ++j) {
        for (int r = 0; r < m; ++r) column[r] = a[r * k + j];
        if (update == ErasureEncodeUpdate)
          ErasureInitTables(1, m, column.data(), t3.data());
        else
          PortableInitTables(1, m, column.data(), t3.data());
        update(len, m, t3.data(), data[j], o2.data());
      }
      EXPECT_EQ(out1, out2) << k << "+" << m;
    }
    EXPECT_EQ(ChunkCrc(bytes.data(), bytes.size()), PortableCrc(bytes.data(), bytes.size()));
    EXPECT_EQ(ChunkCrc(bytes.data() + 5, 3, ChunkCrc(bytes.data(), 5)), ChunkCrc(bytes.data(), 8));
    // A square of the coding rows inverts alike both ways.
    if (m >= 4 && k >= 4) {
      std::vector<unsigned char> sq(16), sq2(16), inv1(16), inv2(16);
      for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 4; ++j) sq[r * 4 + j] = a[r * k + j];
      sq2 = sq;
      ASSERT_TRUE(ErasureInvert(sq.data(), inv1.data(), 4));
      ASSERT_TRUE(PortableInvert(sq2.data(), inv2.data(), 4));
      EXPECT_EQ(inv1, inv2);
    }
  }
  EXPECT_EQ(PortableCrc("123456789", 9), 0x995DC9BBDF1939FAull);  // CRC-64/XZ check value
}

// A group of byte files under dir/g: part 0 "EXE" and longer, the last one short.
struct TestGroup {
  std::string base;
  std::vector<std::string> paths;
  std::vector<std::string> bytes;
};

TestGroup MakeTestGroup(const WorkDir& dir, uint32_t count, size_t unit, uint32_t seed) {
  TestGroup g;
  g.base = dir / "g";
  for (uint32_t i = 0; i < count; ++i) {
    char name[64];
    snprintf(name, sizeof name, "%05u.%s", i, i == 0 ? "EXE" : "STC");
    size_t size = i == 0 ? unit + 777 : i + 1 == count ? unit / 3 + 5 : unit;
    g.paths.push_back(g.base + name);
    g.bytes.push_back(RandomBytes(size, seed + i));
    WriteFile(g.paths.back(), g.bytes.back());
  }
  return g;
}

bool Protect(const TestGroup& g, uint32_t recoveryCount, RecoveryMade* made) {
  std::vector<RecoverySource> sources(g.paths.size());
  for (size_t i = 0; i < g.paths.size(); ++i) {
    snprintf(sources[i].path, sizeof sources[i].path, "%s", g.paths[i].c_str());
    sources[i].size = g.bytes[i].size();
    memcpy(sources[i].extension, i == 0 ? "EXE" : "STC", 4);
  }
  return MakeRecoveryParts(g.base.c_str(), sources.data(), (uint32_t)sources.size(), recoveryCount,
                           made);
}

std::string RecoveryName(const TestGroup& g, uint32_t number) {
  char path[512];
  RecoveryPartName(path, sizeof path, g.base.c_str(), number);
  return path;
}

enum Harm { kLose, kFlip, kCut, kLonger, kForeign };
struct Damage {
  Harm harm;
  int part;  // -1 - n: recovery part n
};

void Apply(const TestGroup& g, const Damage& d) {
  std::string path = d.part >= 0 ? g.paths[d.part] : RecoveryName(g, (uint32_t)(-1 - d.part));
  std::string bytes = ReadFile(path);
  switch (d.harm) {
    case kLose:
      remove(path.c_str());
      return;
    case kFlip:
      bytes[bytes.size() / 2] ^= 0x40;
      break;
    case kCut:
      bytes.resize(bytes.size() / 3);
      break;
    case kLonger:
      bytes += "tail";
      break;
    case kForeign:
      bytes = RandomBytes(bytes.size(), 999);
      break;
  }
  WriteFile(path, bytes);
}

TEST(RecoveryMend, RebuildsAnyLossesUpToTheRecoveryCount) {
  struct Case {
    const char* what;
    std::vector<Damage> damage;
    bool mendable;
  };
  // Seven parts (part 0 an "EXE", the last one short), 3 recovery parts.
  const int kLast = 6;
  const std::vector<Case> kCases = {
      {"nothing", {}, true},
      {"part 0", {{kLose, 0}}, true},
      {"the last part", {{kLose, kLast}}, true},
      {"three parts", {{kLose, 0}, {kLose, 3}, {kLose, kLast}}, true},
      {"a recovery part and two parts", {{kLose, -1}, {kLose, 2}, {kLose, 4}}, true},
      {"flipped byte", {{kFlip, 1}}, true},
      {"truncated part", {{kCut, 5}}, true},
      {"a longer part", {{kLonger, 2}}, true},
      {"a part of another group", {{kForeign, 3}}, true},
      {"damaged recovery part and flips", {{kFlip, -2}, {kFlip, 0}, {kFlip, kLast}}, true},
      {"three flips and a lost recovery part",
       {{kFlip, 1}, {kFlip, 2}, {kFlip, 3}, {kLose, -3}},
       false},
      {"four parts", {{kLose, 0}, {kLose, 1}, {kLose, 2}, {kLose, 3}}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WorkDir dir;
    TestGroup g = MakeTestGroup(dir, kLast + 1, 300000, 11);
    RecoveryMade made;
    ASSERT_TRUE(Protect(g, 3, &made)) << made.result;
    EXPECT_EQ(made.fileCount, 3u);
    ReleaseRecoveryMade(&made);
    std::vector<std::string> recoveryBytes;
    for (uint32_t f = 0; f < 3; ++f) recoveryBytes.push_back(ReadFile(RecoveryName(g, f)));
    for (const Damage& d : c.damage) Apply(g, d);
    std::vector<std::string> before = ListDir(dir.path());
    std::vector<std::string> damagedBytes;
    for (const std::string& p : g.paths) damagedBytes.push_back(ReadFile(p));

    MendReport check;
    ASSERT_TRUE(MendGroup(g.base.c_str(), kMendCheck, &check));
    EXPECT_EQ(check.Mendable(), c.mendable);
    uint32_t dataHarmed = 0;
    for (const Damage& d : c.damage) dataHarmed += d.part >= 0;
    EXPECT_EQ(check.partsWrong, dataHarmed);
    ReleaseMendReport(&check);
    EXPECT_EQ(ListDir(dir.path()), before);

    MendReport report;
    ASSERT_TRUE(MendGroup(g.base.c_str(), kMendWrite, &report));
    EXPECT_EQ(report.Mendable(), c.mendable);
    if (c.mendable) {
      ASSERT_TRUE(CommitMend(&report));
      for (size_t i = 0; i < g.paths.size(); ++i)
        EXPECT_TRUE(ReadFile(g.paths[i]) == g.bytes[i]) << "part " << i;
      for (uint32_t i = 0; i < report.partCount; ++i)
        if (report.parts[i].state != kMendPartWhole) {
          unsigned char digest[kSha256Size];
          Sha256* h = Sha256Begin();
          Sha256Add(h, g.bytes[i].data(), g.bytes[i].size());
          Sha256End(h, digest);
          EXPECT_EQ(memcmp(digest, report.parts[i].digest, kSha256Size), 0) << i;
        }
    } else {
      // Nothing written: every file as the damage left it.
      EXPECT_EQ(ListDir(dir.path()), before);
      for (size_t i = 0; i < g.paths.size(); ++i)
        EXPECT_TRUE(!FileExists(g.paths[i]) || ReadFile(g.paths[i]) == damagedBytes[i]);
    }
    ReleaseMendReport(&report);
  }
}

// Recovery parts of another making under the same names are told apart by
// their identity: the making most of them belong to is taken.
TEST(RecoveryMend, IgnoresARecoveryPartOfAnotherMaking) {
  WorkDir dir;
  TestGroup g = MakeTestGroup(dir, 5, 100000, 21);
  RecoveryMade made;
  ASSERT_TRUE(Protect(g, 2, &made));
  ReleaseRecoveryMade(&made);
  std::string second = ReadFile(RecoveryName(g, 1));
  ASSERT_TRUE(Protect(g, 2, &made));
  ReleaseRecoveryMade(&made);
  WriteFile(RecoveryName(g, 1), second);  // from the first making
  remove(g.paths[4].c_str());
  MendReport report;
  ASSERT_TRUE(MendGroup(g.base.c_str(), kMendWrite, &report));
  EXPECT_TRUE(report.Mendable());
  EXPECT_EQ(report.files[1].state, kMendRecoveryForeign);
  ASSERT_TRUE(CommitMend(&report));
  EXPECT_TRUE(ReadFile(g.paths[4]) == g.bytes[4]);
  ReleaseMendReport(&report);
}

// More than 255 parts: the parts are dealt into sets, and each set's
// recovery parts rebuild its own losses, so that a run of neighbouring
// parts as long as all the recovery parts together is rebuilt.
TEST(RecoveryMend, LargeGroupsAreInterleaved) {
  WorkDir dir;
  TestGroup g = MakeTestGroup(dir, 300, 3000, 31);
  RecoveryMade made;
  ASSERT_TRUE(Protect(g, 30, &made));
  EXPECT_EQ(made.layout.setCount, 2u);
  EXPECT_EQ(made.fileCount, 30u);
  ReleaseRecoveryMade(&made);
  for (int i = 100; i < 130; ++i) remove(g.paths[i].c_str());
  MendReport report;
  ASSERT_TRUE(MendGroup(g.base.c_str(), kMendWrite, &report));
  EXPECT_TRUE(report.Mendable());
  ASSERT_TRUE(CommitMend(&report));
  ReleaseMendReport(&report);
  for (int i = 100; i < 130; ++i) EXPECT_TRUE(ReadFile(g.paths[i]) == g.bytes[i]) << i;
  // A set whose recovery parts are all gone: its parts cannot be checked,
  // and are not taken for damaged.
  for (uint32_t f = 1; f < 30; f += 2) remove(RecoveryName(g, f).c_str());
  ASSERT_TRUE(MendGroup(g.base.c_str(), kMendCheck, &report));
  EXPECT_TRUE(report.Mendable());
  EXPECT_EQ(report.partsWrong, 0u);
  EXPECT_EQ(report.partsUnchecked, 150u);
  EXPECT_EQ(report.recoveryWrong, 15u);
  ReleaseMendReport(&report);
  // Sixteen of one set are beyond its fifteen recovery parts.
  for (int i = 0; i < 32; i += 2) remove(g.paths[i].c_str());
  ASSERT_TRUE(MendGroup(g.base.c_str(), kMendWrite, &report));
  EXPECT_FALSE(report.Mendable());
  EXPECT_EQ(report.partsWrong, 16u);
  ReleaseMendReport(&report);
  EXPECT_FALSE(FileExists(g.paths[0]));
}

// A recovery part's bytes but for its making's identity (and the record's
// CRC-64, which covers it).
std::string WithoutIdentity(std::string bytes) {
  if (bytes.size() < kRecoveryRecordSize) return bytes;
  const size_t record = bytes.size() - kRecoveryRecordSize;
  std::fill(bytes.begin() + record + 16, bytes.begin() + record + 32, '\0');
  std::fill(bytes.end() - 8, bytes.end(), '\0');
  return bytes;
}

// Recovery parts made from the parts' bytes as they pass, in pieces of any
// size, are the bytes protect makes of the written parts: one set, several
// rows, interleaved sets, a one-part group.
TEST(RecoveryStream, GivesProtectsBytesFromThePartsAsTheyPass) {
  WorkDir dir;
  const struct {
    uint32_t count;
    size_t unit;
    uint32_t recovery;
  } cases[] = {{6, 300000, 2}, {300, 2000, 30}, {1, 5000, 1}, {12, 2 << 20, 3}, {12, 2 << 20, 6}};
  for (const auto& c : cases) {
    TestGroup g = MakeTestGroup(dir, c.count, c.unit, c.count);
    RecoveryMade protect;
    ASSERT_TRUE(Protect(g, c.recovery, &protect));
    std::vector<std::string> expected;
    for (uint32_t f = 0; f < protect.fileCount; ++f)
      expected.push_back(WithoutIdentity(ReadFile(RecoveryName(g, f))));
    // Coded in line (one thread), in each reading thread's share, or by
    // the caller when the shares would take too much memory (8 threads, 6
    // rows of 1 MiB chunks): the same bytes.
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(threads);
      setenv("TVAK_THREADS", threads, 1);
      RecoveryMade again;
      ASSERT_TRUE(Protect(g, c.recovery, &again));
      unsetenv("TVAK_THREADS");
      for (uint32_t f = 0; f < again.fileCount; ++f)
        EXPECT_TRUE(WithoutIdentity(ReadFile(RecoveryName(g, f))) == expected[f]) << f;
      ReleaseRecoveryMade(&again);
    }
    std::vector<RecoveryPartInfo> infos(c.count);
    for (uint32_t i = 0; i < c.count; ++i) {
      infos[i].size = g.bytes[i].size();
      memcpy(infos[i].extension, i == 0 ? "EXE" : "STC", 4);
    }
    SCOPED_TRACE(c.count);
    RecoveryMade made;
    RecoveryStream* stream =
        BeginRecoveryStream(g.base.c_str(), infos.data(), c.count, c.recovery, &made);
    ASSERT_NE(stream, nullptr);
    const size_t pieces[] = {1, 63, 4096, 100000, 524288, 7};
    size_t n = 0;
    for (const std::string& part : g.bytes)
      for (size_t at = 0; at < part.size(); ++n) {
        size_t take = std::min(pieces[n % 6], part.size() - at);
        ASSERT_TRUE(RecoveryStreamAdd(stream, part.data() + at, take));
        at += take;
      }
    ASSERT_TRUE(EndRecoveryStream(stream, &made));
    ASSERT_EQ(made.fileCount, protect.fileCount);
    for (uint32_t f = 0; f < made.fileCount; ++f) {
      const std::string bytes = ReadFile(RecoveryName(g, f));
      EXPECT_TRUE(WithoutIdentity(bytes) == expected[f]) << f;
      unsigned char digest[kSha256Size];
      Sha256* hash = Sha256Begin();
      Sha256Add(hash, bytes.data(), bytes.size());
      Sha256End(hash, digest);
      EXPECT_EQ(memcmp(made.digests[f], digest, kSha256Size), 0) << f;
      EXPECT_FALSE(FileExists(RecoveryName(g, f) + "~"));
    }
    ReleaseRecoveryMade(&made);
    ReleaseRecoveryMade(&protect);
  }
}

TEST(RecoveryFormat, LayoutKeepsEverySetWithinTheField) {
  struct Case {
    uint32_t parts, recovery, sets, rows;
  };
  const Case kCases[] = {{10, 1, 1, 1},      {254, 1, 1, 1},   {255, 1, 2, 1},
                         {230, 25, 1, 25},   {300, 30, 2, 15}, {64000, 6400, 278, 24},
                         {64000, 1, 252, 1}, {1, 1, 1, 1}};
  for (const Case& c : kCases) {
    RecoveryLayout l;
    ASSERT_TRUE(PlanRecoveryLayout(c.parts, c.recovery, 1 << 20, &l)) << c.parts;
    EXPECT_EQ(l.setCount, c.sets) << c.parts << "+" << c.recovery;
    EXPECT_EQ(l.rowsPerSet, c.rows) << c.parts << "+" << c.recovery;
    EXPECT_LE(SetPartCount(l, 0) + l.rowsPerSet, 255u);
    EXPECT_LE((uint64_t)(SetPartCount(l, 0) + l.rowsPerSet) * l.chunkSize,
              (uint64_t)kRecoveryStripeMemory);
  }
  RecoveryLayout l;
  EXPECT_FALSE(PlanRecoveryLayout(10, 11, 100, &l));
  EXPECT_FALSE(PlanRecoveryLayout(10, 0, 100, &l));
  EXPECT_FALSE(PlanRecoveryLayout(64001, 1, 100, &l));
}

}  // namespace
