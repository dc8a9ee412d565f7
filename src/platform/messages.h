// The headless command's own messages in the user's language: Chinese when the
// locale's language is Chinese, English (the texts in the code) otherwise.
#pragma once

namespace tessaly {

// Decides the language from the locale (LC_ALL, else LC_MESSAGES, else LANG;
// on Windows the user's interface language when none is set) and opens the
// catalogue of `domain`: in TESSALY_LOCALE_DIR when set, else in
// share/locale above the program's folder (<prefix>/bin/../share/locale, which
// is also where the build tree keeps it). Called once, before other threads.
void OpenMessageCatalogue(const char* domain);
// True when OpenMessageCatalogue chose Chinese.
bool ChineseMessages();
// The translation of an English message (UTF-8), or the message itself.
const char* Translate(const char* english);

}  // namespace tessaly
