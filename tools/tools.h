// The group tools: commands on a group that has already been split.
// Each takes no arguments, works through the console and returns to the menu.
#ifndef TVAK_TOOLS_TOOLS_H
#define TVAK_TOOLS_TOOLS_H

#include <stdint.h>

// Menu item 5: a "_mcr.bat" of COPY /B lines that rejoins a plain group.
void BuildBatchFile();
// Menu item 6: makes a plain group self-restoring.
void ConvertToSfx();
// Menu item 7: XOR-encrypted ".SPF" copies of a group's parts.
void LockGroup();
// Menu item 8: ".SPF" parts back to plain ".STC" parts.
void UnlockGroup();

// The typed key as atoi reads it (blanks, a sign, digits up to the first
// other byte, no digits gives 0), wrapping modulo 2^32 instead of overflowing.
int32_t CipherKeyFromText(const char* text);

#endif
