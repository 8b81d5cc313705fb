// The settings dialog confirmed while the link is up: another port moves the link to the
// controller there, and the main window shows the port and speed in use; the port the link
// already has changes nothing on the line.

#include "usability.h"

#include <QScopeGuard>
#include <QtTest>

using namespace e2e;

namespace {

// The labels with the port and the speed in use, in the main window's client area.
constexpr QRect PortLabel(16, 104, 57, 17);
constexpr QRect SpeedLabel(16, 128, 57, 17);

// The port and speed labels as the main window shows them; null when it cannot be seen.
QImage portAndSpeedLook(const Scene &s)
{
    const auto window = s.program.mainWindow();
    if (!window)
        return {};
    const QImage image = s.desktop.grab(window->id);
    return image.isNull() ? QImage() : image.copy(PortLabel.united(SpeedLabel));
}

// Opens the dialog from the main window's options button, types the port and the speed and
// presses "ОК".
bool confirm(Scene &s, const QString &port, const QString &speed, QString *error)
{
    const auto window = s.program.mainWindow();
    if (!window || !s.program.click(*window, Form1Place::Command2)) {
        *error = QStringLiteral("no main window to press the options button on");
        return false;
    }
    if (!waitUntil([&] {
            const auto dialog = s.program.settingsWindow();
            return dialog && s.desktop.isViewable(dialog->id);
        })) {
        *error = QStringLiteral("the settings dialog did not come up");
        return false;
    }
    const Window dialog = *s.program.settingsWindow();
    // Into the text part of each box, not onto its arrow.
    const auto textOf = [](const QRect &box) {
        return QRect(box.topLeft(), QSize(box.width() / 2, box.height()));
    };
    const bool typed = s.program.click(dialog, textOf(Form2Place::Combo1))
        && s.desktop.key({ QStringLiteral("ctrl+a") }) && s.desktop.type(port)
        && s.program.click(dialog, textOf(Form2Place::Combo2))
        && s.desktop.key({ QStringLiteral("ctrl+a") }) && s.desktop.type(speed)
        && s.program.click(dialog, Form2Place::Command1);
    if (!typed) {
        *error = QStringLiteral("could not type into the dialog");
        return false;
    }
    if (!waitUntil([&] {
            const auto d = s.program.settingsWindow();
            return !d || !s.desktop.isViewable(d->id);
        })) {
        *error = QStringLiteral("the dialog did not close on \"ОК\"");
        return false;
    }
    return true;
}

} // namespace

class TestConfirmOnline : public QObject
{
    Q_OBJECT
private slots:
    void newPortMovesTheLink();
    void samePortSendsNothing();
};

