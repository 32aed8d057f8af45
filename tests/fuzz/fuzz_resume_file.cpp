// ReadResumeFile on any file: a file it accepts has a destination that fits.
#include <string.h>

#include "group/resume_file.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput("g_rec.POM", data, size);
  ResumeFile resume;
  if (ReadResumeFile(path.c_str(), &resume)) {
    FUZZ_CHECK(resume.destination[0] != 0);
    FUZZ_CHECK(strnlen(resume.destination, sizeof resume.destination) < sizeof resume.destination);
    FUZZ_CHECK(strnlen(resume.lastLoaded, sizeof resume.lastLoaded) < sizeof resume.lastLoaded);
  }
  return 0;
}
