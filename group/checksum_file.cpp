// The checksum file beside a group, and the hashing copies that fill and
// check it.
#include "group/checksum_file.h"

#include <string.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "shell/hash_pool.h"
#include "shell/platform/platform.h"

const char kChecksumFileExtension[] = "sha256";

namespace {

const size_t kHashChunk = 262144;
const uint64_t kPoolFrom = 4 * kHashChunk;  // bytes of a range worth every core

const char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line of the file into entry; false for a line of another form.
bool ParseLine(const char* line, ChecksumEntry* entry) {
  bool escaped = line[0] == '\\';
  if (escaped) line++;
  for (int i = 0; i < kSha256Size; i++) {
    int high = HexValue(line[2 * i]), low = high < 0 ? -1 : HexValue(line[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    entry->digest[i] = (unsigned char)(high << 4 | low);
  }
  line += kSha256HexSize;
  if (line[0] != ' ' || (line[1] != ' ' && line[1] != '*') || !line[2]) return false;
  line += 2;
  size_t at = 0;
  for (; *line && at + 1 < sizeof entry->name; line++) {
    char c = *line;
    if (escaped && c == '\\' && (line[1] == '\\' || line[1] == 'n'))
      c = *++line == 'n' ? '\n' : '\\';
    entry->name[at++] = c;
  }
  entry->name[at] = '\0';
  return *line == '\0';
}

}  // namespace

// The name without drive and directory.
const char* NameOf(const char* path, char* out, size_t size) {
  char name[kMaxPath], extension[kMaxPath];
  SplitPath(path, nullptr, nullptr, name, extension);
  MakePath(out, size, nullptr, nullptr, name, extension);
  return out;
}

// Equal without regard to ASCII letter case; a double-byte character is
// compared exactly.
bool SameFileName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (IsSjisLeadByte(x) && a[1]) {
      if (x != y || a[1] != b[1]) return false;
      ++a, ++b;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

void ChecksumFilePath(char* out, size_t size, const char* basePath) {
  MakePath(out, size, nullptr, nullptr, basePath, kChecksumFileExtension);
}

// ---- Writing ---------------------------------------------------------------------

struct ChecksumWriter {
  PlatformFile* file;
  bool ok;
  char path[kMaxGroupPath + 8];
  char temporary[kMaxGroupPath + 8];
};

ChecksumWriter* BeginChecksumFile(const char* path) {
  ChecksumWriter* writer = (ChecksumWriter*)PlatformAlloc(sizeof(ChecksumWriter));
  if (!writer) return nullptr;
  if (strlen(path) + 2 > sizeof writer->path ||
      !BesidePath(writer->temporary, sizeof writer->temporary, path)) {
    PlatformFree(writer);
    return nullptr;
  }
  CopyText(writer->path, sizeof writer->path, path);
  writer->file = FileOpen(writer->temporary, "w");
  writer->ok = writer->file != nullptr;
  if (!writer->ok) {
    PlatformFree(writer);
    return nullptr;
  }
  return writer;
}

void AddChecksumLine(ChecksumWriter* writer, const char* name,
                     const unsigned char digest[kSha256Size]) {
  if (!writer) return;
  char hex[kSha256HexSize + 1], fileName[kMaxGroupPath];
  for (int i = 0; i < kSha256Size; i++) {
    hex[2 * i] = kHexDigits[digest[i] >> 4];
    hex[2 * i + 1] = kHexDigits[digest[i] & 15];
  }
  hex[kSha256HexSize] = '\0';
  writer->ok = FilePrintf(writer->file, "%s  %s\n", hex, NameOf(name, fileName, sizeof fileName)) &&
               writer->ok;
}

bool CommitChecksumFile(ChecksumWriter* writer) {
  if (!writer) return false;
  bool ok = FileClose(writer->file) && writer->ok;
  ok = ok && PlatformRenameFile(writer->temporary, writer->path);
  if (!ok) {
    // An earlier file at this place lists other parts: none is better.
    PlatformDeleteFile(writer->temporary);
    PlatformDeleteFile(writer->path);
  }
  PlatformFree(writer);
  return ok;
}

void AbandonChecksumFile(ChecksumWriter* writer) {
  if (!writer) return;
  FileClose(writer->file);
  PlatformDeleteFile(writer->temporary);
  PlatformFree(writer);
}

// ---- Reading ---------------------------------------------------------------------

bool ReadChecksumFile(const char* path, ChecksumList* list) {
  list->entries = nullptr;
  list->count = 0;
  PlatformFile* file = FileOpen(path, "r");
  if (!file) return false;
  // Two passes: the lines are counted, then read into one block.
  char line[kSha256HexSize + 2 + kMaxGroupPath + 8];
  uint32_t lines = 0;
  while (FileReadLine(file, line, sizeof line) && lines < kMaxParts + 16) lines++;
  FileClose(file);
  if (lines == 0) return false;
  list->entries = (ChecksumEntry*)PlatformAlloc(lines * sizeof(ChecksumEntry));
  file = list->entries ? FileOpen(path, "r") : nullptr;
  if (!file) {
    ReleaseChecksumList(list);
    return false;
  }
  while (list->count < lines && FileReadLine(file, line, sizeof line)) {
    if (ParseLine(line, &list->entries[list->count])) list->count++;
  }
  FileClose(file);
  if (list->count == 0) ReleaseChecksumList(list);
  return list->count > 0;
}

void ReleaseChecksumList(ChecksumList* list) {
  PlatformFree(list->entries);
  list->entries = nullptr;
  list->count = 0;
}

const unsigned char* FindChecksum(const ChecksumList& list, const char* path, uint32_t hint) {
  char name[kMaxGroupPath];
  NameOf(path, name, sizeof name);
  // The file lists the parts in order, so the hint is almost always right.
  if (hint < list.count && SameFileName(list.entries[hint].name, name))
    return list.entries[hint].digest;
  for (uint32_t i = 0; i < list.count; i++)
    if (SameFileName(list.entries[i].name, name)) return list.entries[i].digest;
  return nullptr;
}

// ---- Bringing a file up to date ------------------------------------------------------

namespace {

// A name as SameName compares it: ASCII letters in one case, double-byte
// characters as they are.
std::string NameKey(const char* path) {
  char name[kMaxGroupPath];
  NameOf(path, name, sizeof name);
  std::string key;
  for (const char* p = name; *p; ++p) {
    unsigned char c = (unsigned char)*p;
    if (IsSjisLeadByte(c) && p[1]) {
      key += *p++;
      key += *p;
      continue;
    }
    key += (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return key;
}

// The spelling of an existing file's name on disk (a name matched without
// regard to case keeps the spelling it had); the name as given otherwise.
bool TakeFirstName(void* context, const char* name, uint64_t) {
  CopyText((char*)context, kMaxGroupPath, name);
  return false;
}

void NameOnDisk(const char* path, char out[kMaxGroupPath]) {
  NameOf(path, out, kMaxGroupPath);
  PlatformListFiles(path, TakeFirstName, out);
}

}  // namespace

bool UpdateChecksumFile(const char* path, const ChecksumList* carried, const FreshLine* fresh,
                        uint32_t freshCount) {
  ChecksumList own;
  ReadChecksumFile(path, &own);  // none: no lines of its own
  std::unordered_map<std::string, uint32_t> freshByName;
  for (uint32_t i = 0; i < freshCount; i++) freshByName[NameKey(fresh[i].path)] = i;
  std::unordered_set<std::string> written;
  ChecksumWriter* writer = BeginChecksumFile(path);
  char name[kMaxGroupPath];
  // Each line once: a fresh one in the place of its name's line.
  auto put = [&](const char* entryName, const unsigned char* digest) {
    std::string key = NameKey(entryName);
    if (!written.insert(key).second) return;
    auto found = freshByName.find(key);
    if (found == freshByName.end()) {
      AddChecksumLine(writer, entryName, digest);
      return;
    }
    NameOnDisk(fresh[found->second].path, name);
    AddChecksumLine(writer, name, fresh[found->second].digest);
  };
  for (uint32_t i = 0; writer && i < own.count; i++)
    put(own.entries[i].name, own.entries[i].digest);
  for (uint32_t i = 0; writer && carried && i < carried->count; i++)
    put(carried->entries[i].name, carried->entries[i].digest);
  for (uint32_t i = 0; writer && i < freshCount; i++) put(fresh[i].path, fresh[i].digest);
  ReleaseChecksumList(&own);
  return CommitChecksumFile(writer);
}

// ---- Hashing ---------------------------------------------------------------------

bool HashFileHead(const char* path, uint64_t count, Sha256* hash) {
  PlatformFile* file = FileOpen(path, "rb");
  if (!file) return false;
  unsigned char* buffer = (unsigned char*)PlatformAlloc(kHashChunk);
  bool ok = buffer != nullptr;
  while (ok && count > 0) {
    size_t want = count < kHashChunk ? (size_t)count : kHashChunk;
    size_t got = FileRead(file, buffer, want);
    Sha256Add(hash, buffer, got);
    if (got < want) {
      ok = count == UINT64_MAX && !FileFailed(file);  // to the end of the file, not a failed read
      break;
    }
    if (count != UINT64_MAX) count -= got;
  }
  PlatformFree(buffer);
  FileClose(file);
  return ok;
}

bool HashWholeFile(const char* path, unsigned char digest[kSha256Size]) {
  Sha256* hash = Sha256Begin();
  if (!hash) return false;
  if (!HashFileHead(path, UINT64_MAX, hash)) {
    Sha256Discard(hash);
    return false;
  }
  Sha256End(hash, digest);
  return true;
}

bool AppendRangeHashed(const char* source, uint64_t start, uint64_t end, const char* destination,
                       Sha256* sourceHash, Sha256* dataHash) {
  PlatformSetAttributesNormal(source);
  PlatformFile* in = FileOpen(source, "rb");
  if (!in) return false;
  PlatformFile* out = FileOpen(destination, "ab");
  // The hashes run on the pool's workers while the next piece is read and
  // this one written; a small range takes one worker, a large one all.
  int threads = end - start >= kPoolFrom ? HashThreadCount() : 1;
  HashPool* pool = out ? HashPoolStart(threads, kHashChunk, 2 * threads + 2) : nullptr;
  HashStream* whole = pool ? HashStreamBegin(pool, sourceHash) : nullptr;
  HashStream* data = whole ? HashStreamBegin(pool, dataHash) : nullptr;
  bool ok = data != nullptr;
  // Before the range, the range, after it: every byte read once.
  uint64_t at = 0;
  for (int stage = 0; ok && stage < 3; stage++) {
    uint64_t until = stage == 0 ? start : stage == 1 ? end : UINT64_MAX;
    while (ok && at < until) {
      HashPiece* piece = HashPoolTake(pool);
      size_t want = until - at < piece->size ? (size_t)(until - at) : piece->size;
      size_t got = FileRead(in, piece->bytes, want);
      HashPoolPost(pool, piece, got, whole, stage == 1 ? data : nullptr);
      if (stage == 1) {
        ok = FileWrite(out, piece->bytes, got) == got;
        PlatformNoteCopied(got);
      }
      HashPoolGiveBack(pool, piece);
      at += got;
      if (got < want) {
        ok = ok && stage == 2;  // only the tail may end early
        break;
      }
    }
  }
  HashStreamEnd(pool, whole);  // every byte is in its hash
  HashStreamEnd(pool, data);
  HashPoolStop(pool);
  FileClose(in);
  if (out && !FileClose(out)) ok = false;
  return ok;
}
