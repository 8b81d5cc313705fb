// Random sessions on the virtual clock: a controller that answers late, not at all, wrongly or
// with noise; ports that fail; a user who clicks, drags, confirms and exits at any moment.
// Whatever happens, what goes over the line stays well formed and the lamps show the state.
#include "support/session.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vorlane;
using namespace vorlane::test;
using Outcome = StartupRig::Outcome;

class TestChaos : public QObject
{
    Q_OBJECT

private slots:
    void wireFormCheckCatchesFaults_data()
    {
        QTest::addColumn<std::vector<std::uint8_t>>("sent");
        QTest::addColumn<bool>("good");
        using B = std::vector<std::uint8_t>;
        QTest::newRow("good") << B { 'P', 'R', 'W', 0, '3', 'l', 150 } << true;
        QTest::newRow("split W") << B { 'W', 'W', 0, 0 } << false;
        QTest::newRow("state 8") << B { 'W', 8 } << false;
        QTest::newRow("level no percent gives") << B { 'l', 17 } << false;
        QTest::newRow("W at the end") << B { 'P', 'W' } << false;
    }
    void wireFormCheckCatchesFaults()
    {
        QFETCH(std::vector<std::uint8_t>, sent);
        QFETCH(bool, good);
        QCOMPARE(checkWire(sent).empty(), good);
    }

    void randomSessions()
    {
        QTemporaryDir dir;
        const int sessions = qEnvironmentVariableIntValue("VORLANE_CHAOS_SESSIONS") > 0
            ? qEnvironmentVariableIntValue("VORLANE_CHAOS_SESSIONS")
            : 10000;
        int outcomes[4] = {};
        for (int seed = 1; seed <= sessions; ++seed) {
            SeededChoices choices { std::uint32_t(seed) };
            Session session(choices, dir.path().toStdString());
            const Outcome outcome = session.run();
            ++outcomes[int(outcome)];
            if (!session.failure.empty() && qEnvironmentVariableIsSet("VORLANE_CHAOS_DEBUG"))
                qInfo("%s", session.log().c_str());
            if (!session.failure.empty())
                QFAIL(qPrintable(
                    QString("seed %1: %2").arg(seed).arg(QString::fromStdString(session.failure))));
            QVERIFY2(session.rig.pump.now() <= SessionLength,
                qPrintable(QString("seed %1 ran past its time").arg(seed)));
        }
        qInfo("%d sessions: %d connected, %d ended by the user, %d waiting for the dialog, "
              "%d still searching",
            sessions, outcomes[0], outcomes[1], outcomes[2], outcomes[3]);
        // Every kind of ending must have come up, or the sessions test less than they seem to.
        for (int n : outcomes)
            QVERIFY(n > 0);
    }
};

QTEST_GUILESS_MAIN(TestChaos)
#include "tst_chaos.moc"
