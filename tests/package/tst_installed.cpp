// The program as the Debian package installs it: unpacked into a root of its own (its folder is
// not writable), started by a user other than root with no settings anywhere. The settings
// dialog comes up for the default port, the user names the simulator's line and presses "ОК",
// the link comes up, and the confirmed port lands in the user's own configuration folder.
//
// Run by tests/package/run.sh, which unpacks the package and sets VORLANE_INSTALLED_ROOT.

#include "controller.h"
#include "desktop.h"
#include "fileprobes.h"
#include "program.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace e2e;

namespace {

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

class TestInstalled : public QObject
{
    Q_OBJECT
private slots:
    void helpNamesPerUserFile();
    void firstStartSavesPerUser();
};

// The installed program keeps its settings in the user's own folder, and its help says so.
void TestInstalled::helpNamesPerUserFile()
{
    const QString root = qEnvironmentVariable("VORLANE_INSTALLED_ROOT");
    QVERIFY2(!root.isEmpty(), "VORLANE_INSTALLED_ROOT does not name the unpacked package");
    QProcess program;
    program.start(QDir(root).filePath(QStringLiteral("usr/bin/vorlane")), { "--help" });
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString perUser = QDir::homePath() + QStringLiteral("/.config/Vorlane/Settings.ini");
    QVERIFY2(
        help.contains(QStringLiteral("kept in ") + perUser + QLatin1Char('.')), qPrintable(help));
}

void TestInstalled::firstStartSavesPerUser()
{
    const QString root = qEnvironmentVariable("VORLANE_INSTALLED_ROOT");
    QVERIFY2(!root.isEmpty(), "VORLANE_INSTALLED_ROOT does not name the unpacked package");
    const QString bin = QDir(root).filePath(QStringLiteral("usr/bin"));
    const QString program = QDir(bin).filePath(QStringLiteral("vorlane"));
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + " is no program"));
    QVERIFY2(::geteuid() != 0, "runs as root; run.sh starts it as another user");
    QVERIFY2(::access(qPrintable(bin), W_OK) != 0, "the program's folder is writable");
    if (deviceOpens("/dev/ttyS1"))
        QSKIP("/dev/ttyS1 opens here, so the default port does not fail");

    // The user's configuration folder as the desktop defines it: ~/.config without
    // XDG_CONFIG_HOME, which the program's environment does not carry.
    const QString home = QDir::homePath();
    const QString perUser = home + QStringLiteral("/.config/Vorlane/Settings.ini");
    QVERIFY(!QFileInfo::exists(perUser));

    qputenv("VORLANE_PROGRAM", program.toLocal8Bit()); // Program::install finds it in place
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vorlane-installed-XXXXXX"));
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    Desktop desktop;
    Controller controller(dir.path());
    Program app(desktop, bin, dir.filePath(QStringLiteral("runtime")));
    auto report = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << desktop.output() << '\n'
                                 << controller.report() << '\n'
                                 << app.output();
    });

    QString error;
    QVERIFY2(desktop.start(&error), qPrintable(error));
    QVERIFY2(controller.start({ QStringLiteral("--state"), QStringLiteral("5"),
                                  QStringLiteral("--level"), QStringLiteral("40") },
                 &error),
        qPrintable(error));
    QVERIFY2(app.install(&error), qPrintable(error));
    QVERIFY2(app.start(&error), qPrintable(error));

    QVERIFY2(waitUntil([&] {
        const auto dialog = app.settingsWindow();
        return dialog && desktop.isViewable(dialog->id);
    }),
        "the settings dialog did not come up for the default port");
    const Window dialog = *app.settingsWindow();
    QCOMPARE(app.trayLook(), TrayLook::Offline);

    const QRect portText(Form2Place::Combo1.topLeft(),
        QSize(Form2Place::Combo1.width() / 2, Form2Place::Combo1.height()));
    QVERIFY(app.click(dialog, portText));
    QVERIFY(desktop.key({ QStringLiteral("ctrl+a") }));
    QVERIFY(desktop.type(controller.link()));
    QVERIFY(app.click(dialog, Form2Place::Command1));

    QVERIFY2(waitUntil([&] { return received(controller.log()).endsWith('3'); }),
        "the link did not come up");
    QCOMPARE(received(controller.log()), QByteArray("PR3"));
    QVERIFY2(waitUntil([&] { return app.trayLook() == TrayLook::Online; }),
        "the tray icon did not go online");
    QVERIFY2(waitUntil([&] { return app.mainWindowShown(); }), "no main window");
    QVERIFY2(waitUntil([&] { return app.lamps() == QLatin1String("LL-"); }),
        qPrintable("the lamps show " + app.lamps()));

    QVERIFY2(!QFileInfo::exists(app.settingsPath()), "a Settings.ini beside the program");
    const auto saved = readFile(perUser);
    QVERIFY2(saved, qPrintable("no " + perUser));
    QCOMPARE(lines(*saved),
        QStringList({ QStringLiteral("[Port]"), QStringLiteral("COM=") + controller.link(),
            QStringLiteral("Speed=38400") }));
}

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
