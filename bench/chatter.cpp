// A controller that talks unasked: it answers "P", "R" and "3" as the controller does, takes
// "W" and "l" with their data bytes, and between them sends a byte nobody asked for every
// INTERVAL milliseconds (never XON or XOFF, which the program's line would act on). The
// memory benchmark runs the program against it while the program is online and idle.
//
//   vorlane-bench-chatter LINK INTERVAL_MS SECONDS
//
// LINK becomes a symbolic link to the program's end of a new pseudo-terminal. Ends after
// SECONDS and prints how many unasked bytes went out, how many a full line refused, and how
// many answers it gave.
#include "steadyclock.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vorlane-bench-chatter LINK INTERVAL_MS SECONDS\n");
        return 2;
    }
    const char *link = argv[1];
    const double intervalMs = std::atof(argv[2]);
    const double endMs = steadyMs() + std::atof(argv[3]) * 1000;

    int controller = -1;
    int program = -1;
    char name[256] = {};
    termios raw {};
    cfmakeraw(&raw);
    if (openpty(&controller, &program, name, &raw, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    unlink(link);
    if (symlink(name, link) != 0) {
        std::perror("symlink");
        return 1;
    }
    // The program's end stays open here too, so the line does not hang up between its openings.
    // A full line refuses a byte rather than stalling the answers.
    fcntl(controller, F_SETFL, fcntl(controller, F_GETFL) | O_NONBLOCK);
    std::mt19937 random(1);
    long sent = 0;
    long answered = 0;
    long refused = 0;
    int pending = 0; // data bytes still to come after "W" or "l"
    double next = steadyMs() + intervalMs;
    while (steadyMs() < endMs) {
        const double now = steadyMs();
        const int waitMs = next > now ? int(next - now) : 0;
        pollfd p { controller, POLLIN, 0 };
        const int ready = poll(&p, 1, waitMs);
        if (ready > 0 && (p.revents & POLLIN)) {
            unsigned char in[64];
            const ssize_t n = read(controller, in, sizeof in);
            for (ssize_t i = 0; i < n; ++i) {
                if (pending > 0) {
                    --pending;
                    continue;
                }
                unsigned char reply = 0;
                bool answer = true;
                switch (in[i]) {
                case 'P':
                    reply = 'p';
                    break;
                case 'R':
                    reply = 5;
                    break;
                case '3':
                    reply = 150;
                    break;
                case 'W':
                case 'l':
                    pending = 1;
                    answer = false;
                    break;
                default:
                    answer = false;
                }
                if (answer && write(controller, &reply, 1) == 1)
                    ++answered;
            }
        }
        if (steadyMs() >= next) {
            unsigned char noise = 0;
            do
                noise = static_cast<unsigned char>(random());
            while (noise == 0x11 || noise == 0x13);
            if (write(controller, &noise, 1) == 1)
                ++sent;
            else
                ++refused;
            next += intervalMs;
            if (next < steadyMs())
                next = steadyMs() + intervalMs;
        }
    }
    unlink(link);
    std::printf("chatter %ld unasked bytes, %ld refused by a full line, %ld answers\n", sent,
        refused, answered);
    return 0;
}
