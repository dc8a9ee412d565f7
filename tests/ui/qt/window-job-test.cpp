// Jobs through the real window against the local document service: the window
// is driven by clicks and keys and read back from its widgets.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// moc cannot read the controls' Chinese identifiers.
#ifndef Q_MOC_RUN
#include "doc-service.h"
#include "file-server.h"
#include "held-answer.h"
#include "job/job-gate.h"
#include "job/job-state.h"
#include "model/job-presenter.h"
#include "model/window-model.h"
#include "platform/codepage.h"
#include "support/file-system.h"
#include "ui/qt/main-window.h"
#include "web/web-settings.h"
#include "window-fixture.h"
#endif

using namespace tessaly;
using namespace std::chrono_literals;
using namespace tessaly::window_test;

namespace {

double LoadAverage() {
  double load = 0;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

enum class Ended { Itself, Stopped, Failed };

// The look of an idle window after a job: a stopped one says so in its
// status, a failed one leaves the bar empty.
void VerifyIdle(const Fixture& f, Ended ended = Ended::Itself) {
  // Changes queued ahead of the reset reach the widgets on the next loop pass.
  QTRY_COMPARE_WITH_TIMEOUT(f.Button()->text(), QStringLiteral("提取"), 1000);
  // A stop sets the caption before it enables the button again.
  QTRY_VERIFY_WITH_TIMEOUT(f.Button()->isEnabled(), 1000);
  if (ended == Ended::Stopped) {
    QVERIFY(f.Widget(Control::标签4)->isVisible());
    QCOMPARE(f.Widget<QLabel>(Control::标签4)->text(), QStringLiteral("已停止"));
  } else {
    QVERIFY(!f.Widget(Control::标签4)->isVisible());
  }
  QVERIFY(!f.Widget(Control::标签3)->isVisible());
  QVERIFY(!f.Widget(Control::标签6)->isVisible());
  QCOMPARE(f.Widget(Control::标签2)->geometry(),
           QRect(17, 544, ended == Ended::Failed ? 0 : 670, 8));
}

// The window as the user sees it, into the build folder.
void SaveScreenshot(const Fixture& f, const char* name) {
  QCoreApplication::processEvents();
  const QImage shot = f.window->grab().toImage();
  QVERIFY(shot.save(QStringLiteral(TESSALY_SCREENSHOT_DIR "/") + QLatin1String(name)));
}

// Points TESSALY_OPEN_COMMAND at a script that writes the path it was given
// into `log`, complete or not at all.
bool InstallOpener(const QTemporaryDir& scratch, const QString& log) {
  const QString opener = scratch.filePath(QStringLiteral("opener.sh"));
  QFile script(opener);
  if (!script.open(QIODevice::WriteOnly)) return false;
  const QByteArray target = log.toUtf8();
  script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"" + target + ".part\" && mv \"" + target +
               ".part\" \"" + target + "\"\n");
  script.close();
  if (!script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return false;
  qputenv("TESSALY_OPEN_COMMAND", opener.toLocal8Bit());
  return true;
}

// The widest gap between ticks of a fast timer: how long the window's event
// loop did not run. On a loaded machine a gap also holds time the thread was
// not scheduled, so the CPU time the window's thread spent inside each gap is
// kept as well: that part is the window's own doing.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    lastWall_ = WallNs();
    lastCpu_ = ThreadCpuNs();
    timer_.start();
  }
  double WorstWallMs() const { return static_cast<double>(worstWall_) / 1e6; }
  double WorstBusyMs() const { return static_cast<double>(worstCpu_) / 1e6; }
  int Ticks() const { return ticks_; }

 private:
  static qint64 WallNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  static qint64 ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  void Tick() {
    const qint64 wall = WallNs();
    const qint64 cpu = ThreadCpuNs();
    worstWall_ = std::max(worstWall_, wall - lastWall_);
    worstCpu_ = std::max(worstCpu_, cpu - lastCpu_);
    lastWall_ = wall;
    lastCpu_ = cpu;
    ++ticks_;
  }

