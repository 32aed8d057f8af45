// A recovery part of any bytes beside a one-part group: its record and table
// are read, and the group checked against it, without a crash, a hang or a
// buffer sized past the stripe memory; nothing is written.
#include <string.h>

#include <string>

#include "recovery/recovery_mend.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory();
  // The part the corpus's recovery part was made for: 1000 bytes 0, 1, 2, ...
  uint8_t part[1000];
  for (int i = 0; i < 1000; ++i) part[i] = (uint8_t)i;
  fuzz::WriteInput("g00000.STC", part, sizeof part);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteInput("g.r00000.TVR", data, size);
  std::string base = fuzz::ScratchPath("g");
  MendReport report;
  if (MendGroup(base.c_str(), kMendCheck, &report)) {
    FUZZ_CHECK(report.fileCount >= 1 && report.partCount >= 1);
    FUZZ_CHECK((uint64_t)(SetPartCount(report.layout, 0) + report.layout.rowsPerSet) *
                   report.layout.chunkSize <=
               (uint64_t)kRecoveryStripeMemory);
  }
  ReleaseMendReport(&report);
  return 0;
}
