#include "shell/application.h"

#include "common/variables.h"
#include "link/pause.h"
#include "link/startup.h"
#include "platform/instancelock.h"
#include "platform/qteventpump.h"
#include "platform/qtserialline.h"
#include "settings/settingsfile.h"
#include "shell/form1.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>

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
    if (!lock.tryLock())
        return 0;
    ProcessControl program(lock);

    // The start-up reads the file that holds the settings now; the dialog reads that one again
    // each time and saves where the settings belong.
    const SettingsLocation settings = chooseSettingsLocation(
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .toStdString());
    const std::string settingsPath = settings.current();

    Variables vars;
    QtEventPump pump;
    QtSerialLine line;
    Pause pause(pump);
    Form1 form1(vars, line, pause, program, settings);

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
