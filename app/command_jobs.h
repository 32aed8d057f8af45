// What the command line's jobs share, and the jobs themselves: the split
// (command_split.cpp), the restore and the verify (command_restore.cpp).
// Each job tells its failures on standard error after "Tvak: " and returns
// a CommandLineStatus.
#ifndef TVAK_APP_COMMAND_JOBS_H
#define TVAK_APP_COMMAND_JOBS_H

#include <stdint.h>

#include "codec/codec.h"
#include "shell/fileutil.h"
#include "split/split_engine.h"

namespace cli {

extern const char kTextTooLong[];   // "%s は長すぎます。..."
extern const char kTextNotFound[];  // "%s が見つかりません。"

// Writes "Tvak: ", the formatted text and a line end to standard error.
void Tell(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Arguments {
  const char* size = nullptr;
  int splitType = kSplitPlain;
  int modes = 0;  // how many of --batch, --sfx, --compressed-sfx
  bool force = false;
  bool noChecksum = false;  // split: no BASE.sha256
  const char* operands[2] = {nullptr, nullptr};
  int operandCount = 0;
};

// An argument as a design path of at most 255 bytes, the limit of a typed
// path. False (told) when it is longer.
bool PathArgument(const char* argument, char out[kMaxAnswer]);

bool IsFile(const char* path);
// The file's length, 0 when it is not there.
uint64_t LengthOf(const char* path);

// The codec library's export, loaded as the restores load it.
struct Codec {
  void* library = nullptr;
  CodecFileFunction function = nullptr;
  ~Codec() {
    if (library) PlatformFreeLibrary(library);
  }
};
// False (told) when the library or its export cannot be loaded.
bool LoadCodec(const char* exportName, Codec* codec);

// The jobs.
int SplitJob(const Arguments& args);
int RestoreJob(const Arguments& args);
int VerifyJob(const char* argument);

}  // namespace cli

#endif