  QTimer timer_;
  qint64 lastWall_ = 0, lastCpu_ = 0;
  qint64 worstWall_ = 0, worstCpu_ = 0;
  int ticks_ = 0;
};

}  // namespace

class WindowJobTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup() { qunsetenv("TESSALY_OPEN_COMMAND"); }
  void pagedDocument_data();
  void pagedDocument();
  void pastedAddressWithLineEnd();
  void failedProbeAfterMessageBox();
  void boxAfterAStopIsNeverShown();
  void slideInstructions();
  void stopDuringBusyWorkers();
  void staysResponsiveWithTwentyWorkers();
  void imagesFolderOpened();
  void runningScreenshot();
  void textDocumentDownloaded();
  void closeEndsJobWithoutWaiting();
  void programStarts();

 private:
  sim::DocService service_;
  QTemporaryDir programDir_;
};

void WindowJobTest::initTestCase() { QVERIFY(UseSimulator(service_, programDir_)); }

void WindowJobTest::cleanupTestCase() { StopSimulator(service_); }

void WindowJobTest::pagedDocument_data() {
  QTest::addColumn<QString>("id");
  QTest::addColumn<int>("pages");
  QTest::addColumn<int>("threads");
  QTest::addColumn<bool>("trim");
  QTest::newRow("12 pages, 5 threads") << "gen12" << 12 << 5 << false;
  QTest::newRow("3 pages, 20 threads, trimmed") << "gen3" << 3 << 20 << true;
}

void WindowJobTest::pagedDocument() {
  QFETCH(QString, id);
  QFETCH(int, pages);
  QFETCH(int, threads);
  QFETCH(bool, trim);
  service_.ClearRequests();

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  if (!trim) SaveScreenshot(f, "window-idle.png");
  if (trim) QTest::mouseClick(f.Widget(Control::选择框2), Qt::LeftButton, {}, QPoint(8, 12));
  QCOMPARE(f.model.IsChecked(Control::选择框2), trim);
  f.Start(sim::DocService::ViewAddress(id.toStdString()), threads);
  QVERIFY(f.WaitIdle());

  const std::string expected = sim::GeneratedDocumentText(id.toStdString(), pages, trim);
  QCOMPARE(f.model.GetText(Control::编辑框1), expected);
  QCOMPARE(f.Result()->toPlainText(), EditorText(expected));
  // Shown from its beginning.
  QCOMPARE(f.Result()->textCursor().position(), 0);
  QCOMPARE(f.Result()->verticalScrollBar()->value(), 0);
  if (pages >= 12) QVERIFY(f.Result()->verticalScrollBar()->maximum() > 0);
  VerifyIdle(f);
  if (!trim) SaveScreenshot(f, "window-done.png");
  QCOMPARE(ContentRequests(service_, id.toStdString()), pages);
}

// An address copied from a browser or a chat comes with a line end (and
// maybe a space before it); pasted and sent with Enter, it extracts.
void WindowJobTest::pastedAddressWithLineEnd() {
  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QApplication::clipboard()->setText(QStringLiteral(" ") +
                                     QString::fromStdString(sim::DocService::ViewAddress("gen3")) +
                                     QStringLiteral("\r\n"));
  f.Address()->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(f.Address(), Qt::Key_V, Qt::ControlModifier);
  QVERIFY(f.Address()->text().contains(QStringLiteral("gen3")));
  QVERIFY(f.Address()->text() != f.Address()->text().trimmed());
  QTest::keyClick(f.Address(), Qt::Key_Return);
  QVERIFY(f.WaitIdle());
  QCOMPARE(f.model.GetText(Control::编辑框1), sim::GeneratedDocumentText("gen3", 3, false));
  VerifyIdle(f);
}

