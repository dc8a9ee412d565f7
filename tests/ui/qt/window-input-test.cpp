// What the user gives the window besides clicks: its keys, and the address on
// the program's command line. Jobs run against the local document service.
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// moc cannot read the controls' Chinese identifiers.
#ifndef Q_MOC_RUN
#include "doc-service.h"
#include "held-answer.h"
#include "job/job-gate.h"
#include "job/job-state.h"
#include "model/job-presenter.h"
#include "model/window-model.h"
#include "platform/codepage.h"
#include "support/file-system.h"
#include "ui/qt/main-window.h"
#include "ui/qt/window-program.h"
#include "web/web-settings.h"
#include "window-fixture.h"
#endif

using namespace tessaly;
using namespace std::chrono_literals;
using namespace tessaly::window_test;

namespace {

// The program's environment without any display, so that only output that
// needs none can succeed.
QProcessEnvironment WithoutDisplay() {
  // The child gets the parent's environment minus every display setting. QT_QPA_PLATFORM goes too,
  // so a platform such as offscreen chosen for this run cannot stand in for a display.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QString::fromLatin1(name));
  return environment;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The simulator and the program folder are set up once for all of them.
class WindowInputTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void enterExtracts_data();
  void enterExtracts();
  void enterDoesNotStopAJob();
  void stopWhileViewPageIsFetched_data();
  void stopWhileViewPageIsFetched();
  void escapeWhenIdle();
  void tabLeavesResultBox();
  void undoAfterJob();
  void messageBoxTitleWhole();
  void addressArguments_data();
  void addressArguments();
  void addressFilledIn();
  void programHelpWithoutDisplay_data();
  void programHelpWithoutDisplay();
  void programCommandLine_data();
  void programCommandLine();

 private:
  // One service for all tests. Tests that need a document with their own behaviour add one under
  // an id of their own.
  sim::DocService service_;
  QTemporaryDir programDir_;
};

// Fails the whole run if the scratch folder or the simulator cannot be set up.
void WindowInputTest::initTestCase() { QVERIFY(UseSimulator(service_, programDir_)); }

void WindowInputTest::cleanupTestCase() { StopSimulator(service_); }

void WindowInputTest::enterExtracts_data() {
  QTest::addColumn<int>("key");
  // Return and the keypad's Enter must both start a job.
  QTest::newRow("Return") << int(Qt::Key_Return);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void WindowInputTest::enterExtracts() {
  QFETCH(int, key);
  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QTest::keyClicks(f.Address(), QString::fromStdString(sim::DocService::ViewAddress("gen3")));
  // Focus is expected in the address box after typing.
  QCOMPARE(QApplication::focusWidget(), f.Address());
  QTest::keyClick(f.Address(), Qt::Key(key));
  // The caption has changed to 停止 right after the key, before any further loop pass.
  QCOMPARE(f.Button()->text(), QStringLiteral("停止"));
  QVERIFY(f.WaitIdle());
  QCOMPARE(f.model.GetText(Control::编辑框1), sim::GeneratedDocumentText("gen3", 3, false));
  QCOMPARE(f.Address()->text(), QString::fromStdString(sim::DocService::ViewAddress("gen3")));
}

void WindowInputTest::enterDoesNotStopAJob() {
  sim::SimDocument document = sim::GeneratedDocument("enterslow", 2);
  // 800 ms latency keeps the job running while the second Return is pressed.
  document.latency = 800ms;
  service_.AddDocument(document);

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QTest::keyClicks(f.Address(), QString::fromStdString(sim::DocService::ViewAddress("enterslow")));
  QTest::keyClick(f.Address(), Qt::Key_Return);
  QCOMPARE(f.Button()->text(), QStringLiteral("停止"));
  // A second Return during the job neither stops it nor starts another, and the job still
  // completes with the full text.
  QTest::keyClick(f.Address(), Qt::Key_Return);
  QCOMPARE(f.Button()->text(), QStringLiteral("停止"));
  QVERIFY(f.WaitIdle());
  QCOMPARE(f.model.GetText(Control::编辑框1), sim::GeneratedDocumentText("enterslow", 2, false));
}

void WindowInputTest::stopWhileViewPageIsFetched_data() {
  QTest::addColumn<int>("focus");  // where Escape is pressed; -1: the button is clicked
  QTest::newRow("button clicked") << -1;
  QTest::newRow("Escape in the address box") << int(Control::编辑框2);
  QTest::newRow("Escape in the result box") << int(Control::编辑框1);
  QTest::newRow("Escape on the thread box") << int(Control::组合框1);
}

void WindowInputTest::stopWhileViewPageIsFetched() {
  QFETCH(int, focus);
  // focus + 1 gives each row its own document id, 0 for the button row, so an answer held for one
  // row cannot serve another.
  const std::string id = "stopview" + std::to_string(focus + 1);
  const sim::SimDocument document = sim::GeneratedDocument(id, 3);
  service_.AddDocument(document);
  service_.ClearRequests();
  // The view page is answered only after the job's thread has ended.
  const auto ended = std::make_shared<std::atomic<bool>>(false);
  // The view page's answer is kept back until the predicate turns true, which happens only once
  // the job's thread has been waited for.
  const auto view =
      tessaly::testing::HoldView(service_, document, [ended] { return ended->load(); });

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  f.Start(sim::DocService::ViewAddress(id), 5);
  QCOMPARE(f.Button()->text(), QStringLiteral("停止"));
  // The view page's request has reached the service and is being held.
  QVERIFY(service_.Server().WaitForRequests(1, 5s));
  QTRY_VERIFY(f.Widget(Control::标签4)->isVisible());
  QCOMPARE(f.Result()->toPlainText(), QString());

  if (focus < 0) {
    QTest::mouseClick(f.Button(), Qt::LeftButton);
  } else {
    QWidget* target = f.window->ControlWidget(static_cast<Control>(focus));
    target->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Escape);
  }
  // Idle, meaning caption 提取 and an enabled button, must come within 5 s while the answer is still
  // held.
  QTRY_VERIFY_WITH_TIMEOUT(f.Idle(), 5000);
  // The stop does not wait for the answer: the job's thread ends while it is held.
  f.presenter.WaitForJob();
  *ended = true;
  // Once the job's thread has been joined the held answer goes out, and heldOut must then still be
  // false.
  QVERIFY(RunLoopUntil([&] { return view->answered.load(); }, 15000));
  QVERIFY2(!view->heldOut.load(), "the job waited for the view page's answer");

  // The answer that came later starts no page and changes nothing.
  QCoreApplication::processEvents();
  QCOMPARE(ContentRequests(service_, id), 0);
  QCOMPARE(f.Result()->toPlainText(), QString());
  QVERIFY(f.Idle());
  // The status keeps telling that the job was stopped, until the next one.
  QVERIFY(f.Widget(Control::标签4)->isVisible());
  QCOMPARE(f.Widget<QLabel>(Control::标签4)->text(), QStringLiteral("已停止"));
  QVERIFY(!f.Widget(Control::标签3)->isVisible());
  QVERIFY(!f.Widget(Control::标签6)->isVisible());
  // 标签2 keeps the same geometry as after a job that ended by itself, 670 px wide.
  QCOMPARE(f.Widget(Control::标签2)->geometry(), QRect(17, 544, 670, 8));
}

void WindowInputTest::escapeWhenIdle() {
  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QTest::keyClicks(f.Address(), QString::fromStdString(sim::DocService::ViewAddress("gen3")));
  // Requests are cleared after typing, so only what Escape might start is counted.
  service_.ClearRequests();
  QTest::keyClick(f.Address(), Qt::Key_Escape);
  // 300 ms gives a wrongly started job time to show itself in requests or state.
  QTest::qWait(300);
  QVERIFY(f.Idle());
  QVERIFY(!f.state.jobThread);
  QCOMPARE(ContentRequests(service_, "gen3"), 0);
  // The result box still holds the text the window starts with.
  QCOMPARE(f.Result()->toPlainText(), QStringLiteral("爱生活，爱Kivo"));
}

void WindowInputTest::tabLeavesResultBox() {
  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  const QString before = f.Result()->toPlainText();
  f.Result()->setFocus(Qt::OtherFocusReason);
  QCOMPARE(QApplication::focusWidget(), f.Result());
  // Tab must move focus out rather than insert a tab, leaving the text unchanged. Shift+Backtab
  // below must do the same in the other direction.
  QTest::keyClick(f.Result(), Qt::Key_Tab);
  QVERIFY(QApplication::focusWidget() != f.Result());
  QCOMPARE(f.Result()->toPlainText(), before);
  QVERIFY(!f.Result()->toPlainText().contains(QLatin1Char('\t')));

  f.Result()->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(f.Result(), Qt::Key_Backtab, Qt::ShiftModifier);
  QVERIFY(QApplication::focusWidget() != f.Result());
  QCOMPARE(f.Result()->toPlainText(), before);
}

void WindowInputTest::undoAfterJob() {
  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QTest::keyClicks(f.Address(), QString::fromStdString(sim::DocService::ViewAddress("gen12")));
  QTest::mouseClick(f.Button(), Qt::LeftButton);
  QVERIFY(f.WaitIdle());
  const std::string expected = sim::GeneratedDocumentText("gen12", 12, false);
  QCOMPARE(f.model.GetText(Control::编辑框1), expected);

  f.Result()->setFocus(Qt::OtherFocusReason);
  // The job's text was set with no undo step, so Ctrl+Z can neither revert nor clear it.
  QVERIFY(!f.Result()->document()->isUndoAvailable());
  for (int i = 0; i < 3; ++i) QTest::keyClick(f.Result(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(f.Result()->toPlainText(), EditorText(expected));
  QCOMPARE(f.model.GetText(Control::编辑框1), expected);

  // The user's own edits after it still undo, and only as far as the job's text.
  QTest::keyClick(f.Result(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(f.Result(), QStringLiteral("xy"));
  QCOMPARE(f.Result()->toPlainText(), EditorText(expected) + QStringLiteral("xy"));
  // Three undos reach past the two typed characters, and the job's text must survive them in both
  // the widget and the model.
  for (int i = 0; i < 3; ++i) QTest::keyClick(f.Result(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(f.Result()->toPlainText(), EditorText(expected));
  QCOMPARE(f.model.GetText(Control::编辑框1), expected);
}

void WindowInputTest::messageBoxTitleWhole() {
  sim::SimDocument document = sim::GeneratedDocument("titlebox", 2);
  // A 404 on the view page makes the job fail and show a box.
  document.viewFault = sim::Fault::kNotFound;
  service_.AddDocument(document);

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QString title;
  int width = 0;
  QFont font;
  QTimer answer;
  answer.setInterval(20);
  // Polls every 20 ms. It records the box's title, width and font, saves a picture, and clicks OK
  // so the job can end.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QMessageBox* box = f.window->OpenMessageBox();
    if (!box || !box->isVisible()) return;
    title = box->windowTitle();
    width = box->width();
    font = box->font();
    box->grab().save(QStringLiteral(TESSALY_SCREENSHOT_DIR "/message-box.png"));
    box->button(QMessageBox::Ok)->click();
  });
  answer.start();
  QTest::keyClicks(f.Address(), QString::fromStdString(sim::DocService::ViewAddress("titlebox")));
  QTest::mouseClick(f.Button(), Qt::LeftButton);
  QVERIFY(f.WaitIdle());
  answer.stop();

  QCOMPARE(title, QStringLiteral("温馨提示："));
  // A title bar as the common desktops draw one: the title in a bold face a
  // third larger than the box's text, centred between an icon and a close
  // button, each about as wide as two lines of that face are high.
  QFont titleFont = font;
  titleFont.setBold(true);
  // Worked example: a 13 px face gives a 17 px title face (13 × 4 / 3 in integers). If that face's
  // line height is 20 px, icon and close button take 2 × 2 × 20 = 80 px, and a 400 px box leaves
  // 320 px for the title.
  titleFont.setPixelSize(QFontInfo(font).pixelSize() * 4 / 3);
  const QFontMetrics metrics(titleFont);
  const int room = width - 2 * 2 * metrics.height();
  QVERIFY2(room > 0, qPrintable(QString::number(width)));
  // elidedText returns the title unchanged only when it fits within room, so the whole title must
  // fit.
  QVERIFY2(metrics.elidedText(title, Qt::ElideRight, room) == title,
           qPrintable(QStringLiteral("box %1 px, title %2 px")
                          .arg(width)
                          .arg(metrics.horizontalAdvance(title))));
}

void WindowInputTest::addressArguments_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QString>("address");
  // A non-ASCII query checks that the address survives the UTF-8 conversion to std::string and
  // back.
  const QString typed = QStringLiteral("https://wenku.baidu.com/view/abc.html?文=1");
  // A '--' ends the options, so '-x' after it is the address. Two addresses or an unknown option
  // are refused, and a lone '-' counts as an address.
  QTest::newRow("none") << QStringList() << true << QString();
  QTest::newRow("one") << QStringList{typed} << true << typed;
  QTest::newRow("after --") << QStringList{"--", "-x"} << true << QStringLiteral("-x");
  QTest::newRow("two") << QStringList{typed, typed} << false << QString();
  QTest::newRow("unknown option") << QStringList{"--threads", typed} << false << QString();
  QTest::newRow("single dash is an address") << QStringList{"-"} << true << QStringLiteral("-");
}

void WindowInputTest::addressArguments() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, valid);
  QFETCH(QString, address);
  std::vector<std::string> raw;
  for (const QString& argument : arguments) raw.push_back(argument.toStdString());
  // read starts non-empty, so the valid row with no argument shows that ReadWindowAddress clears
  // it.
  std::string read = "left over";
  std::string error;
  QCOMPARE(ReadWindowAddress(raw, read, error), valid);
  // An error message is set exactly when the arguments are refused.
  QCOMPARE(error.empty(), valid);
  if (valid) QCOMPARE(QString::fromStdString(read), address);

  // Bytes that are no UTF-8 name no address.
  QVERIFY(!ReadWindowAddress({std::string("https://x/\xff\xfe")}, read, error));
  QVERIFY(!error.empty());
}

void WindowInputTest::addressFilledIn() {
  const QString address = QString::fromStdString(sim::DocService::ViewAddress("gen3"));
  Fixture f;
  // The address is set before the window is active, and must reach both the widget and the model
  // without starting a job.
  f.window->SetAddress(address);
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QCOMPARE(f.Address()->text(), address);
  QCOMPARE(f.model.GetText(Control::编辑框2), address.toStdString());
  QVERIFY(f.Widget(Control::图形按钮1)->isVisible());
  QCOMPARE(QApplication::focusWidget(), f.Address());
  QCOMPARE(f.Button()->text(), QStringLiteral("提取"));  // shown, not started

  // Enter alone then runs the job on the filled-in address.
  QTest::keyClick(f.Address(), Qt::Key_Return);
  QVERIFY(f.WaitIdle());
  QCOMPARE(f.model.GetText(Control::编辑框1), sim::GeneratedDocumentText("gen3", 3, false));
}

void WindowInputTest::programHelpWithoutDisplay_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("start");
  // Only the start of the output is compared. For --version it must end its first line right after
  // the version.
  QTest::newRow("--help") << "--help"
                          << "Usage: tessaly ";
  QTest::newRow("--version") << "--version"
                             << "tessaly 1.3\n";
}

void WindowInputTest::programHelpWithoutDisplay() {
#ifndef TESSALY_WINDOW_PROGRAM
  QSKIP("the window program is not part of this build");
#else
  QFETCH(QString, option);
  QFETCH(QString, start);
  QProcess program;
  // With no display in its environment, the child can succeed only if these options are answered
  // without one.
  program.setProcessEnvironment(WithoutDisplay());
  program.start(QStringLiteral(TESSALY_WINDOW_PROGRAM), {option});
  QVERIFY(program.waitForFinished(10000));
  const QString output = QString::fromUtf8(program.readAllStandardOutput());
  const QByteArray errors = program.readAllStandardError();
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  // Standard error serves as the failure message.
  QVERIFY2(program.exitCode() == 0, errors.constData());
  QVERIFY2(output.startsWith(start), qPrintable(output));
  QVERIFY2(errors.isEmpty(), errors.constData());
  if (option == QStringLiteral("--help")) {
    // The help text must name the version option, the address argument, the keys and the CA bundle
    // variable.
    for (const char* named : {"--version", "ADDRESS", "Enter", "Esc", "Tab", "TESSALY_CA_BUNDLE"})
      QVERIFY2(output.contains(QString::fromLatin1(named)), named);
  }
#endif
}

void WindowInputTest::programCommandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("runs");
  const QString address = QString::fromStdString(sim::DocService::ViewAddress("gen3"));
  QTest::newRow("an address") << QStringList{address} << true;
  // Qt's own -platform option next to an address must still let the program run.
  QTest::newRow("Qt's option and an address")
      << QStringList{"-platform", "offscreen", address} << true;
  QTest::newRow("two addresses") << QStringList{address, address} << false;
  QTest::newRow("unknown option") << QStringList{"--threads", "3"} << false;
}

