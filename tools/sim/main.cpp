/*
 * Reads the command line, prepares the log and the signal handling, and then hands control to a
 * Simulator until it ends. Signals reach its loop as bytes on a pipe, so the pipe is made before
 * the handlers are installed. Each preparation that fails ends the program with its own message
 * before a line is opened.
 */
#include "simoptions.h"
#include "simulator.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Global because a signal handler gets no context of its own; main() sets it before installing the
// handlers.
int wakeWrite = -1;

// Hands the signal to the poll() loop through a pipe; the loop ends there.
void onSignal(int signal)
{
    // write() may change errno, which the interrupted code might be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
    errno = saved;
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace vorlane::sim;

    const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vorlane-controller-sim: %s (see --help)\n", parsed.error.c_str());
        return 2;
    }
    const SimOptions &options = parsed.options;
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }

    struct stat st;
    // lstat() looks at the link itself, so one whose target is gone still passes.
    if (!options.link.empty() && lstat(options.link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr,
            "vorlane-controller-sim: --link: %s exists and is not a symbolic link\n",
            options.link.c_str());
        return 2;
    }

    std::FILE *log = stderr;
    if (!options.logFile.empty()) {
        log = std::fopen(options.logFile.c_str(), "we");
        if (!log) {
            std::fprintf(stderr, "vorlane-controller-sim: --log: cannot write %s: %s\n",
                options.logFile.c_str(), std::strerror(errno));
            return 2;
        }
    }

    int wake[2];
    // Non-blocking, so that a full pipe cannot stall the signal handler.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("vorlane-controller-sim: pipe");
        return 1;
    }
    wakeWrite = wake[1];
    struct sigaction action
    { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int status = 0;
    {
        // The simulator keeps using the log, so this block destroys it before the log is closed.
        Simulator simulator(options, log);
        std::string error;
        if (simulator.start(error)) {
            simulator.run(wake[0]);
        } else {
            std::fprintf(stderr, "vorlane-controller-sim: %s\n", error.c_str());
            status = 1;
        }
    }
    if (log != stderr)
        std::fclose(log);
    return status;
}
