/*
 * Runs the line simulator as a child process and turns its log file into entries that a test can
 * search. start() launches it and waits for its link; after that command() writes to its standard
 * input and looks for the answer in the collected output. log() reads the file afresh at each
 * call, so an index from an earlier reading still fits a later one as long as the file only grows.
 */
#include "controller.h"

#include "desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace e2e {

Controller::Controller(const QString &folder, const QString &name)
    : m_process(std::make_unique<QProcess>())
    , m_link(QDir(folder).filePath(name))
    , m_logPath(QDir(folder).filePath(name + QStringLiteral(".log")))
{ }

Controller::~Controller()
{
    // The simulator gets three seconds to end by itself before stop() sends signals.
    if (m_process->state() == QProcess::Running) {
        m_process->write("quit\n");
        if (!m_process->waitForFinished(3000))
            stop(*m_process);
    }
}

bool Controller::start(const QStringList &options, QString *error)
{
    const QString program = qEnvironmentVariable("VORLANE_SIM");
    if (program.isEmpty()) {
        *error = QStringLiteral("VORLANE_SIM does not name the simulator");
        return false;
    }
    // Its standard input stays a pipe, so it takes commands.
    launch(*m_process, program,
        QStringList { QStringLiteral("--link"), m_link, QStringLiteral("--log"), m_logPath }
            + options,
        QProcessEnvironment::systemEnvironment());
    // An early exit ends the wait as well, so a simulator that cannot run is reported at once, not
    // after the full timeout.
    const bool ready = waitUntil([this] {
        m_output += m_process->readAllStandardOutput();
        return QFileInfo(m_link).isSymLink() || m_process->state() == QProcess::NotRunning;
    });
    if (!ready || m_process->state() == QProcess::NotRunning) {
        *error = QStringLiteral("the simulator made no line: ") + report();
        return false;
    }
    return true;
}

bool Controller::command(const QString &line)
{
    // The closing newline makes the match exact: the answer to "state 1" is not found inside the
    // answer to "state 12".
    const QByteArray answer = "ok " + line.toUtf8() + '\n';
    m_process->write(line.toUtf8() + '\n');
    return waitUntil([&] {
        m_output += m_process->readAllStandardOutput();
        return m_output.contains(answer) || m_process->state() == QProcess::NotRunning;
    }) && m_output.contains(answer);
}

QList<LineEntry> Controller::log() const
{
    // "<ms since start> ms  <CLOCK_REALTIME ms>  rx|tx <byte> ['<char>']" or the same two time
    // stamps before an event's words.
    QList<LineEntry> entries;
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // Without a newline lastIndexOf gives -1, the length becomes 0 and no entry results.
    QByteArray text = file.readAll();
    // The last line may still be being written.
    text.truncate(text.lastIndexOf('\n') + 1);
    for (const QByteArray &raw : text.split('\n')) {
        // simplified() folds the double blanks, so the positions hold: "12 ms  5000  rx 65 'A'"
        // gives time 5000 from words[2] and byte 65 from words[4].
        const QList<QByteArray> words = raw.simplified().split(' ');
        if (words.size() < 4 || words[1] != "ms")
            continue;
        LineEntry entry;
        bool timed = false;
        entry.time = words[2].toDouble(&timed);
        if (!timed)
            continue;
        bool isByte = false;
        const uint value = words.size() >= 5 ? words[4].toUInt(&isByte) : 0;
        // An rx or tx line whose fifth word is no number up to 255 is kept as an event, not
        // dropped.
        if ((words[3] == "rx" || words[3] == "tx") && isByte && value <= 255) {
            entry.kind = words[3] == "rx" ? LineEntry::Kind::Received : LineEntry::Kind::Sent;
            entry.byte = static_cast<quint8>(value);
        } else {
            entry.kind = LineEntry::Kind::Event;
            entry.text = QString::fromUtf8(words.mid(3).join(' '));
        }
        entries.append(entry);
    }
    return entries;
}

QString Controller::report() const
{
    QFile file(m_logPath);
    const QByteArray log = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    m_output += m_process->readAllStandardOutput();
    m_errors += m_process->readAllStandardError();
    return QStringLiteral("[simulator output]\n%1%2\n[line log]\n%3")
        .arg(QString::fromUtf8(m_output), QString::fromUtf8(m_errors), QString::fromUtf8(log));
}

QByteArray bytes(const QList<LineEntry> &log, LineEntry::Kind kind, qsizetype from)
{
    QByteArray out;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < log.size(); ++i) {
        if (log[i].kind == kind)
            out.append(static_cast<char>(log[i].byte));
    }
    return out;
}

qsizetype findEvent(const QList<LineEntry> &log, const QString &text, qsizetype from)
{
    // The index counts from the start of the whole log, so the result plus one is where the next
    // search begins.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < log.size(); ++i) {
        if (log[i].kind == LineEntry::Kind::Event && log[i].text.startsWith(text))
            return i;
    }
    return -1;
}

} // namespace e2e
