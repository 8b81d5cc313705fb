// What the program says about the link, and controllers as real hardware makes them: a reply
// held back by a USB adapter, a device the user may not open.

#include "usability.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

class TestMessages : public QObject
{
    Q_OBJECT
private slots:
    void lateReplies();
    void deviceWithoutPermission();
};

// Replies 14 ms late, as through a USB serial adapter: online without the dialog, and one line
// on standard error says so.
void TestMessages::lateReplies()
{
    Scene s;
    QString error;
    QVERIFY2(s.prepare(
                 Scene::controllerWith(5, 150) << QStringLiteral("--delay") << QStringLiteral("14"),
                 &error),
        qPrintable(error));
    QVERIFY2(s.program.start(&error), qPrintable(error));
    QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }, 15000),
        "the late controller did not come online");
    QVERIFY(waitUntil([&] { return received(s.controller.log()).endsWith('3'); }));
    QVERIFY(waitUntil([&] { return s.program.output().contains(QStringLiteral("link up")); }));
    QCOMPARE(received(s.controller.log()), QByteArray("PR3"));
    QVERIFY(!settingsShown(s));
    const QString told = s.program.output();
    QVERIFY2(!told.contains(QStringLiteral("settings dialog opened")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("state 5, brightness 60%")), qPrintable(told));
}

// The device is there but the user may not open it (on Debian: not in the "dialout" group).
// The tests run as root, which may open anything; so the device's mode is 000 and, as root,
// the program runs without the capabilities that pass over file permissions.
void TestMessages::deviceWithoutPermission()
{
    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150), &error), qPrintable(error));
    const QString device = QFileInfo(s.controller.link()).canonicalFilePath();
    QVERIFY2(!device.isEmpty(), "the simulator's line has no device");
    struct stat before
    { };
    QCOMPARE(::stat(QFile::encodeName(device).constData(), &before), 0);
    QCOMPARE(::chmod(QFile::encodeName(device).constData(), 0), 0);
    const auto restore = qScopeGuard(
        [&] { ::chmod(QFile::encodeName(device).constData(), before.st_mode & 07777); });
    if (::geteuid() == 0) {
        const QString caps = QStringLiteral("-dac_override,-dac_read_search");
        s.program.setLauncher({ QStringLiteral("setpriv"), QStringLiteral("--inh-caps=") + caps,
            QStringLiteral("--bounding-set=") + caps, QStringLiteral("--") });
    }
    QVERIFY2(s.program.start(&error), qPrintable(error));
    QVERIFY2(
        waitUntil([&] { return settingsShown(s); }, 15000), "the settings dialog did not come up");
    QVERIFY(waitUntil(
        [&] { return s.program.output().contains(QStringLiteral("settings dialog opened")); }));
    const QString told = s.program.output();
    QVERIFY2(told.contains(QStringLiteral("opening the line failed")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("Permission denied")), qPrintable(told));
    QVERIFY2(told.contains(s.controller.link()), qPrintable(told));
    QCOMPARE(findEvent(s.controller.log(), QStringLiteral("opened")), -1);
    QCOMPARE(s.program.trayLook(), TrayLook::Offline);
    QVERIFY(s.program.isRunning());
}

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
