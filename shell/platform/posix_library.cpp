// Shared libraries and the process on POSIX: dlopen, and an exit that
// flushes the console first.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shell/platform/posix.h"

using namespace platform;

const char kCodecLibraryName[] = "libcodec.so";
const char kPlatformName[] = "linux";

void* PlatformLoadLibrary(const char* path) {
  char host[kHostPath];
  char found[kHostPath];
  HostPath(path, false, found, sizeof found);
  // A name without a directory is the file in the working directory, not a
  // search of the loader's paths.
  if (strchr(found, '/') == nullptr)
    snprintf(host, sizeof host, "./%s", found);
  else
    snprintf(host, sizeof host, "%s", found);
  return dlopen(host, RTLD_NOW | RTLD_LOCAL);
}

void* PlatformLibrarySymbol(void* library, const char* name) {
  return library ? dlsym(library, name) : nullptr;
}

void PlatformFreeLibrary(void* library) {
  if (library) dlclose(library);
}

void PlatformExit(int status) {
  fflush(stdout);
  fflush(stderr);
  exit(status);
}
