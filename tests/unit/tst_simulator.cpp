// The controller simulator as a program: its line, its answers, its hang-ups, its log, its
// commands and its command line. Every wait here is a guard against a hang, never a measurement.

#include <QtTest>

#ifdef Q_OS_UNIX
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

// Drives the simulator executable from outside and checks the bytes, log lines, symbolic link and
// exit status it produces. A test makes a temporary folder, lets Sim start the process there and
// opens the printed device or the link through Line, which plays the other end of the serial line.
// Requests go out through Line, commands through standard input, and the log file shows what the
// simulator received, sent or held back. Since the simulator runs on its own, tests wait for a log
// line before a step that depends on it. badOptions starts the process without either helper, as
// no line should appear. initTestCase must run first, because it finds the executable.
class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exchanges();
    void wrongAnswers();
    void droppedReplies();
    void survivesCloseAndReopen();
    void silence_data();
    void silence();
    void hangupAfterBytes();
    void comesBackWithTheSameState();
    void controlCommands();
    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();
    void badOptions_data();
    void badOptions();

private:
    // Set once by initTestCase and only read afterwards; each test starts its own process from it.
    QString m_program;
};

#ifdef Q_OS_UNIX

namespace {

// In milliseconds, the unit that poll() and the QProcess waits both take. A wait returns as soon
// as its event occurs, so a passing run does not spend this time.
constexpr int guardMs = 10000;

// The program's end of the line, raw, as the tray program would have it.
class Line
{
public:
    Line() = default;
    // The object owns its descriptor; a copy would close the same number a second time, perhaps
    // after it had been given to another file.
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line() { close(); }

