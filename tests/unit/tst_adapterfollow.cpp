/*
 * Checks that the program finds its controller again by the identity of the USB adapter when the
 * port name has changed, both at start-up and in the search after a lost link. A test writes the
 * settings file, sets up the ports and the controller's place, then runs the program on the
 * virtual clock. The results are read from the bytes on the wire, the ports opened, the report
 * lines and the settings file. Settings and ports have to be in place before the run, as the
 * start-up works from them.
 */
#include "link/adapterfollow.h"
#include "support/fakeports.h"
#include "support/qtfiles.h"
#include "support/startuprig.h"

#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <set>
#include <sstream>

using namespace vorlane;
using namespace vorlane::test;
using Outcome = StartupRig::Outcome;
using Ms = VirtualPump::Ms;

namespace {

// The text is vendor, product and serial number, split by colons. Without a serial number the last
// colon stays, so this one ends in an empty field.
constexpr const char *Ch340 = "1A86:7523:";
constexpr const char *Ftdi = "0403:6001:A9F3K2QX";

// The start-up as the program wires it, with the machine's ports and the adapter follower.
struct FollowRig
{
    explicit FollowRig(const std::string &folder)
        : rig(folder)
        , follower(ports, SettingsLocation(rig.settingsPath))
    {
        rig.startup.setAdapterFollower(follower);
    }

    // A device on this port; adapter as the key writes it, empty for a port on the board.
    void plug(const std::string &port, const std::string &adapter = {})
    {
        // The follower looks at the port list and the program opens the line, so both must agree
        // on what is present. Changing one alone would offer a port that cannot be opened, or hide
        // one that can.
        ports.plug(port, adapter);
        rig.line.plugPort(port);
    }
    void unplug(const std::string &port)
    {
        ports.unplug(port);
        rig.line.unplugPort(port);
    }
    // "port" for every byte that went each way, in order of first use: which devices saw the
    // program's bytes.
    std::set<std::string> portsSentTo(Ms from = 0) const
    {
        // A set holds each port once and sorted as text, whatever the order of use. With from, a
        // test leaves out the bytes of the first connection: 5000 skips what was sent before the
        // line broke at 5000.
        std::set<std::string> seen;
        for (const auto &w : rig.line.wire())
            if (w.fromProgram && w.time >= from)
                seen.insert(w.port);
        return seen;
    }
    std::vector<std::string> portsOpened() const
    {
        // Each "open" is put down to the last "port " call before it: "port 5", "open", "open",
        // "port 7", "open" gives 5, 5, 7. Failed attempts count too; the start-up rows without a
        // port 5 expect to see 5 here.
        std::vector<std::string> opened;
        std::string port;
        for (const auto &c : rig.line.calls()) {
            if (c.what.rfind("port ", 0) == 0)
                port = c.what.substr(5);
            else if (c.what == "open")
                opened.push_back(port);
        }
        return opened;
    }
    std::string file() const { return toBytes(readFile(QString::fromStdString(rig.settingsPath))); }

