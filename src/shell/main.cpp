#include "shell/application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Vorlane"));
    QApplication app(argc, argv);
    return vorlane::runVorlane(app);
}
