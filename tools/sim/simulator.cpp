/*
 * Plays the controller on a pseudo-terminal or serial device, in one thread around poll(). Bytes
 * read from the line go through the model, and its replies wait in a queue with due times until
 * sendDueReplies() writes them. A hang-up clears what belongs to the current line, while the model
 * and the count of received bytes live on for the next one. Timed events are deadlines on the
 * monotonic clock, and run() sleeps until the nearest. start() has to succeed before run() is
 * called.
 */
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vorlane::sim {

namespace {

constexpr std::int64_t nsPerMs = 1'000'000;

// Reads errno, so it has to be called before any clean-up that could change it.
std::string errorText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

speed_t speedConstant(int speed)
{
    switch (speed) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    // 38400 comes here as well; the command line refuses speeds outside the list.
    default:
        return B38400;
    }
}

bool makeRaw(int fd, int speed)
{
    termios t {};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speedConstant(speed));
    cfsetospeed(&t, speedConstant(speed));
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Leaves -1 behind, so closing the same descriptor again, as the destructor does after a hang-up,
// has no effect.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Simulator::Simulator(const SimOptions &options, std::FILE *log)
    : m_options(options)
    , m_log(log)
    , m_model(options.state, options.level)
    , m_start(now())
{
    m_model.setMode(options.mode);
    for (const auto &drop : options.drops)
        m_model.dropReply(drop.n, drop.request);
    // Counted from construction, the same zero point as the times in the log.
    if (options.hangupAfterMs)
        m_hangupAt = m_start + *options.hangupAfterMs * nsPerMs;
}

Simulator::~Simulator()
{
    removeLink();
    closeFd(m_fd);
    closeFd(m_slaveFd);
    closeFd(m_watchFd);
}

// The monotonic clock does not jump when the system time is set, so due times and deadlines stay
// right.
Simulator::Ns Simulator::now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

bool Simulator::start(std::string &error)
{
    if (m_options.device.empty()) {
        // A failure is logged and not fatal: the line can be played without knowing who opens it.
        m_watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_watchFd < 0)
            logLine(errorText("cannot watch the line being opened"));
    }
    // isatty() also gives 0 for a closed descriptor, so fcntl() checks that standard input is open
    // at all.
    m_control = !isatty(STDIN_FILENO) && fcntl(STDIN_FILENO, F_GETFD) != -1;

    const char *mode = m_options.mode == ControllerModel::Mode::Silent ? "silent"
        : m_options.mode == ControllerModel::Mode::Wrong               ? "wrong"
                                                                       : "answering";
    logLine("start state " + std::to_string(m_options.state) + " level "
        + std::to_string(m_options.level) + " " + mode + " delay "
        + std::to_string(m_options.delayMs) + " ms");
    if (!openLine(error))
        return false;
    if (!pointLink(error))
        return false;
    announce("device " + m_path);
    logLine("device " + m_path);
    return true;
}

bool Simulator::openLine(std::string &error)
{
    if (m_options.device.empty()) {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            error = errorText("cannot make a pseudo-terminal");
            return false;
        }
        char name[256] = {};
        // The program's end is made raw before its name is announced, so the terminal neither
        // echoes nor rewrites bytes. The master is non-blocking, so a full line gives EAGAIN
        // instead of stopping the loop.
        if (ttyname_r(slave, name, sizeof name) != 0 || !makeRaw(slave, 38400)
            || fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
            error = errorText("cannot set up the pseudo-terminal");
            ::close(master);
            ::close(slave);
            return false;
        }
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        m_fd = master;
        // Our own handle on the program's end stays open: without it, reading the master fails
        // with an I/O error as soon as the program closes the line. It also serves to count and
        // drop unread bytes.
        m_slaveFd = slave;
        m_path = name;
        if (m_watchFd >= 0) {
            // Added after openpty() has opened this end, so our own opening is not counted as the
            // program's.
            m_watch = inotify_add_watch(m_watchFd, name, IN_OPEN | IN_CLOSE);
            if (m_watch < 0)
                logLine(errorText("cannot watch " + m_path));
        }
    } else {
        // O_NOCTTY keeps the device from becoming our controlling terminal, and O_NONBLOCK lets
        // open() return without waiting for a carrier.
        const int fd = ::open(m_options.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = errorText("cannot open " + m_options.device);
            return false;
        }
        if (!makeRaw(fd, m_options.speed)) {
            error = errorText("cannot set up " + m_options.device);
            ::close(fd);
            return false;
        }
        // Bytes left from before the start are not requests to this controller.
        tcflush(fd, TCIOFLUSH);
        m_fd = fd;
        m_path = m_options.device;
    }

    // Without a watch an opening cannot be noticed, so the silence starts now; with one,
    // readWatch() starts it at each opening.
    if (m_options.silentAfterOpenMs > 0 && m_watch < 0) {
        m_quietUntil = now() + m_options.silentAfterOpenMs * nsPerMs;
        logLine("silent for " + std::to_string(m_options.silentAfterOpenMs) + " ms");
    }
    return true;
}

