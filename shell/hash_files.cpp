/*
 * Turns numbered files into SHA-256 digests, taken by the caller in order while later files are
 * read ahead. HashFilesTake drives the work: it fills the window through the start call, then
 * reads one piece at a time on the calling thread and posts it to the hash pool. Slots, start
 * cursor and read turn belong to the calling thread and need no lock. A job holds its slot until
 * it is taken or dropped, even when fully read.
 */
#include "shell/hash_files.h"

#include <string.h>

#include <new>

#include "shell/fileutil.h"
#include "shell/hash_pool.h"

namespace {

const size_t kPieceSize = 512 * 1024;

struct Job {
  bool used = false;
  uint32_t k = 0;
  bool reading = false;  // pieces still to read
  bool failed = false;
  PlatformFile* file = nullptr;
  Sha256* hash = nullptr;
  HashStream* stream = nullptr;
  uint64_t bytes = 0;
  char path[kMaxPath * 4] = "";  // a part's name may outgrow kMaxPath
};

}  // namespace

struct HashFiles {
  HashFilesCalls calls;
  uint32_t count = 0;
  bool keepOpen = false;
  bool noteReads = false;
  HashPool* pool = nullptr;
  int window = 1;  // jobs started and not taken, at most
  Job* jobs = nullptr;
  int slots = 0;
  uint32_t nextStart = 0;  // the next job to look at
  bool held = false;       // start said hold for nextStart
  // Signed, so that -1 lies below job 0 and the first turn goes to the lowest job.
  int64_t lastRead = -1;   // the job read last
};

// Ends job's reading: whole or failed, told once.
static void EndReading(HashFiles* files, Job* job, bool whole) {
  job->reading = false;
  if (!whole) job->failed = true;
  if (files->calls.finish) files->calls.finish(files->calls.context, job->k, whole);
  if (!files->keepOpen || job->failed) {
    FileClose(job->file);
    job->file = nullptr;
  }
}

// Works at any stage of a job: one still reading is first reported as failed, and HashStreamEnd
// waits until no worker uses the hash before it is discarded.
static void Drop(HashFiles* files, Job* job) {
  if (job->reading) EndReading(files, job, false);
  HashStreamEnd(files->pool, job->stream);
  Sha256Discard(job->hash);
  FileClose(job->file);
  *job = Job();
}

static int Active(HashFiles* files) {
  int active = 0;
  for (int i = 0; i < files->slots; i++) active += files->jobs[i].used;
  return active;
}

static Job* Find(HashFiles* files, uint32_t k) {
  for (int i = 0; i < files->slots; i++)
    if (files->jobs[i].used && files->jobs[i].k == k) return &files->jobs[i];
  return nullptr;
}

// Starts job k in a free slot; the start call's answer.
static HashJobStart Begin(HashFiles* files, uint32_t k) {
  Job* job = nullptr;
  for (int i = 0; i < files->slots && !job; i++)
    if (!files->jobs[i].used) job = &files->jobs[i];
  if (!job) return kHashJobHold;
  // A local buffer, so that an answer of none or hold leaves the slot untouched.
  char path[sizeof job->path] = "";
  HashJobStart answer = files->calls.start(files->calls.context, k, path, sizeof path);
  if (answer != kHashJobStart) return answer;
  job->used = true;
  job->k = k;
  memcpy(job->path, path, sizeof path);
  job->reading = true;
  job->hash = Sha256Begin();
  job->stream = job->hash ? HashStreamBegin(files->pool, job->hash) : nullptr;
  job->file = job->stream ? FileOpen(path, "rb") : nullptr;
  // A file that does not open still counts as started: finish is told, and HashFilesTake reports
  // kFileFailed, not kFileNotStarted.
  if (!job->file) EndReading(files, job, false);
  return kHashJobStart;
}

// Starts jobs ahead until the window is full.
static void Fill(HashFiles* files) {
  while (!files->held && files->nextStart < files->count && Active(files) < files->window) {
    if (Find(files, files->nextStart)) {
      files->nextStart++;
      continue;
    }
    HashJobStart answer = Begin(files, files->nextStart);
    if (answer == kHashJobHold) {
      files->held = true;
      return;
    }
    files->nextStart++;
  }
}

// Reads one piece of job into the pool.
static void ReadPiece(HashFiles* files, Job* job) {
  HashPiece* piece = HashPoolTake(files->pool);
  size_t got = FileRead(job->file, piece->bytes, piece->size);
  bool ok = true;
  if (got > 0) {
    if (files->calls.change)
      ok = files->calls.change(files->calls.context, job->k, piece->bytes, got);
    // The change call must be done by now, since workers may read the bytes from here on. The
    // write call runs beside the hashing, and the caller's own hold keeps the piece from being
    // refilled until HashPoolGiveBack.
    HashPoolPost(files->pool, piece, got, job->stream, nullptr);
    if (ok && files->calls.write)
      ok = files->calls.write(files->calls.context, job->k, piece->bytes, got);
    if (files->noteReads) PlatformNoteCopied(got);
    job->bytes += got;
  }
  HashPoolGiveBack(files->pool, piece);
  // A short read means the end of the file or an error, and FileFailed tells which. A file of
  // exactly 1 MiB gives two full pieces, then an empty read that ends it as whole.
  if (!ok)
    EndReading(files, job, false);
  else if (got < piece->size)
    EndReading(files, job, !FileFailed(job->file));
}

