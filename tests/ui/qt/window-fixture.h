// What the window tests share: a main window over its own presenter, the
// widgets by control, and waits that run the real event loop.
#pragma once

#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#ifndef Q_MOC_RUN
#include "doc-service.h"
#include "job/job-state.h"
#include "model/job-presenter.h"
#include "model/window-model.h"
#include "model/window-texts.h"
#include "platform/codepage.h"
#include "support/file-system.h"
#include "support/program-directory.h"
#include "ui/qt/main-window.h"
#include "web/web-settings.h"
#endif

namespace tessaly::window_test {

inline constexpr int kJobTimeoutMs = 60000;

// Runs the real event loop until `done` holds; QTest's waits sleep between
// passes, which would hide or add stalls.
template <typename Predicate>
bool RunLoopUntil(Predicate done, int timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  check.setInterval(5);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  check.start();
  loop.exec();
  return done();
}

inline QString FromGbk(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }
// As the result box shows it: line ends as the editor keeps them.
inline QString EditorText(const std::string& gbk) {
  return FromGbk(gbk).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

struct Fixture {
  WindowModel model;
  JobPresenter presenter{model};
  JobState& state = presenter.JobForTesting().StateForTesting();
  std::unique_ptr<MainWindow> window;

  Fixture() {
    window = std::make_unique<MainWindow>(presenter);
    window->show();
    window->activateWindow();
  }
  ~Fixture() {
    // Leave no job thread behind the window it reports to.
    presenter.JobForTesting().Stop();
    presenter.WaitForJob();
    window.reset();
  }
  template <typename W = QWidget>
  W* Widget(Control control) const {
    return static_cast<W*>(window->ControlWidget(control));
  }
  QPushButton* Button() const { return Widget<QPushButton>(Control::按钮1); }
  QLineEdit* Address() const { return Widget<QLineEdit>(Control::编辑框2); }
  QPlainTextEdit* Result() const { return Widget<QPlainTextEdit>(Control::编辑框1); }

  void Start(const std::string& address, int threads) {
    QTest::keyClicks(Address(), QString::fromStdString(address));
    Widget<QComboBox>(Control::组合框1)->setCurrentIndex(threads - 1);
    QTest::mouseClick(Button(), Qt::LeftButton);
  }
  bool Idle() const { return Button()->text() == QStringLiteral("提取") && Button()->isEnabled(); }
  bool WaitIdle() const {
    return RunLoopUntil([&] { return Idle(); }, kJobTimeoutMs);
  }
};

// Starts the simulator and points every request and the program's folder at
// it and at a scratch folder; false when either is missing.
inline bool UseSimulator(sim::DocService& service, const QTemporaryDir& programDir) {
  if (!programDir.isValid() || !service.Start()) return false;
  qputenv("TESSALY_CONNECT_TO", QByteArray::fromStdString(service.ConnectTo()));
  qputenv("TESSALY_CA_BUNDLE", QByteArray::fromStdString(service.CaBundlePath()));
  ReloadWebSettingsForTesting();
  SetProgramDirectory(programDir.path().toStdString());
  return true;
}

// The content requests the simulator has seen for the document `id`.
inline int ContentRequests(sim::DocService& service, const std::string& id) {
  const std::string prefix = "/sim/content/" + id + "/";
  const auto requests = service.Requests();
  return static_cast<int>(
      std::count_if(requests.begin(), requests.end(),
                    [&](const sim::RecordedRequest& r) { return r.Path().rfind(prefix, 0) == 0; }));
}

inline void StopSimulator(sim::DocService& service) {
  SetProgramDirectory("");
  service.Stop();
}

}  // namespace tessaly::window_test
