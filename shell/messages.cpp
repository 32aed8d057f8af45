// The command line's language: where its catalogs lie, and the compiled
// ones (compiled_catalogs.cpp, made from po/*.po by cmake/po_table.cmake).
#include "shell/messages.h"

#include "shell/fileutil.h"
#include "shell/places.h"

extern const CompiledCatalog kCompiledCatalogs[];
extern const size_t kCompiledCatalogCount;

void StartMessages() {
  char directory[kMaxPath];
  FindCatalogDirectory(directory, sizeof directory);
  PlatformStartMessages(directory, kCompiledCatalogs, kCompiledCatalogCount);
}