bool Simulator::pointLink(std::string &error)
{
    const std::string &link = m_options.link;
    if (link.empty())
        return true;
    struct stat st;
    // Looked at again for each new line, as the path may have changed since the program started.
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = "--link: " + link + " exists and is not a symbolic link";
        return false;
    }
    // Made under a temporary name and renamed over any old link (one left by an earlier run, say),
    // so that the name changes in one step and never points at a half-made link.
    const std::string temporary = link + ".new-" + std::to_string(getpid());
    ::unlink(temporary.c_str());
    // symlink() refuses an existing name, hence the unlink before it. The process number in the
    // name keeps two running simulators apart.
    if (symlink(m_path.c_str(), temporary.c_str()) != 0) {
        error = errorText("--link: cannot make " + temporary);
        return false;
    }
    if (rename(temporary.c_str(), link.c_str()) != 0) {
        error = errorText("--link: cannot replace " + link);
        ::unlink(temporary.c_str());
        return false;
    }
    m_linkMade = true;
    return true;
}

void Simulator::removeLink()
{
    if (!m_linkMade)
        return;
    m_linkMade = false;
    // Only our own link goes: someone may have pointed the name elsewhere meanwhile.
    std::vector<char> target(m_path.size() + 2);
    // readlink() cuts a long target without an error and adds no terminator. The buffer has two
    // bytes more than the path, so with "/dev/pts/3" a target "/dev/pts/31" comes back as 11
    // characters and does not match.
    const ssize_t n = readlink(m_options.link.c_str(), target.data(), target.size());
    if (n >= 0 && std::string(target.data(), static_cast<std::size_t>(n)) == m_path)
        ::unlink(m_options.link.c_str());
}

void Simulator::hangUp(const char *why)
{
    // A call while the line is down does nothing, so a timed hang-up may fall into a pause.
    if (!lineUp())
        return;
    // Logged first, so that the line is in the log by the time the program sees the hang-up.
    std::string text = std::string("hangup (") + why + ")";
    if (!m_replies.empty())
        text += ", " + std::to_string(m_replies.size()) + " answer(s) not sent";
    if (m_options.comeBackAfterMs)
        text += ", back in " + std::to_string(*m_options.comeBackAfterMs) + " ms";
    logLine(text);

    // Removed before the descriptors are closed, so that our own close is not taken for the
    // program's.
    if (m_watch >= 0)
        inotify_rm_watch(m_watchFd, m_watch);
    m_watch = -1;
    // The master goes first: that is what hangs up the program's end.
    closeFd(m_fd);
    closeFd(m_slaveFd);
    removeLink();
    // Answers still waiting belong to the old line and must not come out on the next one.
    m_replies.clear();
    m_writeBlocked = false;
    m_hangupAfterBytes = false;
    m_drainCheck.reset();
    m_quietUntil = 0;
    m_opened = 0;
    // Holds for each kind of hang-up, one asked for by command included. Without the option, the
    // line stays down until the "back" command.
    if (m_options.comeBackAfterMs)
        m_comeBackAt = now() + *m_options.comeBackAfterMs * nsPerMs;
}

void Simulator::comeBack()
{
    // Cleared first, so that a "back" command given during the wait does not open a second line
    // when the time is up.
    m_comeBackAt.reset();
    std::string error;
    if (!openLine(error)) {
        // At least one second, so that a come-back time of 0 does not turn a lasting failure into
        // a busy loop.
        const int retryMs = std::max(1000, m_options.comeBackAfterMs.value_or(0));
        logLine(error + "; trying again in " + std::to_string(retryMs) + " ms");
        m_comeBackAt = now() + retryMs * nsPerMs;
        return;
    }
    // Not fatal here, unlike in start(): the new line works and its path is announced below.
    if (!pointLink(error))
        logLine(error);
    announce("device " + m_path);
    logLine("device " + m_path + " (back)");
}

