#pragma once

#include "common/variables.h"
#include "link/linksupervisor.h"
#include "link/outputs.h"
#include "link/pause.h"
#include "settings/settingsfile.h"
#include "support/fakeprogram.h"
#include "support/recordingreport.h"
#include "support/recordingview.h"
#include "support/virtualline.h"
#include "support/virtualpump.h"

#include <string>

namespace vorlane::test {

// Everything the start-up works with, on the virtual clock, with the settings file in a folder
// of the test's own.
struct StartupRig
{
    enum class Outcome { Returned, Ended, Stalled, TimeLimit };

    explicit StartupRig(std::string folder)
        : settingsPath(settingsFilePath(folder))
        , startup(vars, line, pause, view, settingsPath)
    {
        followLinkFailures(startup, line, outputs);
        startup.setReport(report);
    }

    Outcome run()
    {
        return outcomeOf([this] { startup.run(); });
    }

    // The program after the start-up: the idle event loop up to time t.
    Outcome idleUntil(VirtualPump::Ms t)
    {
        return outcomeOf([this, t] { pump.runUntil(t); });
    }

    // How a piece of the program's run ended on the virtual clock.
    template <typename Run> static Outcome outcomeOf(Run run)
    {
        try {
            run();
            return Outcome::Returned;
        } catch (const ProgramEnded &) {
            return Outcome::Ended;
        } catch (const Stalled &) {
            return Outcome::Stalled;
        } catch (const TimeLimit &) {
            return Outcome::TimeLimit;
        }
    }

    // What the user does in the settings dialog: the boxes' texts, then "ОК".
    void confirmAt(VirtualPump::Ms t, std::string portBox, std::string speedBox);
    // What the user does with exit: the line is closed and the program ends.
    void exitAt(VirtualPump::Ms t);

    // Times at which the program sent this byte.
    std::vector<VirtualPump::Ms> sendTimes(std::uint8_t byte) const;
    // When the line was first called with this; -1 when never.
    VirtualPump::Ms callTime(const std::string &what) const;
    // When the view was first called with this at or after from; -1 when never.
    VirtualPump::Ms viewCallTime(const std::string &what, VirtualPump::Ms from = 0) const;
    // Times of the program's "open" calls from t on.
    std::vector<VirtualPump::Ms> openTimes(VirtualPump::Ms from = 0) const;
    // The bytes the program sent in [from, to).
    std::vector<std::uint8_t> sentBetween(VirtualPump::Ms from, VirtualPump::Ms to) const;

    VirtualPump pump;
    VirtualLine line { pump };
    RecordingView view { pump };
    RecordingReport report { pump };
    FakeProgram program;
    Variables vars;
    Pause pause { pump };
    std::string settingsPath;
    LinkSupervisor startup;
    Outputs outputs { vars, line, pause, view };
};

} // namespace vorlane::test
