#include "shell/form1.h"

#include "ui_form1.h"

#include "platform/handlerguard.h"
#include "platform/traymenu.h"
#include "platform/traypress.h"
#include "shell/form2.h"
#include "shell/localtext.h"
#include "shell/pictures.h"
#include "shell/placement.h"
#include "shell/windowlook.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalBlocker>
#include <QtDebug>

#include <algorithm>

namespace vorlane {

namespace {

// No failure may leave a handler that the event loop called; what one throws is logged.
template <typename F> void guarded(F &&handler) noexcept
{
    runGuarded("a window's handler", handler);
}

} // namespace

Form1::Form1(Variables &vars, Outputs &outputs, std::function<void()> exitRequest,
    SettingsLocation settings, QWidget *parent)
    : QWidget(parent,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::Form1>())
    , m_vars(vars)
    , m_outputs(outputs)
    , m_exitRequest(std::move(exitRequest))
    , m_settings(std::move(settings))
{
    m_ui->setupUi(this);
    setGeometry(893, 523, 129, 209);
    setFixedSize(129, 209);
    // The widest texts the labels show later: a percent, a port number, a speed.
    WindowLook::fitCaptions(this,
        { { QStringLiteral("Label1"), QStringLiteral("100%") },
            { QStringLiteral("Label2"), QStringLiteral("COM12") },
            { QStringLiteral("Label3"), QStringLiteral("115200") } });
    WindowLook::clickButtonsOnEnter(this);
    WindowLook::showFocusMarks(this);
    setWindowIcon(Pictures::onlineIcon());

    const QPixmap lit = Pictures::litLamp();
    const QPixmap unlit = Pictures::unlitLamp();
    for (QLabel *image : { m_ui->Image1, m_ui->Image3, m_ui->Image5 })
        image->setPixmap(lit);
    for (QLabel *image : { m_ui->Image2, m_ui->Image4, m_ui->Image6 })
        image->setPixmap(unlit);

    // The locked look until the controller first answers.
    setControlsEnabled(false);
    m_ui->Image1->hide();
    m_ui->Image3->hide();
    m_ui->Image5->hide();

    m_menu = new QMenu(QStringLiteral("Kontekst"), this);
    m_menu->setObjectName(QStringLiteral("mnuK"));
    m_menu->addAction(m_ui->mnuForm1);
    m_menu->addAction(m_ui->mnuOptions);
    m_menu->addAction(m_ui->mnuExit);
    m_menu->setDefaultAction(m_ui->mnuExit);

    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("TrayData"));
    attachTrayMenu(m_tray, m_menu);
    m_trayPress = new TrayPress(m_tray, [this] { ToggleMainWindow(); });

    connect(m_ui->Command1, &QPushButton::clicked, this, &Form1::ExitProgram);
    connect(m_ui->mnuExit, &QAction::triggered, this, &Form1::ExitProgram);
    connect(m_ui->Command2, &QPushButton::clicked, this,
        [this] { guarded([this] { RequestSettings(); }); });
    connect(m_ui->mnuOptions, &QAction::triggered, this,
        [this] { guarded([this] { RequestSettings(); }); });
    connect(m_ui->mnuForm1, &QAction::triggered, this, &Form1::ToggleMainWindow);
    connect(m_ui->Command3, &QPushButton::clicked, this,
        [this] { guarded([this] { m_outputs.toggleLed(); }); });
    connect(m_ui->Command4, &QPushButton::clicked, this,
        [this] { guarded([this] { m_outputs.toggleMonitor(); }); });
    connect(m_ui->Command5, &QPushButton::clicked, this,
        [this] { guarded([this] { m_outputs.toggleKeyboard(); }); });
    // ShowBrightness moves the slider with its signals blocked, so this runs for the user's
    // moves only.
    connect(m_ui->Slider1, &QSlider::valueChanged, this,
        [this](int position) { guarded([this, position] { m_outputs.sliderMoved(position); }); });
}

Form1::~Form1()
{
    delete m_form2.data();
}