    // Gives true only when the device is open and in raw mode. If setting the mode fails, the
    // descriptor stays held until close() or the destructor releases it.
    bool open(const QString &path)
    {
        close();
        // O_NOCTTY keeps the device from becoming the test's controlling terminal, whose hang-up
        // would send the test SIGHUP. O_CLOEXEC keeps a process started later from inheriting the
        // descriptor and so holding the line open after close().
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        termios t {};
        tcgetattr(m_fd, &t);
        // Without raw mode the terminal would echo replies back to the simulator as if they were
        // requests, hold input until a line end, and treat values such as 3 (Ctrl-C) and 4 (end of
        // file) as control characters.
        cfmakeraw(&t);
        return tcsetattr(m_fd, TCSANOW, &t) == 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second close() harmless, which happens whenever a test closes the line and then
        // open() or the destructor does so again.
        m_fd = -1;
    }
    bool send(const QByteArray &bytes)
    {
        // A partial write counts as failure, as the rest is not sent again.
        return ::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }
    // The next byte from the controller; none when nothing came within the guard.
    std::optional<std::uint8_t> read()
    {
        // poll() gives 0 on a timeout and 1 also for a hang-up. In that case the read below finds
        // no byte, so a lost line ends in nullopt too. A closed Line has -1 here, which poll()
        // ignores until the guard runs out.
        pollfd p { m_fd, POLLIN, 0 };
        if (poll(&p, 1, guardMs) != 1)
            return std::nullopt;
        std::uint8_t byte = 0;
        if (::read(m_fd, &byte, 1) != 1)
            return std::nullopt;
        return byte;
    }
    // The guard applies to each byte anew, and the first one missing ends the loop. The result is
    // then shorter than count, so a comparison shows which replies did arrive.
    QByteArray read(int count)
    {
        QByteArray bytes;
        while (bytes.size() < count) {
            const auto byte = read();
            if (!byte)
                break;
            bytes.append(static_cast<char>(*byte));
        }
        return bytes;
    }
    bool waitForHangup()
    {
        // POLLHUP is reported without being asked for. Asking for POLLIN means that an unread byte
        // ends the wait at once, with false if the line is still up, so callers read all expected
        // replies first.
        pollfd p { m_fd, POLLIN, 0 };
        return poll(&p, 1, guardMs) == 1 && (p.revents & POLLHUP);
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// One run of the simulator, ended (and waited for) when the test leaves.
class Sim
{
public:
    // Only paths inside dir are kept, so dir has to outlive this object. The tests declare it
    // first, which makes it the last to be destroyed.
    Sim(const QString &program, const QTemporaryDir &dir)
        : m_program(program)
        , m_log(dir.filePath("sim.log"))
        , m_link(dir.filePath("line"))
    { }
    ~Sim()
    {
        // terminate() sends SIGTERM, which lets the simulator end by itself; kill() follows only
        // if it does not within the guard. The last wait collects the killed process before
        // QProcess is destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(guardMs))
                m_process.kill();
            m_process.waitForFinished(guardMs);
        }
    }

    // Starts with the given options plus a log and a link; the first device line it prints.
    QString start(const QStringList &options)
    {
        // An empty result means that the process did not start or that its first line was not a
        // device line; Line::open then fails on the empty path, and with it the test.
        m_process.start(m_program, options + QStringList { "--log", m_log, "--link", m_link });
        if (!m_process.waitForStarted(guardMs))
            return {};
        return device();
    }
    // The path of the next "device" line on standard output.
    QString device()
    {
        // Takes one line off the output whatever it holds. The prefix "device " has 7 characters,
        // so "device /dev/pts/3" gives "/dev/pts/3".
        const QString line = stdoutLine();
        return line.startsWith("device ") ? line.mid(7) : QString();
    }
    QString stdoutLine()
    {
        // Output may arrive in pieces, so the loop goes on until a whole line is there. When the
        // process has ended or the wait fails, a complete line that is already buffered is still
        // returned; the nested call then finds it at once.
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(guardMs))
                return m_process.canReadLine() ? stdoutLine() : QString();
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // A command on standard input; the simulator's answer to it.
    QString command(const QByteArray &line)
    {
        // The answer is simply the next output line, so earlier lines must have been read already.
        // A command that prints something before its "ok" cannot go through here; see "back" in
        // controlCommands.
        m_process.write(line + "\n");
        m_process.waitForBytesWritten(guardMs);
        return stdoutLine();
    }
    QStringList logLines() const
    {
        // The file is read afresh on each call, so the QTRY macros can poll it while the simulator
        // is still writing. A log that does not exist yet counts as empty.
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Log lines whose text after the time stamps is exactly this.
    int logCount(const QString &text) const
    {
        // Strips the elapsed and the real time: "   12.345 ms  1700000000.123  tx   3" leaves "tx
        // 3". The padding of the number stays, so callers must write it with the same spaces.
        static const QRegularExpression stamps(R"(^ *\d+\.\d{3} ms  \d+\.\d{3}  )");
        int n = 0;
        for (QString line : logLines()) {
            line.remove(stamps);
            n += line == text;
        }
        return n;
    }
    QString linkTarget() const { return QFile::symLinkTarget(m_link); }
    // Asks about the link itself, so a link left behind to a device that has gone would still be
    // seen.
    bool linkExists() const { return QFileInfo(m_link).isSymLink(); }
    QString link() const { return m_link; }
    QProcess &process() { return m_process; }

private:
    QString m_program;
    QString m_log;
    QString m_link;
    QProcess m_process;
};

} // namespace

void TestSimulator::initTestCase()
{
    // The environment variable wins over the path relative to the test's own folder. A skip in
    // initTestCase skips every test of the class.
    m_program = qEnvironmentVariable("VORLANE_SIM");
    if (m_program.isEmpty())
        m_program = QCoreApplication::applicationDirPath() + "/../vorlane-controller-sim";
    if (!QFileInfo(m_program).isExecutable())
        QSKIP("the controller simulator is not built (set VORLANE_SIM to its path)");
}

// The five commands on a real pseudo-terminal, and a log line for every byte each way.
void TestSimulator::exchanges()
{
    QTemporaryDir dir;
    Sim sim(m_program, dir);
    // Taken before the start, so that no time stamp in the log can be earlier.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString device = sim.start({ "--state", "3", "--level", "200" });
    QVERIFY(device.startsWith("/dev/"));
    QCOMPARE(sim.linkTarget(), device);

    Line line;
    QVERIFY(line.open(sim.link()));
    // A reply to "W" or "l" would arrive before the next reply and shift everything after it.
    const QByteArray requests("PR3W\x05Rl\x5c"
                              "3");
    for (const char c : requests)
        QVERIFY(line.send(QByteArray(1, c)));
    QCOMPARE(line.read(5), QByteArray("p\x03\xc8\x05\x5c"));

    // A reply can reach the test before its log line is written. Waiting for the last one makes
    // the log complete and puts every stamp before the time taken next.
    QTRY_COMPARE_WITH_TIMEOUT(sim.logCount("tx  92 '\\'"), 1, guardMs);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QStringList received;
    QStringList sent;
    // Captures the elapsed milliseconds, the whole milliseconds of the real time, and the
    // direction with its byte. Lines such as "opened" do not match and are passed over.
    static const QRegularExpression byteLine(
        R"(^ *(\d+\.\d{3}) ms  (\d+)\.\d{3}  ((?:rx|tx) +\d+(?: '.')?)$)");
    double lastElapsed = 0;
    for (const QString &text : sim.logLines()) {
        const auto match = byteLine.match(text);
        if (!match.hasMatch())
            continue;
        const double elapsed = match.captured(1).toDouble();
        // The fraction is left out because before and after are whole milliseconds: a stamp of
        // 1005.7 would otherwise exceed an after of 1005 taken in the same millisecond.
        const qint64 real = match.captured(2).toLongLong();
        QVERIFY2(elapsed >= lastElapsed, qPrintable(text));
        QVERIFY2(real >= before && real <= after, qPrintable(text));
        lastElapsed = elapsed;
        (match.captured(3).startsWith("rx") ? received : sent) << match.captured(3).simplified();
    }
    // simplified() has reduced the padding to single spaces. Values without a printable character,
    // such as the 5 after W, are logged as a number alone.
    QCOMPARE(received,
        QStringList({ "rx 80 'P'", "rx 82 'R'", "rx 51 '3'", "rx 87 'W'", "rx 5", "rx 82 'R'",
            "rx 108 'l'", "rx 92 '\\'", "rx 51 '3'" }));
    QCOMPARE(sent, QStringList({ "tx 112 'p'", "tx 3", "tx 200", "tx 5", "tx 92 '\\'" }));
    QCOMPARE(sim.logCount("opened"), 1);
}

void TestSimulator::wrongAnswers()
{
    QTemporaryDir dir;
    Sim sim(m_program, dir);
    Line line;
    QVERIFY(line.open(sim.start({ "--wrong", "--state", "5", "--level", "100" })));
    // Two rounds, so that each kind of request is also tried after others were answered. A reply
    // must come and differ from the right one; silence would fail as well.
    for (const char request : { 'P', 'R', '3', 'P', 'R', '3' }) {
        QVERIFY(line.send(QByteArray(1, request)));
        const auto reply = line.read();
        QVERIFY(reply);
        QVERIFY(*reply != (request == 'P' ? 'p' : request == 'R' ? 5 : 100));
    }
}

// The program closes and opens its end again (as its start-up does when it searches): the line
// stays, and a reply that came while it was closed is gone, as on a serial port.
void TestSimulator::survivesCloseAndReopen()
{
    QTemporaryDir dir;
    Sim sim(m_program, dir);
    Line line;
    QVERIFY(line.open(sim.start({ "--state", "4" })));
    QVERIFY(line.send("P"));
    // The reply must be on the line before it is closed, or there would be nothing unread to drop.
    QTRY_COMPARE_WITH_TIMEOUT(sim.logCount("tx 112 'p'"), 1, guardMs);
    line.close();
    // Reopening before the simulator has noticed the close could still find the old 'p' waiting.
    QTRY_COMPARE_WITH_TIMEOUT(sim.logCount("closed, dropped 1 unread byte(s)"), 1, guardMs);

    QVERIFY(line.open(sim.link()));
    QVERIFY(line.send("R"));
    // The state 4, not the 'p' from before, is the first byte to arrive.
    QCOMPARE(line.read(1), QByteArray("\x04"));
    QCOMPARE(sim.logCount("opened"), 2);
}

void TestSimulator::silence_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("withheld"); // log line of the reply held back, if it says one

