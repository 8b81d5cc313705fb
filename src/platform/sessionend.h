#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace vorlane {

// Tells when the system or the user's session asks the program to end: on Linux and macOS the
// signals SIGTERM (a logout, a service manager, kill), SIGINT (Ctrl+C) and SIGHUP (a terminal
// that goes away); on Windows the end of the session. The request arrives as a signal from the
// event loop, also from inside a wait, so the program's exit steps run as for its exit button.
// A second signal of the same kind while the first waits ends the process at once.
class SessionEnd : public QObject
{
    Q_OBJECT
public:
    explicit SessionEnd(QObject *parent = nullptr);
    ~SessionEnd() override;

signals:
    // why names the signal or event, for the line on stderr.
    void endRequested(const QString &why);

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

} // namespace vorlane
