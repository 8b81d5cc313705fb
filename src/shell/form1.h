#pragma once

#include "common/statusview.h"
#include "link/outputs.h"
#include "shell/form2.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <string>

class QMenu;

namespace Ui {
class Form1;
}

namespace vorlane {

class Pause;
class ProgramControl;
class SerialLine;
struct Variables;

// The main window: a lamp and a switch for each output, the brightness slider, the port and
// speed in use, options and exit. It also keeps the tray icon with its popup menu and owns the
// settings dialog, and it is the screen that the controller link reports to.
class Form1 : public QWidget, public StatusView
{
    Q_OBJECT
public:
    // Created hidden and locked: the switches and the slider wait for the link to come up.
    Form1(Variables &vars, SerialLine &line, Pause &pause, ProgramControl &program,
        SettingsLocation settings, QWidget *parent = nullptr);
    ~Form1() override;

    void ShowOffline() override;
    void ShowLinkUp(const std::string &port, const std::string &speed) override;
    void ShowLinkDown() override;
    void ShowOutputs(bool ledOn, bool keyboardOn, bool monitorOn) override;
    void ShowBrightness(int percent) override;
    void RequestSettings() override;

    QSystemTrayIcon *trayIcon() const { return m_tray; }
    Outputs &outputs() { return m_outputs; }
    // The settings dialog while it exists, else null.
    Form2 *settingsDialog() const { return m_form2; }

public slots:
    void ToggleMainWindow();
    // Discards the settings dialog, removes the tray icon, closes the line and ends the
    // program at once, also from inside a wait.
    void ExitProgram();

protected:
    // Closing only hides the main window and the settings dialog; the program stays.
    void closeEvent(QCloseEvent *event) override;

private:
    Form2 &form2();
    void setControlsEnabled(bool enabled);
    void trayActivated(QSystemTrayIcon::ActivationReason reason);

    std::unique_ptr<Ui::Form1> m_ui;
    Variables &m_vars;
    SerialLine &m_line;
    ProgramControl &m_program;
    SettingsLocation m_settings;
    Outputs m_outputs;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_menu = nullptr;
    QPointer<Form2> m_form2;
};

} // namespace vorlane