HashFiles* HashFilesStart(const HashFilesCalls& calls, uint32_t count, bool keepOpen,
                          bool noteReads) {
  HashFiles* files = new (std::nothrow) HashFiles;
  if (!files) return nullptr;
  files->calls = calls;
  files->count = count;
  files->keepOpen = keepOpen;
  files->noteReads = noteReads;
  int threads = HashThreadCount();
  // Four pieces a worker (at most 32): one being hashed, the next ones read
  // meanwhile.
  files->pool = HashPoolStart(threads, kPieceSize, threads < 8 ? 4 * threads : 32);
  // With 4 threads there are 16 pieces (8 MiB), a window of 4 jobs and 5 slots.
  files->window = threads;
  files->slots = threads + 1;  // one more for a job taken again
  files->jobs = files->pool ? new (std::nothrow) Job[files->slots] : nullptr;
  if (!files->jobs) {
    HashPoolStop(files->pool);
    delete files;
    return nullptr;
  }
  return files;
}

void HashFilesTake(HashFiles* files, uint32_t k, HashedFile* result) {
  memset(result, 0, sizeof *result);
  result->result = kFileNotStarted;
  for (int i = 0; i < files->slots; i++)
    if (files->jobs[i].used && files->jobs[i].k < k) Drop(files, &files->jobs[i]);
  if (k >= files->nextStart) {
    files->nextStart = k;
    files->held = false;
  }
  Job* job = Find(files, k);
  if (!job) {
    // Room for k beside the jobs read ahead.
    if (Active(files) >= files->slots) {
      // The job furthest ahead gives up its slot, being needed last; the cursor goes back to it so
      // that Fill starts it again from its first byte.
      Job* last = nullptr;
      for (int i = 0; i < files->slots; i++)
        if (files->jobs[i].used && (!last || files->jobs[i].k > last->k)) last = &files->jobs[i];
      if (last && last->k < files->nextStart) files->nextStart = last->k;
      Drop(files, last);
    }
    HashJobStart answer = Begin(files, k);
    // Taking an earlier job again leaves the cursor alone. At the cursor, hold keeps it on k,
    // while start and none move it past.
    if (k == files->nextStart) {
      files->held = answer == kHashJobHold;
      if (!files->held) files->nextStart = k + 1;
    }
    if (answer != kHashJobStart) return;
    job = Find(files, k);
  }
  for (;;) {
    Fill(files);
    if (!job->reading && HashStreamIdle(files->pool, job->stream)) break;
    // A piece of each job in turn, in the order of the jobs.
    Job* next = nullptr;
    Job* first = nullptr;
    for (int i = 0; i < files->slots; i++) {
      Job* candidate = &files->jobs[i];
      if (!candidate->used || !candidate->reading) continue;
      if (!first || candidate->k < first->k) first = candidate;
      // With jobs 2, 3 and 4 reading and 3 read last, 4 is next; after that nothing lies above 4,
      // and first brings the turn back to 2.
      if ((int64_t)candidate->k > files->lastRead && (!next || candidate->k < next->k))
        next = candidate;
    }
    if (!next) next = first;
    if (!next) break;  // all read: wait for the hash below
    files->lastRead = next->k;
    ReadPiece(files, next);
  }
  // Waits for the workers, so that the digest covers the last piece. Pointers handed on below are
  // set to null to keep the closing Drop from releasing them.
  HashStreamEnd(files->pool, job->stream);
  job->stream = nullptr;
  result->bytes = job->bytes;
  if (job->failed) {
    result->result = kFileFailed;
  } else {
    result->result = kFileHashed;
    Sha256End(job->hash, result->digest);
    job->hash = nullptr;
    result->file = job->file;
    job->file = nullptr;
  }
  Drop(files, job);
}

const char* HashFilesPath(HashFiles* files, uint32_t k) {
  Job* job = Find(files, k);
  return job ? job->path : nullptr;
}

// The cursor stays where it is, so reading ahead goes on after k; HashFilesTake can still start k
// afresh.
void HashFilesForget(HashFiles* files, uint32_t k) {
  Job* job = Find(files, k);
  if (job) Drop(files, job);
}

void HashFilesStop(HashFiles* files) {
  if (!files) return;
  // Jobs go before the pool, because ending a stream takes the pool's lock and waits for its
  // workers.
  for (int i = 0; i < files->slots; i++)
    if (files->jobs[i].used) Drop(files, &files->jobs[i]);
  delete[] files->jobs;
  HashPoolStop(files->pool);
  delete files;
}
