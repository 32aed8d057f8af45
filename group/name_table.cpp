// The part-name table and the part-name rule.
#include "group/name_table.h"

#include <stdio.h>

int ObtainNameTable(PartNameTable* table, int count, size_t slotSize) {
  if (count > kMaxParts) count = kMaxParts;
  table->slotSize = slotSize;
  table->obtained = 0;
  for (int i = 0; i < count; ++i) {
    table->slot[i] = (char*)PlatformAlloc(slotSize);
    if (!table->slot[i]) {
      ReleaseNameTable(table);
      return i;
    }
    table->obtained = i + 1;
  }
  return -1;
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
  for (int i = 0; i < table->obtained; ++i) {
    PlatformFree(table->slot[i]);
    table->slot[i] = nullptr;
  }
  table->obtained = 0;
}

bool MakePartName(char* out, size_t size, const char* base, int index, const char* extension) {
  int length = snprintf(out, size, "%s%05d.%s", base, index, extension);
  return length >= 0 && (size_t)length < size;
}
