// The start-up with the real main window and settings dialog, on the virtual clock: what the
// user sees and does while the start-up waits for the controller or for the dialog.

#include "common/variables.h"
#include "link/linksupervisor.h"
#include "link/pause.h"
#include "shell/application.h"
#include "shell/form1.h"
#include "shell/form2.h"
#include "support/fakeprogram.h"
#include "support/startuprig.h"
#include "support/virtualline.h"
#include "support/virtualpump.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vorlane;
using namespace vorlane::test;
using Ms = VirtualPump::Ms;
using Outcome = StartupRig::Outcome;

namespace {

// How the user asks for the dialog again.
enum class Options { Button, Popup };
// Which window the user closes while the recovery shows the dialog.
enum class Closed { Dialog, MainWindow };

// The program's windows and its start-up over a virtual line, wired as the program wires them.
struct Rig
{
    Rig()
        : settingsPath(dir.filePath("Settings.ini").toStdString())
    {
        window = std::make_unique<MainWindow>(
            vars, line, pause,
            [this] {
                line.close();
                program.endProgram();
            },
            settingsPath);
        form = &window->form1;
        // A desktop with a tray, as the program's users have: the window starts hidden.
        form->setTrayHostCheck([] { return true; });
        startup = std::make_unique<LinkSupervisor>(vars, line, pause, *form, settingsPath);
    }
    ~Rig()
    {
        startup.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Outcome run()
    {
        return StartupRig::outcomeOf([this] { startup->run(); });
    }

    template <typename T> T *get(QWidget *parent, const char *name) const
    {
        T *child = parent->findChild<T *>(QString::fromLatin1(name));
        if (!child)
            qFatal("no control %s", name);
        return child;
    }
    template <typename T> T *get(const char *name) const { return get<T>(form, name); }
    bool dialogShown() const
    {
        return form->settingsDialog() && form->settingsDialog()->isVisible();
    }
    // A left press on the tray icon.
    void pressTray() { emit form->trayIcon()->activated(QSystemTrayIcon::Trigger); }
    void askOptions(Options how)
    {
        if (how == Options::Popup) {
            get<QAction>("mnuOptions")->trigger();
            return;
        }
        if (!form->isVisible())
            pressTray();
        get<QPushButton>("Command2")->click();
    }
    std::vector<Ms> openTimes() const
    {
        std::vector<Ms> times;
        for (const auto &c : line.calls())
            if (c.what == "open")
                times.push_back(c.time);
        return times;
    }

    QTemporaryDir dir;
    std::string settingsPath;
    VirtualPump pump;
    VirtualLine line { pump };
    Pause pause { pump };
    Variables vars;
    FakeProgram program;
    std::unique_ptr<MainWindow> window;
    Form1 *form = nullptr;
    std::unique_ptr<LinkSupervisor> startup;
};

} // namespace

Q_DECLARE_METATYPE(Options)
Q_DECLARE_METATYPE(Closed)

class TestStartupWindows : public QObject
{
    Q_OBJECT
private slots:
    void closedWindowsKeepTheRecoveryWaiting_data();
    void closedWindowsKeepTheRecoveryWaiting();
    void lockedLookFromTrayWhileSearching();
};

void TestStartupWindows::closedWindowsKeepTheRecoveryWaiting_data()
{
    QTest::addColumn<Closed>("closed");
    QTest::addColumn<Options>("options");
    QTest::newRow("main window closed, Опции on it") << Closed::MainWindow << Options::Button;
    QTest::newRow("main window closed, Опции in the popup") << Closed::MainWindow << Options::Popup;
    QTest::newRow("dialog's close box, Опции on the main window")
        << Closed::Dialog << Options::Button;
    QTest::newRow("dialog's close box, Опции in the popup") << Closed::Dialog << Options::Popup;
}

// The port cannot be opened, so the recovery shows the dialog. The user shows the main window
// from the tray, types a port, closes one of the windows: the start-up keeps waiting and
// nothing touches the line. "Опции" shows the dialog again (the same one, with what was typed,
// when only the main window was closed), and its "ОК" lets the start-up open the confirmed port.
void TestStartupWindows::closedWindowsKeepTheRecoveryWaiting()
{
    QFETCH(Closed, closed);
    QFETCH(Options, options);
    Rig rig;
    rig.line.refusePort("2");
    Form2 *first = nullptr;
    bool waitingAfterClose = false;
    bool lockedAfterClose = false;

    rig.pump.userAt(500, [&] {
        QVERIFY(rig.dialogShown());
        first = rig.form->settingsDialog();
        rig.pressTray();
        QVERIFY(rig.form->isVisible());
        rig.get<QComboBox>(first, "Combo1")->setEditText(QStringLiteral("COM3"));
    });
    rig.pump.userAt(1000, [&] {
        if (closed == Closed::MainWindow) {
            QVERIFY(!rig.form->close());
            QVERIFY(!rig.form->isVisible());
            QCOMPARE(rig.form->settingsDialog(), first); // hidden, not discarded
        } else {
            QVERIFY(first->close());
            QVERIFY(rig.form->isVisible());
            QVERIFY(!rig.form->settingsDialog());
        }
        QVERIFY(!rig.dialogShown());
        waitingAfterClose = rig.vars.AwaitingSettings;
        lockedAfterClose = rig.startup->phase() == LinkSupervisor::Phase::Recovering;
    });
    rig.pump.userAt(2000, [&] {
        QCOMPARE(rig.program.ended, 0);
        QCOMPARE(rig.line.calls().size(), std::size_t(4)); // nothing since the refused opening
        rig.askOptions(options);
        QVERIFY(rig.dialogShown());
        QComboBox *ports = rig.get<QComboBox>(rig.form->settingsDialog(), "Combo1");
        if (closed == Closed::MainWindow) {
            QCOMPARE(rig.form->settingsDialog(), first);
            QCOMPARE(ports->currentText(), QStringLiteral("COM3"));
        } else {
            // A new dialog, from the file (there is none yet: the defaults).
            QCOMPARE(ports->currentText(), QStringLiteral("COM2"));
            ports->setEditText(QStringLiteral("COM3"));
        }
    });
    rig.pump.userAt(3000, [&] {
        QVERIFY(rig.vars.AwaitingSettings);
        rig.get<QPushButton>(rig.form->settingsDialog(), "Command1")->click();
        QVERIFY(!rig.vars.AwaitingSettings);
    });

    QCOMPARE(rig.run(), Outcome::Returned);
    QVERIFY(waitingAfterClose);
    QVERIFY(lockedAfterClose);
    QCOMPARE(rig.program.ended, 0);
    QVERIFY(!rig.dialogShown());
    // Released at the confirmation: the confirmed port opened then, the settle wait, "P".
    QCOMPARE(rig.openTimes(), (std::vector<Ms> { 0, 3000 }));
    QCOMPARE(rig.line.port(), std::string("3"));
    QCOMPARE(rig.line.sent().front(), std::uint8_t('P'));
    QCOMPARE(rig.line.sentWithTimes().front().time, 4500);
    QCOMPARE(rig.startup->phase(), LinkSupervisor::Phase::Done);
    QCOMPARE(rig.get<QLabel>("Label2")->text(), QStringLiteral("COM3"));
    QFile file(rig.dir.filePath("Settings.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("COM=3"));
}

// The main window shown from the tray while the controller is silent shows the locked look:
// the labels' own captions, 0 %, three unlit lamps; the switches and the slider do nothing,
// "Опции" and "Выход" react.
void TestStartupWindows::lockedLookFromTrayWhileSearching()
{
    Rig rig;
    rig.line.setControllerPresent(false);
    rig.line.controller().setState(7);
    bool checked = false;
    rig.pump.userAt(5000, [&] {
        QCOMPARE(rig.startup->phase(), LinkSupervisor::Phase::Polling);
        QVERIFY(!rig.form->isVisible());
        rig.pressTray();
        QVERIFY(rig.form->isVisible());

        QCOMPARE(rig.get<QLabel>("Label1")->text(), QStringLiteral("0%"));
        QCOMPARE(rig.get<QLabel>("Label2")->text(), QStringLiteral("Label2"));
        QCOMPARE(rig.get<QLabel>("Label3")->text(), QStringLiteral("Label3"));
        QSlider *slider = rig.get<QSlider>("Slider1");
        QCOMPARE(slider->value(), 100); // the bottom end
        QVERIFY(!slider->isEnabled());
        for (const char *lit : { "Image1", "Image3", "Image5" })
            QVERIFY2(!rig.get<QLabel>(lit)->isVisibleTo(rig.form), lit);
        for (const char *unlit : { "Image2", "Image4", "Image6" })
            QVERIFY2(rig.get<QLabel>(unlit)->isVisibleTo(rig.form), unlit);
        for (const char *button : { "Command3", "Command4", "Command5" }) {
            QPushButton *b = rig.get<QPushButton>(button);
            QVERIFY2(!b->isEnabled(), button);
            QTest::mouseClick(b, Qt::LeftButton);
        }
        QTest::keyClick(slider, Qt::Key_Home);
        QVERIFY(rig.get<QPushButton>("Command1")->isEnabled());
        QVERIFY(rig.get<QPushButton>("Command2")->isEnabled());
        rig.get<QPushButton>("Command2")->click();
        QVERIFY(rig.dialogShown());
        checked = true;
    });
    rig.pump.setTimeLimit(9000);
    QCOMPARE(rig.run(), Outcome::TimeLimit);
    QVERIFY(checked);
    // Nothing but the pings went out, and "Опции" only showed the dialog.
    for (const std::uint8_t byte : rig.line.sent())
        QCOMPARE(byte, std::uint8_t('P'));
    QCOMPARE(rig.startup->phase(), LinkSupervisor::Phase::Polling);
    QCOMPARE(rig.get<QLabel>("Label1")->text(), QStringLiteral("0%"));
}

QTEST_MAIN(TestStartupWindows)
#include "tst_startupwindows.moc"
