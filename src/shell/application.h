#pragma once

#include "link/outputs.h"
#include "settings/settingsfile.h"
#include "shell/form1.h"

#include <functional>
#include <string>

class QApplication;

namespace vorlane {

class Pause;
class SerialLine;
struct Variables;

// The main window with the switches and the slider it drives. Each needs the other: the window
// calls the switches, and the switches show their lamps and the brightness on the window.
struct MainWindow
{
    MainWindow(Variables &vars, SerialLine &line, Pause &pause, std::function<void()> exitRequest,
        SettingsLocation settings)
        // The window only keeps the reference to the switches until the event loop runs.
        : form1(vars, outputs, std::move(exitRequest), std::move(settings))
        , outputs(vars, line, pause, form1)
    { }

    Form1 form1;
    Outputs outputs;
};

// The whole run after the application object exists: a second start returns 0 at once, before
// any window, tray icon or line; otherwise the link is brought up, the main window shown, and
// the event loop runs until the user chooses exit.
int runVorlane(QApplication &app);

} // namespace vorlane
