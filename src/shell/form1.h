#pragma once

#include "common/statusview.h"
#include "link/outputs.h"
#include "shell/form2.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QMenu;

namespace Ui {
class Form1;
}

namespace vorlane {

struct Variables;
class TrayPress;

// The main window: a lamp and a switch for each output, the brightness slider, the port and
// speed in use, options and exit. It also keeps the tray icon with its popup menu and owns the
// settings dialog, and it is the screen that the controller link reports to.
class Form1 : public QWidget, public StatusView
{
    Q_OBJECT
public:
    // Created hidden and locked: the switches and the slider wait for the link to come up.
    // The switches and the slider drive outputs; exitRequest closes the line and ends the
    // program, never returning.
    Form1(Variables &vars, Outputs &outputs, std::function<void()> exitRequest,
        SettingsLocation settings, QWidget *parent = nullptr);
    ~Form1() override;

    void ShowOffline() override;
    void ShowLinkUp(const std::string &port, const std::string &speed) override;
    void ShowLinkDown() override;
    void ShowOutputs(bool ledOn, bool keyboardOn, bool monitorOn) override;
    void ShowBrightness(int percent) override;
    void RequestSettings() override;

    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // Whether the desktop has a tray to put the icon in; asked when the icon is placed.
    void setTrayHostCheck(std::function<bool()> check) { m_trayHost = std::move(check); }
    // The settings dialog while it exists, else null.
    Form2 *settingsDialog() const { return m_form2; }

signals:
    // The settings dialog was confirmed.
    void settingsConfirmed();

public slots:
    void ToggleMainWindow();
    // Shows the main window and brings it to the front; a window already shown stays.
    void presentMainWindow();
    // Discards the settings dialog, removes the tray icon, then the exit request closes the
    // line and ends the program at once, also from inside a wait.
    void ExitProgram();

    // The first showing places the window by the tray (see mainWindowPlace).
    void setVisible(bool visible) override;

protected:
    // Closing only hides the main window and the settings dialog; the program stays.
    void closeEvent(QCloseEvent *event) override;

private:
    Form2 &form2();
    void setControlsEnabled(bool enabled);
    void placeByTray();

    std::unique_ptr<Ui::Form1> m_ui;
    Variables &m_vars;
    Outputs &m_outputs;
    std::function<void()> m_exitRequest;
    SettingsLocation m_settings;
    QSystemTrayIcon *m_tray = nullptr;
    TrayPress *m_trayPress = nullptr; // a child of m_tray
    QMenu *m_menu = nullptr;
    QPointer<Form2> m_form2;
    std::function<bool()> m_trayHost = &QSystemTrayIcon::isSystemTrayAvailable;
    bool m_placed = false;
};

} // namespace vorlane
