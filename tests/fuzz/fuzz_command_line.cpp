// RunCommandLine on any arguments: the input is cut at its zero bytes into
// arguments (at most 16). Every path it names is kept inside the scratch
// directory; the job ends with one of its three statuses and never waits
// for standard input.
#include <string.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1, "Tvak");
  std::string word;
  for (size_t i = 0; i <= size && words.size() < 17; ++i) {
    if (i == size || data[i] == 0) {
      // A path stays in the scratch directory: "/" and ".." lead nowhere else.
      if (!word.empty() && word[0] != '-') {
        for (size_t at; (at = word.find("..")) != std::string::npos;) word.replace(at, 2, "_");
        word = fuzz::ScratchDirectory() + "/" + word;
      }
      words.push_back(word);
      word.clear();
    } else {
      word += (char)data[i];
    }
  }
  if (words.size() < 2) return 0;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int status = RunCommandLine((int)words.size(), argv.data());
  FUZZ_CHECK(status == kStatusDone || status == kStatusFailed || status == kStatusUsage);
  return 0;
}
