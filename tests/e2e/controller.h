#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace e2e {

// One line of the simulator's log: a byte that crossed the line, or an event such as
// "opened", "closed" or "hangup (command)".
struct LineEntry
{
    enum class Kind { Received, Sent, Event };

    double time = 0; // CLOCK_REALTIME, in milliseconds
    Kind kind = Kind::Event;
    quint8 byte = 0;
    QString text; // the event's words
};

// The controller simulator on a pseudo-terminal, reachable under a fixed link in the test's
// folder, taking commands on its standard input.
class Controller
{
public:
    // The link is called name, and the log name.log.
    explicit Controller(const QString &folder, const QString &name = QStringLiteral("line"));
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // Starts the simulator with these options and waits until its line exists.
    bool start(const QStringList &options, QString *error);

    // The stable path of the program's end of the line.
    QString link() const { return m_link; }

    // Sends one stdin command ("hangup", "state 6") and waits for its "ok".
    bool command(const QString &line);

    // The log as it stands now; entries only ever get appended.
    QList<LineEntry> log() const;

    // The log and the simulator's own output, for a failure report.
    QString report() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_link;
    QString m_logPath;
    mutable QByteArray m_output;
    mutable QByteArray m_errors;
};

// The bytes of one direction, in order, from entry `from` on.
QByteArray bytes(const QList<LineEntry> &log, LineEntry::Kind kind, qsizetype from = 0);
inline QByteArray received(const QList<LineEntry> &log, qsizetype from = 0)
{
    return bytes(log, LineEntry::Kind::Received, from);
}

// The index of the first event starting with `text` at or after `from`, or -1.
qsizetype findEvent(const QList<LineEntry> &log, const QString &text, qsizetype from = 0);

} // namespace e2e
