// The codec library, loaded from build/dist as its callers load it, and the
// compressed self-restoring groups built on it.
#include "codec/codec.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "group/sfx_header.h"
#include "sfx/sfx.h"
#include "shell/console.h"
#include "shell/platform/platform.h"
#include "split/split_engine.h"
#include "tests/harness.h"

namespace {

using harness::ReadFile;
using harness::WriteFile;

// A sparse file of 8 TiB: more than any test machine has free (needs 2.5 times).
const off_t kHugeSparseSize = 8796093022208LL;

// Loads the library afresh for each test, so that its attach runs with the
// test's own HOME.
class CodecLibraryTest : public ::testing::Test {
 public:
  void SetUp() override {
    library_ = dlopen(harness::Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    compress_ = Find<CodecJobFunction>("Compress");
    compress2_ = Find<CodecFileFunction>("Compress2");
    compressEx_ = Find<CodecJobFunction>("CompressEx");
    deCompress_ = Find<CodecJobFunction>("DeCompress");
    deCompress2_ = Find<CodecFileFunction>("DeCompress2");
    getProcess_ = Find<CodecCounterFunction>("GetProcess");
    getThread_ = Find<CodecCounterFunction>("GetThread");
    initStruct_ = Find<CodecInitFunction>("InitStruct");
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }

  template <typename F>
  F Find(const char* name) {
    F f = reinterpret_cast<F>(dlsym(library_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  // Working files left behind in the temp folder.
  std::vector<std::string> Leftovers() { return harness::ListDir(dir_.windowsDir() + "/temp"); }

  std::string Path(const std::string& name) { return dir_ / name; }

  harness::WorkDir dir_;
  void* library_ = nullptr;
  CodecJobFunction compress_ = nullptr;
  CodecFileFunction compress2_ = nullptr;
  CodecJobFunction compressEx_ = nullptr;
  CodecJobFunction deCompress_ = nullptr;
  CodecFileFunction deCompress2_ = nullptr;
  CodecCounterFunction getProcess_ = nullptr;
  CodecCounterFunction getThread_ = nullptr;
  CodecInitFunction initStruct_ = nullptr;
};

// Some text that compresses and some noise that does not, over several
// bzip2 blocks and many I/O pieces.
std::string SampleData() {
  std::string data;
  for (int i = 0; i < 40000; ++i) data += "line " + std::to_string(i) + " of the sample\n";
  data += harness::RandomBytes(1200000, 7);
  return data;
}

std::string Unscramble(const std::string& stream) {
  std::string plain = stream.substr(5);
  unsigned char cipher = static_cast<unsigned char>(stream[5]) ^ 'B';
  for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ cipher);
  return plain;
}

TEST_F(CodecLibraryTest, RoundTripGivesTheSameBytesAndAStandardBzip2Stream) {
  const std::string data = SampleData();
  WriteFile(Path("source.bin"), data);
  ASSERT_EQ(compress2_(Path("source.bin").c_str(), Path("stream.qel").c_str()), 32);

  std::string stream = ReadFile(Path("stream.qel"));
  ASSERT_GT(stream.size(), 9u);
  EXPECT_EQ(stream.substr(0, 5), "-qel-");
  EXPECT_NE(stream.substr(5, 4), "BZh9") << "the stream must be scrambled";
  std::string plain = Unscramble(stream);
  EXPECT_EQ(plain.substr(0, 4), "BZh9");
  WriteFile(Path("plain.bz2"), plain);
  std::string command = "bzip2 -dc '" + Path("plain.bz2") + "' > '" + Path("by-bzip2") + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_TRUE(ReadFile(Path("by-bzip2")) == data);

  ASSERT_EQ(deCompress2_(Path("stream.qel").c_str(), Path("back.bin").c_str()), 32);
  EXPECT_TRUE(ReadFile(Path("back.bin")) == data);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CodecLibraryTest, SignatureIsNotExaminedAndStaleWorkingFilesDoNotLeakIn) {
  WriteFile(Path("source.bin"), "hello, compressed world\n");
  ASSERT_EQ(compress2_(Path("source.bin").c_str(), Path("stream.qel").c_str()), 32);
  std::string stream = ReadFile(Path("stream.qel"));
  stream.replace(0, 5, "XXXXX");
  WriteFile(Path("stream.qel"), stream);
  // Files of the working files' old fixed names (an older run's, or the
  // user's): each run makes its own, and leaves these alone.
  WriteFile(dir_.windowsDir() + "/temp/Damy.tmp", "stale");
  WriteFile(dir_.windowsDir() + "/temp/_exc_.tp0", "stale");

  ASSERT_EQ(deCompress2_(Path("stream.qel").c_str(), Path("back.bin").c_str()), 32);
  EXPECT_EQ(ReadFile(Path("back.bin")), "hello, compressed world\n");
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"Damy.tmp", "_exc_.tp0"}));
  EXPECT_EQ(ReadFile(dir_.windowsDir() + "/temp/Damy.tmp"), "stale");
}

TEST_F(CodecLibraryTest, Compress2AppendsAndDeCompress2Replaces) {
  WriteFile(Path("a"), "first file\n");
  WriteFile(Path("b"), "second\n");
  WriteFile(Path("stream.qel"), "old contents");
  ASSERT_EQ(compress2_(Path("a").c_str(), Path("stream.qel").c_str()), 32);
  std::string stream = ReadFile(Path("stream.qel"));
  EXPECT_EQ(stream.substr(0, 17), "old contents-qel-");

  ASSERT_EQ(compress2_(Path("b").c_str(), Path("b.qel").c_str()), 32);
  WriteFile(Path("out"), std::string(100000, 'z'));
  ASSERT_EQ(deCompress2_(Path("b.qel").c_str(), Path("out").c_str()), 32);
  EXPECT_EQ(ReadFile(Path("out")), "second\n");
}

TEST_F(CodecLibraryTest, ResultCodesOfTheFileExports) {
  WriteFile(Path("empty"), "");
  EXPECT_EQ(compress2_(Path("empty").c_str(), Path("e.qel").c_str()), 51);
  EXPECT_FALSE(harness::FileExists(Path("e.qel")));
  EXPECT_EQ(compress2_(Path("missing").c_str(), Path("m.qel").c_str()), 50);
  EXPECT_EQ(deCompress2_(Path("missing").c_str(), Path("m.out").c_str()), 50);
  EXPECT_FALSE(harness::FileExists(Path("m.qel")));
  EXPECT_FALSE(harness::FileExists(Path("m.out")));

  // More than the free space can hold: a sparse file.
  WriteFile(Path("huge"), "");
  ASSERT_EQ(truncate(Path("huge").c_str(), kHugeSparseSize), 0);
  EXPECT_EQ(compress2_(Path("huge").c_str(), Path("h.qel").c_str()), 128);
  EXPECT_FALSE(harness::FileExists(Path("h.qel")));

  // A destination that cannot take the stream is a failure and keeps its bytes.
  WriteFile(Path("a"), "some data\n");
  WriteFile(Path("locked.qel"), "old");
  ASSERT_EQ(chmod(Path("locked.qel").c_str(), 0444), 0);
  EXPECT_EQ(compress2_(Path("a").c_str(), Path("locked.qel").c_str()), 53);
  EXPECT_EQ(ReadFile(Path("locked.qel")), "old");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CodecLibraryTest, DamagedOrShortStreamsFailWithoutOutput) {
  WriteFile(Path("source.bin"), SampleData().substr(0, 300000));
  ASSERT_EQ(compress2_(Path("source.bin").c_str(), Path("stream.qel").c_str()), 32);
  const std::string good = ReadFile(Path("stream.qel"));

  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x55;
  const std::string cases[] = {"",       "-qel-",
                               "-qel-B", good.substr(0, good.size() / 2),
                               flipped,  "-qel-" + std::string(5000, '\x11')};
  for (const std::string& stream : cases) {
    SCOPED_TRACE(stream.size());
    WriteFile(Path("bad.qel"), stream);
    EXPECT_EQ(deCompress2_(Path("bad.qel").c_str(), Path("bad.out").c_str()), 100);
    EXPECT_FALSE(harness::FileExists(Path("bad.out")));
    EXPECT_TRUE(Leftovers().empty());
  }
  // Bytes after the end of the stream that begin no bzip2 stream (here a second
  // signed stream: its signature) are left alone, as the bzip2 program does.
  WriteFile(Path("two.qel"), good + good);
  ASSERT_EQ(deCompress2_(Path("two.qel").c_str(), Path("two.out").c_str()), 32);
  EXPECT_EQ(ReadFile(Path("two.out")), ReadFile(Path("source.bin")));
}

std::vector<uint64_t> g_told;
void Told(uint64_t done) { g_told.push_back(done); }

// The main program's progress line hears of the coding: counts of the
// export's source, never going back, up to its end; nothing once unset.
TEST_F(CodecLibraryTest, SetProgressTellsTheBytesOfTheSourceCoded) {
  auto setProgress = Find<CodecSetProgressFunction>("SetProgress");
  ASSERT_NE(setProgress, nullptr);
  const std::string data = SampleData();
  WriteFile(Path("source.bin"), data);
  struct Export {
    CodecFileFunction function;
    std::string source, destination;
  } const exports[] = {{compress2_, Path("source.bin"), Path("stream.qel")},
                       {deCompress2_, Path("stream.qel"), Path("back.bin")}};
  setProgress(Told);
  for (const Export& e : exports) {
    SCOPED_TRACE(e.source);
    g_told.clear();
    ASSERT_EQ(e.function(e.source.c_str(), e.destination.c_str()), 32);
    ASSERT_GE(g_told.size(), 2u);  // one for each block
    for (size_t i = 1; i < g_told.size(); ++i) EXPECT_LE(g_told[i - 1], g_told[i]);
    EXPECT_EQ(g_told.back(), ReadFile(e.source).size());
  }
  EXPECT_TRUE(ReadFile(Path("back.bin")) == data);
  setProgress(nullptr);
  g_told.clear();
  ASSERT_EQ(deCompress2_(Path("stream.qel").c_str(), Path("again.bin").c_str()), 32);
  EXPECT_TRUE(g_told.empty());
}

std::vector<std::string> g_listed, g_unlisted;
void Listed(const char* path) {
  uint64_t size = 0;
  EXPECT_TRUE(PlatformFileLength(path, &size)) << path << " is listed before it exists";
  g_listed.push_back(path);
}
void Unlisted(const char* path) {
  uint64_t size = 0;
  EXPECT_FALSE(PlatformFileLength(path, &size)) << path << " is unlisted while it exists";
  g_unlisted.push_back(path);
}

// Tvak's interrupt list hears of each working file of an export from when
// it is made until it is removed; nothing once unset.
TEST_F(CodecLibraryTest, SetInterruptListHandsEachWorkingFileWhileItLives) {
  auto setInterruptList = Find<CodecSetInterruptListFunction>("SetInterruptList");
  ASSERT_NE(setInterruptList, nullptr);
  WriteFile(Path("source.bin"), SampleData().substr(0, 300000));
  setInterruptList(Listed, Unlisted);
  for (int decompress = 0; decompress < 2; ++decompress) {
    g_listed.clear();
    g_unlisted.clear();
    ASSERT_EQ(decompress ? deCompress2_(Path("stream.qel").c_str(), Path("back.bin").c_str())
                         : compress2_(Path("source.bin").c_str(), Path("stream.qel").c_str()),
              32);
    EXPECT_EQ(g_listed.size(), 6u);
    EXPECT_EQ(g_unlisted, g_listed);
    EXPECT_TRUE(Leftovers().empty());
  }
  setInterruptList(nullptr, nullptr);
  g_listed.clear();
  ASSERT_EQ(deCompress2_(Path("stream.qel").c_str(), Path("again.bin").c_str()), 32);
  EXPECT_TRUE(g_listed.empty());
}

TEST_F(CodecLibraryTest, AttachCounters) {
  EXPECT_EQ(getProcess_(), 1);
  // Loading it again in the same process is the same attach.
  void* again = dlopen(harness::Dist("libcodec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(getProcess_(), 1);
  dlclose(again);
  // No thread start is observed on Linux; the counter stays at its start.
  EXPECT_EQ(getThread_(), 0);
}

TEST_F(CodecLibraryTest, RecordExportsTellFailuresInTheMessage) {
  WriteFile(Path("empty"), "");
  WriteFile(Path("bad.qel"), "-qel-not a stream");
  WriteFile(Path("big"), "");
  ASSERT_EQ(truncate(Path("big").c_str(), 671088641), 0);
  WriteFile(Path("huge"), "");
  ASSERT_EQ(truncate(Path("huge").c_str(), kHugeSparseSize), 0);
  struct Case {
    CodecJobFunction CodecLibraryTest::*function;
    const char* source;
    const char* message;
  } cases[] = {
      {&CodecLibraryTest::compress_, "missing", "ファイルの存在が確認できませんでした。"},
      {&CodecLibraryTest::compressEx_, "missing", "ファイルの存在が確認できませんでした。"},
      {&CodecLibraryTest::deCompress_, "missing", "ファイルの存在が確認できませんでした。"},
      {&CodecLibraryTest::compress_, "empty", "ファイルサイズが不正です。"},
      {&CodecLibraryTest::compressEx_, "empty", "ファイルサイズが不正です。"},
      {&CodecLibraryTest::compress_, "big", "640MBを超えるファイルサイズはサポートしていません。"},
      {&CodecLibraryTest::compress_, "huge", "640MBを超えるファイルサイズはサポートしていません。"},
      {&CodecLibraryTest::compressEx_, "huge", "ディスクの空き容量不足しています。"},
      {&CodecLibraryTest::deCompress_, "bad.qel",
       "FileExtraction is failed! Input file bad format or no saported!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string source = Path(c.source);
    std::string destination = Path("out");
    CodecJob job;
    memset(&job, 0x7A, sizeof job);
    initStruct_(&job);
    EXPECT_EQ(job.message[0], 0);
    EXPECT_EQ(job.message[kCodecMessageSize - 1], 0);
    job.sourcePath = source.c_str();
    job.destinationPath = destination.c_str();
    job.state = 5;
    EXPECT_EQ((this->*c.function)(&job), 0);
    EXPECT_STREQ(job.message, c.message);
    EXPECT_EQ(job.state, 0);
    EXPECT_FALSE(harness::FileExists(destination));
  }
}

TEST_F(CodecLibraryTest, RecordExportsRoundTrip) {
  const std::string data = SampleData().substr(0, 200000);
  WriteFile(Path("source.bin"), data);
  std::string source = Path("source.bin"), stream = Path("s.qel"), streamEx = Path("x.qel"),
              back = Path("back.bin");
  CodecJob job;
  initStruct_(&job);
  job.sourcePath = source.c_str();
  job.destinationPath = stream.c_str();
  EXPECT_EQ(compress_(&job), 0);
  EXPECT_STREQ(job.message, "");
  job.destinationPath = streamEx.c_str();
  EXPECT_EQ(compressEx_(&job), 0);
  EXPECT_STREQ(job.message, "");
  EXPECT_EQ(ReadFile(stream), ReadFile(streamEx));

  job.sourcePath = stream.c_str();
  job.destinationPath = back.c_str();
  EXPECT_EQ(deCompress_(&job), 0);
  EXPECT_STREQ(job.message, "");
  EXPECT_TRUE(ReadFile(back) == data);
  EXPECT_TRUE(Leftovers().empty());
}

// ---- The compressed stub file and compressed self-restoring groups ----------

TEST(CodecArchSfx, ProgramThenLibraryImageInTheirSlots) {
  const std::string arch = ReadFile(harness::Dist("Arch.sfx"));
  const std::string library = ReadFile(TVAK_CODEC_IMAGE);
  ASSERT_EQ(arch.size(), 62976u);
  ASSERT_LE(library.size(), 37376u);
  EXPECT_TRUE(arch.substr(25600, library.size()) == library);
  EXPECT_EQ(arch.substr(25600 + library.size()), std::string(37376 - library.size(), '\0'));
  EXPECT_EQ(arch.find("STC-Data"), std::string::npos);
  // The image has no room for the progress and interrupt list exports.
  EXPECT_EQ(library.find("SetProgress"), std::string::npos);
  EXPECT_EQ(library.find("SetInterruptList"), std::string::npos);
  EXPECT_NE(library.find("DeCompress2"), std::string::npos);
  // The tag scan meets "CMP-Data" in the program, whole inside one chunk,
  // before any "-qel-" of the library.
  size_t tag = arch.find("CMP-Data");
  ASSERT_LT(tag, 25600u);
  EXPECT_LE(tag % 256 + 8, 256u);
  EXPECT_GT(arch.find("-qel-"), tag);
}

const char kStubBanner[] =
    "\n////////////////////////////////////////////////////////////////////////////////"
    "//                                                                            //"
    "//                      Belquorimante   Ver 8.00                              //"
    "//                                                                            //"
    "////////////////////////////////////////////////////////////////////////////////";
const char kRestoreQuestion[] = "\n\n\n復元処理を実行しますか？ ( Y/N )\nSELECT--->";
const char kStubDestination[] = "\n\n\n復元先パスの指定(ﾌｧｲﾙ名不要)\nDestinationDir-->";
const char kDelFiles[] = "\nここで復元元のファイルを消去できます。( Y:実行 N: 終了 )\nDelFiles--->";
const char kFailed100[] =
    "\n圧縮解除に失敗しました。( エラーコード 100 )\n復元先のファイルは作成されていません。";

// A compressed self-restoring group made from data: the library compresses
// it, the split engine cuts the stream behind "Arch.sfx" and a header.
class CompressedGroupTest : public CodecLibraryTest {
 public:
  // unit 0: a group of one part.
  // The stream file's name (raw bytes) is the name the group restores to.
  void MakeGroup(const std::string& data, uint32_t unit, const std::string& name = "movie.avi") {
    data_ = data;
    harness::MakeDirs(Path("src"));
    harness::MakeDirs(Path("stream"));
    harness::MakeDirs(Path("g"));
    WriteFile(Path("src/movie.avi"), data);
    ASSERT_EQ(compress2_(Path("src/movie.avi").c_str(), Path("stream/movie.avi").c_str()), 32);
    ASSERT_EQ(rename(Path("stream/movie.avi").c_str(), Path("stream/" + name).c_str()), 0);
    if (unit == 0) unit = harness::FileSize(Path("stream/" + name));
    ASSERT_EQ(
        SplitIntoParts(Path("stream/" + name).c_str(), unit, kScaleBytes, Path("g/mv").c_str(),
                       kSplitCompressedSfx, harness::Dist("Arch.sfx").c_str()),
        kSplitDone);
    exe_ = Path("g/mv00000.EXE");
    parts_ = harness::ListDir(Path("g")).size();
    ASSERT_GE(parts_, 1u);
  }
  // The way a user makes one: Tvak splits the stream without a stub, the
  // information file's first line is made the compressed type, and the
  // converter's full conversion re-splits it behind "Arch.sfx".
  void MakeGroupThroughTvak(const std::string& data, uint32_t unit) {
    data_ = data;
    harness::MakeDirs(Path("stream"));
    WriteFile(Path("stream/movie.avi.src"), data);
    ASSERT_EQ(compress2_(Path("stream/movie.avi.src").c_str(), Path("stream/movie.avi").c_str()),
              32);
    harness::RunResult split = RunMenu("1\n" + Path("stream/movie.avi") + "\n" + Path("g/mv") +
                                       "\n3\nB\n" + std::to_string(unit) + "\nN\n\nA\n");
    ASSERT_EQ(split.status, 0);
    std::string info = ReadFile(Path("g/mv_sys.STS"));
    size_t type = info.find("Type-Default");
    ASSERT_NE(type, std::string::npos);
    info.replace(type, 12, "Type-Compres");
    WriteFile(Path("g/mv_sys.STS"), info);
    harness::RunResult convert = RunMenu("6\n" + Path("g/mv") + "\n2\nA\n");
    ASSERT_EQ(convert.status, 0);
    exe_ = Path("g/mv00000.EXE");
    ASSERT_TRUE(harness::FileExists(exe_)) << convert.out;
    parts_ = harness::ListDir(Path("g")).size() - 1;  // the information file stays
  }
  // Damages the stream inside part 1 (its first byte stays, a later one flips).
  void DamagePart1() {
    std::string part = ReadFile(Path("g/mv00001.STC"));
    part[part.size() / 2] ^= 0x5A;
    WriteFile(Path("g/mv00001.STC"), part);
  }
  harness::RunResult RunStub(const std::string& input) {
    return harness::Run(exe_, dir_.path(), dir_.home(), Options(input));
  }
  harness::RunResult RunMenu(const std::string& input) {
    harness::PrepareWorkDir(dir_.path());
    return harness::Run(harness::Dist("Tvak"), dir_.path(), dir_.home(), Options(input));
  }
  static harness::RunOptions Options(const std::string& input) {
    harness::RunOptions options;
    options.input = input;
    return options;
  }
  std::string Gathering() {
    std::string text;
    for (size_t i = 0; i < parts_; i++) {
      std::string name = i == 0 ? exe_ : Path("g/mv0000" + std::to_string(i) + ".STC");
      text += "\n復元中..." + std::to_string(i) + ", " + name;
    }
    return text;
  }
  std::string W(const std::string& name) { return dir_.windowsDir() + "/" + name; }

  std::string data_;
  std::string exe_;
  size_t parts_ = 0;
};

TEST_F(CompressedGroupTest, StubRestoresItsGroup) {
  MakeGroup(SampleData(), 200000);
  // Files of the old fixed names (an interrupted older run's, or the
  // user's) neither leak in nor go: each run makes files of its own.
  WriteFile(W("temp/Dist.crx"), "stale stream");
  WriteFile(W("system/mfs.dll"), "stale library");
  // A library file of its own kind that an earlier run left goes.
  WriteFile(W("system/mfs0c4a1e97.dll"), "left by an earlier run");

  harness::RunResult r = RunStub("Y\n" + Path("out/") + "\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kStubBanner) + kRestoreQuestion + kStubDestination +
                       "\n復元先の確認中......done\n空き容量の計算中......done\n" + Gathering() +
                       "...Done!\n圧縮解除中......Done!\n\n全てのプロセスが終了しました。\n" +
                       kDelFiles);
  EXPECT_NE(r.err.find("[BelquorimanteVer8.00]"), std::string::npos);
  EXPECT_TRUE(ReadFile(Path("out/movie.avi")) == data_);
  EXPECT_EQ(harness::ListDir(Path("g")).size(), parts_);
  EXPECT_EQ(harness::ListDir(W("temp")), std::vector<std::string>{"Dist.crx"});
  EXPECT_EQ(harness::ListDir(W("system")), std::vector<std::string>{"mfs.dll"});
  EXPECT_EQ(ReadFile(W("temp/Dist.crx")), "stale stream");
  EXPECT_EQ(ReadFile(W("system/mfs.dll")), "stale library");
  // The library file, while it lives, is the user's alone.
  WriteFile(Path("image"), "x");
  PlatformMakePrivateExecutable(Path("image").c_str());
  struct stat image;
  ASSERT_EQ(stat(Path("image").c_str(), &image), 0);
  EXPECT_EQ(image.st_mode & 0777, 0700u);
  struct stat system;
  ASSERT_EQ(stat(W("system").c_str(), &system), 0);
  EXPECT_EQ(system.st_mode & 0077, 0u);
}

// The library names the output as the programs do: a Shift-JIS name is
// written in the locale's codeset (the programs run under C.UTF-8).
TEST_F(CompressedGroupTest, StubRestoresAShiftJisName) {
  MakeGroup(harness::RandomBytes(70000), 0, "データ.avi");
  harness::RunResult r = RunStub("Y\n" + Path("out/") + "\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(harness::ListDir(Path("out")), std::vector<std::string>{u8"データ.avi"});
  EXPECT_TRUE(ReadFile(Path(u8"out/データ.avi")) == data_);
}

TEST_F(CompressedGroupTest, MenuItem4RestoresTheGroupAndReplacesTheOutput) {
  MakeGroup(SampleData(), 300000);
  harness::MakeDirs(Path("out"));
  WriteFile(Path("out/movie.avi"), "an older file of the same name");
  // Replaced only once the user says so.
  harness::RunResult r = RunMenu("4\n" + exe_ + "\n" + Path("out/") + "\nY\nY\nA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n\nファイル復元( 圧縮SFXから復元 ) Ver 10.70 By Draskol\n\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n" + Path("out/movie.avi") + "はすでに存在します。( 30バイト )" +
                       "\n置き換えますか？( Y:置き換える N:中止 )\nReplace-->" + Gathering()),
            std::string::npos);
  EXPECT_NE(r.out.find(Gathering() + "\nファイル転送＆圧縮解除中......Done!\n\n終わりました。\n" +
                       kDelFiles + "\n消去しました。"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ReadFile(Path("out/movie.avi")) == data_);
  EXPECT_EQ(harness::ListDir(Path("out")), std::vector<std::string>{"movie.avi"});
  EXPECT_TRUE(harness::ListDir(Path("g")).empty());
  std::string report = ReadFile(W("Spl.log"));
  EXPECT_NE(report.find("\r\nアプリケーションバージョン Ver.10.70"), std::string::npos);
  EXPECT_NE(report.find("☆復元ファイル      ：" + Path("out/movie.avi")), std::string::npos);
}

TEST_F(CompressedGroupTest, GroupConvertedByTvakRestoresByItselfAndThroughMenuItem4) {
  MakeGroupThroughTvak(SampleData(), 300000);
  ASSERT_GE(parts_, 3u);
  harness::RunResult r = RunStub("Y\n" + Path("out/") + "\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ReadFile(Path("out/movie.avi")) == data_);
  EXPECT_EQ(harness::ListDir(Path("g")).size(), parts_ + 1);

  r = RunMenu("4\n" + exe_ + "\n" + Path("again/") + "\nN\nA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ReadFile(Path("again/movie.avi")) == data_);
  EXPECT_EQ(harness::ListDir(Path("again")), std::vector<std::string>{"movie.avi"});
}

TEST_F(CompressedGroupTest, DamagedStreamIsAFailureAndThePartsStay) {
  MakeGroup(SampleData(), 200000);
  DamagePart1();
  struct Host {
    const char* name;
    bool stub;
  } hosts[] = {{"stub", true}, {"menu item 4", false}};
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.name);
    harness::RunResult r = host.stub ? RunStub("Y\n" + Path("out/") + "\nY\n")
                                     : RunMenu("4\n" + exe_ + "\n" + Path("out/") + "\nY\nA\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(kFailed100), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DelFiles"), std::string::npos);
    EXPECT_EQ(r.out.find("終わりました"), std::string::npos);
    EXPECT_EQ(r.out.find("全てのプロセスが終了しました"), std::string::npos);
    EXPECT_FALSE(harness::FileExists(Path("out/movie.avi")));
    EXPECT_FALSE(harness::FileExists(Path("out/Tvak1000.tmc")));
    EXPECT_EQ(harness::ListDir(Path("g")).size(), parts_);
    EXPECT_FALSE(harness::FileExists(W("temp/Dist.crx")));
    EXPECT_FALSE(harness::FileExists(W("system/mfs.dll")));
    EXPECT_TRUE(Leftovers().empty());
  }
  // A failed restore is not reported as a restore.
  EXPECT_EQ(ReadFile(W("Spl.log")).find("モジュール切り取り復元"), std::string::npos);
}

// Just the unit free: the direct mode is offered, and taken.
uint64_t s_freeBytes = 0;
bool ReportFreeBytes(const char*, uint64_t* freeBytes) {
  *freeBytes = s_freeBytes;
  return true;
}

// The stub cannot count the file it will decompress before it decompresses,
// and its stream would lie where a recipient without Tvak cannot finish it:
// short of room, it offers no direct mode and keeps every part.
TEST_F(CompressedGroupTest, TheStubOffersNoDirectMode) {
  MakeGroup(SampleData(), 200000);
  s_freeBytes = 200000;
  g_platformHooks.freeBytes = ReportFreeBytes;
  ResetWorkState();
  harness::ScriptedConsole console(Path("out/") + "\nY\n");
  EXPECT_FALSE(RestoreCompressedSfx(exe_.c_str(), kStubCompressedSfxHost));
  EXPECT_EQ(console.output().find("UnDivType-->"), std::string::npos) << console.output();
  EXPECT_NE(console.output().find("\nディスクの空き容量を増やしてから、もう一度実行して下さい"),
            std::string::npos)
      << console.output();
  EXPECT_EQ(harness::ListDir(Path("g")).size(), parts_);
  EXPECT_TRUE(harness::ListDir(W("temp")).empty());
  EXPECT_FALSE(harness::FileExists(Path("out/movie.avi")));
}

TEST_F(CompressedGroupTest, MainProgramWithoutItsLibraryKeepsTheParts) {
  MakeGroup(harness::RandomBytes(400000), 200000);
  harness::PrepareWorkDir(dir_.path());
  harness::MakeDirs(Path("bin"));
  harness::CopyFile(harness::Dist("Tvak"), Path("bin/Tvak"));
  ASSERT_EQ(chmod(Path("bin/Tvak").c_str(), 0755), 0);
  harness::RunResult r = harness::Run(Path("bin/Tvak"), dir_.path(), dir_.home(),
                                      Options("4\n" + exe_ + "\n" + Path("out/") + "\nA\n"));
  EXPECT_EQ(r.status, 0);
  // The library is loaded before any part is touched: nothing is gathered.
  EXPECT_NE(r.out.find("空き容量の計算中......done\n\n関数アドレスのマッピングに失敗しました"),
            std::string::npos);
  EXPECT_EQ(r.out.find("復元中..."), std::string::npos);
  EXPECT_EQ(r.out.find("DelFiles"), std::string::npos);
  EXPECT_EQ(harness::ListDir(Path("g")).size(), parts_);
  EXPECT_TRUE(harness::ListDir(Path("out")).empty());
}

// A stream a compressed restore kept (it stopped in direct mode) is finished
// by menu item 4: the file is made and the stream goes.
TEST_F(CompressedGroupTest, MenuItem4FinishesAKeptStream) {
  harness::PrepareWorkDir(dir_.path());
  WriteFile(Path("movie.avi"), data_ = SampleData());
  void* library = PlatformLoadLibrary(harness::Dist("libcodec.so").c_str());
  ASSERT_NE(library, nullptr);
  auto compress = (CodecFileFunction)PlatformLibrarySymbol(library, "Compress2");
  ASSERT_EQ(compress(Path("movie.avi").c_str(), Path("Dist0badf00d.crx").c_str()), kCodecDone);
  PlatformFreeLibrary(library);
  harness::RunResult r = harness::RunTvak(
      dir_, "4\n" + Path("Dist0badf00d.crx") + "\n" + Path("out/back.avi") + "\nA\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nこのファイルは、圧縮SFXから結合したデータです。"
                       "\nファイルの保存場所をフルパスにて記述\nSaveFile-->"
                       "\nファイル転送＆圧縮解除中......Done!\n\n終わりました。\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ReadFile(Path("out/back.avi")) == data_);
  EXPECT_FALSE(harness::FileExists(Path("Dist0badf00d.crx")));
}

TEST_F(CompressedGroupTest, StubTakesItsTagInAnyCaseTheScanDoesNot) {
  MakeGroup(harness::RandomBytes(70000), 0);
  std::string part0 = ReadFile(exe_);
  part0.replace(62976, 8, "cmp-data");
  WriteFile(exe_, part0);
  harness::RunResult r = RunStub("Y\n" + Path("out/") + "\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ReadFile(Path("out/movie.avi")) == data_);

  r = RunMenu("4\n" + exe_ + "\n" + Path("again/") + "\nN\nA\n");
  EXPECT_NE(r.out.find("BaseFile-->このファイルはSFX形式ではありません。"), std::string::npos);
  EXPECT_FALSE(harness::FileExists(Path("again/movie.avi")));
}

TEST_F(CompressedGroupTest, SelfCheckNeedsStubAndHeader) {
  MakeGroup(harness::RandomBytes(70000), 0);
  const std::string part0 = ReadFile(exe_);
  for (size_t length : {63315u, 63316u}) {
    SCOPED_TRACE(length);
    WriteFile(exe_, part0.substr(0, length));
    harness::RunResult r = RunStub("N\n\n");
    EXPECT_EQ(r.status, 0);
    bool passes = length == 63316u;
    EXPECT_EQ(r.err.find("[BelquorimanteVer8.00]") != std::string::npos, passes);
    EXPECT_EQ(r.err.find("[Code SE-100]") != std::string::npos, !passes);
    if (passes) {
      EXPECT_EQ(r.out, std::string(kStubBanner) + kRestoreQuestion);
    } else {
      const std::string tail = "\n\n\n\n\n\n\n\n\n\n\n\nDebug-Code = 63315";
      ASSERT_GE(r.out.size(), tail.size());
      EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    }
  }
}

TEST_F(CompressedGroupTest, CertificateNoEndsWithStatus1) {
  MakeGroup(harness::RandomBytes(70000), 0);
  harness::RunOptions options = Options("Y\n" + Path("out/") + "\n");
  options.useTty = true;
  options.ttyInput = "N\n";
  harness::RunResult r = harness::Run(exe_, dir_.path(), dir_.home(), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kStubBanner);
  EXPECT_FALSE(harness::FileExists(Path("out/movie.avi")));
}

// Both kinds of part 0 start and restore their group on a system older than
// the build machine: a Debian 11 root (glibc 2.31, before dlopen moved into
// libc and stat became a function of its own) made by
// scripts/old-glibc-root.sh, entered with chroot in a mount namespace of its
// own (for its /proc). Skipped where there is no such root or no right to
// enter it.
TEST_F(CompressedGroupTest, PartsZeroRunOnAnOlderSystem) {
  const std::string root = TVAK_OLD_GLIBC_ROOT;
  if (!harness::FileExists(root + "/bin/sh") || geteuid() != 0)
    GTEST_SKIP() << "no old system in " << root << " (scripts/old-glibc-root.sh)";
  const std::string data = SampleData();
  harness::MakeDirs(Path("src"));
  harness::MakeDirs(Path("stream"));
  WriteFile(Path("src/movie.avi"), data);
  ASSERT_EQ(compress2_(Path("src/movie.avi").c_str(), Path("stream/movie.avi").c_str()), 32);

  // The groups lie inside the root, where the programs see them as `inner`.
  const std::string inner = "/tmp/tvak-old-glibc-" + std::to_string(getpid());
  const std::string outer = root + inner;
  struct {
    const char* name;
    SplitType type;
    const char* stub;
    const char* source;
  } cases[] = {{"plain", kSplitPlainSfx, "Def.sfx", "src/movie.avi"},
               {"compressed", kSplitCompressedSfx, "Arch.sfx", "stream/movie.avi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string group = std::string("/") + c.name;
    harness::MakeDirs(outer + group);
    harness::MakeDirs(outer + "/home");
    ASSERT_EQ(
        SplitIntoParts(Path(c.source).c_str(), 200000, kScaleBytes, (outer + group + "/mv").c_str(),
                       c.type, harness::Dist(c.stub).c_str()),
        kSplitDone);
    const std::string runner = Path(std::string("run-") + c.name);
    WriteFile(
        runner,
        "#!/bin/sh\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\nexec unshare --mount --fork /bin/sh -c 'mount -t proc proc " +
            root + "/proc && exec chroot " + root + " /usr/bin/env -i HOME=" + inner +
            "/home LANG=C.UTF-8 /bin/sh -c \"cd " + inner + group + " && exec ./mv00000.EXE\"'\n");
    chmod(runner.c_str(), 0755);
    harness::RunResult r =
        harness::Run(runner, dir_.path(), dir_.home(), Options("Y\n" + inner + "/out/\nN\n"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(harness::ReadFile(outer + "/out/movie.avi") == data) << r.out << r.err;
    unlink((outer + "/out/movie.avi").c_str());
  }
  std::filesystem::remove_all(outer);
}

}  // namespace
