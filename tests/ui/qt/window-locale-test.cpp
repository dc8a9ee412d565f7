// Qt's own texts in a Chinese locale: the message box's button and the edit
// menus speak the window's language. The locale is set before the application
// object reads it, as a user's session would.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// moc cannot read the controls' Chinese identifiers.
#ifndef Q_MOC_RUN
#include "doc-service.h"
#include "job/job-gate.h"
#include "job/job-state.h"
#include "model/job-presenter.h"
#include "model/window-model.h"
#include "support/file-system.h"
#include "ui/qt/main-window.h"
#include "ui/qt/window-program.h"
#include "web/web-settings.h"
#include "window-fixture.h"
#endif

using namespace tessaly;
using namespace tessaly::window_test;

namespace {

// The texts of a widget's standard edit menu, mnemonics and shortcuts left out.
QStringList MenuTexts(QMenu* menu) {
  // Separators are skipped, so the list holds only the actions' captions.
  QStringList texts;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    QString text = action->text();
    // Cuts the text at the first tab, where the shortcut starts. Text with no tab is kept whole.
    text = text.left(text.indexOf(QLatin1Char('\t')) < 0 ? text.size()
                                                         : text.indexOf(QLatin1Char('\t')));
    // Removes a bracketed mnemonic such as "(&U)" along with its letter, or else a bare ampersand.
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
    texts << text;
  }
  // The caller owns the menu that createStandardContextMenu returns, so it is deleted once its
  // texts are read.
  delete menu;
  return texts;
}

// The window's own texts, which no locale changes.
void VerifyWindowTexts(const Fixture& f) {
  QCOMPARE(f.Widget<QPushButton>(Control::按钮1)->text(), QStringLiteral("提取"));
  QCOMPARE(f.Widget<QLabel>(Control::标签1)->text(), QStringLiteral("文库地址："));
  QCOMPARE(f.Widget<QAbstractButton>(Control::选择框1)->text(), QStringLiteral("删除空行"));
}

}  // namespace

class WindowLocaleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void otherLanguagesLoadNothing();
  void chineseLoadsQtTexts();
  void messageBoxButton();
  void editMenus();

 private:
  sim::DocService service_;
  // QTemporaryDir removes its directory when destroyed, at the end of the test object's life.
  QTemporaryDir programDir_;
};

void WindowLocaleTest::initTestCase() {
  // main sets LANG before the application object exists, so the system locale must already read as
  // Chinese here.
  QCOMPARE(QLocale::system().language(), QLocale::Chinese);
  QVERIFY(UseSimulator(service_, programDir_));
}

void WindowLocaleTest::cleanupTestCase() { StopSimulator(service_); }

// Each case runs in a process of its own, so here no translation is installed yet.
void WindowLocaleTest::otherLanguagesLoadNothing() {
  // Installing fails for English and Japanese, so no translation is loaded and the menu keeps Qt's
  // built-in "Undo".
  QVERIFY(!InstallQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
  QVERIFY(!InstallQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
  Fixture f;
  QCOMPARE(MenuTexts(f.Widget<QLineEdit>(Control::编辑框2)->createStandardContextMenu()).first(),
           QStringLiteral("Undo"));
  VerifyWindowTexts(f);
}

void WindowLocaleTest::chineseLoadsQtTexts() {
  QVERIFY2(InstallQtTranslations(), "Qt's Chinese translations are not installed");
  // The "OK" string in the QPlatformTheme context is what standard dialog buttons use.
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
}

// The box the job shows, answered by its button.
void WindowLocaleTest::messageBoxButton() {
  QVERIFY(InstallQtTranslations());
  sim::SimDocument document = sim::GeneratedDocument("localebox", 2);
  // The document fails with kNotFound when viewed, so the job ends by showing a message box.
  document.viewFault = sim::Fault::kNotFound;
  service_.AddDocument(document);

  Fixture f;
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QString title, buttonText;
  // Every 20 ms the timer looks for an open, visible box, records its title and OK caption, and
  // then clicks OK.
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QMessageBox* box = f.window->OpenMessageBox();
    if (!box || !box->isVisible()) return;
    title = box->windowTitle();
    buttonText = box->button(QMessageBox::Ok)->text();
    box->button(QMessageBox::Ok)->click();
  });
  answer.start();
  QTest::keyClicks(f.Widget(Control::编辑框2),
                   QString::fromStdString(sim::DocService::ViewAddress("localebox")));
  QTest::mouseClick(f.Widget(Control::按钮1), Qt::LeftButton);
  // Waits up to 60 seconds for the button to read "提取" again and be enabled.
  QVERIFY(QTest::qWaitFor(
      [&] {
        return f.Widget<QPushButton>(Control::按钮1)->text() == QStringLiteral("提取") &&
               f.Widget(Control::按钮1)->isEnabled();
      },
      60000));
  answer.stop();

  QCOMPARE(title, QStringLiteral("温馨提示："));
  // The ampersand of the button's mnemonic is stripped before comparing.
  QCOMPARE(buttonText.remove(QLatin1Char('&')), QStringLiteral("确定"));
  QCOMPARE(f.Widget<QPlainTextEdit>(Control::编辑框1)->toPlainText(), QStringLiteral("提取失败"));
  VerifyWindowTexts(f);
}

void WindowLocaleTest::editMenus() {
  QVERIFY(InstallQtTranslations());
  Fixture f;
  f.Widget<QLineEdit>(Control::编辑框2)->setText(QStringLiteral("https://x/y"));
  const QStringList address =
      MenuTexts(f.Widget<QLineEdit>(Control::编辑框2)->createStandardContextMenu());
  const QStringList result =
      MenuTexts(f.Widget<QPlainTextEdit>(Control::编辑框1)->createStandardContextMenu());
  for (const QStringList& texts : {address, result}) {
    for (const char* wanted : {"撤销", "剪切", "复制", "粘贴", "全选"})
      QVERIFY2(texts.contains(QString::fromUtf8(wanted)), qPrintable(texts.join(u'|')));
    QVERIFY2(!texts.contains(QStringLiteral("Undo")), qPrintable(texts.join(u'|')));
  }
  VerifyWindowTexts(f);
}

int main(int argc, char** argv) {
  // A Chinese desktop session.
  qunsetenv("LC_ALL");
  qunsetenv("LC_MESSAGES");
  qunsetenv("LANGUAGE");
  qputenv("LANG", "zh_CN.UTF-8");
  // The application is built only after the environment is set, so QLocale::system picks up zh_CN.
  QApplication app(argc, argv);
  // Forces 96 DPI, so sizes do not depend on the host screen.
  app.setAttribute(Qt::AA_Use96Dpi, true);
  WindowLocaleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window-locale-test.moc"
