// The window program's command line and the parts of its start that come
// before the window: what it prints without a display, and Qt's own texts in
// the user's language.
#pragma once

#include <QLocale>
#include <string>
#include <vector>

namespace tessaly {

extern const char* const kWindowUsage;
extern const char* const kWindowVersion;

enum class EarlyRequest { kNone, kHelp, kVersion };

// --help or --version among the arguments before "--". Read before the
// application object exists, which would need a display.
EarlyRequest FindEarlyRequest(int argc, const char* const* argv);

// The address among the arguments left once Qt has taken its own (argv[0]
// excluded): none or one, "--" ends the options. False with `error` set on bad
// usage: an unknown option, a second address, an address that is not UTF-8.
bool ReadWindowAddress(const std::vector<std::string>& arguments, std::string& address,
                       std::string& error);

// Loads Qt's translations of its own texts (standard buttons, edit menus) when
// the locale's language is Chinese, so that they match the window's texts.
// Needs the application object; true when a translation was installed.
bool InstallQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace tessaly
