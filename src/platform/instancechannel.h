#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace vorlane {

// How a second start reaches the running program: the running program listens beside its
// instance lock, and a second start asks it to show its main window, then ends. On Linux and
// macOS a named pipe next to the lock file; on Windows a named event of the user's session.
// Neither side ever waits for the other.
class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    // The channel that belongs to the instance lock at this path.
    explicit InstanceChannel(const QString &lockPath, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The running program, holding the lock: starts listening. False when the channel cannot
    // be made; the program runs all the same, and a second start then shows nothing.
    bool listen();
    // The running program, at its exit: stops listening and removes what listen() made (the
    // named pipe), so that nothing of this run is left. Also done by the destructor.
    void stopListening();

    // A second start: asks the running program to show its main window. False when no program
    // listens. Returns at once.
    bool askToShow() const;

signals:
    // A second start has asked; emitted once for each bunch of requests that arrive together.
    void showRequested();

private:
    struct Listener;
    QString m_name;
    std::unique_ptr<Listener> m_listener;
};

} // namespace vorlane