void Simulator::readLine()
{
    std::uint8_t buffer[256];
    std::size_t want = sizeof buffer;
    const auto limit = m_options.hangupAfterBytes;
    // Reads no further than the limit: with a limit of 10 and 8 bytes received, at most 2 are
    // read. The comparison before it also keeps the unsigned subtraction from wrapping once the
    // limit is passed after a come-back.
    if (limit && *limit > m_received)
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *limit - m_received));

    const ssize_t n = ::read(m_fd, buffer, want);
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR)
            hangUp(errorText("read failed").c_str());
        return;
    }
    if (n == 0) {
        hangUp("end of file");
        return;
    }

    const Ns t = now();
    // Silence holds back the replies alone; the model still gets each byte, so a new state or
    // level takes effect.
    const bool quiet = t < m_quietUntil;
    for (ssize_t i = 0; i < n; ++i) {
        logByte("rx", buffer[i]);
        ++m_received;
        const auto replies = m_model.receive(buffer[i]);
        if (const auto lost = m_model.lastDropped())
            logByte("--", *lost, "not sent: dropped");
        for (const std::uint8_t reply : replies) {
            if (quiet) {
                logByte("--", reply, "not sent: silent after open");
                continue;
            }
            Ns due = t + m_options.delayMs * nsPerMs;
            // Keeps the queue in order of due time, as sendDueReplies() looks at the front alone.
            // If the delay drops from 500 to 0 ms while an answer waits, the next answer is due
            // together with it and does not overtake it.
            if (!m_replies.empty())
                due = std::max(due, m_replies.back().due);
            m_replies.push_back({ due, reply });
        }
    }
    // Tested for equality because the count goes on after a come-back: the limit is hit exactly
    // once, as the read above cannot step over it.
    if (limit && m_received == *limit)
        m_hangupAfterBytes = true;
}

void Simulator::sendDueReplies()
{
    const Ns t = now();
    while (lineUp() && !m_writeBlocked && !m_replies.empty() && m_replies.front().due <= t) {
        const std::uint8_t byte = m_replies.front().byte;
        if (m_watch >= 0 && m_opened == 0) {
            // Nobody has the line open: the answer is lost, as on a serial port.
            logByte("--", byte, "not sent: the line is closed");
            m_replies.pop_front();
            continue;
        }
        const ssize_t n = ::write(m_fd, &byte, 1);
        if (n == 1) {
            logByte("tx", byte);
            m_replies.pop_front();
        } else if (n < 0 && errno == EAGAIN) {
            // The answer stays at the front of the queue, and run() waits for POLLOUT before it is
            // tried again.
            m_writeBlocked = true;
        } else if (!(n < 0 && errno == EINTR)) {
            hangUp(errorText("write failed").c_str());
            return;
        }
    }
    // Starts the wait once; setting it anew in each round would push the time limit ahead forever.
    if (m_hangupAfterBytes && m_replies.empty() && lineUp() && !m_drainCheck) {
        m_drainCheck = t + 10 * nsPerMs;
        m_drainGiveUp = t + 1000 * nsPerMs;
    }
}

