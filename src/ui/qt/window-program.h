// The window program's command line and the parts of its start that come
// before the window: what it prints without a display, and Qt's own texts in
// the user's language.
#pragma once

#include <QLocale>
#include <string>
#include <vector>

#include "ui/window-arguments.h"

namespace tessaly {

extern const char* const kWindowUsage;
extern const char* const kWindowVersion;

// Loads Qt's translations of its own texts (standard buttons, edit menus) when
// the locale's language is Chinese, so that they match the window's texts.
// Needs the application object; true when a translation was installed.
bool InstallQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace tessaly