void WindowJobTest::failedProbeAfterMessageBox() {
  sim::SimDocument document = sim::GeneratedDocument("refused", 2);
  document.viewFault = sim::Fault::kNotFound;
  service_.AddDocument(document);

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  struct Seen {
    QString text, title, resultWhileOpen;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    int ticksWhileOpen = 0;
  } seen;
  QElapsedTimer open;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QMessageBox* box = f.window->OpenMessageBox();
    if (!box || !box->isVisible()) return;
    if (!open.isValid()) {
      open.start();
      seen.text = box->text();
      seen.title = box->windowTitle();
      seen.icon = box->icon();
      seen.buttons = box->standardButtons();
      seen.modal = box->isModal();
    }
    ++seen.ticksWhileOpen;  // the window's loop runs while the box is up
    if (open.elapsed() < 400) return;
    seen.resultWhileOpen = f.Result()->toPlainText();
    box->button(QMessageBox::Ok)->click();
  });
  answer.start();

  f.Start(sim::DocService::ViewAddress("refused"), 5);
  QVERIFY(f.WaitIdle());
  answer.stop();

  // 提取失败 first, then why, in the window's language.
  QCOMPARE(seen.text, QStringLiteral("提取失败\n原因：服务器答复错误状态 HTTP 404"));
  QCOMPARE(seen.title, QStringLiteral("温馨提示："));
  QCOMPARE(seen.icon, QMessageBox::Information);
  QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(seen.modal);
  QVERIFY(seen.ticksWhileOpen >= 10);
  // The job waited for the answer before writing its result.
  QCOMPARE(seen.resultWhileOpen, QString());
  QCOMPARE(f.Result()->toPlainText(), QStringLiteral("提取失败"));
  QCOMPARE(f.window->OpenMessageBox(), nullptr);
  VerifyIdle(f, Ended::Failed);
  SaveScreenshot(f, "window-failed.png");
}

