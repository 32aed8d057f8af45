// The Windows stubs' entry: no C runtime startup runs before main(), so the
// program is the size of its own code; the process ends with main's status.
#include <windows.h>

int main();

extern "C" void StubEntry() { ExitProcess((UINT)main()); }
