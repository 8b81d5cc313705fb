// Random sessions on the virtual clock: a controller that answers late, not at all, wrongly or
// with noise; ports that fail; a user who clicks, drags, confirms and exits at any moment.
// Whatever happens, what goes over the line stays well formed and the lamps show the state.
#include "link/outputs.h"
#include "link/protocol.h"
#include "support/startuprig.h"

#include <QTemporaryDir>
#include <QtTest>

#include <random>
#include <set>

using namespace vorlane;
using namespace vorlane::test;
using Outcome = StartupRig::Outcome;

namespace {

constexpr VirtualPump::Ms SessionLength = 40000;

std::set<std::uint8_t> levelsAPercentGives()
{
    std::set<std::uint8_t> levels;
    for (int p = 0; p <= 100; ++p)
        levels.insert(percentToLevel(std::uint8_t(p)));
    return levels;
}

bool isCommand(std::uint8_t b)
{
    return b == 'P' || b == 'R' || b == '3' || b == 'W' || b == 'l';
}

// Empty when the bytes the program sent are well formed, otherwise what is wrong.
// A session cut off by its time limit may end between a command and its data byte.
std::string checkWire(const std::vector<std::uint8_t> &sent, bool cutOff = false)
{
    static const auto levels = levelsAPercentGives();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::uint8_t b = sent[i];
        if (b == 'W' || b == 'l') {
            if (i + 1 == sent.size())
                return cutOff ? std::string() : "a data byte is missing at the end";
            const std::uint8_t data = sent[i + 1];
            if (b == 'W' && data > MaxState)
                return "state byte " + std::to_string(data);
            if (b == 'l' && !levels.count(data))
                return "level byte " + std::to_string(data);
            ++i;
        } else if (!isCommand(b)) {
            return "stray byte " + std::to_string(b) + " at " + std::to_string(i);
        }
    }
    return {};
}

struct Session
{
    Session(std::uint32_t seed, const std::string &folder)
        : random(seed)
        , rig(folder)
    { }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    void confirmLater()
    {
        static const char *ports[] = { "COM2", "COM3", "abc", "", "COM2" };
        static const char *speeds[] = { "38400", "19200", "x", "38400" };
        const std::string port = ports[pick(0, 4)];
        const std::string speed = speeds[pick(0, 3)];
        rig.pump.userAt(rig.pump.now() + pick(0, 4000), [this, port, speed] {
            // As the dialog's "ОК" does, without the file.
            rig.vars.Port = port.substr(port.rfind("COM", 0) == 0 ? 3 : 0);
            rig.vars.Speed = speed;
            rig.vars.AwaitingSettings = false;
            rig.vars.Searching = false;
        });
    }

    void script()
    {
        auto &line = rig.line;
        auto &controller = line.controller();
        controller.setState(std::uint8_t(chance(70) ? pick(0, 7) : pick(0, 255)));
        controller.setLevel(std::uint8_t(pick(0, 255)));
        line.setReplyDelay(chance(80) ? pick(0, 8) : pick(0, 40));
        if (chance(20))
            line.refusePort("2");
        if (chance(15))
            line.setControllerPresent(false);
        rig.pump.setTimeLimit(SessionLength);

        // The controller changes its mind now and then, and there is noise on the line.
        for (int i = pick(0, 6); i > 0; --i) {
            const auto mode = sim::ControllerModel::Mode(pick(0, 2));
            rig.pump.at(pick(0, SessionLength), [&controller, mode] { controller.setMode(mode); });
        }
        for (int i = pick(0, 5); i > 0; --i)
            line.arriveAt(pick(0, SessionLength), std::uint8_t(pick(0, 255)));
        if (chance(10))
            rig.pump.at(pick(0, SessionLength), [&line] { line.acceptPort("2"); });
        // The device goes away, and often comes back.
        for (int i = chance(15) ? pick(1, 3) : 0; i > 0; --i) {
            const VirtualPump::Ms gone = pick(2000, SessionLength);
            line.hangUpAt(gone);
            if (chance(70))
                rig.pump.at(gone + pick(0, 8000), [&line] { line.deviceBack(); });
        }

        rig.view.onRequestSettings = [this] {
            if (chance(85))
                confirmLater();
        };
        for (int i = pick(0, 3); i > 0; --i)
            confirmLater();

        // The user: switches and the slider only while they are unlocked, as on the window.
        for (int i = pick(0, 40); i > 0; --i) {
            const int what = pick(0, 3);
            const int position = pick(0, 100);
            rig.pump.userAt(pick(0, SessionLength), [this, what, position] {
                if (!rig.view.unlocked)
                    return;
                switch (what) {
                case 0:
                    outputs.toggleLed();
                    break;
                case 1:
                    outputs.toggleMonitor();
                    break;
                case 2:
                    outputs.toggleKeyboard();
                    break;
                default:
                    outputs.sliderMoved(position);
                    break;
                }
                checkState();
            });
        }
        if (chance(5))
            rig.exitAt(pick(0, SessionLength));
    }

