// How long a byte takes through a pseudo-terminal on this machine, with nothing of the program
// in the way: the floor under the simulator's receive times. One process writes single bytes
// to the program's end at even intervals, another reads them at the controller's end. Prints
// "pty COUNT median MS max MS over2ms N".
#include "steadyclock.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int gapMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    int controller = -1;
    int program = -1;
    termios raw {};
    cfmakeraw(&raw);
    if (openpty(&controller, &program, nullptr, &raw, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    int times[2];
    if (pipe(times) != 0) {
        std::perror("pipe");
        return 1;
    }
    const pid_t reader = fork();
    if (reader < 0) {
        std::perror("fork");
        return 1;
    }
    if (reader == 0) {
        close(program);
        for (int i = 0; i < count; ++i) {
            pollfd p { controller, POLLIN, 0 };
            if (poll(&p, 1, 5000) <= 0)
                _exit(1);
            char c = 0;
            if (read(controller, &c, 1) != 1)
                _exit(1);
            const double at = steadyMs();
            if (write(times[1], &at, sizeof at) != sizeof at)
                _exit(1);
        }
        _exit(0);
    }
    close(times[1]);

    std::vector<double> delays;
    for (int i = 0; i < count; ++i) {
        const timespec pause { 0, long(gapMs) * 1000000L };
        nanosleep(&pause, nullptr);
        const double sent = steadyMs();
        const char c = 'W';
        if (write(program, &c, 1) != 1)
            break;
        double got = 0;
        if (read(times[0], &got, sizeof got) != sizeof got)
            break;
        delays.push_back(got - sent);
    }
    waitpid(reader, nullptr, 0);
    if (delays.empty())
        return 1;
    std::sort(delays.begin(), delays.end());
    const auto over = std::count_if(delays.begin(), delays.end(), [](double d) { return d > 2; });
    std::printf("pty %zu median %.3f max %.3f over2ms %ld\n", delays.size(),
        delays[delays.size() / 2], delays.back(), long(over));
    return 0;
}
