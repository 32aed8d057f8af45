// The hash lanes give the same digests as hashing in line, whatever the
// pieces handed over and however they fall against the lanes' buffer.
#include "shell/hash_lanes.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "shell/sha256.h"

namespace {

// Ends the hash, so each one is passed here once, after its last bytes.
std::vector<unsigned char> Digest(Sha256* hash) {
  std::vector<unsigned char> digest(kSha256Size);
  Sha256End(hash, digest.data());
  return digest;
}

TEST(HashLanesTest, SameDigestsAsInLine) {
  std::vector<unsigned char> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 131 + 7);
  // Pieces are set against the capacity: none, empty, exactly full (64 in 64), one byte over (65
  // in 64) and many times over (100 in 7). Their sum must stay within the 1000 bytes.
  struct Case {
    size_t capacity;
    std::vector<size_t> pieces;
  } cases[] = {
      {64, {}},         {64, {0, 0}},        {64, {1}}, {64, {64}},
      {64, {65, 3, 0}}, {7, {100, 1, 7, 8}}, {1, {13}}, {4096, {1000}},
  };
  for (const Case& c : cases) {
    Sha256* inLine = Sha256Begin();
    Sha256* first = Sha256Begin();
    Sha256* second = Sha256Begin();
    Sha256* whole = Sha256Begin();
    HashLanes* lanes = HashLanesStart(c.capacity);
    ASSERT_NE(lanes, nullptr);
    std::vector<unsigned char> work(bytes);
    size_t at = 0;
    for (size_t piece : c.pieces) {
      Sha256Add(inLine, bytes.data() + at, piece);
      HashLanesAdd(lanes, first, second, work.data() + at, piece);
      // The caller's buffer is free again: spoiling it changes nothing.
      memset(work.data() + at, 0xEE, piece);
      at += piece;
    }
    // The same bytes again as a single piece, with the first lane left idle. They come from bytes,
    // since work has been overwritten by now.
    HashLanesAdd(lanes, nullptr, whole, bytes.data(), at);
    // Without the wait a digest could be ended while a lane still has bytes to add to it.
    HashLanesWait(lanes);
    std::vector<unsigned char> expected = Digest(inLine);
    EXPECT_EQ(Digest(first), expected) << c.capacity;
    EXPECT_EQ(Digest(second), expected) << c.capacity;
    EXPECT_EQ(Digest(whole), expected) << c.capacity;
    HashLanesStop(lanes);
  }
}

TEST(HashLanesTest, WithoutLanesHashesInLine) {
  const char text[] = "abc";
  Sha256* inLine = Sha256Begin();
  Sha256* viaNull = Sha256Begin();
  Sha256Add(inLine, text, 3);
  // Null in place of the lanes must still hash the text, and Wait and Stop must accept it too.
  HashLanesAdd(nullptr, viaNull, nullptr, text, 3);
  HashLanesWait(nullptr);
  EXPECT_EQ(Digest(viaNull), Digest(inLine));
  HashLanesStop(nullptr);
}

}  // namespace