    // The order of these members matters: follower is built from ports and rig.settingsPath, so
    // both must come before it.
    StartupRig rig;
    FakePorts ports;
    AdapterFollower follower;
};

std::vector<std::string> split(const QString &text)
{
    // Empty parts are skipped, so an empty column gives an empty list and not a list with one
    // empty name. The rows rely on this to say "no port".
    std::vector<std::string> parts;
    for (const QString &p : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        parts.push_back(p.toStdString());
    return parts;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row as well as each plain test, so no row
// sees the clock, wire or reports of another.
class TestAdapterFollow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FollowRig> m_rig;

    FollowRig &rig() { return *m_rig; }
    void writeSettings(const std::string &text)
    {
        // QVERIFY leaves only this helper when it fails: the failure is recorded, but the calling
        // test runs on.
        QVERIFY(writeFile(QString::fromStdString(m_rig->rig.settingsPath), fromBytes(text)));
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The folder lasts for the whole class, so the file of the previous row would still be
        // there, with its remembered adapter.
        QFile::remove(m_dir.filePath("Settings.ini"));
        m_rig = std::make_unique<FollowRig>(toPath(m_dir.path()));
        // startUp() expects this pair as "5 80" at the end of the "up" report line.
        rig().rig.line.controller().setState(5);
        rig().rig.line.controller().setLevel(200);
    }
    void cleanup() { m_rig.reset(); }

    void identityText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // empty: no identity
        QTest::newRow("no serial number") << "1A86:7523:"
                                          << "1A86:7523:";
        QTest::newRow("serial number") << "0403:6001:A9F3K2QX"
                                       << "0403:6001:A9F3K2QX";
        // Hexadecimal digits come back in upper case, so identities typed either way compare
        // equal.
        QTest::newRow("lower-case digits") << "1a86:75e3:"
                                           << "1A86:75E3:";
        // Only the first two colons separate fields; a later one belongs to the serial number.
        QTest::newRow("colon in the serial") << "0403:6001:a:b"
                                             << "0403:6001:a:b";
        QTest::newRow("empty") << ""
                               << "";
        // The second colon is required even when no serial number follows: "1A86:7523:" is an
        // identity, this is not.
        QTest::newRow("no serial field") << "1A86:7523"
                                         << "";
        QTest::newRow("short vendor") << "A86:7523:"
                                      << "";
        QTest::newRow("not hexadecimal") << "1G86:7523:"
                                         << "";
        QTest::newRow("blank inside") << "1A86: 7523:"
                                      << "";
    }
    void identityText()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const auto identity = parseAdapter(text.toStdString());
        // A refused text becomes a null QString, which compares equal to the empty one in the row,
        // so one column covers both outcomes.
        QCOMPARE(identity ? QString::fromStdString(adapterText(*identity)) : QString(), parsed);
    }

    void identityFromTheSystem()
    {
        QCOMPARE(adapterText(*usbAdapter(0x1a86, 0x7523, "")), std::string("1A86:7523:"));
        // What the profile calls would not give back is left out of a serial number.
        QCOMPARE(adapterText(*usbAdapter(0x403, 0x6001, " \"A9 F3\"\r\n")),
            std::string("0403:6001:A9F3"));
        // Vendor and product numbers have 16 bits: -1 lies just below the range and 0x10000 just
        // above 0xFFFF.
        QVERIFY(!usbAdapter(-1, 0x6001, ""));
        QVERIFY(!usbAdapter(0x10000, 0x6001, ""));
    }

    // The start-up with the stored port COM5 and the controller's adapter remembered. ports:
    // the present ones ("7=1A86:7523:", "3=" for one on the board); the controller is behind
    // `controller`. sentTo: the ports that saw any byte; opened: every port opened, in order.
    void startUp_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("controller");
        QTest::addColumn<QString>("sentTo");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("report"); // the first report line
        QTest::addColumn<QString>("savedPort");

