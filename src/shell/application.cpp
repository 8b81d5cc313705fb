#include "shell/application.h"

#include "common/variables.h"
#include "link/adapterfollow.h"
#include "link/linksupervisor.h"
#include "link/pause.h"
#include "platform/consoletext.h"
#include "platform/instancechannel.h"
#include "platform/instancelock.h"
#include "platform/qteventpump.h"
#include "platform/sessionend.h"
#include "platform/systemline.h"
#include "platform/systemports.h"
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
    escapeConsoleMessages();
    // Watched from the start; a request that comes before the window exists waits for it.
    SessionEnd sessionEnd;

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
    const auto exitRequest = [&line, &lock, &channel] {
        try {
            line.close();
        } catch (...) {
            // The program ends all the same.
        }
        channel.stopListening();
        endProcess(lock);
    };
    MainWindow window(vars, line, pause, exitRequest, settings);
    QObject::connect(
        &channel, &InstanceChannel::showRequested, &window.form1, &Form1::presentMainWindow);
    // Asked to end by the system or the session: the exit steps, as from the exit button.
    const auto endOnRequest = [&window](const QString &why) {
        qWarning("vorlane: ending on %s", qPrintable(why));
        window.form1.ExitProgram();
    };
    QObject::connect(&sessionEnd, &SessionEnd::endRequested, &window.form1, endOnRequest);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window.form1,
        [endOnRequest] { endOnRequest(QStringLiteral("the toolkit's quit")); });

    LinkSupervisor startup(vars, line, pause, window.form1, settingsPath);
    LinkMessages messages(LinkMessages::at(window.form1.trayIcon()));
    startup.setReport(messages);
    // The controller's USB adapter is followed when the port the settings name is gone.
    AdapterFollower follower(SystemPorts::instance(), settings);
    startup.setAdapterFollower(follower);
    followLinkFailures(startup, line, window.outputs);
    // A confirmation with other settings while the link is up moves the link to them.
    QObject::connect(&window.form1, &Form1::settingsConfirmed, &window.form1,
        [&startup] { startup.settingsConfirmed(); });
    // The start-up runs here, before the event loop proper: it drives the controller step by
    // step and waits in nested event loops (Pause), inside which the windows, the tray and the
    // settings dialog run. While it runs, the dialog answers it through the shared flags; the
    // README's "How the program waits" says why.
    startup.run();

    window.form1.show();
    return app.exec();
}

} // namespace vorlane
