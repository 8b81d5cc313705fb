#pragma once

#include "link/serialline.h"

#include <string>
#include <vector>

namespace vorlane {

// What the link tells the user about itself, on its transitions only and never once per poll:
// the program writes each report as a line to its warning channel, and shows the ones a user
// must know of at the tray icon. Port and speed are the settings' texts.
class LinkReport
{
public:
    virtual ~LinkReport() = default;

    // A failed step (what it was doing, "opening the line") has opened the settings dialog.
    virtual void settingsNeeded(const std::string &step, const std::string &port,
        const std::string &speed, const LineError &error)
        = 0;
    // The greeting went unanswered; the controller is asked again every 2.5 s.
    virtual void pollingStarted(const std::string &port, const std::string &speed) = 0;
    // The link that was up broke; the controller is searched for again.
    virtual void linkLost(const std::string &reason) = 0;
    // The settings dialog was confirmed with another port or speed while the link was up: the
    // link is closed and the controller looked for there.
    virtual void linkMoving(const std::string &port, const std::string &speed) = 0;
    // The controller answered and has been read back. afterTrouble: a dialog, polling or a lost
    // link came before, so the user has heard that something was wrong.
    virtual void linkUp(const std::string &port, const std::string &speed, int state,
        int brightness, bool afterTrouble)
        = 0;

    // The port the settings name is gone, and the controller's USB adapter was found on another
    // port, which is used from now on.
    virtual void adapterFollowed(const std::string &port, const std::string &was) = 0;
    // The port the settings name is gone, and the controller's adapter is on more than one
    // port: none of them is taken.
    virtual void adapterAmbiguous(const std::string &was, const std::vector<std::string> &ports)
        = 0;
};

} // namespace vorlane
