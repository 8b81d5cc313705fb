#include "shell/application.h"

#include "common/variables.h"
#include "link/pause.h"
#include "link/startup.h"
#include "platform/instancechannel.h"
#include "platform/instancelock.h"
#include "platform/qteventpump.h"
#include "platform/systemline.h"
#include "settings/settingsfile.h"
#include "shell/commandline.h"
#include "shell/linkmessages.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace vorlane {

namespace {

// Leaves the process at once with status 0, the instance lock released.
[[noreturn]] void endProcess(InstanceLock &lock)
{
    lock.unlock();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace

int runVorlane(QApplication &app)
{
    app.setQuitOnLastWindowClosed(false);

    // The one place that refuses a second instance.
    InstanceLock lock;
    InstanceChannel channel(lock.path());
    if (!lock.tryLock()) {
        // The running program shows its main window; this one ends at once, silently.
        channel.askToShow();
        return 0;
    }
    channel.listen();

    // The start-up reads the file that holds the settings now; the dialog reads that one again
    // each time and saves where the settings belong.
    const SettingsLocation settings = programSettingsLocation();
    const std::string settingsPath = settings.current();

    Variables vars;
    QtEventPump pump;
    SystemSerialLine line;
    Pause pause(pump);
    const auto exitRequest = [&line, &lock] {
        try {
            line.close();
        } catch (...) {
            // The program ends all the same.
        }
        endProcess(lock);
    };
    MainWindow window(vars, line, pause, exitRequest, settings);
    QObject::connect(
        &channel, &InstanceChannel::showRequested, &window.form1, &Form1::presentMainWindow);

    Startup startup(vars, line, pause, window.form1, settingsPath);
    LinkMessages messages(LinkMessages::at(window.form1.trayIcon()));
    startup.setReport(messages);
    // A line that breaks, or a switch whose send fails, takes the program offline and starts
    // the search for the controller once the start-up is over.
    line.setLostHandler([&startup, &line] { startup.linkLost(line.lostReason()); });
    window.outputs.setLineFailureHandler(
        [&startup](const std::string &reason) { startup.linkLost(reason); });
    startup.run();

    window.form1.show();
    return app.exec();
}

} // namespace vorlane
