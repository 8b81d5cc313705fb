/*
 * Turns the link's reports into text lines stamped with the virtual clock, so that a test can
 * compare a run as a list of strings. The report methods append to one shared list in the order
 * they are called, and the queries read it back without changing it. The pump is held by reference
 * and must outlive this object.
 */
#pragma once

#include "link/linkreport.h"
#include "support/virtualpump.h"

#include <string>
#include <vector>

namespace vorlane::test {

// The link's reports, each written down as a line with its virtual time:
// "settings <step> <port> <speed>: <reason>", "polling <port> <speed>", "lost: <reason>",
// "moving <port> <speed>", "up <port> <speed> <state> <brightness>" with " again" after trouble.
class RecordingReport : public LinkReport
{
public:
    explicit RecordingReport(const VirtualPump &pump)
        : m_pump(pump)
    { }

    struct Line
    {
        VirtualPump::Ms time;
        std::string what;
        // Only settingsNeeded() fills this in from its error; for the other reports it stays
        // Failed and says nothing about them.
        LineError::Cause cause = LineError::Cause::Failed;
    };
    std::vector<Line> lines;

    std::vector<std::string> texts() const
    {
        std::vector<std::string> all;
        for (const auto &l : lines)
            all.push_back(l.what);
        return all;
    }
    // rfind() from position 0 can match only at the start, so "up 2" counts "up 2 38400 5 50" but
    // also a port such as 21. An empty prefix counts every line.
    int count(const std::string &prefix) const
    {
        int n = 0;
        for (const auto &l : lines)
            n += l.what.rfind(prefix, 0) == 0;
        return n;
    }

    void settingsNeeded(const std::string &step, const std::string &port, const std::string &speed,
        const LineError &error) override
    {
        lines.push_back({ m_pump.now(),
            "settings " + step + " " + port + " " + speed + ": " + error.what(), error.cause() });
    }
    void pollingStarted(const std::string &port, const std::string &speed) override
    {
        lines.push_back({ m_pump.now(), "polling " + port + " " + speed });
    }
    void linkLost(const std::string &reason) override
    {
        lines.push_back({ m_pump.now(), "lost: " + reason });
    }
    void linkMoving(const std::string &port, const std::string &speed) override
    {
        lines.push_back({ m_pump.now(), "moving " + port + " " + speed });
    }
    // The " again" mark comes last, so a prefix such as "up 2 38400" counts first and repeated
    // link-ups alike.
    void linkUp(const std::string &port, const std::string &speed, int state, int brightness,
        bool afterTrouble) override
    {
        lines.push_back({ m_pump.now(),
            "up " + port + " " + speed + " " + std::to_string(state) + " "
                + std::to_string(brightness) + (afterTrouble ? " again" : "") });
    }
    void adapterFollowed(const std::string &port, const std::string &was) override
    {
        lines.push_back({ m_pump.now(), "adapter on " + port + " was " + was });
    }
    // Each port brings its own leading blank: was 2 with ports 3 and 4 gives "adapter ambiguous,
    // was 2: 3 4".
    void adapterAmbiguous(const std::string &was, const std::vector<std::string> &ports) override
    {
        std::string all;
        for (const auto &p : ports)
            all += " " + p;
        lines.push_back({ m_pump.now(), "adapter ambiguous, was " + was + ":" + all });
    }

private:
    const VirtualPump &m_pump;
};

} // namespace vorlane::test
