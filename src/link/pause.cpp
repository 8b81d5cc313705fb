#include "link/pause.h"

namespace vorlane {

void Pause::operator()(int milliseconds, Kind kind)
{
    m_enabled = true;
    m_interval = milliseconds > 0 ? milliseconds : 0;
    if (m_interval > 0)
        m_pump.startTimer(m_interval, [this] { m_interval = 0; });
    // A nested wait leaves the interval at 0 when it ends, which ends this loop too.
    while (m_interval > 0)
        m_pump.runEvents(kind == Kind::Exchange);
    m_enabled = false;
    m_pump.stopTimer();
}

} // namespace vorlane