// A stop handled by the window before a requested box came up cancels the
// box: it never appears, and the job thread waiting for it goes on.
void WindowJobTest::boxAfterAStopIsNeverShown() {
  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  std::atomic<bool> stopped{false};
  std::atomic<bool> returned{false};
  bool everShown = false;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QMessageBox* box = f.window->OpenMessageBox(); box && box->isVisible()) {
      everShown = true;
      box->button(QMessageBox::Ok)->click();
    }
  });
  watch.start();
  stopped = true;  // as StopJob on this thread would have left it
  std::thread job([&] {
    f.model.MessageBox(QStringLiteral("提取失败").toStdString(), "t", [&] { return !stopped; });
    returned = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
  job.join();
  QTest::qWait(50);
  watch.stop();
  QVERIFY(!everShown);

  // The same request while the job still runs shows the box.
  stopped = false;
  returned = false;
  watch.start();
  std::thread shown([&] {
    f.model.MessageBox("x", "t", [&] { return !stopped; });
    returned = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
  shown.join();
  watch.stop();
  QVERIFY(everShown);
}

void WindowJobTest::slideInstructions() {
  sim::SimDocument document = sim::GeneratedDocument("slide42", 4);
  document.docType = "ppt";
  service_.AddDocument(document);

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  f.Start(sim::DocService::ViewAddress("slide42"), 5);
  QVERIFY(f.WaitIdle());

  const QString request =
      QStringLiteral("http://" TESSALY_SERVICE_HOST "/browse/getrequest?doc_id=slide42");
  const QString expected =
      QStringLiteral("下载地址（请自行下载）：\n\n格式：") + request +
      QStringLiteral("&rn=每页显示数量&pn=从第几页开始获取\n\n例如：") + request +
      QStringLiteral(
          "&rn=10&pn=153\n\n说明：复制到浏览器即可下载，下载到本地的是.swf文件，"
          "想转换成pdf或者word的，百度一下，工具都有");
  QCOMPARE(f.Result()->toPlainText(), expected);
  QCOMPARE(f.Result()->textCursor().position(), 0);
  QVERIFY(!f.Result()->textCursor().hasSelection());
  QCOMPARE(f.Result()->verticalScrollBar()->value(), 0);
  VerifyIdle(f);
}

void WindowJobTest::stopDuringBusyWorkers() {
  const sim::SimDocument document = sim::GeneratedDocument("busy", 30);
  service_.AddDocument(document);
  service_.ClearRequests();
  // The five workers' first pages are answered only after five samples of the
  // stop, which has to wait for them.
  const auto samplesTaken = std::make_shared<std::atomic<int>>(0);
  std::vector<std::shared_ptr<tessaly::testing::HeldAnswer>> held;
  for (int page = 1; page <= 5; ++page) {
    held.push_back(tessaly::testing::HoldPageOf(
        service_, document, page, [samplesTaken] { return samplesTaken->load() >= 5; }));
  }

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  // When the overlay goes, no worker may still be on a page.
  std::atomic<int> workersWhenOverlayHid{-1};
  const int observer = f.model.AddObserver([&](const ControlChange& change) {
    if (change.control == Control::标签6 && change.property == Property::Visible &&
        change.number == 0) {
      workersWhenOverlayHid = f.state.ActiveWorkerCount.load();
    }
  });

  f.Start(sim::DocService::ViewAddress("busy"), 5);
  QTRY_COMPARE_WITH_TIMEOUT(ContentRequests(service_, "busy"), 5, 10000);

  auto* overlay = f.Widget<QLabel>(Control::标签6);
  int samples = 0;
  QStringList faults;
  QTimer sampler;
  sampler.setInterval(10);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (f.Button()->isEnabled()) return;  // the stop has not begun or is over
    *samplesTaken = ++samples;
    if (!overlay->isVisible()) faults << "hidden";
    if (overlay->text() != QStringLiteral("正在停止...")) faults << overlay->text();
    if (overlay->geometry() != QRect(16, 120, 672, 434)) faults << "moved";
    // It lies over the result box and over the progress bar.
    for (QPoint p : {QPoint(20, 125), QPoint(350, 330), QPoint(680, 540), QPoint(300, 547)}) {
      if (f.window->childAt(p) != overlay)
        faults << QStringLiteral("not on top at %1,%2").arg(p.x()).arg(p.y());
    }
  });
  sampler.start();
  QTest::mouseClick(f.Button(), Qt::LeftButton);  // StopJob runs inside
  sampler.stop();
  f.model.RemoveObserver(observer);

  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
  // The stop lasted until the busy pages had been answered.
  QVERIFY2(samples >= 5, qPrintable(QString::number(samples)));
  for (const auto& page : held) QVERIFY(page->answered.load() && !page->heldOut.load());
  QCOMPARE(workersWhenOverlayHid.load(), 0);
  VerifyIdle(f, Ended::Stopped);
  QTest::qWait(300);
  QCOMPARE(ContentRequests(service_, "busy"), 5);
  VerifyIdle(f, Ended::Stopped);
  SaveScreenshot(f, "window-stopped.png");
}

void WindowJobTest::staysResponsiveWithTwentyWorkers() {
  sim::SimDocument document = sim::GeneratedDocument("wide", 80);
  document.latency = 40ms;
  service_.AddDocument(document);
  service_.ClearRequests();

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  f.Start(sim::DocService::ViewAddress("wide"), 20);
  StallMeter meter;
  QVERIFY(RunLoopUntil([&] { return ContentRequests(service_, "wide") >= 20; }, 10000));
  QVERIFY(f.WaitIdle());
  qInfo("worst event-loop stall with 20 workers: %.1f ms wall, %.1f ms busy, %d ticks; load %.2f",
        meter.WorstWallMs(), meter.WorstBusyMs(), meter.Ticks(), LoadAverage());
  QCOMPARE(f.model.GetText(Control::编辑框1), sim::GeneratedDocumentText("wide", 80, false));
  // A few milliseconds here on an idle machine. The bounds are loose enough
  // for a loaded, slow or instrumented build machine and still catch a window
  // that waits on a fetch (40 ms each, hundreds queued). The wall figure also
  // holds the scheduler's share.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr double kSlowdown = 4.0;
#else
  constexpr double kSlowdown = 1.0;
#endif
  QVERIFY2(meter.WorstBusyMs() < 250.0 * kSlowdown,
           qPrintable(QString::number(meter.WorstBusyMs())));
  QVERIFY2(meter.WorstWallMs() < 2000.0 * kSlowdown,
           qPrintable(QString::number(meter.WorstWallMs())));
}

void WindowJobTest::imagesFolderOpened() {
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString log = scratch.filePath(QStringLiteral("opened.txt"));
  QVERIFY(InstallOpener(scratch, log));

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QTest::mouseClick(f.Widget(Control::选择框3), Qt::LeftButton, {}, QPoint(8, 12));
  QVERIFY(f.model.IsChecked(Control::选择框3));
  f.Start(sim::DocService::ViewAddress("gen3"), 5);
  QVERIFY(f.WaitIdle());
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
  qunsetenv("TESSALY_OPEN_COMMAND");

  QFile opened(log);
  QVERIFY(opened.open(QIODevice::ReadOnly));
  const QString folder = QString::fromUtf8(opened.readAll());
  QCOMPARE(QDir::cleanPath(folder),
           QDir::cleanPath(programDir_.path() + QStringLiteral("/提取到的图片/生成的文档 gen3")));
  // Only the odd pages' pictures are large enough to keep.
  QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList({"1.png", "2.png"}));
  // The result box names the folder after the text, for a user whose desktop
  // opens nothing.
  const QStringList lines = f.Result()->toPlainText().split(QLatin1Char('\n'));
  // The PDF of the pictures lies beside the folder, so its name is enough.
  QCOMPARE(lines.back(), QStringLiteral("图片已保存到：") + folder +
                             QStringLiteral("；PDF：生成的文档 gen3.pdf"));
  QVERIFY(lines.size() > 2);
}

