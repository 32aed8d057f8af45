// Tvak with arguments: one job from the command line, with no dialogue.
// It never reads standard input, tells every failure on standard error and
// ends with status 0 on success and non-zero on any failure.
//
//   Tvak split --size SIZE [--batch | --sfx | --compressed-sfx] [--for SYSTEM] [--force]
//              [--no-checksum] [--recovery N%|N] SOURCE BASE
//   Tvak restore [--force] BASE DIR
//   Tvak restore [--force] PART0.EXE DIR
//   Tvak verify BASE | PART0.EXE
//   Tvak protect --recovery N%|N BASE
//   Tvak repair BASE | PART0.EXE
//   Tvak --help | --version
#ifndef TVAK_APP_COMMAND_LINE_H
#define TVAK_APP_COMMAND_LINE_H

#include <stdint.h>

enum CommandLineStatus {
  kStatusDone = 0,
  kStatusFailed = 1,  // the job could not be done (told on standard error)
  kStatusUsage = 2,   // the arguments name no job Tvak knows
};

// Runs the job the arguments name; returns the exit status.
int RunCommandLine(int argc, char** argv);

// The --size argument: digits only, then at most one unit letter K, M or G
// (either case), or the name of a medium (fat32, cd, dvd, dvd-dl, bd, in
// either case); the count and scale of the split engine. False for anything
// else ("1.44M", "-5", "10KB", ""). A count past what a part holds is taken
// and refused by the split with its own message.
bool ParseSizeArgument(const char* text, uint64_t* count, int* scale);

// The media the --size argument names, each a little under the medium's
// capacity so that its file system fits beside the part.
struct NamedSize {
  const char* name;
  uint64_t bytes;
};
extern const NamedSize kNamedSizes[];
extern const int kNamedSizeCount;

#endif