    QTest::newRow("silent") << QStringList { "--silent" } << QString();
    // The 3 in the log line is the state that silence() starts the simulator with; the two have to
    // change together.
    QTest::newRow("silent after open") << QStringList { "--silent-after-open", "600000" }
                                       << QString("--   3  not sent: silent after open");
}

// A request made while silent gets no answer, not even a late one: once the controller answers
// again, the first byte to arrive is the reply to the next request.
void TestSimulator::silence()
{
    QFETCH(QStringList, options);
    QFETCH(QString, withheld);
    QTemporaryDir dir;
    Sim sim(m_program, dir);
    Line line;
    QVERIFY(line.open(sim.start(options + QStringList { "--state", "3" })));
    QVERIFY(line.send("R"));
    // Ensures that R arrived during the silence. Otherwise "answer" could take effect first, and R
    // would rightly be answered.
    QTRY_COMPARE_WITH_TIMEOUT(sim.logCount("rx  82 'R'"), 1, guardMs);
    if (!withheld.isEmpty())
        QCOMPARE(sim.logCount(withheld), 1);
    QCOMPARE(sim.command("answer"), QString("ok answer"));
    QVERIFY(line.send("P"));
    // A late reply to R would be the byte 3 and would arrive ahead of this 'p'.
    QCOMPARE(line.read(1), QByteArray("p"));
    QCOMPARE(sim.logCount("tx   3"), 0);
}

void TestSimulator::hangupAfterBytes()
{
    QTemporaryDir dir;
    Sim sim(m_program, dir);
    Line line;
    QVERIFY(line.open(sim.start({ "--hangup-after-bytes", "2", "--state", "6" })));
    QVERIFY(line.send("PR"));
    // The second byte is still answered, then the line goes.
    QCOMPARE(line.read(2), QByteArray("p\x06"));
    QVERIFY(line.waitForHangup());
    std::uint8_t byte = 0;
    // Depending on the system, reading a line that has hung up gives end of file or an error; both
    // are accepted.
    QVERIFY(::read(line.fd(), &byte, 1) <= 0);
    const ssize_t written = ::write(line.fd(), "P", 1);
    // Saved at once, since the comparison macros may make calls that change errno.
    const int error = errno;
    QCOMPARE(written, ssize_t(-1));
    QCOMPARE(error, EIO);
    // The link may go a moment after the line does, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!sim.linkExists(), guardMs);
    QCOMPARE(sim.logCount("hangup (after 2 bytes)"), 1);
}

void TestSimulator::comesBackWithTheSameState()
{
    QTemporaryDir dir;
    Sim sim(m_program, dir);
    Line line;
    QVERIFY(line.open(
        sim.start({ "--hangup-after-bytes", "3", "--come-back-after", "0", "--level", "7" })));
    // W, its value 2 and P are the three bytes that bring the hang-up; the reply to P still
    // arrives before it.
    QVERIFY(line.send("W\x02P"));
    QCOMPARE(line.read(1), QByteArray("p"));
    QVERIFY(line.waitForHangup());
    line.close();

    // The return makes a new device, announced by a second "device" line. The link may be renewed
    // just after that line, so its target is waited for.
    const QString device = sim.device();
    QVERIFY(device.startsWith("/dev/"));
    QTRY_COMPARE_WITH_TIMEOUT(sim.linkTarget(), device, guardMs);
    QVERIFY(line.open(sim.link()));
    // The byte count acts once: this line stays.
    QVERIFY(line.send("R3PR"));
    // State 2 was set before the hang-up and level 7 came from the command line. Four requests
    // pass the earlier limit of three without another hang-up.
    QCOMPARE(line.read(4), QByteArray("\x02\x07p\x02"));
}

void TestSimulator::controlCommands()
{
    QTemporaryDir dir;
    Sim sim(m_program, dir);
    Line line;
    QVERIFY(line.open(sim.start({})));

    QCOMPARE(sim.command("state 4"), QString("ok state 4"));
    QCOMPARE(sim.command("level 250"), QString("ok level 250"));
    // A value above one byte, a missing value, an unknown word, and "back" while the line is up.
    // The replies 4 and 250 (0xfa) below show that none of them changed the state or level.
    QVERIFY(sim.command("state 256").startsWith("error "));
    QVERIFY(sim.command("level").startsWith("error "));
    QVERIFY(sim.command("loud").startsWith("error "));
    QVERIFY(sim.command("back").startsWith("error "));
    QVERIFY(line.send("R3"));
    QCOMPARE(line.read(2), QByteArray("\x04\xfa"));

    QCOMPARE(sim.command("hangup"), QString("ok hangup"));
    QVERIFY(line.waitForHangup());
    QVERIFY(!sim.linkExists());
    QVERIFY(sim.command("hangup").startsWith("error "));

    // State can be set while there is no line; the first reply after the return shows it.
    QCOMPARE(sim.command("state 1"), QString("ok state 1"));
    // "back" prints a device line before its "ok", so command() would return the wrong one. The
    // written text is sent while device() waits for output.
    sim.process().write("back\n");
    const QString device = sim.device();
    QVERIFY(device.startsWith("/dev/"));
    QCOMPARE(sim.stdoutLine(), QString("ok back"));
    QCOMPARE(sim.linkTarget(), device);
    QVERIFY(line.open(device));
    QVERIFY(line.send("R3"));
    // State 1 was set while the line was down; level 250 is kept from before the hang-up.
    QCOMPARE(line.read(2), QByteArray("\x01\xfa"));

    QCOMPARE(sim.command("quit"), QString("ok quit"));
    QVERIFY(sim.process().waitForFinished(guardMs));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!sim.linkExists());
}

