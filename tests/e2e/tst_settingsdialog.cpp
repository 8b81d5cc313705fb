// A port that cannot be opened: the settings dialog comes up, the user types the right port
// and presses "ОК" (or Enter in the box), the file is written and the link comes up. Escape
// closes the dialog and writes nothing.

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
    void escapeWritesNothing();
};

namespace {

// Waits for the dialog that a failed start opens.
std::optional<Window> failureDialog(Scene &s)
{
    std::optional<Window> shown;
    waitUntil([&] {
        const auto dialog = s.program.settingsWindow();
        if (dialog && s.desktop.isViewable(dialog->id))
            shown = dialog;
        return shown.has_value();
    });
    return shown;
}

// Clicks into the port box and replaces its text, as a user does.
bool typePort(Scene &s, const Window &dialog, const QString &text)
{
    const QRect portText(Form2Place::Combo1.topLeft(),
        QSize(Form2Place::Combo1.width() / 2, Form2Place::Combo1.height()));
    return s.program.click(dialog, portText) && s.desktop.key({ QStringLiteral("ctrl+a") })
        && s.desktop.type(text);
}

} // namespace

void TestSettingsDialog::portTypedIn_data()
{
    QTest::addColumn<QByteArray>("file"); // Settings.ini before the start; empty for none
    QTest::addColumn<QString>("confirmKey"); // the key pressed in the port box; empty: click OK

    // Without the file the port is 2, /dev/ttyS1, which this machine must not have.
    QTest::newRow("no Settings.ini, OK clicked") << QByteArray() << QString();
    QTest::newRow("a device that is not there, Enter in the port box") << QByteArray(
        "[Port]\r\nCOM=/dev/vorlane-e2e-absent\r\nSpeed=38400\r\n") << QStringLiteral("Return");
    QTest::newRow("a port that is no number, keypad Enter in the port box")
        << QByteArray("[Port]\nCOM=abc\nSpeed=38400\n") << QStringLiteral("KP_Enter");
}

void TestSettingsDialog::portTypedIn()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, confirmKey);
    if (file.isEmpty() && deviceOpens("/dev/ttyS1"))
        QSKIP("/dev/ttyS1 opens here, so the default port does not fail");

    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(1, 200), &error, false), qPrintable(error));
    if (!file.isEmpty())
        QVERIFY(s.program.writeSettings(file));
    QVERIFY2(s.program.start(&error), qPrintable(error));

    const auto shown = failureDialog(s);
    QVERIFY2(shown, "the settings dialog did not come up");
    const Window dialog = *shown;
    QCOMPARE(s.program.trayLook(), TrayLook::Offline);
    QVERIFY(!s.program.mainWindowShown());
    QCOMPARE(s.program.settings(), file.isEmpty() ? std::nullopt : std::optional(file));

    // The port box's text is replaced by the simulator's line.
    QVERIFY(typePort(s, dialog, s.typedPort()));
    if (confirmKey.isEmpty())
        QVERIFY(s.program.click(dialog, Form2Place::Command1));
    else
        QVERIFY(s.desktop.key({ confirmKey }));

    // As long as after any confirmation: the open, its 1500 ms to settle and the greeting, and
    // under Wine on a loaded machine the program's own turn.
    const bool up = waitUntil([&] { return received(s.controller.log()).endsWith('3'); }, 15000);
    // What the confirmation saved tells a lost click or keystroke from a link that failed.
    const auto saved = s.program.settings();
    QVERIFY2(up,
        qPrintable(QStringLiteral("the link did not come up; Settings.ini: %1")
                       .arg(saved ? QString::fromLatin1(
                                QByteArray(*saved).replace("\r", "\\r").replace("\n", "\\n"))
                                  : QStringLiteral("none"))));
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

// Escape in the box drops what was typed: the file stays as it was, nothing is opened, and the
// dialog opened again from the popup shows the file's port.
void TestSettingsDialog::escapeWritesNothing()
{
    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(1, 200), &error, false), qPrintable(error));
    const QByteArray file("[Port]\r\nCOM=/dev/vorlane-e2e-absent\r\nSpeed=38400\r\n");
    QVERIFY(s.program.writeSettings(file));
    QVERIFY2(s.program.start(&error), qPrintable(error));
    const auto dialog = failureDialog(s);
    QVERIFY2(dialog, "the settings dialog did not come up");

    QVERIFY(typePort(s, *dialog, s.typedPort()));
    QVERIFY(s.desktop.key({ QStringLiteral("Escape") }));
    QVERIFY2(waitUntil([&] {
        const auto now = s.program.settingsWindow();
        return !now || !s.desktop.isViewable(now->id);
    }),
        "Escape did not close the dialog");
    QTest::qWait(1000); // what a confirmation would have set going
    QCOMPARE(s.program.settings(), std::optional(file));
    QCOMPARE(findEvent(s.controller.log(), QStringLiteral("opened")), -1);
    QVERIFY(s.program.isRunning());
    QCOMPARE(s.program.trayLook(), TrayLook::Offline);
}

QTEST_GUILESS_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
