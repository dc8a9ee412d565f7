// The window program: one window over one job's presenter.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/job-presenter.h"
#include "model/window-model.h"
#include "support/file-system.h"
#include "support/leftovers.h"
#include "support/program-directory.h"
#include "ui/qt/main-window.h"
#include "ui/qt/window-program.h"

int main(int argc, char** argv) {
  switch (tessaly::FindEarlyRequest(argc, argv)) {
    case tessaly::EarlyRequest::kHelp:
      std::fputs(tessaly::kWindowUsage, stdout);
      return 0;
    case tessaly::EarlyRequest::kVersion:
      std::fputs(tessaly::kWindowVersion, stdout);
      return 0;
    case tessaly::EarlyRequest::kNone:
      break;
  }

  QApplication app(argc, argv);  // takes Qt's own options out of argv
  QApplication::setApplicationName(QStringLiteral("tessaly"));
  QApplication::setDesktopFileName(QStringLiteral("tessaly"));

  std::string address;
  std::string error;
  if (!tessaly::ReadWindowAddress(std::vector<std::string>(argv + 1, argv + argc), address,
                                  error)) {
    std::fprintf(stderr, "tessaly: %s\nTry 'tessaly --help'.\n", error.c_str());
    return 2;
  }
  tessaly::InstallQtTranslations();

  // An installed program's folder is not writable: the user's download folder
  // takes its place.
  const tessaly::Text root = tessaly::DefaultOutputRoot();
  if (!root.empty()) tessaly::SetProgramDirectory(root);

  tessaly::WindowModel model;
  tessaly::JobPresenter presenter(model);
  tessaly::MainWindow window(presenter);
  if (!address.empty()) window.SetAddress(QString::fromUtf8(address));
  // Closing ends the program at once: job, workers and downloads are not
  // waited for, and no destructor may join them.
  window.SetCloseAction([] {
    tessaly::RemoveLeftovers();
    std::fflush(nullptr);
    std::_Exit(0);
  });
  window.show();
  const int status = QApplication::exec();
  std::fflush(nullptr);
  std::_Exit(status);
}
