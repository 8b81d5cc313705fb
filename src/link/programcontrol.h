#pragma once

namespace vorlane {

// The program's life as the start-up sees it.
class ProgramControl
{
public:
    virtual ~ProgramControl() = default;

    virtual bool anotherInstanceRunning() = 0;
    // Ends the program at once with status 0; never returns into the caller.
    [[noreturn]] virtual void endProgram() = 0;
};

} // namespace vorlane
