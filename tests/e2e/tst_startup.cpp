// The program's start-up against the simulator: the bytes on the line, the tray icon, the
// main window and its lamps.

#include "scene.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using namespace e2e;

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void answering_data();
    void answering();
    void silent_data();
    void silent();
};

void TestStartup::answering_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("lamps"); // "3W Led", "Monitor", "Keyboard": L lit, - unlit

    QTest::newRow("state 5, level 150") << 5 << 150 << QByteArray("PR3") << "LL-";
    // Zero bytes are replies like any other: a controller with everything off is found.
    QTest::newRow("all off, level 0") << 0 << 0 << QByteArray("PR3") << "---";
    QTest::newRow("keyboard only") << 2 << 250 << QByteArray("PR3") << "--L";
    // A state the program does not know is switched off before the brightness is read.
    QTest::newRow("state 12 is reset") << 12 << 100
                                       << QByteArray("PRW\0"
                                                     "3",
                                              5)
                                       << "---";
}

void TestStartup::answering()
{
    QFETCH(int, state);
    QFETCH(int, level);
    QFETCH(QByteArray, line);
    QFETCH(QString, lamps);

    Scene s;
    QString error;
    QVERIFY2(s.prepare({ QStringLiteral("--state"), QString::number(state),
                           QStringLiteral("--level"), QString::number(level) },
                 &error),
        qPrintable(error));
    QVERIFY2(s.program.start(&error), qPrintable(error));

    QVERIFY2(
        waitUntil([&] { return s.program.trayIcon().has_value(); }), "no tray icon in the tray");
    // The read-back ends with the brightness request.
    QVERIFY(waitUntil([&] { return received(s.controller.log()).endsWith(line.right(1)); }));
    QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }),
        "the tray icon did not go online");
    QVERIFY2(waitUntil([&] { return s.program.mainWindowShown(); }), "no main window");
    waitUntil([&] { return s.program.lamps() == lamps; });
    QCOMPARE(s.program.lamps(), lamps);

    const auto log = s.controller.log();
    QCOMPARE(received(log), line);
    // Every request was answered, and the state byte of a reset got no reply.
    QCOMPARE(bytes(log, LineEntry::Kind::Sent).size(), 3);
    QVERIFY(s.program.isRunning());
}

void TestStartup::silent_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("command"); // sent once the polling is seen; empty for none

    QTest::newRow("silent until told to answer")
        << QStringList { QStringLiteral("--silent") } << QStringLiteral("answer");
    // A controller that needs long after the line opens answers one of the polls by itself.
    QTest::newRow("silent for 6 s after opening")
        << QStringList { QStringLiteral("--silent-after-open"), QStringLiteral("6000") }
        << QString();
}

void TestStartup::silent()
{
    QFETCH(QStringList, options);
    QFETCH(QString, command);

    Scene s;
    QString error;
    QVERIFY2(s.prepare(options + Scene::controllerWith(4, 50), &error), qPrintable(error));
    QVERIFY2(s.program.start(&error), qPrintable(error));

    // The greeting and two polls, nothing answered.
    QVERIFY(waitUntil([&] { return received(s.controller.log()).count('P') >= 3; }));
    qsizetype mark = s.controller.log().size();
    if (!command.isEmpty()) {
        const auto log = s.controller.log();
        QCOMPARE(received(log), QByteArray("PPP"));
        QCOMPARE(bytes(log, LineEntry::Kind::Sent), QByteArray());
        QCOMPARE(s.program.trayLook(), TrayLook::Offline);
        QVERIFY2(!s.program.mainWindowShown(), "main window shown while the start-up polls");
        mark = s.controller.log().size();
        QVERIFY(s.controller.command(command));
    }

    QVERIFY2(waitUntil([&] { return received(s.controller.log()).endsWith('3'); }, 15000),
        "the link did not come up");
    QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }),
        "the tray icon did not go online");
    QVERIFY2(waitUntil([&] { return s.program.mainWindowShown(); }), "no main window");
    waitUntil([&] { return s.program.lamps() == QLatin1String("L--"); });
    QCOMPARE(s.program.lamps(), QStringLiteral("L--"));

    // Polls until one is answered, then the full greeting and the read-back.
    const auto log = s.controller.log();
    const QString sequence = QString::fromLatin1(received(log));
    QVERIFY2(QRegularExpression(QStringLiteral("^P{3,}R3$")).match(sequence).hasMatch(),
        qPrintable(sequence));
    if (!command.isEmpty()) {
        QVERIFY2(QRegularExpression(QStringLiteral("^P+R3$"))
                     .match(QString::fromLatin1(received(log, mark)))
                     .hasMatch(),
            qPrintable(QString::fromLatin1(received(log, mark))));
    }
    QCOMPARE(bytes(log, LineEntry::Kind::Sent).right(2), QByteArray("\x04\x32"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
