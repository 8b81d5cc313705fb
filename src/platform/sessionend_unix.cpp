#include "platform/sessionend.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vorlane {

namespace {

constexpr std::array<int, 3> EndSignals { SIGTERM, SIGINT, SIGHUP };

// The self-pipe: the handler writes the signal's number, the event loop reads it. Only
// async-signal-safe calls in the handler.
int g_pipe[2] = { -1, -1 };
volatile std::sig_atomic_t g_pending = 0;

extern "C" void onEndSignal(int number)
{
    if (g_pending == number) {
        // Asked twice: the exit steps did not get to run (a wait that does not return); the
        // signal's own action ends the process now.
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    g_pending = number;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

QString signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(number);
}

} // namespace

struct SessionEnd::Watch
{
    std::unique_ptr<QSocketNotifier> notifier;
    std::array<struct sigaction, EndSignals.size()> before {};
    std::array<bool, EndSignals.size()> taken {};
};

SessionEnd::SessionEnd(QObject *parent)
    : QObject(parent)
    , m_watch(std::make_unique<Watch>())
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("vorlane: cannot watch for SIGTERM, SIGINT and SIGHUP: %s", std::strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_watch->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_watch->notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        int number = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            number = byte;
        if (number != 0)
            emit endRequested(signalName(number));
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < EndSignals.size(); ++i) {
        // A signal that whoever started the program ignores stays ignored (nohup: SIGHUP).
        struct sigaction &before = m_watch->before[i];
        if (::sigaction(EndSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        m_watch->taken[i] = ::sigaction(EndSignals[i], &action, nullptr) == 0;
    }
}

SessionEnd::~SessionEnd()
{
    for (std::size_t i = 0; i < EndSignals.size(); ++i)
        if (m_watch->taken[i])
            ::sigaction(EndSignals[i], &m_watch->before[i], nullptr);
    m_watch->notifier.reset();
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    g_pending = 0;
}

} // namespace vorlane
