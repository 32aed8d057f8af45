// Checking a restore against the group's checksum file.
#include "restore/checksum_check.h"

#include <stdio.h>
#include <string.h>

#include "group/name_table.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/hash_files.h"
#include "shell/platform/platform.h"

namespace {

// The file of part k: the one being appended, or the next ones by the part
// name rule; only parts with a line and on disk are hashed ahead.
HashJobStart NameAheadPart(void* context, uint32_t k, char* path, size_t size) {
  const GroupChecksums& checks = *static_cast<const GroupChecksums*>(context);
  // The part being appended goes by the caller's path, which may differ from the name the rule
  // would make for its index.
  if (k == checks.appending)
    CopyText(path, size, checks.partPath);
  else if (!MakePartName(path, size, checks.base, (int)k, "STC"))
    return kHashJobHold;
  // The list is searched before the disk, so a part without a line is turned away whether or not
  // its file exists.
  if (!FindChecksum(checks.list, path, k)) return kHashJobNone;
  if (!FileExists(path)) return kHashJobHold;
  return kHashJobStart;
}

// Appends [start, end) of the part hashed as job index; kAppendFailed when
// the part could not be read whole or the bytes did not reach destination.
CheckedAppend AppendHashedAhead(const GroupChecksums& checks, uint32_t index, const char* part,
                                uint64_t start, uint64_t end, const char* destination,
                                const unsigned char* listed) {
  // Started once and kept for the parts that follow. The address of checks goes along as the
  // context, so the structure must stay in place until ReleaseGroupChecksums.
  if (!checks.ahead) {
    HashFilesCalls calls = {const_cast<GroupChecksums*>(&checks), NameAheadPart, nullptr, nullptr,
                            nullptr};
    checks.ahead = HashFilesStart(calls, kMaxParts, true, false);
    if (!checks.ahead) return kAppendFailed;
  }
  // Both are set before the job is taken, since NameAheadPart reads them to name this index.
  checks.appending = index;
  checks.partPath = part;
  const char* ahead = HashFilesPath(checks.ahead, index);
  // A job hashed ahead under the rule's name is dropped when the caller's path differs, or the
  // digest could be another file's. The comparison is of exact text.
  if (ahead && strcmp(ahead, part) != 0) HashFilesForget(checks.ahead, index);
  HashedFile hashed;
  HashFilesTake(checks.ahead, index, &hashed);
  CheckedAppend result = kAppendFailed;
  // A part too short for the range fails before its digest is compared: with end 1000 and 900
  // bytes hashed the result is kAppendFailed, not kAppendMismatch.
  if (hashed.result == kFileHashed && hashed.bytes >= end) {
    if (memcmp(hashed.digest, listed, kSha256Size) != 0) {
      result = kAppendMismatch;
    } else {
      // The bytes hashed, copied from the same open file by the kernel.
      static unsigned char buffer[1 << 16];
      PlatformFile* out = FileOpen(destination, "ab");
      bool copied = out && FileSeek(hashed.file, start) &&
                    FileCopy(hashed.file, out, end - start, buffer, sizeof buffer) == end - start;
      // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
      // copy.
      if (out && !FileClose(out)) copied = false;
      result = copied ? kAppendDone : kAppendFailed;
    }
  }
  FileClose(hashed.file);
  return result;
}

}  // namespace

void LoadGroupChecksums(const char* basePath, GroupChecksums* checks) {
  memset(checks, 0, sizeof *checks);
  ChecksumFilePath(checks->path, sizeof checks->path, basePath);
  CopyText(checks->base, sizeof checks->base, basePath);
  ReadChecksumFile(checks->path, &checks->list);
}

void ReleaseGroupChecksums(GroupChecksums* checks) {
  // The hashing ends before the list is freed, because NameAheadPart searches that list.
  HashFilesStop(checks->ahead);
  checks->ahead = nullptr;
  ReleaseChecksumList(&checks->list);
}

CheckedAppend AppendCheckedPart(const GroupChecksums& checks, uint32_t index, const char* part,
                                uint64_t start, uint64_t end, const char* destination,
                                bool* cutBack, char* problem, size_t problemSize) {
  *cutBack = false;
  uint64_t before = 0;
  PlatformFileLength(destination, &before);  // absent: it stood at nothing
  const unsigned char* listed =
      checks.list.count ? FindChecksum(checks.list, part, index) : nullptr;
  CheckedAppend result = kAppendFailed;
  // An unknown end or a reversed range leaves the result at kAppendFailed with the destination
  // untouched.
  if (end != kNoSize && end >= start) {
    if (!listed) {
      uint64_t copied = 0;
      bool failed = true;
      if (start == 0) {
        copied = AppendFileHead(part, destination, end) ? end : 0;
        failed = copied != end;
      } else if (CopyFileRange(start, end, part, destination, &failed) != 0) {
        failed = true;
      }
      result = failed ? kAppendFailed : kAppendDone;
    } else {
      PlatformSetAttributesNormal(part);
      result = AppendHashedAhead(checks, index, part, start, end, destination, listed);
      // Only parts both compared and copied count here; CheckRestoredFile relies on that to skip
      // its own reading.
      if (result == kAppendDone) checks.matched++;
    }
  }
  if (result == kAppendDone) return result;
  // If the destination stood at 700 bytes and a failed copy left 1000, it is cut to 700. After a
  // mismatch nothing was written, so the lengths agree and cutBack stays false.
  uint64_t now = 0;
  *cutBack = PlatformFileLength(destination, &now) && now != before &&
             PlatformTruncateFile(destination, before);
  if (result == kAppendMismatch)
    snprintf(problem, problemSize,
             "\nファイル%sの内容がチェックサムファイル%sの記録と一致しません。", part, checks.path);
  return result;
}

bool CheckRestoredFile(const GroupChecksums& checks, const char* sourceName, const char* output,
                       uint32_t partCount, const char* shown) {
  const unsigned char* listed =
      checks.list.count ? FindChecksum(checks.list, sourceName, checks.list.count - 1) : nullptr;
  // With 5 parts of which one had no line, matched is 4 and the whole output is hashed below.
  if (!listed || checks.matched == partCount) return true;
  unsigned char digest[kSha256Size];
  // An output that cannot be read gets the same message as one that differs.
  if (HashWholeFile(output, digest) && !memcmp(digest, listed, kSha256Size)) return true;
  ConsolePrintf(
      "\n\n復元したファイル%sの内容がチェックサムファイル%sの記録と一致しません。\n"
      "分割ファイルは消去せずに残してあります。",
      shown ? shown : output, checks.path);
  return false;
}
