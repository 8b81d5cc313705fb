#pragma once

#include "controller.h"
#include "desktop.h"
#include "program.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

namespace e2e {

// Everything one test runs, in a temporary folder of its own: the display with its tray, the
// simulator, and the program. Members end in reverse order: program, simulator, display.
struct Scene
{
    Scene();
    // When the test has failed, prints what the parts printed before they stop.
    ~Scene();

    // Starts the display and the simulator with these options, and installs the program with
    // a Settings.ini naming the simulator's line (no file when withSettings is false).
    bool prepare(const QStringList &simulatorOptions, QString *error, bool withSettings = true);

    // Simulator options for a controller that starts with this state and level.
    static QStringList controllerWith(int state, int level);

    // Settings.ini text naming a port, as a person would write it.
    static QByteArray settingsFor(const QString &port);

    // The simulator's line as Settings.ini names it for the program, and as a user types it
    // in the settings dialog (the same path on Linux; a COM port under Wine).
    QString port() { return program.portFor(controller.link()); }
    QString typedPort() { return program.typedPortFor(controller.link()); }

    // Everything the parts printed, for a failed test.
    QString report() const;

    QTemporaryDir dir;
    Desktop desktop;
    Controller controller;
    Program program;
};

} // namespace e2e
