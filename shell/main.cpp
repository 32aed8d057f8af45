/*
 * Hands control to RunTvak and returns its result as exit status.
 */
#include "shell/menu.h"

int main() { return RunTvak(); }
