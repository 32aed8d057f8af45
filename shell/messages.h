// The command line's texts in the user's language. They are written in
// English in the source and marked _("...") (N_("...") where a table holds
// them for a later _()); po/<language>.po gives each its translation
// (po/ja.po: the Japanese the command line has always spoken). The menu's
// and the stubs' texts are the design's own and stay as they are.
#ifndef TVAK_SHELL_MESSAGES_H
#define TVAK_SHELL_MESSAGES_H

#include "shell/platform/platform.h"

// Chooses the language (after PlatformInit): the catalogs of a build or of
// the installed program on POSIX, the compiled ones on Windows.
void StartMessages();

#define _(english) PlatformMessage(english)
#define N_(english) english

#endif
