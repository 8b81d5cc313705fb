#pragma once

#include "link/programcontrol.h"

namespace vorlane::test {

// Thrown where the real program would end the process.
struct ProgramEnded
{ };

class FakeProgram : public ProgramControl
{
public:
    bool anotherInstance = false;
    bool ended = false;

    bool anotherInstanceRunning() override { return anotherInstance; }
    [[noreturn]] void endProgram() override
    {
        ended = true;
        throw ProgramEnded {};
    }
};

} // namespace vorlane::test
