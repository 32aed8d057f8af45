// The hash pool and the files hashed on every core give the same digests as
// hashing in line, for one worker, two and eight, however the pieces fall.
#include "shell/hash_pool.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "shell/hash_files.h"
#include "shell/sha256.h"

namespace {

using harness::TempDir;

// Sets an environment variable for a scope.
struct ScopedEnv {
  std::string name;
  ScopedEnv(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
  ~ScopedEnv() { unsetenv(name.c_str()); }
};

std::vector<unsigned char> Digest(Sha256* hash) {
  std::vector<unsigned char> digest(kSha256Size);
  Sha256End(hash, digest.data());
  return digest;
}

std::vector<unsigned char> InLine(const unsigned char* bytes, size_t count) {
  Sha256* hash = Sha256Begin();
  Sha256Add(hash, bytes, count);
  return Digest(hash);
}

// i * 131 alone repeats every 256 bytes. The i / 977 term breaks that: bytes 65536 apart differ by
// 67 or 68, so pieces hashed in the wrong order change the digest.
std::vector<unsigned char> Bytes(size_t count, unsigned seed) {
  std::vector<unsigned char> bytes(count);
  for (size_t i = 0; i < count; i++)
    bytes[i] = (unsigned char)((i * 131 + seed * 7 + i / 977) & 0xFF);
  return bytes;
}

const int kThreadCounts[] = {1, 2, 8};

// Two streams over one run of pieces (the split's source and part hashes),
// the part streams ended and begun between pieces: every digest as in line.
TEST(HashPoolTest, StreamsGiveTheDigestsInLine) {
  const std::vector<unsigned char> bytes = Bytes(3 * 65536 + 1234, 1);
  // The first case cuts a part of 10000 into pieces of 4096, 4096 and 1808; the second has parts
  // that just fill a piece. The third has a single piece, so each take depends on the one before
  // being free again. In the last a piece is larger than the whole input.
  struct Case {
    size_t pieceSize;
    int pieces;
    size_t partSize;
  } cases[] = {{4096, 2, 10000}, {65536, 6, 65536}, {1000, 1, 333}, {1 << 20, 8, 100000}};
  for (int threads : kThreadCounts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << threads << " threads, piece " << c.pieceSize);
      HashPool* pool = HashPoolStart(threads, c.pieceSize, c.pieces);
      ASSERT_NE(pool, nullptr);
      Sha256* whole = Sha256Begin();
      // This stream stays open across all the parts, while a new part stream is begun for each.
      HashStream* wholeStream = HashStreamBegin(pool, whole);
      std::vector<std::vector<unsigned char>> parts;
      for (size_t at = 0; at < bytes.size(); at += c.partSize) {
        size_t partEnd = std::min(bytes.size(), at + c.partSize);
        Sha256* part = Sha256Begin();
        HashStream* partStream = HashStreamBegin(pool, part);
        for (size_t from = at; from < partEnd;) {
          HashPiece* piece = HashPoolTake(pool);
          size_t count = std::min(piece->size, partEnd - from);
          memcpy(piece->bytes, bytes.data() + from, count);
          HashPoolPost(pool, piece, count, partStream, wholeStream);
          // Given back right after posting, perhaps before either stream has hashed it. The pool
          // must not hand it out again until both are done, or the next memcpy would spoil the
          // digests.
          HashPoolGiveBack(pool, piece);
          from += count;
        }
        // The stream has to end before the digest is taken, so that all its posted pieces are in
        // the hash.
        HashStreamEnd(pool, partStream);
        EXPECT_EQ(Digest(part), InLine(bytes.data() + at, partEnd - at));
      }
      HashStreamEnd(pool, wholeStream);
      EXPECT_EQ(Digest(whole), InLine(bytes.data(), bytes.size()));
      HashPoolStop(pool);
    }
  }
}

// Files hashed ahead in turns, some of them changed and written on the way
// (the cipher's shape), one missing (held until taken), one without a job:
// each result as the file's own digest, taken in order, again and skipped.
struct FilesCase {
  std::vector<std::string> paths;
  // What WritePiece received, one buffer per file.
  std::vector<std::vector<unsigned char>> written;
  bool xorPieces = false;
  int finished = 0;
};

