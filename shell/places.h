// Where Tvak finds the files it ships with: the stubs "Def.sfx" and
// "Arch.sfx", the codec library and the message catalogs. A working
// directory that holds a stub is used first, as always; then the program's
// own directory (a build's ready directory, or Windows' program folder);
// then the installed place, <prefix>/lib/tvak beside <prefix>/bin/Tvak.
//
// A stub is looked for only by a job that copies it: a plain split, a
// restore and a verify need none.
#ifndef TVAK_SHELL_PLACES_H
#define TVAK_SHELL_PLACES_H

#include <stddef.h>

// The installed place, relative to the program's directory.
extern const char kInstalledPlace[];  // "../lib/tvak"

// A stub file: name itself when it lies in the working directory, else its
// path beside the program or in the installed place, the first that has
// it. False (out holds name) when none has it.
bool FindShippedFile(const char* name, char* out, size_t size);

// The places FindShippedFile looks in for name, in its order, as full
// paths joined by ", " (cut to size - 1 bytes): for the message that says
// where a missing stub was looked for.
void ShippedFilePlaces(const char* name, char* out, size_t size);

// The codec library: beside the program first (the ready working directory
// of a build), then in the installed place. A library is not taken from the
// working directory, where anyone may have put one. False (out holds the path
// beside the program) when neither has it.
bool FindCodecLibrary(char* out, size_t size);

// The directory of the message catalogs (<dir>/<language>/LC_MESSAGES/
// tvak.mo): "locale" beside the program (a build), else the installed
// <prefix>/share/locale. False (out holds the installed one) when neither
// exists.
bool FindCatalogDirectory(char* out, size_t size);

#endif
