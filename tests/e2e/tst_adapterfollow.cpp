// The controller's USB adapter followed to its new port: the settings name a device that is
// gone, and the adapter they remember sits on another port now. A pseudo-terminal carries no
// USB identity, so the test build's port description file (VORLANE_TEST_PORTS) gives the
// simulators' lines one. Another serial device on the machine sees no byte and is never opened.

#include "usability.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace e2e;

class TestAdapterFollow : public QObject
{
    Q_OBJECT
private slots:
    void startUp_data();
    void startUp();
};

void TestAdapterFollow::startUp_data()
{
    QTest::addColumn<QString>("controllerAdapter");
    QTest::addColumn<QString>("otherAdapter");
    QTest::addColumn<bool>("followed");
    QTest::addColumn<QString>("message");

    // The settings remember 1A86:7523:, and here the controller's line alone carries it. %1 and %2
    // become the new and the old path.
    QTest::newRow("adapter moved")
        << "1A86:7523:"
        << "0403:6001:A9F3K2QX" << true << "found the controller's adapter on %1 (was %2)";
    // Both lines carry the remembered identity, so it cannot tell which one is the controller: the
    // program must ask instead of picking one.
    QTest::newRow("two matching adapters") << "1A86:7523:"
                                           << "1A86:7523:" << false << "adapters like it are on";
    // Neither line matches 1A86:7523:, so there is nothing to follow, although two serial devices
    // are present.
    QTest::newRow("only another device")
        << "0403:6001:B0000000"
        << "0403:6001:A9F3K2QX" << false << "settings dialog opened";
}

void TestAdapterFollow::startUp()
{
    QFETCH(QString, controllerAdapter);
    QFETCH(QString, otherAdapter);
    QFETCH(bool, followed);
    QFETCH(QString, message);
    if (Program::onWine())
        QSKIP("the Windows build describes ports from the SetupAPI alone; a COM port under Wine "
              "has no USB identity to follow");
#ifndef VORLANE_TEST_HOOKS
    QSKIP("built without VORLANE_TEST_HOOKS: the program reads no port description file");
#endif

    Scene s;
    QString error;
    QVERIFY2(s.prepare(Scene::controllerWith(5, 150), &error), qPrintable(error));
    QVERIFY(QDir(s.dir.path()).mkdir(QStringLiteral("other")));
    // Declared after the scene, so it is destroyed first, while the temporary folder its own
    // folder lies in still exists.
    Controller other(s.dir.filePath(QStringLiteral("other")));
    QVERIFY2(other.start({}, &error), qPrintable(error));

    // Nothing creates this path, so the port named in the settings cannot be opened.
    const QString gone = s.dir.filePath(QStringLiteral("ttyUSB-gone"));
    // Replaces the Settings.ini that prepare() wrote, which names the simulator's working line. It
    // has to happen before the start, or the program would have no reason to search.
    QVERIFY(s.program.writeSettings(
        "[Port]\r\nCOM=" + gone.toLocal8Bit() + "\r\nSpeed=38400\r\nAdapter=1A86:7523:\r\n"));
    const QString portsFile = s.dir.filePath(QStringLiteral("ports"));
    QFile ports(portsFile);
    QVERIFY(ports.open(QIODevice::WriteOnly));
    // One line a port, with tabs between path, identity and description: the first row gives the
    // controller's link, 1A86:7523: and "USB serial".
    ports.write((s.controller.link() + '\t' + controllerAdapter + "\tUSB serial\n" + other.link()
        + '\t' + otherAdapter + "\tUSB serial\n")
                    .toLocal8Bit());
    // Closing flushes the buffered text, so the file is complete before the program starts.
    ports.close();
    // The variable counts for the next start, so it is set before it.
    s.program.setEnvironment(QStringLiteral("VORLANE_TEST_PORTS"), portsFile);
    QVERIFY2(s.program.start(&error), qPrintable(error));

    if (followed) {
        // Waits for the last byte of PR3. The exact comparison further down then shows that
        // nothing else was sent before or after it.
        QVERIFY2(waitUntil([&] { return received(s.controller.log()).endsWith('3'); }, 15000),
            "the controller was not found on its adapter's new port");
        QVERIFY(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }));
        QCOMPARE(received(s.controller.log()), QByteArray("PR3"));
        // A missing file becomes empty text, so the checks below fail with a message instead of
        // reading an empty optional. The port must be the new one, with the adapter still
        // remembered.
        const QByteArray saved = s.program.settings().value_or(QByteArray());
        QVERIFY2(saved.contains("COM=" + s.controller.link().toLocal8Bit() + "\r\n"), saved);
        QVERIFY2(saved.contains("Adapter=1A86:7523:\r\n"), saved);
        QVERIFY(!settingsShown(s));
    } else {
        QVERIFY2(waitUntil([&] { return settingsShown(s); }, 15000),
            "the settings dialog did not come up");
        // Once the dialog is up, a result of -1 means the log holds no opening: even the real
        // controller was left alone. The file must still name the gone port, as nobody has
        // confirmed another.
        QCOMPARE(findEvent(s.controller.log(), "opened"), qsizetype(-1));
        QCOMPARE(received(s.controller.log()), QByteArray());
        QVERIFY(s.program.settings().value_or(QByteArray()).contains("COM=" + gone.toLocal8Bit()));
    }
    // Only the followed message has places to fill; the other two are searched for as they stand.
    const QString expected = followed ? message.arg(s.controller.link(), gone) : message;
    // The program's output reaches the test with a delay, so the text is waited for, not checked
    // once.
    QVERIFY2(
        waitUntil([&] { return s.program.output().contains(expected); }), qPrintable(expected));
    // The other device on the machine saw nothing of any of it.
    QCOMPARE(findEvent(other.log(), "opened"), qsizetype(-1));
    QCOMPARE(received(other.log()), QByteArray());

    QVERIFY2(exitFromPopup(s.desktop, s.program, &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestAdapterFollow)
#include "tst_adapterfollow.moc"
