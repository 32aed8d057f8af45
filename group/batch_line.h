// The COPY /B lines of a rejoining batch file, written by the split (type 1)
// and by the batch builder. A name goes into a line as cmd must read it.
#ifndef TVAK_GROUP_BATCH_LINE_H
#define TVAK_GROUP_BATCH_LINE_H

#include <stddef.h>

#include "shell/platform/platform.h"

// The most parts a batch file rejoins: a longer group gets an empty batch
// file from the split, and none from the batch builder.
const int kBatchPartLimit = 5000;

// Writes name as cmd reads it back: in double quotes when it holds a blank or
// a byte that cmd or COPY takes as an operator, with "%" doubled; any other
// name byte for byte. False (out unusable) when no quoting can carry the
// name: empty, a double quote or a control byte (a line end would start a
// command of its own).
bool QuoteBatchName(const char* name, char* out, size_t size);

// Told when a name cannot be written into a line.
extern const char kBatchNameUnusableText[];

// True when both names can be written into a line.
bool BatchNamesUsable(const char* partName, const char* sourceName);

// The line for part index: "COPY /B part source" for part 0, "COPY /B
// source+part source" after it. False when a name cannot be written or the
// write failed.
bool WriteBatchLine(PlatformFile* batch, int index, const char* partName, const char* sourceName);

#endif
