// The command line's language on Windows: the catalogs compiled into the
// program, chosen by the user interface's language.
#include <string.h>

#include "shell/platform/win32.h"

namespace {

const CompiledCatalog* g_catalog = nullptr;

}  // namespace

void PlatformStartMessages(const char*, const CompiledCatalog* compiled, size_t compiledCount) {
  char language[16] = "";
  LCID userInterface = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (GetLocaleInfoA(userInterface, LOCALE_SISO639LANGNAME, language, sizeof language) <= 0) return;
  for (size_t i = 0; i < compiledCount; ++i) {
    if (strcmp(compiled[i].language, language) == 0) g_catalog = &compiled[i];
  }
}

const char* PlatformMessage(const char* english) {
  if (!g_catalog) return english;
  for (size_t i = 0; i < g_catalog->count; ++i) {
    if (strcmp(g_catalog->messages[i].english, english) == 0) return g_catalog->messages[i].text;
  }
  return english;
}

void PlatformConvertPipes() {}
