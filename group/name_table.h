// PartNameTable: up to 64000 zero-filled name slots, obtained whole before a
// command builds part names and released on every path out of it. The
// command that uses a table owns it for its run: a local, empty until
// obtained, whose slots and pointer array come and go together.
#ifndef TVAK_GROUP_NAME_TABLE_H
#define TVAK_GROUP_NAME_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "shell/fileutil.h"

struct PartNameTable {
  char** slot;  // the pointers to the slots held; null while none is
  size_t slotSize;
  int obtained;  // slots held
};

// Takes `count` slots of slotSize bytes (the command's tables: 64000 slots of
// 255 bytes). On a failure releases what it took, and returns the index of
// the slot that failed; returns -1 on success. The caller shows its message.
int ObtainNameTable(PartNameTable* table, int count, size_t slotSize);
// Takes the next slot (index table->obtained) of a table of `count` slots of
// table->slotSize bytes, for a caller that takes two tables' slots in turn.
// False when it cannot be had; what is held stays held.
bool ObtainNextNameSlot(PartNameTable* table, int count);
// Takes the table (64000 slots of kMaxGroupPath bytes, so that the name of
// any part of a 255-byte base path fits) and, on failure, shows the restore commands' box
// ("作業メモリを確保中にセグメント%dでエラーが発生しました..." with caption).
bool ObtainNameTableOrTell(PartNameTable* table, const char* caption);
// Gives back every slot and the pointer array; the table is empty again.
void ReleaseNameTable(PartNameTable* table);

// The part name rule: base, index as five digits, "." and extension
// ("STC", "EXE", "SPF"). False when it does not fit size bytes (out then
// holds a cut name that must not be used).
bool MakePartName(char* out, size_t size, const char* base, int index, const char* extension);

#endif
