// Whole files hashed on every core: the parts of a group are independent, so
// while the caller takes the result of one part, the next ones are read (in
// turns, by the calling thread, a piece at a time) and hashed on the other
// workers of a hash pool. Jobs are numbered; the caller takes their results
// in order, and at most one job per worker is read ahead of the one it takes.
// A job may also change each piece (a cipher) and write it somewhere.
#ifndef TVAK_SHELL_HASH_FILES_H
#define TVAK_SHELL_HASH_FILES_H

#include <stddef.h>
#include <stdint.h>

#include "shell/platform/platform.h"
#include "shell/sha256.h"

enum HashJobStart {
  kHashJobStart,  // job k reads the file named
  kHashJobNone,   // there is no job k; the next one is looked at
  kHashJobHold,   // no job k yet, and none after it until the caller takes k
};

struct HashFilesCalls {
  void* context;
  // Names job k's file (path holds size bytes).
  HashJobStart (*start)(void* context, uint32_t k, char* path, size_t size);
  // Each piece of job k as it is read, before it is hashed: may change it in
  // place. May be null; false fails the job.
  bool (*change)(void* context, uint32_t k, unsigned char* bytes, size_t count);
  // The same piece, handed to the hash: may write it. May be null; false
  // fails the job.
  bool (*write)(void* context, uint32_t k, const unsigned char* bytes, size_t count);
  // Job k's reading has ended (whole, or failed): once for every job
  // started. May be null.
  void (*finish)(void* context, uint32_t k, bool whole);
};

enum HashFileResult {
  kFileHashed,      // read to its end, every byte in the digest
  kFileFailed,      // not opened, a read failed or a call above said no
  kFileNotStarted,  // start said none or hold for it
};

struct HashedFile {
  HashFileResult result;
  unsigned char digest[kSha256Size];
  uint64_t bytes;      // bytes read
  PlatformFile* file;  // kept open (when asked) and now the caller's; else null
};

struct HashFiles;

// Jobs 0 to count - 1. keepOpen: each hashed file is handed back open.
// noteReads: the bytes read count as copied (the progress line). Null when
// the memory or the hash pool cannot be had.
HashFiles* HashFilesStart(const HashFilesCalls& calls, uint32_t count, bool keepOpen,
                          bool noteReads);
// Job k's result, started now when it is not yet. Jobs before k that were
// started and not taken are dropped; taking k again starts it afresh.
void HashFilesTake(HashFiles* files, uint32_t k, HashedFile* result);
// The file job k reads when it was started ahead and not taken, else null.
const char* HashFilesPath(HashFiles* files, uint32_t k);
// Drops job k when it was started and not taken.
void HashFilesForget(HashFiles* files, uint32_t k);
// Drops every job not taken and frees everything (null: nothing).
void HashFilesStop(HashFiles* files);

#endif