Form2 &Form1::form2()
{
    if (!m_form2) {
        m_form2 = new Form2(m_vars, m_settings);
        connect(m_form2, &Form2::discarded, this, [this] { m_form2 = nullptr; });
        connect(m_form2, &Form2::confirmed, this, &Form1::settingsConfirmed);
    }
    return *m_form2;
}

void Form1::ShowOffline()
{
    // The icon goes up before the settings dialog is built: building it (its boxes, the fonts
    // they measure, the list of serial devices) takes longer than the icon itself. The dialog
    // still comes into being here, hidden, with the same offline icon.
    m_tray->setIcon(Pictures::offlineIcon());
    m_tray->setToolTip(QStringLiteral("Vorlane"));
    m_tray->show();
    m_trayPress->iconShown();
    form2();
    // Without a tray the icon cannot be seen, and with it the only way to the window.
    if (m_trayHost()) {
        hide();
    } else {
        qWarning("vorlane: no system tray on this desktop: the main window is shown instead");
        presentMainWindow();
    }
}

void Form1::setControlsEnabled(bool enabled)
{
    m_ui->Slider1->setEnabled(enabled);
    m_ui->Command3->setEnabled(enabled);
    m_ui->Command4->setEnabled(enabled);
    m_ui->Command5->setEnabled(enabled);
}

void Form1::ShowLinkDown()
{
    setControlsEnabled(false);
    // The picture itself, not the dialog's icon: creating the dialog here would reload the
    // port and speed from the file in the middle of the search.
    m_tray->setIcon(Pictures::offlineIcon());
}

void Form1::ShowLinkUp(const std::string &port, const std::string &speed)
{
    setControlsEnabled(true);
    m_tray->setIcon(windowIcon());
    // A device path shows as the device's name, cut at its end only if it is still too long;
    // the label's tip shows the whole path.
    const QString shown = portText(PortSetting(port));
    m_ui->Label2->setText(m_ui->Label2->fontMetrics().elidedText(
        WindowLook::deviceName(shown), Qt::ElideRight, m_ui->Label2->width()));
    m_ui->Label2->setToolTip(shown);
    m_ui->Label3->setText(fromLocal(speed));
}

void Form1::ShowOutputs(bool ledOn, bool keyboardOn, bool monitorOn)
{
    const auto show = [](QLabel *lit, QLabel *unlit, bool on) {
        lit->setVisible(on);
        unlit->setVisible(!on);
    };
    show(m_ui->Image1, m_ui->Image2, ledOn);
    show(m_ui->Image5, m_ui->Image6, keyboardOn);
    show(m_ui->Image3, m_ui->Image4, monitorOn);
}

void Form1::ShowBrightness(int percent)
{
    // A percent above 100 (levels 252 to 255) leaves the thumb at the top end.
    const QSignalBlocker block(m_ui->Slider1);
    m_ui->Slider1->setValue(std::clamp(100 - percent, 0, 100));
    m_ui->Label1->setText(QString::number(percent) + QLatin1Char('%'));
}

void Form1::RequestSettings()
{
    form2().present();
}

void Form1::ToggleMainWindow()
{
    guarded([this] {
        if (isVisible())
            hide();
        else
            presentMainWindow();
    });
}

void Form1::presentMainWindow()
{
    guarded([this] {
        show();
        raise();
        activateWindow();
    });
}

void Form1::setVisible(bool visible)
{
    if (visible && !m_placed) {
        m_placed = true;
        guarded([this] { placeByTray(); });
    }
    QWidget::setVisible(visible);
}

void Form1::placeByTray()
{
    QScreen *screen = nullptr;
    const QRect tray = m_tray->isVisible() ? m_tray->geometry() : QRect();
    if (tray.isValid())
        screen = QGuiApplication::screenAt(tray.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
        frame.right() - client.right(), frame.bottom() - client.bottom());
    setGeometry(QRect(mainWindowPlace(screen->geometry(), client.size(), margins), client.size()));
}

void Form1::ExitProgram()
{
    guarded([this] {
        delete m_form2.data();
        m_tray->hide();
        m_exitRequest();
    });
}

void Form1::closeEvent(QCloseEvent *event)
{
    guarded([this] {
        hide();
        form2().hide();
    });
    event->ignore();
}

} // namespace vorlane
