/*
 * Holds the window program's help and version texts and installs Qt's own translations for a
 * Chinese locale. For Simplified Chinese a small translator is installed after Qt's catalogue.
 * Since Qt asks the most recently installed translator first, it answers for the one source
 * "&Undo" and returns an empty string for every other text, which passes it on to the catalogue.
 */
#include "ui/qt/window-program.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>
#include <string_view>

namespace tessaly {

const char* const kWindowVersion = "tessaly " TESSALY_VERSION "\n";

const char* const kWindowUsage =
    "Usage: tessaly [OPTION]... [ADDRESS]\n"
    "Opens the window that extracts the text of a document on the document\n"
    "service by its address. With ADDRESS the address box starts filled in with\n"
    "it; Enter then extracts it.\n"
    "\n"
    "Options:\n"
    "      --help             this text\n"
    "      --version          the version\n"
    "Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) are\n"
    "understood as well.\n"
    "\n"
    "Keys:\n"
    "  Enter                  in the address box: 提取 (extract)\n"
    "  Esc                    while a job runs: 停止 (stop)\n"
    "  Tab                    in the result box: on to the next control\n"
    "  Ctrl+A                 in the result box: select all of it\n"
    "\n"
    "Environment:\n"
    "  TESSALY_CONNECT_TO    HOST1:PORT1:HOST2:PORT2[,...] sends requests for\n"
    "                        HOST1:PORT1 to HOST2:PORT2 (Host header and TLS name\n"
    "                        stay HOST1), e.g. to a local simulator\n"
    "  TESSALY_CA_BUNDLE     PEM file of extra certificate authorities to trust\n"
    "  TESSALY_OPEN_COMMAND  command that opens folders and files (given the path\n"
    "                        as its one argument); default: the desktop's opener\n"
    "  TMPDIR                where the job's private page-file folder is made\n"
    "                        (default /tmp)\n"
    "  http_proxy, https_proxy, all_proxy (ALL_PROXY), no_proxy (NO_PROXY)\n"
    "                        the proxy for every request, as curl reads them\n"
    "\n"
    "Images and downloaded files go below the program's folder when it is\n"
    "writable, else below the user's download folder.\n"
    "\n"
    "Exit status: 0 when the window was closed; 2 bad usage.\n";

namespace {

// Qt's Simplified Chinese catalogue has 撤消 for Undo where the system's edit
// menus say 撤销; asked before the catalogue, this one word is made to match.
class UndoWording : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // A QTranslator with no file loaded counts as empty; this one loads none but still has to be
  // asked.
  bool isEmpty() const override { return false; }
  // Context, disambiguation and count are ignored: only the source text decides.
  QString translate(const char*, const char* source, const char*, int) const override {
    if (source && std::strcmp(source, "&Undo") == 0) return QStringLiteral("撤销(&U)");
    return {};
  }
};

}  // namespace

bool InstallQtTranslations(const QLocale& locale) {
  // Any language other than Chinese returns false before anything is loaded.
  if (locale.language() != QLocale::Chinese) return false;
  // Parented to the application object, which then owns it; the application must already exist.
  auto* translator = new QTranslator(QCoreApplication::instance());
  // Looks in Qt's translations folder for the "qtbase" catalogue, with "_" before the locale's
  // parts, trying more specific names for the locale first.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // Deleted at once when loading or installing fails, rather than left to the application, and
    // false is returned.
    delete translator;
    return false;
  }
  // Only the Simplified script gets the wording fix; a Traditional locale keeps Qt's catalogue as
  // it is.
  if (locale.script() == QLocale::SimplifiedHanScript)
    QCoreApplication::installTranslator(new UndoWording(QCoreApplication::instance()));
  return true;
}

}  // namespace tessaly
