/*
 * Builds the surroundings of one end-to-end test inside one temporary folder, brings the parts up
 * in a fixed order, and gathers their output when the test fails.
 */
#include "scene.h"

#include <QDebug>
#include <QTest>

#include <QDir>

namespace e2e {

// The folder is declared first in the struct, so its path is ready for the members built from it
// here.
Scene::Scene()
    : dir(QDir::tempPath() + QStringLiteral("/vorlane-e2e-XXXXXX"))
    , controller(dir.path())
    , program(desktop, dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("runtime")))
{ }

bool Scene::prepare(const QStringList &simulatorOptions, QString *error, bool withSettings)
{
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary folder: ") + dir.errorString();
        return false;
    }
    // The chain stops at the first part that fails, so the error text is that part's own.
    if (!desktop.start(error) || !controller.start(simulatorOptions, error)
        || !program.install(error))
        return false;
    if (withSettings && !program.writeSettings(settingsFor(port()))) {
        *error = QStringLiteral("cannot write ") + program.settingsPath();
        return false;
    }
    return true;
}

QByteArray Scene::settingsFor(const QString &port)
{
    return "[Port]\r\nCOM=" + port.toLocal8Bit() + "\r\nSpeed=38400\r\n";
}

Scene::~Scene()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << report();
}

QStringList Scene::controllerWith(int state, int level)
{
    return { QStringLiteral("--state"), QString::number(state), QStringLiteral("--level"),
        QString::number(level) };
}

QString Scene::report() const
{
    return desktop.output() + QLatin1Char('\n') + controller.report() + QLatin1Char('\n')
        + program.output();
}

} // namespace e2e
