/* The benchmark's preload library (bench/sync_cost.sh only): fsync and
   fdatasync return at once, so that the same Tvak runs with and without the
   flushes it makes before deleting what it has copied. Never for real use:
   a power cut after a delete can then lose both copies. */
#define _GNU_SOURCE
#include <unistd.h>

int fsync(int fd) {
  (void)fd;
  return 0;
}

int fdatasync(int fd) {
  (void)fd;
  return 0;
}
