#pragma once

#include "link/programcontrol.h"

class QApplication;

namespace vorlane {

class InstanceLock;

// The program's end as the running program sees it: the instance lock is already held, and
// ending releases it and leaves the process at once with status 0.
class ProcessControl : public ProgramControl
{
public:
    explicit ProcessControl(InstanceLock &lock)
        : m_lock(lock)
    { }

    bool anotherInstanceRunning() override { return false; }
    [[noreturn]] void endProgram() override;

private:
    InstanceLock &m_lock;
};

// The whole run after the application object exists: a second start returns 0 at once, before
// any window, tray icon or line; otherwise the link is brought up, the main window shown, and
// the event loop runs until the user chooses exit.
int runVorlane(QApplication &app);

} // namespace vorlane