void WindowJobTest::runningScreenshot() {
  sim::SimDocument document = sim::GeneratedDocument("shot", 40);
  document.latency = 150ms;
  service_.AddDocument(document);

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  f.Start(sim::DocService::ViewAddress("shot"), 5);
  auto* counter = f.Widget<QLabel>(Control::标签3);
  // Any page from the third on: a slow build can pass page 3 between two polls.
  const auto pagesShown = [counter] {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^（第(\\d+)页/共40页）$")).match(counter->text());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  QTRY_VERIFY_WITH_TIMEOUT(pagesShown() >= 3, 20000);
  const QImage shot = f.window->grab().toImage();
  QVERIFY(shot.save(QStringLiteral(TESSALY_SCREENSHOT_DIR "/window-running.png")));
  QVERIFY(f.Widget<QLabel>(Control::标签4)->text().startsWith(QStringLiteral("已提取：")));
  QVERIFY(f.Widget(Control::标签2)->width() < 670);
  QTest::mouseClick(f.Button(), Qt::LeftButton);
  VerifyIdle(f, Ended::Stopped);
}

void WindowJobTest::textDocumentDownloaded() {
  sim::TestServer files(sim::TestServer::Options{true, false});
  QVERIFY(files.Start());
  sim::ServedFile served;
  served.lastModified = true;
  for (int line = 1; line <= 4000; ++line)
    served.content += Utf8ToGbk("第" + std::to_string(line) + "行文字\r\n");
  auto replyState = std::make_shared<sim::FileReplyState>();
  // Slow ranges, so that the window can be seen during the download.
  files.Route("/files/x.txt", [served, replyState](const sim::RecordedRequest& request) {
    sim::ScriptedReply reply = sim::FileReply(served, *replyState, request);
    if (request.method == "GET") reply.delay = 300ms;
    return reply;
  });
  sim::SimDocument document;
  document.id = "plain1";
  document.title = Utf8ToGbk("报告");
  document.docType = "txt";
  document.textDocumentAddress = files.HttpBase() + "/files/x.txt";
  service_.AddDocument(document);

  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString log = scratch.filePath(QStringLiteral("opened.txt"));
  QVERIFY(InstallOpener(scratch, log));

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  bool sawDisabled = false;
  bool sawBarMoving = false;
  QStringList statuses;
  QTimer sampler;
  sampler.setInterval(5);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (!f.Button()->isEnabled() && f.Button()->text() == QStringLiteral("停止"))
      sawDisabled = true;
    const int fill = f.Widget(Control::标签2)->width();
    if (f.Button()->text() == QStringLiteral("停止") && fill > 0 && fill < 670) sawBarMoving = true;
    auto* status = f.Widget<QLabel>(Control::标签4);
    if (status->isVisible() && (statuses.isEmpty() || statuses.back() != status->text()))
      statuses << status->text();
  });
  sampler.start();
  f.Start(sim::DocService::ViewAddress("plain1"), 8);
  QVERIFY(f.WaitIdle());
  sampler.stop();
  QVERIFY(RunLoopUntil([&] { return QFile::exists(log); }, 10000));
  qunsetenv("TESSALY_OPEN_COMMAND");

  // The button could not be pressed while the file came in.
  QVERIFY(sawDisabled);
  QVERIFY(sawBarMoving);
  QVERIFY2(statuses.filter(QRegularExpression(QStringLiteral("^已提取：\\d+%$"))).size() >= 1,
           qPrintable(statuses.join(QLatin1Char('|'))));
  const QString saved = programDir_.path() + QStringLiteral("/提取出的文件/报告.txt");
  QFile opened(log);
  QVERIFY(opened.open(QIODevice::ReadOnly));
  QCOMPARE(QDir::cleanPath(QString::fromUtf8(opened.readAll())), QDir::cleanPath(saved));
  QFile file(saved);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll().toStdString(), served.content);
  QCOMPARE(QDir::cleanPath(f.Result()->toPlainText().remove(QStringLiteral("文件已保存为："))),
           QDir::cleanPath(saved));
  QVERIFY(f.Result()->toPlainText().startsWith(QStringLiteral("文件已保存为：")));
  VerifyIdle(f);
}

