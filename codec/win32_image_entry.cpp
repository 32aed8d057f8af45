// The Windows codec image's entry. It is built without the C runtime's DLL
// startup, which would run the library's constructors and destructors (its
// process attach and detach): the entry runs them itself, as that startup
// does, from the lists the linker lays out.
#include <windows.h>

typedef void (*Handler)();
extern "C" Handler __CTOR_LIST__[];
extern "C" Handler __DTOR_LIST__[];

extern "C" BOOL WINAPI ImageEntry(HINSTANCE, DWORD reason, LPVOID) {
  // Each list: a count or -1, the handlers, a null. Constructors run last
  // to first, destructors first to last.
  if (reason == DLL_PROCESS_ATTACH) {
    size_t n = 1;
    while (__CTOR_LIST__[n]) ++n;
    while (--n > 0) __CTOR_LIST__[n]();
  } else if (reason == DLL_PROCESS_DETACH) {
    for (size_t i = 1; __DTOR_LIST__[i]; ++i) __DTOR_LIST__[i]();
  }
  return TRUE;
}
