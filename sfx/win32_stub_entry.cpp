// The Windows stubs' entry: no C runtime startup runs before main(), so the
// program is the size of its own code; the process ends with main's status.
#include <windows.h>

int main();

extern "C" {

// GCC calls __main() first thing in main() on Windows, to run static
// constructors; the stubs have none, and the C runtime's version would
// bring its exit machinery along. Marked used: main() calls it only once
// the link-time optimiser has already dropped what nothing seemed to call.
__attribute__((used)) void __main() {}

void StubEntry() { ExitProcess((UINT)main()); }
}
