/*
 * Pins down the byte protocol of the simulated controller that ControllerModel provides. Bytes go
 * in one at a time through receive(), which hands back the replies to that byte, and the tests
 * compare the collected replies, then in places the state and level left behind. The tables cover
 * normal and silent operation, a mode whose answers must be wrong, and replies dropped by count.
 */
#include <controllermodel.h>

#include <QtTest>

using vorlane::sim::ControllerModel;

// Lets the enum travel through a QVariant, which the "mode" column and its QFETCH rely on. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ControllerModel::Mode)

namespace {

// Sends the input byte by byte and joins the replies in order. The cast to uint8_t keeps bytes
// above 127 intact where char is signed: "\xff" arrives as 255.
QByteArray feed(ControllerModel &model, const QByteArray &input)
{
    QByteArray output;
    for (const char c : input)
        for (const std::uint8_t reply : model.receive(static_cast<std::uint8_t>(c)))
            output.append(static_cast<char>(reply));
    return output;
}

} // namespace

class TestControllerModel : public QObject
{
    Q_OBJECT

private slots:
    void exchanges_data();
    void exchanges();
    void wrongNeverAnswersRight_data();
    void wrongNeverAnswersRight();
    void droppedReplies_data();
    void droppedReplies();
};

void TestControllerModel::exchanges_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("level");
    QTest::addColumn<ControllerModel::Mode>("mode");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<int>("levelAfter");

    const auto answering = ControllerModel::Mode::Answering;
    const auto silent = ControllerModel::Mode::Silent;
    QTest::newRow("ping") << 0 << 0 << answering << QByteArray("P") << QByteArray("p") << 0 << 0;
    QTest::newRow("read state") << 5 << 0 << answering << QByteArray("R") << QByteArray("\x05") << 5
                                << 0;
    QTest::newRow("read level") << 0 << 200 << answering << QByteArray("3") << QByteArray("\xc8")
                                << 0 << 200;
    // The length is given because a zero byte would end a plain literal: both answers are zero
    // bytes, and they must not be mistaken for no answer.
    QTest::newRow("state 0 and level 0 are answered")
        << 0 << 0 << answering << QByteArray("R3") << QByteArray(2, '\0') << 0 << 0;
    QTest::newRow("answers in order")
        << 5 << 200 << answering << QByteArray("PR3P") << QByteArray("p\x05\xc8p") << 5 << 200;
    QTest::newRow("write state, read it back")
        << 1 << 0 << answering << QByteArray("W\x06R") << QByteArray("\x06") << 6 << 0;
    // The literal is split since a hex escape takes in every hex digit after it: "\x5c3" would be
    // one escape. The level sent is 0x5c, that is 92, and "3" reads it back.
    QTest::newRow("set level, read it back") << 0 << 10 << answering
                                             << QByteArray("l\x5c"
                                                           "3")
                                             << QByteArray("\x5c") << 0 << 92;
    // W takes "P" as the state (80) and l takes "R" as the level (82), so neither is answered;
    // only the last P is a request.
    QTest::newRow("data bytes that look like commands are data")
        << 0 << 0 << answering << QByteArray("WPlRP") << QByteArray("p") << int('P') << int('R');
    QTest::newRow("a state above 7 is kept as sent")
        << 0 << 0 << answering << QByteArray("W\xffR") << QByteArray("\xff") << 255 << 0;
    // The explicit 6 keeps the zero byte and what follows it. The R at the end shows that none of
    // the six changed the state or left the model waiting for data.
    QTest::newRow("unknown bytes are ignored")
        << 3 << 0 << answering << QByteArray("xp\0Q\x11\x13", 6) + "R" << QByteArray("\x03") << 3
        << 0;
    // Silence affects replies only: W still stores 3 and l stores 0x10, that is 16.
    QTest::newRow("silent takes data, answers nothing")
        << 0 << 0 << silent << QByteArray("PR3W\x03l\x10P3") << QByteArray() << 3 << 16;
}

void TestControllerModel::exchanges()
{
    QFETCH(int, state);
    QFETCH(int, level);
    QFETCH(ControllerModel::Mode, mode);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(int, stateAfter);
    QFETCH(int, levelAfter);

    // The constructor sets the starting state and level directly, so no W or l has to work before
    // a row can test reading.
    ControllerModel model(static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(level));
    model.setMode(mode);
    QCOMPARE(feed(model, input), output);
    QCOMPARE(int(model.state()), stateAfter);
    QCOMPARE(int(model.level()), levelAfter);
}

