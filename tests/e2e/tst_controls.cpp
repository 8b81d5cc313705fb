// The three switches and the brightness slider, clicked and keyed as a person would: what
// goes over the line and what the lamps show.

#include "scene.h"
#include "usability.h"

#include <QScopeGuard>
#include <QtTest>

using namespace e2e;

class TestControls : public QObject
{
    Q_OBJECT
private slots:
    void switches();
    void slider_data();
    void slider();
};

void TestControls::switches()
{
    Scene s;
    QString error;
    QVERIFY2(bringUp(s, 5, 150, &error), qPrintable(error));
    const Window window = *s.program.mainWindow();

    struct Press
    {
        QRect button;
        QByteArray line; // what the press sends
        QString lamps; // "3W Led", "Monitor", "Keyboard" afterwards
    };
    // From state 5 (3W Led and Monitor on): each switch flips its own bit. Switching the
    // 3W Led on reads its brightness first.
    const QList<Press> presses {
        { Form1Place::Command3, QByteArray("W\x01", 2), QStringLiteral("-L-") },
        { Form1Place::Command4, QByteArray("W\x00", 2), QStringLiteral("---") },
        { Form1Place::Command5, QByteArray("W\x02", 2), QStringLiteral("--L") },
        { Form1Place::Command3, QByteArray("3W\x06", 3), QStringLiteral("L-L") },
        { Form1Place::Command4, QByteArray("W\x07", 2), QStringLiteral("LLL") },
    };
    QByteArray expected = received(s.controller.log());
    for (const Press &press : presses) {
        expected += press.line;
        QVERIFY(s.program.click(window, press.button));
        waitUntil([&] { return received(s.controller.log()).size() >= expected.size(); });
        QCOMPARE(received(s.controller.log()), expected);
        QVERIFY(s.desktop.movePointerAway());
        waitUntil([&] { return s.program.lamps() == press.lamps; });
        QCOMPARE(s.program.lamps(), press.lamps);
    }
    // The only reply asked for after the start-up is the brightness.
    QCOMPARE(bytes(s.controller.log(), LineEntry::Kind::Sent), QByteArray("p\x05\x96\x96"));
}

void TestControls::slider_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("line"); // what the keys send

    // Up is brighter (the top end is 100 %); a percent goes out as its level, 2.5 a percent,
    // an exact half to the even neighbour.
    QTest::newRow("3W Led on") << 7
                               << QStringList { "Home", "Down", "Down", "Page_Down", "Up",
                                      "Page_Up", "End", "Page_Up" }
                               << QByteArray("l\xfa"
                                             "l\xf8"
                                             "l\xf5"
                                             "l\xdc"
                                             "l\xde"
                                             "l\xf8"
                                             "l\x00"
                                             "l\x19",
                                      16);
    // With the 3W Led off the slider only shows the brightness.
    QTest::newRow("3W Led off") << 3 << QStringList { "Home", "Down", "Page_Down", "End" }
                                << QByteArray();
}

void TestControls::slider()
{
    QFETCH(int, state);
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, line);

    Scene s;
    QString error;
    QVERIFY2(bringUp(s, state, 150, &error), qPrintable(error));
    const Window window = *s.program.mainWindow();

    // A click on the slider gives it the keys. Where it lands on the track is no business of
    // this test, so the keys begin with Home, which moves it from wherever it is.
    QVERIFY(s.program.click(window, Form1Place::Slider1));
    const qsizetype mark = s.controller.log().size();
    QVERIFY(s.desktop.key(keys));
    // Monitor's switch marks the end: its bytes come after everything the keys sent.
    QVERIFY(s.program.click(window, Form1Place::Command4));
    const QByteArray marker("W", 1);
    waitUntil([&] { return received(s.controller.log(), mark).contains(marker); });

    QByteArray sent = received(s.controller.log(), mark);
    QVERIFY2(sent.contains(marker), "the monitor's switch sent nothing");
    sent.truncate(sent.indexOf(marker));
    // The click may have paged the slider before the keys: one brightness of its own.
    if (sent.size() == line.size() + 2 && sent.startsWith('l'))
        sent.remove(0, 2);
    QCOMPARE(sent, line);
}

QTEST_GUILESS_MAIN(TestControls)
#include "tst_controls.moc"
