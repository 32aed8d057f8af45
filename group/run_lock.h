// RunLocks: what keeps two runs of the main program apart. A restore holds
// the group whose parts it takes (by its base path: the standard, the custom
// and the self-restoring restores of one group all meet there; a gathered
// stream by its own path) and the name of the file it writes, from before it
// asks about that file until it ends.
// Each is a lock file beside the name (PlatformLockName), so that no part is
// held open: a part deleted in direct mode gives its room back at once. A
// second run
// that would take the same parts or write the same name is refused and told
// so, before it writes or deletes anything: neither run reports done over a
// file it did not write alone. The locks are the operating system's
// (PlatformLock): a killed run's are let go with it and never block the next
// run. The stubs take none (see docs/reliability.md).
#ifndef TVAK_GROUP_RUN_LOCK_H
#define TVAK_GROUP_RUN_LOCK_H

#include "shell/platform/platform.h"

class RunLocks {
 public:
  RunLocks();
  ~RunLocks();  // lets both go
  RunLocks(const RunLocks&) = delete;
  RunLocks& operator=(const RunLocks&) = delete;

  // False (told) when another run holds the group of this base path. A
  // folder where no lock file can be made (a read-only medium, where no part
  // can be deleted either) is no hindrance.
  bool ClaimGroup(const char* basePath);
  // False (told) when another run writes this name. With wait, waits for it
  // to end instead, saying nothing (the command line).
  bool ClaimOutput(const char* path, bool wait = false);

 private:
  PlatformLock group_;
  PlatformLock output_;
};

#endif