// The program keeps an address it is given and comes up; bad usage ends it
// with status 2 and a reason.
void WindowInputTest::programCommandLine() {
#ifndef TESSALY_WINDOW_PROGRAM
  QSKIP("the window program is not part of this build");
#else
  QFETCH(QStringList, arguments);
  QFETCH(bool, runs);
  QProcess program;
  program.start(QStringLiteral(TESSALY_WINDOW_PROGRAM), arguments);
  QVERIFY(program.waitForStarted(5000));
  if (runs) {
    // Still running after 1.5 s counts as having come up.
    QVERIFY(!program.waitForFinished(1500));
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();  // the child started here, by its own handle
    QVERIFY(program.waitForFinished(5000));
    const QByteArray errors = program.readAllStandardError();
    // No message starting with "tessaly:" may appear when it runs normally.
    QVERIFY2(!errors.contains("tessaly:"), errors.constData());
  } else {
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // Bad usage ends the program with status 2 and a reason that points to --help.
    QCOMPARE(program.exitCode(), 2);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.startsWith("tessaly: "), errors.constData());
    QVERIFY2(errors.contains("--help"), errors.constData());
  }
#endif
}

// QTEST_MAIN creates the application object and runs every private slot of WindowInputTest in
// order.
QTEST_MAIN(WindowInputTest)
#include "window-input-test.moc"
