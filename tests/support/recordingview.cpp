/*
 * Logs each view call as text and then updates the public fields that mirror what a user would
 * see. Tests read either the log, for order and times, or the fields, for the latest picture.
 */
#include "support/recordingview.h"

namespace vorlane::test {

std::vector<std::string> RecordingView::callNames() const
{
    std::vector<std::string> names;
    for (const auto &c : m_calls)
        names.push_back(c.what);
    return names;
}

int RecordingView::count(const std::string &prefix) const
{
    int n = 0;
    for (const auto &c : m_calls)
        if (c.what.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

void RecordingView::ShowOffline()
{
    record("ShowOffline");
    trayPlaced = true;
    online = false;
}

void RecordingView::ShowLinkUp(const std::string &port, const std::string &speed)
{
    record("ShowLinkUp " + port + " " + speed);
    online = true;
    unlocked = true;
}

// Lamps and percent are left alone, so they keep the last values shown while the link was up.
void RecordingView::ShowLinkDown()
{
    record("ShowLinkDown");
    online = false;
    unlocked = false;
}

void RecordingView::ShowOutputs(bool ledOn, bool keyboardOn, bool monitorOn)
{
    record(std::string("ShowOutputs ") + (ledOn ? "1" : "0") + " " + (keyboardOn ? "1" : "0") + " "
        + (monitorOn ? "1" : "0"));
    lamps[0] = ledOn;
    lamps[1] = keyboardOn;
    lamps[2] = monitorOn;
}

void RecordingView::ShowBrightness(int value)
{
    record("ShowBrightness " + std::to_string(value));
    percent = value;
}

// The request is logged before the callback runs, so view calls made by the callback come after it
// in the log.
void RecordingView::RequestSettings()
{
    record("RequestSettings");
    if (onRequestSettings)
        onRequestSettings();
}

} // namespace vorlane::test