    void checkState()
    {
        if (rig.vars.State > MaxState)
            failure = "State " + std::to_string(rig.vars.State);
        else if (!cutOff && rig.view.count("ShowOutputs") > 0
            && (rig.view.lamps[0] != bool(rig.vars.State & 4)
                || rig.view.lamps[1] != bool(rig.vars.State & 2)
                || rig.view.lamps[2] != bool(rig.vars.State & 1)))
            failure = "lamps differ from State " + std::to_string(rig.vars.State);
    }

    Outcome run()
    {
        script();
        Outcome outcome = rig.run();
        if (outcome == Outcome::Returned) {
            try {
                rig.pump.runUntil(SessionLength);
            } catch (const ProgramEnded &) {
                outcome = Outcome::Ended;
            } catch (const TimeLimit &) {
                cutOff = true; // a switch's wait that would end after the session
            }
        }
        cutOff = cutOff || outcome == Outcome::TimeLimit;
        checkState();
        if (failure.empty())
            failure = checkLineSessions();
        return outcome;
    }

    // Each opening of the line is checked on its own. A session may end between a command and
    // its data byte only when the line broke or the time ran out right there.
    std::string checkLineSessions() const
    {
        std::vector<VirtualPump::Ms> opens, ends;
        for (const auto &c : rig.line.calls()) {
            if (c.what == "open")
                opens.push_back(c.time);
            else if (c.what == "lost")
                ends.push_back(c.time);
        }
        opens.push_back(SessionLength + 1);
        for (std::size_t i = 0; i + 1 < opens.size(); ++i) {
            std::vector<std::uint8_t> bytes;
            for (const auto &w : rig.line.wire())
                if (w.fromProgram && w.time >= opens[i] && w.time < opens[i + 1])
                    bytes.push_back(w.byte);
            bool broke = i + 2 == opens.size() && cutOff;
            for (auto t : ends)
                broke = broke || (t >= opens[i] && t < opens[i + 1]);
            if (auto problem = checkWire(bytes, broke); !problem.empty())
                return problem;
        }
        return {};
    }

    std::mt19937 random;
    StartupRig rig;
    Outputs outputs { rig.vars, rig.line, rig.pause, rig.view };
    std::string failure;
    bool cutOff = false;
};

} // namespace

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
            Session session(std::uint32_t(seed), dir.path().toStdString());
            const Outcome outcome = session.run();
            ++outcomes[int(outcome)];
            if (!session.failure.empty() && qEnvironmentVariableIsSet("VORLANE_CHAOS_DEBUG")) {
                for (const auto &w : session.rig.line.wire())
                    qInfo("%lld %s %d", (long long)w.time, w.fromProgram ? "tx" : "rx", w.byte);
                for (const auto &c : session.rig.line.calls())
                    qInfo("%lld call %s", (long long)c.time, c.what.c_str());
                for (const auto &c : session.rig.view.calls())
                    qInfo("%lld view %s", (long long)c.time, c.what.c_str());
            }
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
