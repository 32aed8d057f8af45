// The 80-column screen of the main program on a terminal of another codeset.
#include "shell/platform/screen_rows.h"

namespace platform {

namespace {

// CP932 0x849F to 0x84BE, the box-drawing characters, by their horizontal
// arms: "r" ("R") a light (heavy) arm to the right, filled after it; "l"
// ("L") one to the left only, filled before it; "v" vertical only.
const unsigned char kBoxLead = 0x84, kBoxFirst = 0x9F, kBoxLast = 0xBE;
const char kBoxArms[] = "rvrllrrrlrrRvRLLRRRLRRrRlRRRrLrr";
const char kLightLine[] = {(char)0x84, (char)0x9F};  // "─"
const char kHeavyLine[] = {(char)0x84, (char)0xAA};  // "━"

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

char BoxArms(const char* character) {
  unsigned char lead = (unsigned char)character[0], trail = (unsigned char)character[1];
  if (lead != kBoxLead || trail < kBoxFirst || trail > kBoxLast) return 0;
  return kBoxArms[trail - kBoxFirst];
}

// A double-byte box-drawing character at rows->column, with its fill.
void PutBox(const ScreenRows* rows, const char* character, char arms, ScreenPut put,
            void* context) {
  const char* fill = arms == 'R' || arms == 'L' ? kHeavyLine : kLightLine;
  size_t fillLength = 2;
  if (arms == 'v') {
    fill = " ";
    fillLength = 1;
  }
  // A vertical one in the right half of the row closes a box: its blank
  // goes inside, before it.
  bool before = arms == 'l' || arms == 'L' || (arms == 'v' && rows->column >= kScreenColumns / 2);
  if (before) put(context, fill, fillLength);
  put(context, character, 2);
  if (!before) put(context, fill, fillLength);
}

}  // namespace

void LayOutScreenText(ScreenRows* rows, ScreenStream* stream, const char* bytes, size_t length,
                      ScreenPut put, void* context) {
  if (stream->hasLead && length > 0) {
    char pair[2] = {stream->lead, bytes[0]};
    stream->hasLead = false;
    LayOutScreenText(rows, stream, pair, 2, put, context);
    ++bytes;
    --length;
  }
  size_t start = 0;  // the first byte not yet handed to put
  for (size_t i = 0; i < length;) {
    unsigned char c = (unsigned char)bytes[i];
    if (c == '\n' || c == '\r') {
      // A line end after a full row only ends it; a carriage return goes
      // to the start of the next row, where the console's cursor already is.
      if (rows->wrapPending && c == '\r') {
        put(context, bytes + start, i - start);
        put(context, "\n", 1);
        start = i;
      }
      rows->wrapPending = false;
      rows->column = 0;
      ++i;
      continue;
    }
    size_t width = 1;
    if (IsLeadByte(c)) {
      if (i + 1 == length) {  // its trail byte comes with the next write
        put(context, bytes + start, i - start);
        stream->lead = (char)c;
        stream->hasLead = true;
        return;
      }
      width = 2;
    }
    bool newRow =
        rows->wrapPending || (rows->breakRows && rows->column + (int)width > kScreenColumns);
    char arms = width == 2 && rows->narrowBoxes ? BoxArms(bytes + i) : 0;
    if (newRow || arms) put(context, bytes + start, i - start);
    if (newRow) {
      put(context, "\n", 1);
      rows->wrapPending = false;
      rows->column = 0;
    }
    if (arms) PutBox(rows, bytes + i, arms, put, context);
    if (newRow || arms) start = arms ? i + width : i;
    rows->column += (int)width;
    if (rows->column >= kScreenColumns) {
      if (rows->breakRows) {
        rows->wrapPending = true;
        rows->column = kScreenColumns;
      } else {
        rows->column -= kScreenColumns;
      }
    }
    i += width;
  }
  put(context, bytes + start, length - start);
}

int ScreenBoxColumns(const char* setting, int fallback) {
  if (setting && (setting[0] == '1' || setting[0] == '2') && setting[1] == '\0')
    return setting[0] - '0';
  return fallback;
}

}  // namespace platform