void TestControllerModel::wrongNeverAnswersRight_data()
{
    QTest::addColumn<int>("value");
    // The same value serves as state and level. The set takes in both ends of a byte, where a
    // wrong value made by counting up or down would have to wrap.
    for (const int value : { 0, 5, 8, int('P'), int('q'), 255 })
        QTest::addRow("state and level %d", value) << value;
}

// Every request gets exactly one byte, and never the right one, however long it goes on.
void TestControllerModel::wrongNeverAnswersRight()
{
    QFETCH(int, value);
    const auto v = static_cast<std::uint8_t>(value);
    ControllerModel model(v, v);
    model.setMode(ControllerModel::Mode::Wrong);

    // Twelve rounds of three requests make 36 replies, enough to show up a wrong answer that
    // varies from one reply to the next and hits the right one in passing.
    for (int round = 0; round < 12; ++round) {
        for (const char request : { 'P', 'R', '3' }) {
            const QByteArray reply = feed(model, QByteArray(1, request));
            QCOMPARE(reply.size(), 1);
            // P is right only with "p", while R and 3 are right with the stored value: for 5, P
            // must not bring "p" and the other two must not bring 5.
            const std::uint8_t right = request == 'P' ? 'p' : v;
            QVERIFY2(static_cast<std::uint8_t>(reply[0]) != right,
                qPrintable(QStringLiteral("round %1, request %2").arg(round).arg(request)));
        }
    }
    // Writes work in this mode as well: four bytes go in, nothing comes back, and both values are
    // stored as sent.
    QCOMPARE(feed(model, QByteArray("W\x02l\x04", 4)), QByteArray());
    QCOMPARE(int(model.state()), 2);
    QCOMPARE(int(model.level()), 4);
}

void TestControllerModel::droppedReplies_data()
{
    QTest::addColumn<QString>("drops"); // "n" for the nth reply, "C:n" for the nth to request C
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("dropped"); // what each request's receive() dropped, '.' none

    // The first R loses its 5 and the second gets it, so the output holds one 5 while the drop
    // shows at the second input byte.
    QTest::newRow("first state") << "R:1" << QByteArray("PRR3") << QByteArray("p\x05\xc8")
                                 << QByteArray(".\x05..");
    QTest::newRow("first level") << "3:1" << QByteArray("PR33") << QByteArray("p\x05\xc8")
                                 << QByteArray("..\xc8.");
    QTest::newRow("second ping") << "P:2" << QByteArray("PPPR") << QByteArray("pp\x05")
                                 << QByteArray(".p..");
    // Without a letter, replies of all kinds share one count: p, 5, then the second p, which is
    // lost.
    QTest::newRow("third reply of any kind")
        << "3" << QByteArray("PRP3") << QByteArray("p\x05\xc8") << QByteArray("..p.");
    // Both numbers count from the start, dropped replies included: R:2 hits the second R, not the
    // second one answered.
    QTest::newRow("two drops") << "R:1 R:2" << QByteArray("RRR") << QByteArray("\x05")
                               << QByteArray("\x05\x05.");
    // Data bytes and unknown bytes are no replies and do not count.
    QTest::newRow("writes do not count")
        << "R:1" << QByteArray("W\x06xRR") << QByteArray("\x06") << QByteArray("...\x06.");
}

void TestControllerModel::droppedReplies()
{
    QFETCH(QString, drops);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, dropped);

    // No mode is set here; the rows rely on a new model answering.
    ControllerModel model(5, 200);
    // "R:1" splits into the request at position 0 and the number from position 2 on, so a request
    // is a single character. A plain "3" goes to the overload without a request.
    for (const QString &drop : drops.split(QLatin1Char(' '))) {
        if (!drop.contains(QLatin1Char(':')))
            model.dropReply(drop.toUInt());
        else
            model.dropReply(drop.mid(2).toUInt(), static_cast<std::uint8_t>(drop.at(0).unicode()));
    }
    QByteArray sent;
    QByteArray lost;
    for (const char c : input) {
        for (const std::uint8_t reply : model.receive(static_cast<std::uint8_t>(c)))
            sent.append(static_cast<char>(reply));
        // Read after each byte, so lastDropped() has to be empty again once a byte loses nothing:
        // in "PRR3" the dot after \x05 checks that.
        lost.append(model.lastDropped() ? static_cast<char>(*model.lastDropped()) : '.');
    }
    QCOMPARE(sent, output);
    QCOMPARE(lost, dropped);
}

QTEST_GUILESS_MAIN(TestControllerModel)
#include "tst_controllermodel.moc"
