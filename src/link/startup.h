#pragma once

#include <string>

namespace vorlane {

class Pause;
class ProgramControl;
class SerialLine;
class StatusView;
struct Variables;

// Takes the program from launch to a working link: reads the settings, opens the line, greets
// the controller, polls it while it is silent, reads back its outputs and brightness. run()
// returns only when all that is done (or never, when the user ends the program meanwhile).
//
// One recovery covers the whole connection: when a step fails, the settings dialog is opened,
// and once it is confirmed the new port and speed are applied and the failed step runs again.
class Startup
{
public:
    enum class Phase {
        Setup,
        Opening,
        Greeting,
        ReadingBack,
        Polling,
        Reopening,
        Recovering,
        Done
    };

    Startup(Variables &vars, SerialLine &line, Pause &pause, StatusView &view,
        ProgramControl &program, std::string settingsPath);

    void run();

    Phase phase() const { return m_phase; }

private:
    enum class Step;

    Step runStep(Step step);
    void recover();
    void setPhaseFor(Step step);

    Variables &m_vars;
    SerialLine &m_line;
    Pause &m_pause;
    StatusView &m_view;
    ProgramControl &m_program;
    std::string m_settingsPath;
    Phase m_phase = Phase::Setup;
};

} // namespace vorlane