        // Only port 7 matches. The board's port 3 and the other adapter on 9 must see no byte, and
        // the absent port 5 is not even tried.
        QTest::newRow("moved to COM7") << Ch340 << "3= 7=1A86:7523: 9=0403:6001:A9F3K2QX"
                                       << "7"
                                       << "7"
                                       << "7"
                                       << "adapter on 7 was 5"
                                       << "7";
        // Vendor and product are the same on both ports; the serial number alone picks 8.
        QTest::newRow("moved, serial number") << Ftdi << "7=0403:6001:B0000000 8=0403:6001:A9F3K2QX"
                                              << "8"
                                              << "8"
                                              << "8"
                                              << "adapter on 8 was 5"
                                              << "8";
        // Nothing tells the two adapters apart, so the program must not guess, although the
        // controller is in fact behind 7.
        QTest::newRow("two matching adapters") << Ch340 << "7=1A86:7523: 8=1A86:7523:"
                                               << "7"
                                               << ""
                                               << "5"
                                               << "adapter ambiguous, was 5: 7 8"
                                               << "5";
        QTest::newRow("only another device") << Ch340 << "3= 7=0403:6001:A9F3K2QX"
                                             << "7"
                                             << ""
                                             << "5"
                                             << "settings opening the line 5 38400: no such device"
                                             << "5";
        // An empty serial number in the file is not a wildcard: an adapter that reports X1 is a
        // different one.
        QTest::newRow("same type, no serial number stored but one seen")
            << Ch340 << "7=1A86:7523:X1"
            << "7"
            << ""
            << "5"
            << "settings opening the line 5 38400: no such device"
            << "5";
        QTest::newRow("nothing remembered") << ""
                                            << "7=1A86:7523:"
                                            << "7"
                                            << ""
                                            << "5"
                                            << "settings opening the line 5 38400: no such device"
                                            << "5";
        // The stored port wins while its own adapter is there, even if it is silent and a second
        // match exists on 7.
        QTest::newRow("stored port there but silent") << Ch340 << "5=1A86:7523: 7=1A86:7523:"
                                                      << "7"
                                                      << "5"
                                                      << "5"
                                                      << "polling 5 38400"
                                                      << "5";
        // A port on the board has no identity to contradict the stored one, so it is kept. Compare
        // the last row, where 5 carries a different adapter and the program moves to 7.
        QTest::newRow("stored port there, on the board") << Ch340 << "5= 7=1A86:7523:"
                                                         << "7"
                                                         << "5"
                                                         << "5"
                                                         << "polling 5 38400"
                                                         << "5";
        // The Linux case: another adapter took the name that the controller's had.
        QTest::newRow("another adapter on the stored port")
            << Ch340 << "5=0403:6001:A9F3K2QX 7=1A86:7523:"
            << "7"
            << "7"
            << "7"
            << "adapter on 7 was 5"
            << "7";
    }
    void startUp()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, ports);
        QFETCH(QString, controller);
        QFETCH(QString, sentTo);
        QFETCH(QString, opened);
        QFETCH(QString, report);
        QFETCH(QString, savedPort);

        // The extra section shows whether saving the port leaves the rest of the file alone.
        writeSettings("[Port]\r\nCOM=5\r\nSpeed=38400\r\nAdapter=" + remembered.toStdString()
            + "\r\n[Other]\r\nKeep=1\r\n");
        // The line opens on any port not marked absent, so 5 has to be taken away first. The loop
        // puts it back for the rows that list it.
        rig().rig.line.unplugPort("5");
        for (const std::string &entry : split(ports)) {
            const auto eq = entry.find('=');
            // Cut at the equals sign: "7=1A86:7523:" gives port 7 with that adapter, while "3="
            // gives port 3 with an empty one, a port on the board.
            rig().plug(entry.substr(0, eq), entry.substr(eq + 1));
        }
        rig().rig.line.setControllerPort(controller.toStdString());
        // Ends the rows in which the controller never answers and the polling would go on.
        rig().rig.pump.setTimeLimit(9000);
        const Outcome outcome = rig().rig.run();

        // The timed log, for whoever reads the test's output.
        std::ostringstream log;
        for (const auto &c : rig().rig.line.calls())
            if (c.what.rfind("port ", 0) == 0 || c.what == "open")
                log << c.time << " " << c.what << "; ";
        for (const auto &w : rig().rig.line.wire()) {
            log << w.time << (w.fromProgram ? " sent " : " got ");
            if (w.byte >= 0x20 && w.byte < 0x7f)
                log << "'" << char(w.byte) << "'";
            else
                log << int(w.byte);
            log << " on COM" << w.port << "; ";
        }
        for (const auto &r : rig().rig.report.lines)
            log << r.time << " report: " << r.what << "; ";
        qInfo("%s", log.str().c_str());

        const auto sent = rig().portsSentTo();
        const auto expectedSent = split(sentTo);
        QCOMPARE(std::vector<std::string>(sent.begin(), sent.end()), expectedSent);
        QCOMPARE(rig().portsOpened().front(), opened.toStdString());
        // All attempts must be on the same port: the follower decides before the first opening,
        // not after a failed try on 5.
        for (const auto &port : rig().portsOpened())
            QCOMPARE(port, opened.toStdString());
        QVERIFY(!rig().rig.report.lines.empty());
        QCOMPARE(QString::fromStdString(rig().rig.report.lines.front().what), report);
        // The line end is part of the search, so that a longer number starting with the same digit
        // does not pass.
        QVERIFY(rig().file().find("COM=" + savedPort.toStdString() + "\r\n") != std::string::npos);
        QVERIFY(rig().file().find("[Other]\r\nKeep=1\r\n") != std::string::npos);

        if (savedPort != QLatin1String("5")) {
            // Followed: the start-up goes on there as on the stored port.
            QCOMPARE(outcome, Outcome::Returned);
            // The first poll comes at 1500 ms, the same delay that searchFollowsTheAdapter() sees
            // between choosing the port at 10000 and polling at 11500.
            QCOMPARE(rig().rig.sendTimes('P').front(), Ms(1500));
            // These three bytes are all that may be sent; a repeated poll or a second start-up on
            // the new port would show here.
            QCOMPARE(rig().rig.line.sent(), (std::vector<std::uint8_t> { 'P', 'R', '3' }));
            QCOMPARE(rig().rig.vars.Port, savedPort.toStdString());
            QCOMPARE(rig().rig.report.lines.back().what,
                "up " + savedPort.toStdString() + " 38400 5 80");
            QCOMPARE(rig().rig.view.count("RequestSettings"), 0);
        } else {
            // Still polling, or waiting in the dialog for the user.
            QVERIFY(outcome == Outcome::TimeLimit || outcome == Outcome::Stalled);
            QCOMPARE(rig().rig.vars.Port, std::string("5"));
            // Absent and not followed: the dialog, as without following.
            QCOMPARE(rig().rig.view.count("RequestSettings"), sentTo.isEmpty() ? 1 : 0);
        }
    }

    // What the link remembers once it is up, and when it leaves the file alone.
    void rememberedAtLinkUp_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("portAdapter"); // "-": the port is not in the system's list
        QTest::addColumn<QString>("after");
        const QString head = "[Port]\r\nCOM=5\r\nSpeed=38400\r\n";
        QTest::newRow("first time")
            << head << "0403:6001:A9F3K2QX" << head + "Adapter=0403:6001:A9F3K2QX\r\n";
        QTest::newRow("another adapter now")
            << head + "Adapter=1A86:7523:\r\n"
            << "0403:6001:A9F3K2QX" << head + "Adapter=0403:6001:A9F3K2QX\r\n";
        // Identities are compared, not their spelling: 1a86 equals 1A86, so nothing is written and
        // the user's own spacing and case survive.
        QTest::newRow("unchanged, as typed") << "[port]\r\ncom = 5\r\nadapter = 1a86:7523:\r\n"
                                             << "1A86:7523:"
                                             << "[port]\r\ncom = 5\r\nadapter = 1a86:7523:\r\n";
        // A port known to have no adapter clears the remembered value but keeps the key.
        QTest::newRow("port on the board") << head + "Adapter=1A86:7523:\r\n"
                                           << "" << head + "Adapter=\r\n";
        // With nothing to clear, no empty Adapter line is added.
        QTest::newRow("port on the board, nothing remembered") << head << "" << head;
        // A port missing from the list says nothing about its adapter, so the remembered one
        // stays.
        QTest::newRow("not listed (a pseudo-terminal)") << head + "Adapter=1A86:7523:\r\n"
                                                        << "-" << head + "Adapter=1A86:7523:\r\n";
    }
    void rememberedAtLinkUp()
    {
        QFETCH(QString, before);
        QFETCH(QString, portAdapter);
        QFETCH(QString, after);
        writeSettings(before.toStdString());
        // For "-" the port is left out of the system's list only. The line still opens on 5 and
        // the controller answers there, so the link comes up in that row too.
        if (portAdapter != QLatin1String("-"))
            rig().plug("5", portAdapter.toStdString());
        QCOMPARE(rig().rig.run(), Outcome::Returned);
        QCOMPARE(QString::fromStdString(rig().file()), after);
    }

    // The search after a lost link follows the adapter to the socket it is plugged into next.
    void searchFollowsTheAdapter()
    {
        writeSettings("[Port]\r\nCOM=5\r\nSpeed=38400\r\n");
        rig().plug("5", Ch340);
        rig().plug("3"); // another device on the board
        rig().rig.line.setControllerPort("5");
        // This first run stores the adapter, which the file did not name yet; the search below
        // depends on it.
        QCOMPARE(rig().rig.run(), Outcome::Returned);
        QCOMPARE(
            rig().file(), std::string("[Port]\r\nCOM=5\r\nSpeed=38400\r\nAdapter=1A86:7523:\r\n"));

        rig().rig.line.hangUpAt(5000);
        // One millisecond after the break, so the program first loses the line and only then finds
        // the port gone.
        rig().rig.pump.at(5001, [&] { rig().unplug("5"); });
        rig().rig.pump.at(9000, [&] {
            rig().plug("7", Ch340);
            rig().rig.line.setControllerPort("7");
            // After hangUpAt() opening fails on whatever port until this call, so plugging in port
            // 7 would not be enough.
            rig().rig.line.deviceBack();
        });
        QCOMPARE(rig().rig.idleUntil(20000), Outcome::Returned);

        QCOMPARE(rig().portsSentTo(5000), (std::set<std::string> { "7" }));
        // The first 5 is the start-up, the next two are search attempts while the adapter was out,
        // and 7 is the attempt that finds it.
        QCOMPARE(rig().portsOpened(), (std::vector<std::string> { "5", "5", "5", "7" }));
        // Plugged in at 9000 but taken up at 10000: the adapter is looked for at the next attempt,
        // not at the moment it appears.
        QCOMPARE(rig().rig.callTime("port 7"), Ms(10000));
        QCOMPARE(rig().rig.sendTimes('P').back(), Ms(11500));
        QCOMPARE(rig().rig.report.count("adapter on 7 was 5"), 1);
        QVERIFY(rig().rig.view.online);
        // The new port is saved, so the next start-up begins with 7.
        QCOMPARE(
            rig().file(), std::string("[Port]\r\nCOM=7\r\nSpeed=38400\r\nAdapter=1A86:7523:\r\n"));
    }

    // Two matching adapters during the search: neither is touched, the search goes on with the
    // stored port, and the ambiguity is told once.
    void searchWithTwoMatchingAdapters()
    {
        writeSettings("[Port]\r\nCOM=5\r\nSpeed=38400\r\n");
        rig().plug("5", Ch340);
        rig().rig.line.setControllerPort("5");
        QCOMPARE(rig().rig.run(), Outcome::Returned);

        rig().rig.line.hangUpAt(5000);
        rig().rig.pump.at(5001, [&] {
            rig().unplug("5");
            rig().plug("7", Ch340);
            rig().plug("8", Ch340);
        });
        // The search never succeeds here, so the clock's limit has to end the wait.
        rig().rig.pump.setTimeLimit(20000);
        QCOMPARE(rig().rig.idleUntil(20000), Outcome::TimeLimit);

        // Bytes from before the break went to 5 and are left out; after it there must be none at
        // all.
        QVERIFY(rig().portsSentTo(5000).empty());
        for (const auto &port : rig().portsOpened())
            QCOMPARE(port, std::string("5"));
        // Told once, although the search keeps trying for 15 seconds.
        QCOMPARE(rig().rig.report.count("adapter ambiguous, was 5: 7 8"), 1);
        QCOMPARE(rig().rig.report.count("adapter on"), 0);
        QCOMPARE(rig().rig.view.count("RequestSettings"), 0);
        QVERIFY(rig().file().find("COM=5\r\n") != std::string::npos);
    }

    // Records the system cannot read, or an unknown state, mean the stored port as before.
    void unknownPresenceKeepsTheStoredPort()
    {
        writeSettings("[Port]\r\nCOM=5\r\nAdapter=1A86:7523:\r\n");
        // Port 7 carries the remembered adapter and would be followed if the list could be read,
        // as in the "moved to COM7" row. The line itself can still open 5.
        rig().ports.setUnknown(true);
        rig().plug("7", Ch340);
        rig().rig.line.setControllerPort("5");
        QCOMPARE(rig().rig.run(), Outcome::Returned);
        QCOMPARE(rig().portsOpened(), (std::vector<std::string> { "5" }));
        QCOMPARE(rig().portsSentTo(), (std::set<std::string> { "5" }));
    }
};

// No window is needed, so the tests run on a plain QCoreApplication and work without a display.
QTEST_GUILESS_MAIN(TestAdapterFollow)
#include "tst_adapterfollow.moc"
