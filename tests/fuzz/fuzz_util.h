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

// Makes a fresh directory, enters it and points HOME there, so that the
// platform's directories and every working file stay inside it.
inline void EnterScratchDirectory() {
  static char dir[] = "/tmp/tvak-fuzz-XXXXXX";
  if (!mkdtemp(dir)) abort();
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
  if (chdir(dir) != 0) abort();
  setenv("HOME", dir, 1);
  unsetenv("XDG_STATE_HOME");
  setenv("LANG", "C", 1);
  PlatformInit();
}

// Writes bytes to name in the working directory.
inline void WriteInput(const char* name, const uint8_t* data, size_t size) {
  FILE* file = fopen(name, "wb");
  if (!file) abort();
  if (size && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
}

// The input as a zero-terminated text.
inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size).c_str();
}

}  // namespace fuzz

#endif