void TestSimulator::endsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestSimulator::endsCleanlyOnSignal()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    Sim sim(m_program, dir);
    Line line;
    QVERIFY(line.open(sim.start({})));
    QVERIFY(sim.linkExists());
    // QProcess::terminate() could send only SIGTERM, so the signal goes to the process id
    // directly.
    QCOMPARE(::kill(static_cast<pid_t>(sim.process().processId()), signal), 0);
    QVERIFY(sim.process().waitForFinished(guardMs));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!sim.linkExists());
    QCOMPARE(sim.logCount(QString("end (signal %1)").arg(signal)), 1);
    // The line went with it.
    QVERIFY(line.waitForHangup());
}

// A lost reply is made and logged, never sent; the requests after it are answered.
void TestSimulator::droppedReplies()
{
    QTemporaryDir dir;
    Sim sim(m_program, dir);
    Line line;
    // Uses both spellings of an option, value as the next argument and value after "=". "R:1"
    // counts replies to R only, while a bare 5 counts replies of every kind.
    QVERIFY(line.open(
        sim.start({ "--state", "6", "--level", "40", "--drop-reply", "R:1", "--drop-reply=5" })));
    // p, (state dropped), state, level, (p dropped as the fifth reply of any kind), p
    QVERIFY(line.send("PRR3PP"));
    QCOMPARE(line.read(4), QByteArray("p\x06\x28p"));
    QCOMPARE(sim.logCount("--   6  not sent: dropped"), 1);
    QCOMPARE(sim.logCount("-- 112 'p'  not sent: dropped"), 1);
    QCOMPARE(sim.logCount("tx   6"), 1);
}

