// Where Tvak finds the files it ships with: the stubs "Def.sfx" and
// "Arch.sfx" and the codec library. A working directory that holds them is
// used first, as always; an installed Tvak then finds them in its own place,
// <prefix>/lib/tvak beside <prefix>/bin/Tvak.
#ifndef TVAK_SHELL_PLACES_H
#define TVAK_SHELL_PLACES_H

#include <stddef.h>

// The installed place, relative to the program's directory.
extern const char kInstalledPlace[];  // "../lib/tvak"

// A stub file: name itself when it lies in the working directory, else its
// path in the installed place when it lies there. False (out holds name) when
// neither has it.
bool FindShippedFile(const char* name, char* out, size_t size);

// The codec library: beside the program first (the ready working directory
// of a build), then in the installed place. A library is not taken from the
// working directory, where anyone may have put one. False (out holds the path
// beside the program) when neither has it.
bool FindCodecLibrary(char* out, size_t size);

#endif
