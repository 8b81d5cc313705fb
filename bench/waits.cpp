// How far the waits of an exchange with the controller overrun on Qt's event loop: waits of 10
// and 20 ms through Pause on QtEventPump, timed with the steady clock. Each is followed by a
// bare sleep of the same length with no event loop at all, so that both meet the same machine:
// the sleeps show how late this machine wakes any thread. Prints per length
// "wait MS median OVER max OVER min OVER" and "sleep MS median OVER max OVER min OVER".
#include "link/pause.h"
#include "platform/qteventpump.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void report(const char *what, int ms, std::vector<double> overruns)
{
    std::sort(overruns.begin(), overruns.end());
    const double median = (overruns[(overruns.size() - 1) / 2] + overruns[overruns.size() / 2]) / 2;
    std::printf("%s %d median %.3f max %.3f min %.3f\n", what, ms, median, overruns.back(),
        overruns.front());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int count = 200;
    if (argc > 1)
        count = std::max(1, std::atoi(argv[1]));

    vorlane::QtEventPump pump;
    vorlane::Pause pause(pump);
    QTimer::singleShot(0, [&] {
        using Clock = std::chrono::steady_clock;
        using Ms = std::chrono::duration<double, std::milli>;
        for (const int ms : { 10, 20 }) {
            std::vector<double> waits;
            std::vector<double> sleeps;
            for (int i = 0; i < count; ++i) {
                auto start = Clock::now();
                pause(ms, vorlane::Pause::Kind::Exchange);
                waits.push_back(Ms(Clock::now() - start).count() - ms);
                start = Clock::now();
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                sleeps.push_back(Ms(Clock::now() - start).count() - ms);
            }
            report("wait", ms, waits);
            report("sleep", ms, sleeps);
        }
        std::fflush(stdout);
        app.exit(0);
    });
    return app.exec();
}
