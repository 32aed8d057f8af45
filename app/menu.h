// Tvak's start-up and main menu.
#ifndef TVAK_APP_MENU_H
#define TVAK_APP_MENU_H

// Runs the program: the "Def.sfx" check, the start lines of the log, the
// banner and the menu loop. Returns the exit status.
int RunTvak();

#endif
