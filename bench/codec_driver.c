/* Calls the codec library's Compress2 or DeCompress2 once, for the benchmark:
 *   codec_driver LIBRARY c|d SOURCE DESTINATION
 * Loads the library the way its callers do (dlopen, lookup by name) and exits
 * 0 when the export answers 32 (done). */
#include <dlfcn.h>
#include <stdio.h>

typedef int (*CodecFileFunction)(const char* source, const char* destination);

int main(int argc, char** argv) {
  if (argc != 5 || (argv[2][0] != 'c' && argv[2][0] != 'd')) {
    fprintf(stderr, "usage: %s LIBRARY c|d SOURCE DESTINATION\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const char* name = argv[2][0] == 'c' ? "Compress2" : "DeCompress2";
  CodecFileFunction run = (CodecFileFunction)dlsym(library, name);
  if (!run) {
    fprintf(stderr, "%s: no %s\n", argv[1], name);
    return 2;
  }
  int result = run(argv[3], argv[4]);
  dlclose(library);
  if (result != 32) {
    fprintf(stderr, "%s answered %d\n", name, result);
    return 1;
  }
  return 0;
}
