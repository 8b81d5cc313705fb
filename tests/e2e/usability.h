#pragma once

// What a user can still do with a program under trouble: see it answer the tray, end it from the
// popup, and use the settings dialog.

#include "scene.h"

#include <QtTest>

namespace e2e {

// Starts the program against a controller in this state and waits until the link is up: "3"
// sent and the main window shown.
inline bool bringUp(Scene &s, int state, int level, QString *error)
{
    if (!s.prepare(Scene::controllerWith(state, level), error) || !s.program.start(error))
        return false;
    if (!waitUntil([&] { return received(s.controller.log()).endsWith('3'); })
        || !waitUntil([&] { return s.program.mainWindowShown(); })) {
        *error = QStringLiteral("the link did not come up");
        return false;
    }
    return true;
}

// The same against a controller in state 5 at level 150, and the tray icon online too.
inline bool bringOnline(Scene &s, QString *error)
{
    if (!bringUp(s, 5, 150, error))
        return false;
    if (!waitUntil([&] { return s.program.trayLook() == TrayLook::Online; })) {
        *error = QStringLiteral("the link did not come up");
        return false;
    }
    return true;
}

inline bool settingsShown(const Scene &s)
{
    const auto dialog = s.program.settingsWindow();
    return dialog && s.desktop.isViewable(dialog->id);
}

// Whether the program is alive and still handles its events: two left clicks on the tray icon
// hide and show the main window (or show and hide it), and the window is found on the screen
// when shown. Leaves the window as it was.
inline bool stillAnswers(const Program &program, QString *error)
{
    if (!program.isRunning()) {
        *error = QStringLiteral("the program is not running");
        return false;
    }
    if (!waitUntil([&] { return program.trayIcon().has_value(); })) {
        *error = QStringLiteral("no tray icon");
        return false;
    }
    const bool wasShown = program.mainWindowShown();
    for (const bool shown : { !wasShown, wasShown }) {
        // Apart by more than the double-click time, so that each click toggles.
        QTest::qWait(800);
        if (!program.clickTray(1)
            || !waitUntil([&] { return program.mainWindowShown() == shown; })) {
            *error = shown ? QStringLiteral("a left click on the tray did not show the window")
                           : QStringLiteral("a left click on the tray did not hide the window");
            return false;
        }
    }
    return true;
}

// Opens the tray's popup menu and takes its third item, "Выход"; true when the program then
// ends with status 0.
inline bool exitFromPopup(const Desktop &desktop, Program &program, QString *error)
{
    QTest::qWait(800);
    if (!program.openPopup()) {
        *error = QStringLiteral("the tray's popup menu did not open");
        return false;
    }
    if (!desktop.key({ QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
            QStringLiteral("Return") })) {
        *error = QStringLiteral("cannot press keys");
        return false;
    }
    if (!program.waitForExit()) {
        *error = QStringLiteral("the program did not end after \"Выход\"");
        return false;
    }
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
        *error = QStringLiteral("the program ended with status %1 (%2)")
                     .arg(program.exitCode())
                     .arg(program.exitStatus() == QProcess::NormalExit ? QStringLiteral("normal")
                                                                       : QStringLiteral("crashed"));
        return false;
    }
    return true;
}

// Types this port into the settings dialog's port box, over its text, and presses "ОК".
inline bool confirmPort(const Scene &s, const QString &port, QString *error)
{
    const auto dialog = s.program.settingsWindow();
    if (!dialog || !s.desktop.isViewable(dialog->id)) {
        *error = QStringLiteral("no settings dialog to type in");
        return false;
    }
    const QRect portText(Form2Place::Combo1.topLeft(),
        QSize(Form2Place::Combo1.width() / 2, Form2Place::Combo1.height()));
    if (!s.program.click(*dialog, portText) || !s.desktop.key({ QStringLiteral("ctrl+a") })
        || !s.desktop.type(port) || !s.program.click(*dialog, Form2Place::Command1)) {
        *error = QStringLiteral("cannot type in the settings dialog");
        return false;
    }
    return true;
}

} // namespace e2e
