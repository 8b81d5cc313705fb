// A port that cannot be opened: the settings dialog comes up, the user types the right port
// and presses "ОК", the file is written and the link comes up.

#include "fileprobes.h"
#include "scene.h"

#include <QScopeGuard>
#include <QtTest>

using namespace e2e;

class TestSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void portTypedIn_data();
    void portTypedIn();
};

void TestSettingsDialog::portTypedIn_data()
{
    QTest::addColumn<QByteArray>("file"); // Settings.ini before the start; empty for none

    // Without the file the port is 2, /dev/ttyS1, which this machine must not have.
    QTest::newRow("no Settings.ini") << QByteArray();
    QTest::newRow("a device that is not there")
        << QByteArray("[Port]\r\nCOM=/dev/vorlane-e2e-absent\r\nSpeed=38400\r\n");
    QTest::newRow("a port that is no number") << QByteArray("[Port]\nCOM=abc\nSpeed=38400\n");
}

void TestSettingsDialog::portTypedIn()
{
    QFETCH(QByteArray, file);
    if (file.isEmpty() && deviceOpens("/dev/ttyS1"))
        QSKIP("/dev/ttyS1 opens here, so the default port does not fail");

    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(1, 200), &error, false), qPrintable(error));
    if (!file.isEmpty())
        QVERIFY(s.program.writeSettings(file));
    QVERIFY2(s.program.start(&error), qPrintable(error));

    QVERIFY2(waitUntil([&] {
        const auto dialog = s.program.settingsWindow();
        return dialog && s.desktop.isViewable(dialog->id);
    }),
        "the settings dialog did not come up");
    const Window dialog = *s.program.settingsWindow();
    QCOMPARE(s.program.trayLook(), TrayLook::Offline);
    QVERIFY(!s.program.mainWindowShown());
    QCOMPARE(s.program.settings(), file.isEmpty() ? std::nullopt : std::optional(file));

    // The port box's text is replaced by the simulator's line.
    const QRect portText(Form2Place::Combo1.topLeft(),
        QSize(Form2Place::Combo1.width() / 2, Form2Place::Combo1.height()));
    QVERIFY(s.program.click(dialog, portText));
    QVERIFY(s.desktop.key({ QStringLiteral("ctrl+a") }));
    QVERIFY(s.desktop.type(s.typedPort()));
    QVERIFY(s.program.click(dialog, Form2Place::Command1));

    QVERIFY2(waitUntil([&] { return received(s.controller.log()).endsWith('3'); }),
        "the link did not come up");
    QCOMPARE(received(s.controller.log()), QByteArray("PR3"));
    QVERIFY(!s.program.settingsWindow() || !s.desktop.isViewable(s.program.settingsWindow()->id));
    QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }),
        "the tray icon did not go online");
    QVERIFY2(waitUntil([&] { return s.program.mainWindowShown(); }), "no main window");

    const auto written = s.program.settings();
    QVERIFY2(written, "no Settings.ini in the program's folder");
    QCOMPARE(lines(*written),
        QStringList({ QStringLiteral("[Port]"), QStringLiteral("COM=") + s.port(),
            QStringLiteral("Speed=38400") }));
}

QTEST_GUILESS_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
