// Tvak's entry: the program runs its menu and exits with its status.
#include "app/menu.h"

int main() { return RunTvak(); }