// File 3 exists on disk but is turned down here. A file not there yet, as file 5, is put on hold
// instead, so it is asked for again when it is taken.
HashJobStart StartFile(void* context, uint32_t k, char* path, size_t size) {
  FilesCase* c = static_cast<FilesCase*>(context);
  if (k == 3) return kHashJobNone;
  if (!harness::FileExists(c->paths[k])) return kHashJobHold;
  snprintf(path, size, "%s", c->paths[k].c_str());
  return kHashJobStart;
}

// Changes the piece in place. The test expects the digest and the written bytes both to be those
// of the changed content, so this has to come before either.
bool ChangePiece(void* context, uint32_t, unsigned char* bytes, size_t count) {
  if (static_cast<FilesCase*>(context)->xorPieces)
    for (size_t i = 0; i < count; i++) bytes[i] ^= 0x5A;
  return true;
}

// Appends, so the pieces of one file must arrive in file order for the comparison with its content
// to hold.
bool WritePiece(void* context, uint32_t k, const unsigned char* bytes, size_t count) {
  std::vector<unsigned char>& out = static_cast<FilesCase*>(context)->written[k];
  out.insert(out.end(), bytes, bytes + count);
  return true;
}

void FinishFile(void* context, uint32_t, bool) { static_cast<FilesCase*>(context)->finished++; }

TEST(HashFilesTest, FilesHashedAheadGiveTheirOwnDigests) {
  TempDir dir;
  // An empty file and one just over 2 MiB are among them. The size at index 5 is never read from
  // disk, as that file is not made.
  const size_t sizes[] = {0, 1, 700000, 5, 2 * 1024 * 1024 + 3, 524288, 99};
  const size_t count = sizeof sizes / sizeof sizes[0];
  std::vector<std::vector<unsigned char>> contents;
  FilesCase files;
  for (size_t k = 0; k < count; k++) {
    contents.push_back(Bytes(sizes[k], (unsigned)k));
    files.paths.push_back(dir / ("f" + std::to_string(k)));
    if (k != 5)
      harness::WriteFile(files.paths[k], std::string(contents[k].begin(), contents[k].end()));
  }
  for (int threads : kThreadCounts) {
    for (bool xorPieces : {false, true}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, xor " << xorPieces);
      ScopedEnv env("TVAK_THREADS", std::to_string(threads).c_str());
      // One buffer per file is set up before hashing starts, so the outer vector does not move
      // while WritePiece holds a reference into it.
      files.written.assign(count, {});
      files.xorPieces = xorPieces;
      files.finished = 0;
      HashFilesCalls calls = {&files, StartFile, ChangePiece, WritePiece, FinishFile};
      HashFiles* hashes = HashFilesStart(calls, count, false, false);
      ASSERT_NE(hashes, nullptr);
      HashedFile result;
      for (uint32_t k = 0; k < count; k++) {
        HashFilesTake(hashes, k, &result);
        // 3 had no job and 5 is still missing when its turn comes; both are passed over and the
        // files after them must be unaffected.
        if (k == 3 || k == 5) {
          EXPECT_EQ(result.result, kFileNotStarted) << k;
          continue;
        }
        ASSERT_EQ(result.result, kFileHashed) << k;
        std::vector<unsigned char> expected = contents[k];
        if (xorPieces)
          for (unsigned char& b : expected) b ^= 0x5A;
        EXPECT_EQ(std::vector<unsigned char>(result.digest, result.digest + kSha256Size),
                  InLine(expected.data(), expected.size()))
            << k;
        EXPECT_EQ(files.written[k], expected) << k;
        EXPECT_EQ(result.bytes, sizes[k]);
        EXPECT_EQ(result.file, nullptr);
      }
      // Taken again: read afresh.
      files.written[2].clear();
      // Goes back to a file already taken, after all the later ones. Its pieces pass through the
      // calls a second time, which is why its buffer was emptied first.
      HashFilesTake(hashes, 2, &result);
      ASSERT_EQ(result.result, kFileHashed);
      EXPECT_EQ(result.bytes, sizes[2]);
      HashFilesStop(hashes);
      // Seven files less the two not started make 5, and the second taking of file 2 makes 6.
      EXPECT_EQ(files.finished, 6);
    }
  }
}

}  // namespace
