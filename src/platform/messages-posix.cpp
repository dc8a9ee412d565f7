#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/messages.h"
#include "platform/system-files.h"

namespace tessaly {

namespace {

const char* g_domain = nullptr;
bool g_chinese = false;

const char* LocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

}  // namespace

void OpenMessageCatalogue(const char* domain) {
  g_chinese = std::strncmp(LocaleName(), "zh", 2) == 0;
  std::setlocale(LC_MESSAGES, "");
  // The catalogue is chosen by the rule above, not by whether the system has
  // the Chinese locale generated: LANGUAGE names it, and a locale other than
  // "C" lets gettext read it.
  if (g_chinese) {
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    if (!current || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0)
      std::setlocale(LC_MESSAGES, "C.UTF-8");
    setenv("LANGUAGE", "zh_CN", 1);
  } else {
    unsetenv("LANGUAGE");
  }
  std::string folder;
  if (const char* configured = std::getenv("TESSALY_LOCALE_DIR"); configured && *configured) {
    folder = configured;
  } else {
    const std::string program = sys::ExecutablePath();
    const std::size_t slash = program.rfind('/');
    if (slash != std::string::npos) folder = program.substr(0, slash) + "/../share/locale";
  }
  if (!folder.empty()) bindtextdomain(domain, folder.c_str());
  // UTF-8 whatever the locale's own character set.
  bind_textdomain_codeset(domain, "UTF-8");
  g_domain = domain;
}

bool ChineseMessages() { return g_chinese; }

const char* Translate(const char* english) {
  if (!g_domain || !g_chinese) return english;
  return dgettext(g_domain, english);
}

}  // namespace tessaly
