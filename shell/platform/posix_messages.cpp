// The command line's language on POSIX: gettext's catalogs, chosen by the
// locale, their texts given in CP932 like every other text of the program.
#include <libintl.h>
#include <string.h>

#include "shell/platform/posix.h"

namespace {

const char kDomain[] = "tvak";
bool g_started = false;

}  // namespace

void PlatformStartMessages(const char* catalogDirectory, const CompiledCatalog*, size_t) {
  // PlatformInit has set the locale.
  bindtextdomain(kDomain, catalogDirectory);
  bind_textdomain_codeset(kDomain, "CP932");
  g_started = true;
}

const char* PlatformMessage(const char* english) {
  return g_started ? dgettext(kDomain, english) : english;
}

void PlatformConvertPipes() {
  using namespace platform;
  g_convertOut = g_convertErr = g_convertNames;
}