void TestSimulator::badOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("named"); // what the error names

    // The rows are built before the test has its temporary folder, so the path can only be filled
    // in later.
    const QString file = "@file"; // replaced by an existing ordinary file
    QTest::newRow("state above 255") << QStringList { "--state", "256" } << "--state";
    QTest::newRow("state not a number") << QStringList { "--state", "3x" } << "--state";
    QTest::newRow("level negative") << QStringList { "--level", "-1" } << "--level";
    QTest::newRow("level missing") << QStringList { "--level" } << "--level";
    QTest::newRow("level empty") << QStringList { "--level=" } << "--level";
    QTest::newRow("delay not a number") << QStringList { "--delay", "soon" } << "--delay";
    QTest::newRow("no bytes") << QStringList { "--hangup-after-bytes", "0" }
                              << "--hangup-after-bytes";
    QTest::newRow("no seconds") << QStringList { "--hangup-after-seconds", "0" }
                                << "--hangup-after-seconds";
    // 1e400 has the form of a number but is too large for a double.
    QTest::newRow("seconds not a number")
        << QStringList { "--hangup-after-seconds", "1e400" } << "--hangup-after-seconds";
    QTest::newRow("come back negative")
        << QStringList { "--come-back-after", "-5" } << "--come-back-after";
    QTest::newRow("silence fraction")
        << QStringList { "--silent-after-open", "1.5" } << "--silent-after-open";
    QTest::newRow("drop the zeroth reply") << QStringList { "--drop-reply", "0" } << "--drop-reply";
    // W gets no reply, so there is none to drop.
    QTest::newRow("drop a reply to W") << QStringList { "--drop-reply", "W:1" } << "--drop-reply";
    QTest::newRow("drop without a count") << QStringList { "--drop-reply", "R:" } << "--drop-reply";
    QTest::newRow("flag with a value") << QStringList { "--silent=yes" } << "--silent";
    QTest::newRow("unknown option") << QStringList { "--loud" } << "--loud";
    // Each option is valid alone; the error has to name the second.
    QTest::newRow("silent and wrong") << QStringList { "--silent", "--wrong" } << "--wrong";
    QTest::newRow("link over a file") << QStringList { "--link", file } << "--link";
    // A path below an ordinary file cannot be created by any user, so this row holds for root too.
    QTest::newRow("log not writable") << QStringList { "--log", file + "/sim.log" } << "--log";
}