int Simulator::unreadOnProgramEnd() const
{
    int waiting = 0;
    // A device has no slave descriptor and counts as having nothing unread.
    if (m_slaveFd < 0 || ioctl(m_slaveFd, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}

// A hang-up throws away what the program has not read yet, so the hang-up after a number of
// bytes waits until the answers are taken (for at most a second). The pseudo-terminal hands a
// written byte on a moment later, so the first look is 10 ms after the last answer.
void Simulator::hangUpWhenTaken()
{
    const Ns t = now();
    if (!m_drainCheck || t < *m_drainCheck)
        return;
    if (m_slaveFd < 0)
        tcdrain(m_fd); // a device: what is sent is gone once it has left
    if (unreadOnProgramEnd() == 0 || t >= m_drainGiveUp) {
        const std::string why = "after " + std::to_string(m_received) + " bytes";
        hangUp(why.c_str());
        return;
    }
    m_drainCheck = t + 10 * nsPerMs;
}

void Simulator::readWatch()
{
    // The events are read in place through a cast, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_watchFd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so the loop ends when the queued events are used up.
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Events of an earlier line may still be queued after its watch was removed.
            if (event->wd != m_watch || m_watch < 0)
                continue;
            // A serial port forgets what arrived while it was closed; so does this line.
            const auto forget = [this](std::string text) {
                const int waiting = unreadOnProgramEnd();
                tcflush(m_slaveFd, TCIFLUSH);
                if (waiting > 0)
                    text += ", dropped " + std::to_string(waiting) + " unread byte(s)";
                return text;
            };
            if (event->mask & IN_OPEN) {
                ++m_opened;
                std::string text = forget("opened");
                if (m_options.silentAfterOpenMs > 0) {
                    m_quietUntil = now() + m_options.silentAfterOpenMs * nsPerMs;
                    text += ", silent for " + std::to_string(m_options.silentAfterOpenMs) + " ms";
                }
                logLine(text);
            }
            if (event->mask & IN_CLOSE) {
                // Stays at zero if a close arrives whose opening was not counted.
                m_opened = std::max(0, m_opened - 1);
                // With several handles open, unread bytes are dropped at the last close.
                logLine(m_opened == 0 ? forget("closed") : std::string("closed"));
            }
        }
    }
}

void Simulator::readControl()
{
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // End of input stops the polling of standard input, not the simulator. A last command
        // without a line end is still carried out.
        m_control = false;
        if (!m_controlBuffer.empty())
            command(m_controlBuffer);
        m_controlBuffer.clear();
        return;
    }
    m_controlBuffer.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = m_controlBuffer.find('\n')) != std::string::npos) {
        std::string line = m_controlBuffer.substr(0, end);
        m_controlBuffer.erase(0, end + 1);
        command(line);
    }
    // Complete lines are already taken out, so what is left is one unfinished line, which must not
    // grow without bound.
    if (m_controlBuffer.size() > 4096) {
        m_controlBuffer.clear();
        announce("error command line too long");
    }
}

void Simulator::command(const std::string &raw)
{
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.empty())
        return;
    logLine("control " + line);

    const auto space = line.find(' ');
    const std::string word = line.substr(0, space);
    // "level 150" splits into "level" and "150". A second blank between them stays in the value,
    // and parseInteger() then refuses it.
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    std::string error;

    if (word == "state" || word == "level") {
        const auto n = parseInteger(value, 0, 255);
        if (!n)
            error = word + " needs a number from 0 to 255";
        else if (word == "state")
            m_model.setState(static_cast<std::uint8_t>(*n));
        else
            m_model.setLevel(static_cast<std::uint8_t>(*n));
    } else if (word == "delay") {
        const auto n = parseInteger(value, 0, 24LL * 3600 * 1000);
        if (!n)
            error = "delay needs a number of milliseconds from 0 to 86400000";
        else
            m_options.delayMs = static_cast<int>(*n);
    } else if (!value.empty()) {
        // Commands that take a value are handled above, so text after any other word ends here,
        // even when the word is unknown.
        error = word + " takes no value";
    } else if (word == "silent") {
        m_model.setMode(ControllerModel::Mode::Silent);
    } else if (word == "answer") {
        m_model.setMode(ControllerModel::Mode::Answering);
        m_quietUntil = 0;
    } else if (word == "wrong") {
        m_model.setMode(ControllerModel::Mode::Wrong);
    } else if (word == "hangup") {
        if (!lineUp())
            error = "the line is already down";
        else
            hangUp("asked");
    } else if (word == "back") {
        if (lineUp()) {
            error = "the line is up";
        } else {
            comeBack();
            if (!lineUp())
                error = "the line could not be made";
        }
    } else if (word == "quit") {
        m_quit = true;
    } else {
        error = "unknown command '" + word + "'";
    }

    if (!error.empty())
        logLine("control error: " + error);
    announce(error.empty() ? "ok " + line : "error " + error);
}

