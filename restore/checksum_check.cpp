// Checking a restore against the group's checksum file.
#include "restore/checksum_check.h"

#include <stdio.h>
#include <string.h>

#include "shell/console.h"
#include "shell/platform/platform.h"

void LoadGroupChecksums(const char* basePath, GroupChecksums* checks) {
  memset(checks, 0, sizeof *checks);
  ChecksumFilePath(checks->path, sizeof checks->path, basePath);
  ReadChecksumFile(checks->path, &checks->list);
}

void ReleaseGroupChecksums(GroupChecksums* checks) { ReleaseChecksumList(&checks->list); }

CheckedAppend AppendCheckedPart(const GroupChecksums& checks, uint32_t index, const char* part,
                                uint64_t start, uint64_t end, const char* destination,
                                bool* cutBack, char* problem, size_t problemSize) {
  *cutBack = false;
  uint64_t before = 0;
  PlatformFileLength(destination, &before);  // absent: it stood at nothing
  const unsigned char* listed =
      checks.list.count ? FindChecksum(checks.list, part, index) : nullptr;
  CheckedAppend result = kAppendFailed;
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
      Sha256* hash = Sha256Begin();
      unsigned char digest[kSha256Size];
      bool copied = hash && AppendRangeHashed(part, start, end, destination, hash, nullptr);
      Sha256End(hash, digest);
      if (copied) result = memcmp(digest, listed, kSha256Size) ? kAppendMismatch : kAppendDone;
      if (result == kAppendDone) checks.matched++;
    }
  }
  if (result == kAppendDone) return result;
  uint64_t now = 0;
  *cutBack = PlatformFileLength(destination, &now) && now != before &&
             PlatformTruncateFile(destination, before);
  if (result == kAppendMismatch)
    snprintf(problem, problemSize,
             "\nファイル%sの内容がチェックサムファイル%sの記録と一致しません。", part, checks.path);
  return result;
}

bool CheckRestoredFile(const GroupChecksums& checks, const char* sourceName, const char* output,
                       uint32_t partCount) {
  const unsigned char* listed =
      checks.list.count ? FindChecksum(checks.list, sourceName, checks.list.count - 1) : nullptr;
  if (!listed || checks.matched == partCount) return true;
  unsigned char digest[kSha256Size];
  if (HashWholeFile(output, digest) && !memcmp(digest, listed, kSha256Size)) return true;
  ConsolePrintf(
      "\n\n復元したファイル%sの内容がチェックサムファイル%sの記録と一致しません。\n"
      "分割ファイルは消去せずに残してあります。",
      output, checks.path);
  return false;
}