// A bad value ends the simulator at once, with status 2 and one line naming the option, before
// any line is made.
void TestSimulator::badOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString file = dir.filePath("plain");
    {
        // The inner block closes the file, so its content is on disk before the simulator starts.
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("keep me\n");
    }
    // Replaces inside longer strings as well, so "@file/sim.log" becomes a path below the file.
    options.replaceInStrings("@file", file);

    QProcess process;
    process.start(m_program, options);
    // Fails when the simulator accepts the bad value and keeps running; QProcess then kills it on
    // leaving the test.
    QVERIFY(process.waitForFinished(guardMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    // No output means that no device line was announced.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(error.count('\n'), 1);
    QVERIFY2(error.contains(named), qPrintable(error));
    // Matters most for the rows that pass this file as link or log: a refused option must leave it
    // untouched.
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QCOMPARE(plain.readAll(), QByteArray("keep me\n"));
}

#else

void TestSimulator::initTestCase()
{
    QSKIP("the controller simulator runs on POSIX systems only");
}
// The class declares its slots on every platform and the generated moc code refers to them, so
// each needs a body even though initTestCase skips them all.
void TestSimulator::exchanges() { }
void TestSimulator::wrongAnswers() { }
void TestSimulator::survivesCloseAndReopen() { }
void TestSimulator::silence_data() { }
void TestSimulator::silence() { }
void TestSimulator::hangupAfterBytes() { }
void TestSimulator::comesBackWithTheSameState() { }
void TestSimulator::controlCommands() { }
void TestSimulator::endsCleanlyOnSignal_data() { }
void TestSimulator::endsCleanlyOnSignal() { }
void TestSimulator::droppedReplies() { }
void TestSimulator::badOptions_data() { }
void TestSimulator::badOptions() { }

#endif

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
