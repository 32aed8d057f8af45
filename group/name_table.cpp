// The part-name table and the part-name rule.
#include "group/name_table.h"

#include <stdio.h>

// Slot 0 comes in one block with the pointer array, after it: a table takes
// one allocation per slot, as many as it has slots, so the slot whose
// allocation fails is the one the user is told of, and a pointer array that
// cannot be had is slot 0's failure. (ObtainNextNameSlot takes the same
// blocks one at a time; this loop is the stubs', kept small.)
int ObtainNameTable(PartNameTable* table, int count, size_t slotSize) {
  if (count > kMaxParts) count = kMaxParts;
  table->slot = nullptr;
  table->slotSize = slotSize;
  table->obtained = 0;
  size_t pointers = (size_t)count * sizeof(char*);
  for (int i = 0; i < count; ++i) {
    char* block = (char*)PlatformAlloc(pointers + slotSize);
    if (!block) {
      ReleaseNameTable(table);
      return i;
    }
    if (i == 0) table->slot = (char**)block;
    table->slot[i] = block + pointers;
    pointers = 0;
    table->obtained = i + 1;
  }
  return -1;
}

bool ObtainNextNameSlot(PartNameTable* table, int count) {
  const int index = table->obtained;
  const size_t pointers = index == 0 ? (size_t)count * sizeof(char*) : 0;
  char* block = (char*)PlatformAlloc(pointers + table->slotSize);
  if (!block) return false;
  if (index == 0) table->slot = (char**)block;
  table->slot[index] = block + pointers;
  table->obtained = index + 1;
  return true;
}

bool ObtainNameTableOrTell(PartNameTable* table, const char* caption) {
  int failed = ObtainNameTable(table, kMaxParts, kMaxGroupPath);
  if (failed < 0) return true;
  char text[512];
  snprintf(text, sizeof text,
           "作業メモリを確保中にセグメント%dでエラーが発生しました\n"
           "アプリケーションを再起動してください\n"
           "それでもこのエラーが出る場合はバージョン2.03を使用してください。",
           failed);
  ShowMessageBox(text, caption, kBoxOkWarning);
  return false;
}

void ReleaseNameTable(PartNameTable* table) {
  for (int i = 1; i < table->obtained; ++i) PlatformFree(table->slot[i]);
  PlatformFree(table->slot);  // with slot 0; null while nothing is held
  table->slot = nullptr;
  table->obtained = 0;
}

bool MakePartName(char* out, size_t size, const char* base, int index, const char* extension) {
  int length = snprintf(out, size, "%s%05d.%s", base, index, extension);
  return length >= 0 && (size_t)length < size;
}
