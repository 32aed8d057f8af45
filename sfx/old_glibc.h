// Forced into every source of the stubs and of the codec image (-include):
// binds their C library calls to symbol versions that glibc 2.17 already
// had, so that a part 0 built here starts on older systems too. glibc keeps
// the old versions exported for programs built long ago; a program asking
// for them runs on the old and the new alike. old_glibc.cpp gives what has no
// old version of its own (the stat family, copy_file_range), and
// old_glibc_start.cpp the entry point.
#ifndef TVAK_SFX_OLD_GLIBC_H
#define TVAK_SFX_OLD_GLIBC_H

#if defined(__linux__) && defined(__x86_64__)
// Since glibc 2.34 these live in libc.so.6 under GLIBC_2.34; before, they
// were libdl.so.2's, under GLIBC_2.2.5 (the stub then needs libdl.so.2).
__asm__(".symver dlopen,dlopen@GLIBC_2.2.5");
__asm__(".symver dlsym,dlsym@GLIBC_2.2.5");
__asm__(".symver dlclose,dlclose@GLIBC_2.2.5");
// With 64-bit file offsets glibc 2.28 and later call fcntl64: on x86-64 the
// same function as fcntl.
__asm__(".symver fcntl64,fcntl@GLIBC_2.2.5");
#endif

#endif
