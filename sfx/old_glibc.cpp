// The calls of the stubs and the codec image whose only versions are newer
// than glibc 2.17, given here in terms of what 2.17 already had (see
// old_glibc.h). Hidden, so that each program or library keeps its own.
#if defined(__linux__) && defined(__x86_64__)

#include <sys/syscall.h>

#define HIDDEN extern "C" __attribute__((visibility("hidden")))

// The stat family became functions of their own in glibc 2.33; before, the
// headers turned each call into one of these, with the version of the
// structure's layout (1 on x86-64, the kernel's).
struct stat;
enum { kStatVersion = 1 };
extern "C" {
int __xstat64(int version, const char* path, struct stat* buffer);
int __lxstat64(int version, const char* path, struct stat* buffer);
int __fxstat64(int version, int fd, struct stat* buffer);
int __fxstatat64(int version, int dirfd, const char* path, struct stat* buffer, int flags);
long syscall(long number, ...);
}
__asm__(".symver __xstat64,__xstat64@GLIBC_2.2.5");
__asm__(".symver __lxstat64,__lxstat64@GLIBC_2.2.5");
__asm__(".symver __fxstat64,__fxstat64@GLIBC_2.2.5");
__asm__(".symver __fxstatat64,__fxstatat64@GLIBC_2.4");

HIDDEN int stat64(const char* path, struct stat* buffer) {
  return __xstat64(kStatVersion, path, buffer);
}
HIDDEN int lstat64(const char* path, struct stat* buffer) {
  return __lxstat64(kStatVersion, path, buffer);
}
HIDDEN int fstat64(int fd, struct stat* buffer) { return __fxstat64(kStatVersion, fd, buffer); }
HIDDEN int fstatat64(int dirfd, const char* path, struct stat* buffer, int flags) {
  return __fxstatat64(kStatVersion, dirfd, path, buffer, flags);
}

// copy_file_range came with glibc 2.27 (the kernel call with 4.5). A kernel
// without it answers ENOSYS, on which the copy falls back to sendfile.
HIDDEN long copy_file_range(int in, long long* inAt, int out, long long* outAt,
                            unsigned long length, unsigned flags) {
  return syscall(SYS_copy_file_range, in, inAt, out, outAt, length, flags);
}

#endif
