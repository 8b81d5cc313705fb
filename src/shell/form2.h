#pragma once

#include "settings/settingsfile.h"

#include <QWidget>

#include <memory>
#include <string>

namespace Ui {
class Form2;
}

namespace vorlane {

class PortCatalogue;
struct Variables;

// The settings dialog: a port box, a speed box and "ОК". It is created on its first use, reads
// Settings.ini again when it is created, and is discarded by "ОК" (which saves both boxes and
// releases a start-up waiting for settings) or by its close box (which saves nothing). Enter in
// either box confirms as "ОК" does; Escape closes the dialog as its close box does. When "ОК"
// could not save, a warning says so right after the dialog has closed.
class Form2 : public QWidget
{
    Q_OBJECT
public:
    Form2(Variables &vars, SettingsLocation settings, QWidget *parent = nullptr);
    ~Form2() override;

    // Shows the dialog modeless and brings it to the front; the first time in the middle of the
    // screen, since it has no owner to centre on.
    void present();

    // Where the port list learns what each port is (the system's ports unless told otherwise).
    void setPortCatalogue(PortCatalogue &ports);

signals:
    // "ОК" was pressed: Port and Speed hold the boxes' values, whether or not the file took them.
    void confirmed();
    // The dialog has been closed by "ОК" or its close box and deletes itself; forget it.
    void discarded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void confirm();

private:
    void load();
    void listPresentDevices();
    void showDeviceName();
    void describePorts();
    void addCurrentDevice(QStringList &devices);
    void discard();

    std::unique_ptr<Ui::Form2> m_ui;
    Variables &m_vars;
    SettingsLocation m_settings;
    PortCatalogue *m_ports;
    bool m_placed = false;
    bool m_discarded = false;
};

} // namespace vorlane
