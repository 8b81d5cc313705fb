/*
 * Names the program, lets the command line end the run with its own status, and otherwise starts
 * the windowed application.
 */
#include "shell/application.h"
#include "shell/commandline.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Vorlane"));
    QApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));
    if (const auto status = vorlane::answerCommandLine(argc, argv))
        return *status;
    QApplication app(argc, argv);
    return vorlane::runVorlane(app);
}
