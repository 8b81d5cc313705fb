#pragma once

#include <functional>

namespace vorlane::test {

// Thrown where the real program would end the process.
struct ProgramEnded
{ };

// Stands in for the end of the process: counts the ends and unwinds instead of exiting.
class FakeProgram
{
public:
    [[noreturn]] void endProgram()
    {
        ++ended;
        if (onEnd)
            onEnd();
        throw ProgramEnded {};
    }

    int ended = 0;
    // Runs at the moment the program would end (the test looks at the window there).
    std::function<void()> onEnd;
};

} // namespace vorlane::test
