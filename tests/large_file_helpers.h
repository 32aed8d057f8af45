// Files past 2 GiB and 4 GiB without filling the disk: a source of zeros
// with a few blocks of random bytes, written as a sparse file (its zeros
// are holes), and the checks that read a file back against it piece by
// piece. The LargeFile* suites use them.
#ifndef TVAK_TESTS_LARGE_FILE_HELPERS_H
#define TVAK_TESTS_LARGE_FILE_HELPERS_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

namespace large {

const uint64_t kGiB = 1073741824ull;

// size bytes of zeros but for blocks of random bytes, one across 2^31 and
// one across 2^32 among them, and one at the very end; about 100 KB that do
// not compress, so that a compressed group of it has parts.
struct SparseSource {
  uint64_t size = 0;
  std::vector<std::pair<uint64_t, std::string>> blocks;  // offset, bytes; in order
};

inline SparseSource FiveGiBSource() {
  SparseSource source;
  source.size = 5 * kGiB + 12345;
  const uint64_t at[] = {123456789, 2 * kGiB - 3000, 4 * kGiB - 2500, 4 * kGiB + 777777,
                         5 * kGiB + 12345 - 20000};
  uint32_t seed = 11;
  for (uint64_t offset : at) source.blocks.push_back({offset, harness::RandomBytes(20000, seed++)});
  return source;
}

// The byte of source at offset.
inline unsigned char ByteAt(const SparseSource& source, uint64_t offset) {
  for (const auto& block : source.blocks)
    if (offset >= block.first && offset < block.first + block.second.size())
      return (unsigned char)block.second[offset - block.first];
  return 0;
}

// Writes bytes [from, to) of source into the file path at offset at; the
// file is made at least at + (to - from) long (a hole where nothing is
// written). head, when given, is written at offset 0 first.
inline void WriteSlice(const std::string& path, const SparseSource& source, uint64_t from,
                       uint64_t to, uint64_t at = 0, const std::string& head = "") {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  if (!head.empty()) {
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), (ssize_t)head.size());
  }
  ASSERT_EQ(ftruncate(fd, (off_t)(at + (to - from))), 0);
  for (const auto& block : source.blocks) {
    uint64_t start = std::max(block.first, from);
    uint64_t end = std::min<uint64_t>(block.first + block.second.size(), to);
    if (start >= end) continue;
    ASSERT_EQ(pwrite(fd, block.second.data() + (start - block.first), end - start,
                     (off_t)(at + start - from)),
              (ssize_t)(end - start));
  }
  close(fd);
}

inline void WriteSource(const std::string& path, const SparseSource& source) {
  WriteSlice(path, source, 0, source.size);
}

// source's bytes [at, at + count) into out: zeros with the blocks laid over.
inline void ModelBytes(const SparseSource& source, uint64_t at, size_t count, unsigned char* out) {
  memset(out, 0, count);
  for (const auto& block : source.blocks) {
    uint64_t start = std::max(block.first, at);
    uint64_t end = std::min<uint64_t>(block.first + block.second.size(), at + count);
    if (start < end)
      memcpy(out + (start - at), block.second.data() + (start - block.first), end - start);
  }
}

// Whether count bytes of fd from at are source's bytes from sourceAt; the
// offset of the first difference in *differs otherwise.
inline bool RangeMatches(int fd, const SparseSource& source, uint64_t at, uint64_t sourceAt,
                         uint64_t count, uint64_t* differs) {
  const size_t kPiece = 4 << 20;
  std::vector<unsigned char> got(kPiece), want(kPiece);
  while (count > 0) {
    size_t n = (size_t)std::min<uint64_t>(kPiece, count);
    if (pread(fd, got.data(), n, (off_t)at) != (ssize_t)n) {
      *differs = at;
      return false;
    }
    ModelBytes(source, sourceAt, n, want.data());
    if (memcmp(got.data(), want.data(), n) != 0) {
      size_t i = 0;
      while (got[i] == want[i]) ++i;
      *differs = at + i;
      return false;
    }
    at += n;
    sourceAt += n;
    count -= n;
  }
  return true;
}

// Whether the file at path holds, from offset to its end, count bytes of
// source from sourceAt: its size, every data stretch of the file and every
// block the range holds (a hole reads as the zeros it stands for, unread).
inline ::testing::AssertionResult MatchesSource(const std::string& path, const SparseSource& source,
                                                uint64_t sourceAt, uint64_t count,
                                                uint64_t offset = 0) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return ::testing::AssertionFailure() << path << " does not open";
  off_t size = lseek(fd, 0, SEEK_END);
  if ((uint64_t)size != offset + count) {
    close(fd);
    return ::testing::AssertionFailure()
           << path << " is " << size << " bytes, not " << offset + count;
  }
  uint64_t differs = 0;
  bool same = true;
  for (off_t at = (off_t)offset; same && at < size;) {
    off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) break;  // holes to the end
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    same = RangeMatches(fd, source, (uint64_t)data, sourceAt + ((uint64_t)data - offset),
                        (uint64_t)(hole - data), &differs);
    at = hole;
  }
  for (const auto& block : source.blocks) {
    uint64_t from = std::max(block.first, sourceAt);
    uint64_t to = std::min<uint64_t>(block.first + block.second.size(), sourceAt + count);
    if (same && from < to)
      same = RangeMatches(fd, source, offset + (from - sourceAt), from, to - from, &differs);
  }
  close(fd);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " differs at byte " << differs;
}

// Whether the file at path holds exactly source.
inline ::testing::AssertionResult SameAsSource(const std::string& path,
                                               const SparseSource& source) {
  return MatchesSource(path, source, 0, source.size);
}

}  // namespace large

#endif