void TestConfirmOnline::newPortMovesTheLink()
{
    Scene s;
    // The second controller, with other outputs on, under a name of its own.
    QVERIFY(QDir(s.dir.path()).mkdir(QStringLiteral("second")));
    Controller second(s.dir.filePath(QStringLiteral("second")), QStringLiteral("moved"));
    auto reportSecond = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << second.report();
    });
    QString error;
    QVERIFY2(second.start(Scene::controllerWith(3, 250), &error), qPrintable(error));
    QVERIFY2(bringOnline(s, &error), qPrintable(error));
    const QString newPort = s.program.typedPortFor(second.link());
    QVERIFY(s.desktop.movePointerAway());
    QCOMPARE(s.program.lamps(), QStringLiteral("LL-"));
    const QImage before = portAndSpeedLook(s);
    QVERIFY(!before.isNull());
    QCOMPARE(received(s.controller.log()), QByteArray("PR3"));

    const qsizetype mark = s.controller.log().size();
    QVERIFY2(confirm(s, newPort, QStringLiteral("57600"), &error), qPrintable(error));

    // The old line is closed, the new one opened, settled, greeted and read back.
    QVERIFY2(waitUntil([&] { return received(second.log()).endsWith('3'); }),
        "the link did not move to the second controller");
    QVERIFY2(findEvent(s.controller.log(), QStringLiteral("closed"), mark) >= 0,
        "the first controller's line was not closed");
    QCOMPARE(received(s.controller.log(), mark), QByteArray());
    QCOMPARE(received(second.log()), QByteArray("PR3"));
    const auto log = second.log();
    const qsizetype opened = findEvent(log, QStringLiteral("opened"));
    QVERIFY(opened >= 0);
    // Greeted once the line has settled (the 1.5 s from the opening, with room for a busy
    // machine on the early side only).
    qsizetype ping = opened;
    while (ping < log.size() && log[ping].kind != LineEntry::Kind::Received)
        ++ping;
    QVERIFY(ping < log.size());
    QVERIFY2(log[ping].time - log[opened].time >= 1450,
        qPrintable(QString::number(log[ping].time - log[opened].time)));

    // Online again, with the second controller's outputs and its port and speed shown.
    QVERIFY2(waitUntil([&] { return s.program.trayLook() == TrayLook::Online; }),
        "the tray icon is not online after the move");
    QVERIFY(s.desktop.movePointerAway());
    QVERIFY2(waitUntil([&] { return s.program.lamps() == QLatin1String("-LL"); }),
        qPrintable(s.program.lamps()));
    QVERIFY2(waitUntil([&] { return portAndSpeedLook(s) != before; }),
        "the main window still shows the old port and speed");
    if (!Program::onWine()) {
        // What is told at the tray, as its line on standard error: the move, then the link up.
        const QString moving
            = QStringLiteral("other settings confirmed: looking for the controller on %1 at 57600")
                  .arg(second.link());
        const QString up = QStringLiteral("link up on %1 at 57600").arg(second.link());
        waitUntil([&] { return s.program.output().contains(up); });
        const QString output = s.program.output();
        QVERIFY2(output.contains(moving) && output.indexOf(moving) < output.lastIndexOf(up),
            qPrintable(output));
    }

    // The file holds the confirmed values.
    const auto written = s.program.settings();
    QVERIFY(written);
    QVERIFY2(written->contains("COM=" + s.program.portFor(second.link()).toLocal8Bit()),
        written->constData());
    QVERIFY(written->contains("Speed=57600"));

    // And the switches drive the second controller: Monitor off.
    const qsizetype switched = second.log().size();
    QVERIFY(s.program.click(*s.program.mainWindow(), Form1Place::Command4));
    waitUntil([&] { return received(second.log(), switched).size() >= 2; });
    QCOMPARE(received(second.log(), switched), QByteArray("W\x02", 2));
}

void TestConfirmOnline::samePortSendsNothing()
{
    Scene s;
    QString error;
    QVERIFY2(bringOnline(s, &error), qPrintable(error));
    QVERIFY(s.desktop.movePointerAway());
    const QImage before = portAndSpeedLook(s);
    QVERIFY(!before.isNull());

    const qsizetype mark = s.controller.log().size();
    QVERIFY2(confirm(s, s.typedPort(), QStringLiteral("38400"), &error), qPrintable(error));
    // Longer than a move would take to greet the controller.
    QTest::qWait(2500);
    const auto log = s.controller.log();
    QCOMPARE(received(log, mark), QByteArray());
    QCOMPARE(findEvent(log, QStringLiteral("closed"), mark), qsizetype(-1));
    QCOMPARE(findEvent(log, QStringLiteral("opened"), mark), qsizetype(-1));
    QCOMPARE(s.program.trayLook(), TrayLook::Online);
    QVERIFY(s.desktop.movePointerAway());
    QCOMPARE(portAndSpeedLook(s), before);
    const auto written = s.program.settings();
    QVERIFY(written);
    QVERIFY(written->contains("Speed=38400"));
}

QTEST_GUILESS_MAIN(TestConfirmOnline)
#include "tst_confirmonline.moc"
