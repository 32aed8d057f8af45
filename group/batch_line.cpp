// The COPY /B lines of a rejoining batch file.
#include "group/batch_line.h"

#include <string.h>

#include "shell/fileutil.h"

namespace {

// Outside quotes cmd splits or redirects at these; "+" joins files in COPY.
const char kNeedsQuotes[] = " \t&()[]{}^=;!'+,`~|<>";

}  // namespace

const char kBatchNameUnusableText[] =
    "ファイル名に、バッチファイルに書けない文字( \" や制御文字 )が含まれています。";

bool QuoteBatchName(const char* name, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  if (!name[0]) return false;
  bool quote = false;
  size_t length = 0;
  for (const unsigned char* p = (const unsigned char*)name; *p; ++p) {
    // The trail byte of a double-byte character is no operator.
    if (IsSjisLeadByte(*p) && p[1]) {
      ++p;
      length += 2;
      continue;
    }
    if (*p < 0x20 || *p == 0x7F || *p == '"') return false;
    if (strchr(kNeedsQuotes, *p)) quote = true;
    length += *p == '%' ? 2 : 1;
  }
  if (length + (quote ? 2 : 0) >= size) return false;
  size_t n = 0;
  if (quote) out[n++] = '"';
  for (const char* p = name; *p; ++p) {
    if (IsSjisLeadByte((unsigned char)*p) && p[1]) {
      out[n++] = *p++;
      out[n++] = *p;
      continue;
    }
    out[n++] = *p;
    // A batch file reads "%%" as one "%", inside quotes as well.
    if (*p == '%') out[n++] = '%';
  }
  if (quote) out[n++] = '"';
  out[n] = 0;
  return true;
}

bool BatchNamesUsable(const char* partName, const char* sourceName) {
  char quoted[2 * kMaxPath + 3];
  return QuoteBatchName(partName, quoted, sizeof quoted) &&
         QuoteBatchName(sourceName, quoted, sizeof quoted);
}

bool WriteBatchLine(PlatformFile* batch, int index, const char* partName, const char* sourceName) {
  char part[2 * kMaxPath + 3], source[2 * kMaxPath + 3];
  if (!QuoteBatchName(partName, part, sizeof part) ||
      !QuoteBatchName(sourceName, source, sizeof source))
    return false;
  return index == 0 ? FilePrintf(batch, "COPY /B %s %s\n", part, source)
                    : FilePrintf(batch, "COPY /B %s+%s %s\n", source, part, source);
}
