#include "app/command_line.h"
#include "app/menu.h"
#include "shell/platform/platform.h"

// No arguments: the menu. Arguments: one job from the command line.
int main(int argc, char** argv) {
  PlatformMainArguments(&argc, &argv);
  return argc > 1 ? RunCommandLine(argc, argv) : RunTvak();
}
