// The stubs' entry point, in place of the C library's start files (linked
// with -nostartfiles): the start files of glibc 2.34 and later call
// __libc_start_main@GLIBC_2.34, which older systems lack. This one calls the
// GLIBC_2.2.5 version, which every glibc has, and hands it the program's
// constructors as its init function, as the old start files did; the
// destructors run at exit by the dynamic linker on every version.
#if defined(__linux__) && defined(__x86_64__)

typedef void (*InitFunction)(int argc, char** argv, char** env);
extern "C" {
// Set by the linker around the program's constructor table.
extern InitFunction __init_array_start[] __attribute__((visibility("hidden")));
extern InitFunction __init_array_end[] __attribute__((visibility("hidden")));

__attribute__((visibility("hidden"), used)) void TvakRunConstructors(int argc, char** argv,
                                                                     char** env) {
  for (InitFunction* f = __init_array_start; f < __init_array_end; ++f) (*f)(argc, argv, env);
}
}

// The System V start: argc, argv and the environment on the stack, the
// dynamic linker's exit function in rdx.
__asm__(
    ".symver __libc_start_main,__libc_start_main@GLIBC_2.2.5\n"
    ".text\n"
    ".globl _start\n"
    ".type _start,@function\n"
    "_start:\n"
    "  xor %ebp,%ebp\n"
    "  mov %rdx,%r9\n"   // rtld_fini
    "  pop %rsi\n"       // argc
    "  mov %rsp,%rdx\n"  // argv
    "  and $-16,%rsp\n"
    "  push %rax\n"
    "  push %rsp\n"                           // stack_end
    "  xor %r8d,%r8d\n"                       // fini: none, the dynamic linker runs the destructors
    "  lea TvakRunConstructors(%rip),%rcx\n"  // init
    "  lea main(%rip),%rdi\n"
    "  call *__libc_start_main@GOTPCREL(%rip)\n"
    "  hlt\n"
    ".size _start,.-_start\n");

#endif
