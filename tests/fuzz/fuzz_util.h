// What every fuzz target shares: a private working directory with its own
// HOME, and the input laid down as a file for the readers that take a path.
#ifndef TVAK_TESTS_FUZZ_FUZZ_UTIL_H
#define TVAK_TESTS_FUZZ_FUZZ_UTIL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "shell/platform/platform.h"

// A check that holds in every build type (NDEBUG does not turn it off).
#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                      \
    }                                                                               \
  } while (0)

namespace fuzz {

// The scratch directory of this run (see EnterScratchDirectory).
inline std::string& ScratchDirectory() {
  static std::string dir;
  return dir;
}

// Makes a fresh directory and points HOME there, so that the platform's
// directories and every working file stay inside it. The working directory
// is left alone: the corpus and artifact paths given on the command line may
// be relative to it.
inline void EnterScratchDirectory() {
  static char dir[] = "/tmp/tvak-fuzz-XXXXXX";
  if (!mkdtemp(dir)) abort();
  ScratchDirectory() = dir;
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
  setenv("HOME", dir, 1);
  unsetenv("XDG_STATE_HOME");
  setenv("LANG", "C", 1);
  PlatformInit();
}

// The absolute path of name in the scratch directory.
inline std::string ScratchPath(const char* name) { return ScratchDirectory() + "/" + name; }

// Writes bytes to name in the scratch directory; returns its path.
inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
  std::string path = ScratchPath(name);
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) abort();
  if (size && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
  return path;
}

// The input as a zero-terminated text.
inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size).c_str();
}

}  // namespace fuzz

#endif
