#pragma once

#include "controllermodel.h"
#include "simoptions.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

namespace vorlane::sim {

// The controller on a real line: a pseudo-terminal it makes itself (or a serial device), the
// controller model behind it, the log, the hang-ups and come-backs, and the commands on
// standard input. One poll() loop, no threads.
class Simulator
{
public:
    Simulator(const SimOptions &options, std::FILE *log);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Makes the first line and announces it; false with a reason when it cannot be made.
    bool start(std::string &error);
    // Plays until a byte arrives on wakeFd (a signal) or "quit"; removes the link at the end.
    void run(int wakeFd);

private:
    using Ns = std::int64_t;
    struct Reply
    {
        Ns due;
        std::uint8_t byte;
    };

    static Ns now();
    bool lineUp() const { return m_fd >= 0; }
    bool openLine(std::string &error);
    void hangUp(const char *why);
    void comeBack();
    bool pointLink(std::string &error);
    void removeLink();
    void readLine();
    void sendDueReplies();
    void hangUpWhenTaken();
    int unreadOnProgramEnd() const;
    void readWatch();
    void readControl();
    void command(const std::string &line);
    void announce(const std::string &line);
    void logLine(const std::string &text);
    void logByte(const char *direction, std::uint8_t byte, const char *note = nullptr);

    SimOptions m_options;
    std::FILE *m_log;
    ControllerModel m_model;
    Ns m_start;

    int m_fd = -1; // our end: the pty master, or the device
    int m_slaveFd = -1; // the program's end, held open so the line outlives the program's use
    std::string m_path; // the program's end
    int m_watchFd = -1; // inotify, to see the program open and close its end
    int m_watch = -1;

    std::deque<Reply> m_replies;
    bool m_writeBlocked = false;
    std::uint64_t m_received = 0;
    bool m_hangupAfterBytes = false; // the byte count has been reached; hang up once answered
    std::optional<Ns> m_drainCheck; // when to look again whether the program took the answers
    Ns m_drainGiveUp = 0;
    int m_opened = 0; // how many times the program's end is open, as far as the watch saw
    bool m_autoHangupDone = false; // the hang-up options act once
    std::optional<Ns> m_hangupAt;
    std::optional<Ns> m_comeBackAt;
    Ns m_quietUntil = 0;
    bool m_linkMade = false;

    bool m_control = false; // standard input carries commands
    std::string m_controlBuffer;
    bool m_quit = false;
};

} // namespace vorlane::sim
