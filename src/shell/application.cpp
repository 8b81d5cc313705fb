#include "shell/application.h"

#include "common/variables.h"
#include "link/pause.h"
#include "link/startup.h"
#include "platform/instancechannel.h"
#include "platform/instancelock.h"
#include "platform/qteventpump.h"
#include "platform/systemline.h"
#include "settings/settingsfile.h"
#include "shell/form1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace vorlane {

void ProcessControl::endProgram()
{
    m_lock.unlock();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

int runVorlane(QApplication &app)
{
    app.setQuitOnLastWindowClosed(false);

    InstanceLock lock;
    InstanceChannel channel(lock.path());
    if (!lock.tryLock()) {
        // The running program shows its main window; this one ends at once, silently.
        channel.askToShow();
        return 0;
    }
    channel.listen();
    ProcessControl program(lock);

    const std::string settingsPath
        = settingsFilePath(QCoreApplication::applicationDirPath().toLocal8Bit().toStdString());

    Variables vars;
    QtEventPump pump;
    SystemSerialLine line;
    Pause pause(pump);
    Form1 form1(vars, line, pause, program, settingsPath);
    QObject::connect(&channel, &InstanceChannel::showRequested, &form1, &Form1::presentMainWindow);

    Startup startup(vars, line, pause, form1, program, settingsPath);
    // A line that breaks, or a switch whose send fails, takes the program offline and starts
    // the search for the controller once the start-up is over.
    line.setLostHandler([&startup] { startup.linkLost(); });
    form1.outputs().setLineFailureHandler([&startup] { startup.linkLost(); });
    startup.run();

    form1.show();
    return app.exec();
}

} // namespace vorlane