void WindowJobTest::closeEndsJobWithoutWaiting() {
  const sim::SimDocument document = sim::GeneratedDocument("closing", 20);
  service_.AddDocument(document);
  service_.ClearRequests();
  // The workers' first pages are answered only after the close has been checked.
  const auto checked = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::shared_ptr<tessaly::testing::HeldAnswer>> held;
  for (int page = 1; page <= 5; ++page) {
    held.push_back(tessaly::testing::HoldPageOf(service_, document, page,
                                                [checked] { return checked->load(); }));
  }

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  int closes = 0;
  bool stopAskedAtClose = false;
  f.window->SetCloseAction([&] {
    ++closes;
    stopAskedAtClose = f.state.stopRequested.load();
  });
  f.Start(sim::DocService::ViewAddress("closing"), 5);
  QVERIFY(RunLoopUntil([&] { return ContentRequests(service_, "closing") >= 3; }, 10000));
  QVERIFY(f.state.ActiveWorkerCount.load() > 0);

  QVERIFY(f.window->close());
  QCOMPARE(closes, 1);
  QVERIFY(stopAskedAtClose);
  // Closing does not wait for the workers: their pages are still unanswered.
  QVERIFY(f.state.ActiveWorkerCount.load() > 0);
  for (const auto& page : held) QVERIFY(!page->answered.load());
  *checked = true;
}

// The program itself comes up with its window and keeps running until ended.
void WindowJobTest::programStarts() {
#ifndef TESSALY_WINDOW_PROGRAM
  QSKIP("the window program is not part of this build");
#else
  QProcess program;
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QStringLiteral(TESSALY_WINDOW_PROGRAM), {});
  QVERIFY(program.waitForStarted(5000));
  QVERIFY(!program.waitForFinished(1500));
  QCOMPARE(program.state(), QProcess::Running);
  program.kill();  // the child started here, by its own handle
  QVERIFY(program.waitForFinished(5000));
  const QByteArray output = program.readAll();
  QVERIFY2(!output.contains("Cannot") && !output.contains("Could not"), output.constData());
#endif
}

QTEST_MAIN(WindowJobTest)
#include "window-job-test.moc"