void Simulator::run(int wakeFd)
{
    while (!m_quit) {
        pollfd fds[4];
        nfds_t count = 0;
        const auto add = [&](int fd, short events) {
            fds[count] = { fd, events, 0 };
            return count++;
        };
        const nfds_t wake = add(wakeFd, POLLIN);
        // An index no smaller than count marks a source that is not polled in this round; the
        // tests after poll() rely on it.
        nfds_t line = ~nfds_t(0);
        if (lineUp()) {
            short events = m_writeBlocked ? POLLOUT : 0;
            // Once the byte limit is reached nothing more is read, while poll() still reports a
            // hang-up without being asked.
            if (!m_hangupAfterBytes)
                events |= POLLIN;
            line = add(m_fd, events);
        }
        const nfds_t watch = m_watch >= 0 ? add(m_watchFd, POLLIN) : ~nfds_t(0);
        const nfds_t control = m_control ? add(STDIN_FILENO, POLLIN) : ~nfds_t(0);

        std::optional<Ns> deadline;
        const auto consider = [&](std::optional<Ns> t) {
            if (t && (!deadline || *t < *deadline))
                deadline = t;
        };
        // A blocked answer waits for POLLOUT. Its due time has passed, and as a deadline it would
        // make poll() return at once, over and over.
        if (!m_writeBlocked && !m_replies.empty())
            consider(m_replies.front().due);
        consider(m_hangupAt);
        consider(m_comeBackAt);
        consider(m_drainCheck);
        int timeout = -1;
        // Rounded up to whole milliseconds: with 0.2 ms left the wait is 1 ms, where 0 would spin.
        // The cap of a minute keeps the value within an int, and a longer wait just takes more
        // rounds.
        if (deadline)
            timeout = static_cast<int>(
                std::clamp<Ns>((*deadline - now() + nsPerMs - 1) / nsPerMs, 0, 60'000));

        if (poll(fds, count, timeout) < 0) {
            if (errno == EINTR)
                continue;
            logLine(errorText("poll failed"));
            break;
        }

        if (fds[wake].revents) {
            unsigned char signal = 0;
            if (::read(wakeFd, &signal, 1) == 1)
                logLine("end (signal " + std::to_string(signal) + ")");
            break;
        }
        // Opens first, so that an opening is seen before the program's first byte.
        if (watch < count && fds[watch].revents)
            readWatch();
        if (line < count && lineUp()) {
            const short revents = fds[line].revents;
            if (revents & POLLOUT)
                m_writeBlocked = false;
            // Reading comes before the hang-up test, so bytes sent just before the far end went
            // away still count.
            if (revents & POLLIN)
                readLine();
            else if (revents & (POLLHUP | POLLERR | POLLNVAL))
                hangUp("the line hung up");
        }
        if (control < count && fds[control].revents)
            readControl();

        if (m_hangupAt && now() >= *m_hangupAt) {
            m_hangupAt.reset();
            const std::string why = "after " + std::to_string(*m_options.hangupAfterMs) + " ms";
            hangUp(why.c_str());
        }
        if (m_comeBackAt && now() >= *m_comeBackAt)
            comeBack();
        // Runs in each round, whatever woke poll(), and before hangUpWhenTaken(), whose wait it
        // starts when the last answer is out.
        sendDueReplies();
        hangUpWhenTaken();
    }
    if (m_quit)
        logLine("end (quit)");
    removeLink();
}

void Simulator::announce(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    // Output to a pipe is buffered in blocks; without the flush a program waiting for the path or
    // an answer would not see it.
    std::fflush(stdout);
}

void Simulator::logLine(const std::string &text)
{
    timespec real {};
    clock_gettime(CLOCK_REALTIME, &real);
    const long long realMs = static_cast<long long>(real.tv_sec) * 1000 + real.tv_nsec / 1'000'000;
    // The microseconds within the millisecond: 123456789 ns gives 123 ms above and 456 here.
    const long long realUs = (real.tv_nsec / 1000) % 1000;
    const double elapsed = static_cast<double>(now() - m_start) / nsPerMs;
    std::fprintf(m_log, "%10.3f ms  %lld.%03lld  %s\n", elapsed, realMs, realUs, text.c_str());
    std::fflush(m_log);
}

void Simulator::logByte(const char *direction, std::uint8_t byte, const char *note)
{
    char text[64];
    // Printable ASCII gets its character as well: 80 is logged as "80 'P'", while 0 stands as the
    // bare number.
    if (byte >= 0x20 && byte < 0x7f)
        std::snprintf(text, sizeof text, "%s %3u '%c'", direction, byte, byte);
    else
        std::snprintf(text, sizeof text, "%s %3u", direction, byte);
    std::string line = text;
    if (note)
        line += std::string("  ") + note;
    logLine(line);
}

} // namespace vorlane::sim
