/*
 * Drives the main window as a user and a controller would, and checks what it shows and which
 * bytes it puts on the line. Each test builds its own Rig, which ties a real MainWindow to a
 * simulated controller on a virtual clock, a fake program and a temporary settings file. A typical
 * test sets a state with linkUp, clicks a control found by its object name, then compares the
 * lamps, the slider, the shared Variables and the bytes sent. Two scales run through it: a state
 * byte with bit 4 for the 3W Led, 1 for Monitor and 2 for Keyboard, and a slider whose position is
 * 100 minus the brightness percent.
 */
#include "common/variables.h"
#include "link/pause.h"
#include "link/protocol.h"
#include "shell/application.h"
#include "shell/form1.h"
#include "shell/form2.h"
#include "shell/pictures.h"
#include "shell/placement.h"
#include "support/fakeprogram.h"
#include "support/virtualline.h"
#include "support/virtualpump.h"

#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace vorlane;
using namespace vorlane::test;

namespace {

// A virtual line that lets a test look at the window at the moment a byte goes out or the
// line is closed.
class WatchedLine : public VirtualLine
{
public:
    using VirtualLine::VirtualLine;

    // The hook runs before the base class takes the byte, so a test sees the window as it stood
    // when the program decided to send, and sent() does not hold the byte yet.
    void send(std::uint8_t byte) override
    {
        if (onSend)
            onSend(byte);
        VirtualLine::send(byte);
    }
    // As with send, the hook comes first: at that moment the line has not been closed by this
    // call. It runs on a line that is closed already too, so the hook counts calls, not changes of
    // state.
    void close() override
    {
        if (onClose)
            onClose();
        VirtualLine::close();
    }

    // Both hooks start empty and are tested before the call, since calling an empty std::function
    // throws. A test that needs no hook leaves them alone.
    std::function<void(std::uint8_t)> onSend;
    std::function<void()> onClose;
};

// The length is passed explicitly because a zero byte is real data here: level 0 goes out as "l"
// followed by 0, and a conversion that stops at the terminator would lose it. The bytes are
// copied, so the result outlives the vector.
QByteArray bytes(const std::vector<std::uint8_t> &sent)
{
    return QByteArray(
        reinterpret_cast<const char *>(sent.data()), static_cast<qsizetype>(sent.size()));
}

// Brings icons to one size and one pixel format before they are compared. QImage's equality also
// looks at the format, so two icons with the same picture could otherwise count as different.
QImage image16(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The main window on the virtual clock, over an open line to a simulated controller.
struct Rig
{
    // Leaves the window built but not shown, with the line already open on port "2". A test then
    // picks the start it needs: ShowOffline, linkUp or a plain show.
    Rig()
    {
        line.setPort("2");
        line.open();
        // The window gets its exit step as a callback: it closes the line and only then ends the
        // program. exitRunsItsStepsInOrder depends on this order. The settings file lies in the
        // temporary folder, so one test's settings can't reach another.
        window = std::make_unique<MainWindow>(
            vars, line, pause,
            [this] {
                line.close();
                program.endProgram();
            },
            dir.filePath("Settings.ini").toStdString());
        // Points into the object that window owns, so it is valid only until window is reset. The
        // tray check reads trayHost at each call, which lets a test change the flag after
        // construction.
        form = &window->form1;
        // As on a desktop with a tray; the offscreen platform has none.
        form->setTrayHostCheck([this] { return trayHost; });
    }
    // The window goes first, while the line, the pump and the variables it refers to still exist.
    // Objects handed to deleteLater are then deleted at once, as no event loop runs here between
    // tests; a leftover dialog would otherwise turn up in the next test's topLevelWidgets().
    ~Rig()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The controller has answered: the controls are unlocked and show this state.
    void linkUp(std::uint8_t state)
    {
        // Controller and program must start from the same state, because a switch flips one bit of
        // vars.State and sends the whole byte. From state 3, for example, Monitor off gives 2, and
        // the test expects the controller to end at 2 as well.
        line.controller().setState(state);
        vars.State = state;
        form->ShowLinkUp("2", "38400");
        DecodeState(vars, *form);
    }

    // Finds a child by type and object name and never returns null: a missing control aborts the
    // run through qFatal, so callers use the result without a check. The search goes through all
    // levels below the form and also finds objects that aren't widgets, such as menu actions and
    // the tray icon.
    template <typename T> T *get(const char *name) const
    {
        T *child = form->findChild<T *>(QString::fromLatin1(name));
        if (!child)
            qFatal("no control %s", name);
        return child;
    }
    QSlider *slider() const { return get<QSlider>("Slider1"); }
    QString label1() const { return get<QLabel>("Label1")->text(); }
    // Asks whether the lamp would be visible if the form were. Plain isVisible() would be false
    // for every lamp in the many tests that never show the form.
    bool shown(const char *image) const { return get<QLabel>(image)->isVisibleTo(form); }

    // The order of the members matters: line and pause are built from pump, so pump has to stand
    // above them, and window stands below all that its constructor is given.
    QTemporaryDir dir;
    VirtualPump pump;
    WatchedLine line { pump };
    Pause pause { pump };
    Variables vars;
    FakeProgram program;
    std::unique_ptr<MainWindow> window;
    Form1 *form = nullptr;
    bool trayHost = true;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data is not a test of its own: it fills a table, and the test of the same name runs once for
// each row. Every run builds a new Rig, so no state passes from one row to the next.
class TestForm1 : public QObject
{
    Q_OBJECT
private slots:
    void window();
    void controls_data();
    void controls();
    void tabOrderStartsAtExit();
    void createdInLockedLook();

    void lampsFollowState_data();
    void lampsFollowState();
    void showLinkUpUnlocksAndShowsLine_data();
    void showLinkUpUnlocksAndShowsLine();
    void showBrightnessPlacesSliderWithoutSending_data();
    void showBrightnessPlacesSliderWithoutSending();

    void switchesSendStateAfterGap_data();
    void switchesSendStateAfterGap();
    void switchKeepsWorkingWhenSendFails();
    void sliderMoveSendsLevel_data();
    void sliderMoveSendsLevel();
    void sliderMoveWhileLedOffOnlyShowsPercent();
    void upKeyRaisesBrightness();
    void sliderFillShowsBrightness_data();
    void sliderFillShowsBrightness();

    void enterClicksFocusedButton_data();
    void enterClicksFocusedButton();
    void focusedButtonShowsMark();
    void captionsFitTheirControls();
    void placement_data();
    void placement();

    void offlineTrayIconComesFromDialog();
    void withoutTrayTheWindowShows();
    void linkDownLocksAndKeepsLamps();
    void trayLeftPressTogglesWindowOnce();
    void popupMenu();
    void optionsOpenOneDialog_data();
    void optionsOpenOneDialog();
    void closeHidesBothWindowsAndRefuses_data();
    void closeHidesBothWindowsAndRefuses();
    void exitRunsItsStepsInOrder_data();
    void exitRunsItsStepsInOrder();
};

// Minimum and maximum size are the same, which is what keeps the user from resizing the window;
// the controls have fixed places and would not follow. The position is the one placement() expects
// for a 1024 x 768 screen.
void TestForm1::window()
{
    Rig rig;
    Form1 &f = *rig.form;
    QCOMPARE(f.objectName(), QStringLiteral("Form1"));
    QCOMPARE(f.windowTitle(), QStringLiteral("Vorlane"));
    QCOMPARE(f.geometry(), QRect(893, 523, 129, 209));
    QCOMPARE(f.minimumSize(), QSize(129, 209));
    QCOMPARE(f.maximumSize(), QSize(129, 209));
    const Qt::WindowFlags flags = f.windowFlags();
    QCOMPARE(f.windowType(), Qt::Tool);
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    const QList<QSize> sizes = f.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(32, 32)));
}

void TestForm1::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("Command3") << "Command3"
                              << "3W Led" << QRect(24, 24, 57, 17);
    QTest::newRow("Command4") << "Command4"
                              << "Monitor" << QRect(24, 48, 57, 17);
    QTest::newRow("Command5") << "Command5"
                              << "Keyboard" << QRect(24, 72, 57, 17);
    // The images come in pairs on the same rectangle, lit lamp first, unlit second. Just one of a
    // pair may be visible at a time, or one lamp would cover the other.
    QTest::newRow("Image1") << "Image1"
                            << "" << QRect(8, 24, 14, 14);
    QTest::newRow("Image2") << "Image2"
                            << "" << QRect(8, 24, 14, 14);
    QTest::newRow("Image3") << "Image3"
                            << "" << QRect(8, 48, 14, 14);
    QTest::newRow("Image4") << "Image4"
                            << "" << QRect(8, 48, 14, 14);
    QTest::newRow("Image5") << "Image5"
                            << "" << QRect(8, 72, 14, 14);
    QTest::newRow("Image6") << "Image6"
                            << "" << QRect(8, 72, 14, 14);
    QTest::newRow("Slider1") << "Slider1"
                             << "" << QRect(80, 24, 45, 185);
    QTest::newRow("Label1") << "Label1"
                            << "Label1" << QRect(88, 8, 33, 17);
    QTest::newRow("Label2") << "Label2"
                            << "Label2" << QRect(16, 104, 57, 17);
    QTest::newRow("Label3") << "Label3"
                            << "Label3" << QRect(16, 128, 57, 17);
    QTest::newRow("Command2") << "Command2"
                              << "Опции" << QRect(16, 152, 57, 17);
    QTest::newRow("Command1") << "Command1"
                              << "Выход" << QRect(16, 176, 57, 17);
}

void TestForm1::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);

    Rig rig;
    auto *control = rig.form->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), rig.form);
    QCOMPARE(control->geometry(), geometry);
    // The kind of control is found by casting, so one table serves buttons, labels and the slider.
    // What is neither a button nor a label has to be the slider, or the check in the last branch
    // fails.
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), text);
        // Without autoDefault, Enter acts on the button that has the focus and on no other;
        // enterClicksFocusedButton checks the key itself.
        QVERIFY(!button->autoDefault());
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        if (name.startsWith(QLatin1String("Image")))
            QCOMPARE(label->pixmap().size(), QSize(14, 14));
        else
            QVERIFY(label->alignment().testFlag(Qt::AlignHCenter));
    } else {
        auto *slider = qobject_cast<QSlider *>(control);
        QVERIFY(slider);
        QCOMPARE(slider->orientation(), Qt::Vertical);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 100);
        QVERIFY(slider->invertedAppearance()); // position 0 at the top end
    }
}

void TestForm1::tabOrderStartsAtExit()
{
    Rig rig;
    rig.linkUp(0);
    // Command1 stands at both ends on purpose: the second one proves that the chain closes into a
    // ring after the six stops.
    const QStringList expected { "Command1", "Command3", "Slider1", "Command2", "Command4",
        "Command5", "Command1" };
    QStringList chain;
    QWidget *w = rig.get<QWidget>("Command1");
    chain << w->objectName();
    // Walks the focus chain and notes just the widgets that Tab can reach; the form itself and the
    // labels are passed over. The walk ends after seven names even if the chain is wrong, since
    // the chain is a ring and names would simply repeat.
    while (chain.size() < expected.size()) {
        w = w->nextInFocusChain();
        if (w != rig.form && (w->focusPolicy() & Qt::TabFocus))
            chain << w->objectName();
    }
    QCOMPARE(chain, expected);
}

// Looks at the form before any Show call has reached it. The labels still hold their own names as
// text, the unlit lamp of each pair is on top, the tray icon is hidden and the settings dialog
// does not exist. Only Command1 and Command2, exit and options, can be used without a link.
void TestForm1::createdInLockedLook()
{
    Rig rig;
    QVERIFY(!rig.form->isVisible());
    for (const char *name : { "Slider1", "Command3", "Command4", "Command5" })
        QVERIFY2(!rig.get<QWidget>(name)->isEnabled(), name);
    for (const char *name : { "Command1", "Command2" })
        QVERIFY2(rig.get<QWidget>(name)->isEnabled(), name);
    for (const char *lit : { "Image1", "Image3", "Image5" })
        QVERIFY2(!rig.shown(lit), lit);
    for (const char *unlit : { "Image2", "Image4", "Image6" })
        QVERIFY2(rig.shown(unlit), unlit);
    QCOMPARE(rig.label1(), QStringLiteral("Label1"));
    QCOMPARE(rig.get<QLabel>("Label2")->text(), QStringLiteral("Label2"));
    QCOMPARE(rig.get<QLabel>("Label3")->text(), QStringLiteral("Label3"));
    QVERIFY(!rig.form->trayIcon()->isVisible());
    QVERIFY(!rig.form->settingsDialog());
}

void TestForm1::lampsFollowState_data()
{
    // Three output bits give the states 0 to 7, so the rows cover every combination.
    QTest::addColumn<int>("state");
    for (int state = 0; state <= 7; ++state)
        QTest::addRow("state %d", state) << state;
}

void TestForm1::lampsFollowState()
{
    QFETCH(int, state);
    Rig rig;
    rig.vars.State = static_cast<std::uint8_t>(state);
    // Takes State from the variables and sets the lamps of the form; no byte and no click is
    // involved. With state 5, which is 4 + 1, Image1 and Image3 are shown lit and Image6 shows
    // Keyboard unlit.
    DecodeState(rig.vars, *rig.form);

    const QImage lit = Pictures::litLamp().toImage();
    const QImage unlit = Pictures::unlitLamp().toImage();
    // lit picture, unlit picture, output bit
    const struct
    {
        const char *lit;
        const char *unlit;
        int bit;
    } outputs[]
        = { { "Image1", "Image2", 4 }, { "Image3", "Image4", 1 }, { "Image5", "Image6", 2 } };
    for (const auto &o : outputs) {
        const bool on = (state & o.bit) != 0;
        // Both pictures of a pair are checked, as a lamp that shows both or neither would pass a
        // test of one alone. The pictures are compared as well, so a swapped pair can't pass
        // either.
        QCOMPARE(rig.shown(o.lit), on);
        QCOMPARE(rig.shown(o.unlit), !on);
        QCOMPARE(rig.get<QLabel>(o.lit)->pixmap().toImage(), lit);
        QCOMPARE(rig.get<QLabel>(o.unlit)->pixmap().toImage(), unlit);
    }
}

void TestForm1::showLinkUpUnlocksAndShowsLine_data()
{
    // A bare number becomes "COM" plus the number, while anything with a path keeps the path in
    // the tip and shows its last part in the label: "/dev/ttyUSB0" gives "ttyUSB0".
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("portLabel"); // the tip
    QTest::addColumn<QString>("name"); // what the label shows, if need be cut at its end

    QTest::newRow("number") << "2"
                            << "38400"
                            << "COM2"
                            << "COM2";
    QTest::newRow("two digits") << "12"
                                << "115200"
                                << "COM12"
                                << "COM12";
    QTest::newRow("device path") << "/dev/ttyUSB0"
                                 << "57600"
                                 << "/dev/ttyUSB0"
                                 << "ttyUSB0";
    QTest::newRow("a link in a folder") << "/home/user/vorlane/run/x/ctl"
                                        << "38400"
                                        << "/home/user/vorlane/run/x/ctl"
                                        << "ctl";
    QTest::newRow("long device path") << "/dev/serial/by-id/usb-FTDI_FT232R_A10KZP3X-if00-port0"
                                      << "19200"
                                      << "/dev/serial/by-id/usb-FTDI_FT232R_A10KZP3X-if00-port0"
                                      << "usb-FTDI_FT232R_A10KZP3X-if00-port0";
}

void TestForm1::showLinkUpUnlocksAndShowsLine()
{
    QFETCH(QString, port);
    QFETCH(QString, speed);
    QFETCH(QString, portLabel);
    QFETCH(QString, name);

    Rig rig;
    // Starts from the offline look, so the test sees the change to the linked look: the switches
    // unlock and the tray icon turns from the offline picture to the online one.
    rig.form->ShowOffline();
    rig.form->ShowLinkUp(port.toStdString(), speed.toStdString());
    for (const char *name : { "Slider1", "Command3", "Command4", "Command5" })
        QVERIFY2(rig.get<QWidget>(name)->isEnabled(), name);
    // A path shows as its device's name, from the name's first letter; the tip holds it whole.
    const QLabel *portText = rig.get<QLabel>("Label2");
    QCOMPARE(portText->toolTip(), portLabel);
    // How much of a long name fits depends on the font, so the exact cut is left open. A cut text
    // must end in an ellipsis, keep more than three letters and, without the ellipsis, be the
    // beginning of the name. The width check below then holds for cut and uncut texts alike.
    if (portText->text() != name) {
        QVERIFY2(portText->text().endsWith(QChar(0x2026)), qPrintable(portText->text()));
        QVERIFY(portText->text().size() > 4);
        QVERIFY(name.startsWith(portText->text().chopped(1)));
    }
    QVERIFY(portText->fontMetrics().horizontalAdvance(portText->text()) <= portText->width());
    QCOMPARE(rig.get<QLabel>("Label3")->text(), speed);
    QSystemTrayIcon *tray = rig.form->trayIcon();
    QVERIFY(tray->isVisible());
    QCOMPARE(image16(tray->icon()), image16(Pictures::onlineIcon()));
    QCOMPARE(tray->toolTip(), QStringLiteral("Vorlane"));
}

void TestForm1::showBrightnessPlacesSliderWithoutSending_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");

    QTest::newRow("0 at the bottom") << 0 << 100 << "0%";
    QTest::newRow("80") << 80 << 20 << "80%";
    QTest::newRow("100 at the top") << 100 << 0 << "100%";
    // A brightness above 100 % can come from the controller: at 2.5 levels per percent, a byte of
    // 255 makes 102 %. The slider would go to 100 - 102 = -2 and stops at 0, while the label gives
    // the number as it is.
    QTest::newRow("101 stays at the top") << 101 << 0 << "101%";
    QTest::newRow("102 stays at the top") << 102 << 0 << "102%";
}

void TestForm1::showBrightnessPlacesSliderWithoutSending()
{
    QFETCH(int, percent);
    QFETCH(int, position);
    QFETCH(QString, label);

    Rig rig;
    rig.linkUp(4); // the LED is on, so a slider notification would send "l"
    // Puts the slider on a value that no row expects, so ShowBrightness has to move it each time.
    // This move itself may send, which is why the count of sent bytes is taken after it.
    rig.slider()->setValue(50);
    const auto before = rig.line.sent().size();
    rig.form->ShowBrightness(percent);
    QCOMPARE(rig.slider()->value(), position);
    QCOMPARE(rig.label1(), label);
    QCOMPARE(rig.line.sent().size(), before);
}

void TestForm1::switchesSendStateAfterGap_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("level"); // the controller's brightness level; -1: it stays silent
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("lamps"); // lit lamps afterwards, as a state mask
    QTest::addColumn<int>("position"); // slider afterwards; it starts at 65
    QTest::addColumn<QString>("label");

    // Each switch flips its own bit and the whole state goes out: Keyboard is bit 2, so 5 becomes
    // 7 and the line carries "W" and 7. The controller's level has no part in this row, as only
    // switching the 3W Led on reads it.
    QTest::newRow("state 5, Keyboard on")
        << 5 << "Command5" << 0 << QByteArray("W\x07", 2) << 7 << 65 << "35%";
    QTest::newRow("state 0, Monitor on")
        << 0 << "Command4" << 0 << QByteArray("W\x01", 2) << 1 << 65 << "35%";
    QTest::newRow("state 3, Monitor off")
        << 3 << "Command4" << 0 << QByteArray("W\x02", 2) << 2 << 65 << "35%";
    QTest::newRow("state 7, 3W Led off reads nothing")
        << 7 << "Command3" << 200 << QByteArray("W\x03", 2) << 3 << 65 << "35%";
    // Switching the 3W Led on sends "3" first to read the brightness, then "W" and the new state.
    // Level 200 is 200 / 2.5 = 80 %, which puts the slider at 20.
    QTest::newRow("state 3, 3W Led on, level 200")
        << 3 << "Command3" << 200 << QByteArray("3W\x07", 3) << 7 << 20 << "80%";
    // Level 251 comes to 100.4 %, is shown as 100 % and puts the slider at 0.
    QTest::newRow("state 3, 3W Led on, level 251")
        << 3 << "Command3" << 251 << QByteArray("3W\x07", 3) << 7 << 0 << "100%";
    // With no reply the old brightness stays, 35 % at position 65, and the new state still goes
    // out. A silent controller must not keep the switch from working.
    QTest::newRow("state 0, 3W Led on, no reply keeps the slider")
        << 0 << "Command3" << -1 << QByteArray("3W\x04", 3) << 4 << 65 << "35%";
}

void TestForm1::switchesSendStateAfterGap()
{
    QFETCH(int, state);
    QFETCH(QString, button);
    QFETCH(int, level);
    QFETCH(QByteArray, expected);
    QFETCH(int, lamps);
    QFETCH(int, position);
    QFETCH(QString, label);

    Rig rig;
    rig.linkUp(static_cast<std::uint8_t>(state));
    rig.form->ShowBrightness(35);
    // A negative level stands for a controller that doesn't answer. It still takes in what it is
    // sent, as the check of its state further down shows.
    if (level < 0)
        rig.line.controller().setMode(sim::ControllerModel::Mode::Silent);
    else
        rig.line.controller().setLevel(static_cast<std::uint8_t>(level));

    // What the window shows when "W" goes out: the lamps and the brightness are already there.
    int positionAtW = -1;
    QString labelAtW;
    bool ledLitAtW = false;
    // Notes the look only at the first "W"; positionAtW is negative until then and a slider
    // position never is. The hook runs inside the click, which is the one way to see the window
    // between the brightness reply and the state byte.
    rig.line.onSend = [&](std::uint8_t byte) {
        if (byte == Command::WriteState && positionAtW < 0) {
            positionAtW = rig.slider()->value();
            labelAtW = rig.label1();
            ledLitAtW = rig.shown("Image1");
        }
    };

    QTest::mouseClick(rig.get<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);

    QCOMPARE(bytes(rig.line.sent()), expected);
    const auto wire = rig.line.sentWithTimes();
    // The last two bytes are "W" and its state, with or without a "3" before them. The comparison
    // above has already made sure that at least two bytes are there, so the subtraction can't wrap
    // around.
    const auto w = wire.size() - 2;
    QCOMPARE(wire[w].byte, Command::WriteState);
    // The times come from the virtual clock, so the gap of at least 10 is measured exactly and
    // doesn't depend on how fast the machine is.
    QVERIFY2(wire[w + 1].time - wire[w].time >= 10, "the state byte came too soon after W");
    QCOMPARE(int(rig.vars.State), lamps);
    QCOMPARE(int(rig.line.controller().state()), lamps);
    QCOMPARE(rig.shown("Image1"), (lamps & 4) != 0);
    QCOMPARE(rig.shown("Image2"), (lamps & 4) == 0);
    QCOMPARE(rig.shown("Image3"), (lamps & 1) != 0);
    QCOMPARE(rig.shown("Image4"), (lamps & 1) == 0);
    QCOMPARE(rig.shown("Image5"), (lamps & 2) != 0);
    QCOMPARE(rig.shown("Image6"), (lamps & 2) == 0);
    QCOMPARE(rig.slider()->value(), position);
    QCOMPARE(rig.label1(), label);
    QCOMPARE(positionAtW, position);
    QCOMPARE(labelAtW, label);
    QCOMPARE(ledLitAtW, (lamps & 4) != 0);
}

// A failed send must not undo the switch or end the program. Monitor and then 3W Led are switched
// on from 0, so State becomes 1 and then 5 and both lamps are lit, though not a single byte has
// gone out.
void TestForm1::switchKeepsWorkingWhenSendFails()
{
    Rig rig;
    rig.linkUp(0);
    rig.line.setSendFails(true);
    QTest::mouseClick(rig.get<QPushButton>("Command4"), Qt::LeftButton);
    QTest::mouseClick(rig.get<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(int(rig.vars.State), 5);
    QVERIFY(rig.shown("Image1"));
    QVERIFY(rig.shown("Image3"));
    QVERIFY(rig.line.sent().empty());
    QCOMPARE(rig.program.ended, 0);
}

void TestForm1::sliderMoveSendsLevel_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("level");

    // Position 40 is 60 %, and 60 x 2.5 gives level 150.
    QTest::newRow("40") << 40 << "60%" << 150;
    // Position 63 is 37 %, and 37 x 2.5 = 92.5 lies halfway between two levels. The expected 92 is
    // the even one; rounding halves up would give 93 and fail here.
    QTest::newRow("63, a half level to even") << 63 << "37%" << 92;
    QTest::newRow("100, bottom end") << 100 << "0%" << 0;
    QTest::newRow("0, top end") << 0 << "100%" << 250;
}

void TestForm1::sliderMoveSendsLevel()
{
    QFETCH(int, position);
    QFETCH(QString, label);
    QFETCH(int, level);

    Rig rig;
    rig.linkUp(4);
    rig.form->ShowBrightness(50);
    // The user drags the thumb there.
    rig.slider()->setSliderDown(true);
    // The move while the thumb is held has to send, and the release after it must add nothing: the
    // comparison below allows exactly one "l" with one level.
    rig.slider()->setSliderPosition(position);
    rig.slider()->setSliderDown(false);

    QCOMPARE(rig.label1(), label);
    QCOMPARE(int(rig.vars.Brightness), 100 - position);
    QCOMPARE(bytes(rig.line.sent()), QByteArray("l") + char(level));
    QCOMPARE(int(rig.line.controller().level()), level);
}

// State 3 has bit 4 clear, so the LED is off. Moving the slider then changes the label and the
// stored brightness but sends nothing; the last position, 0, leaves 100 % in both.
void TestForm1::sliderMoveWhileLedOffOnlyShowsPercent()
{
    Rig rig;
    rig.linkUp(3);
    for (int position : { 40, 63, 100, 0 })
        rig.slider()->setValue(position);
    QCOMPARE(rig.label1(), QStringLiteral("100%"));
    QCOMPARE(int(rig.vars.Brightness), 100);
    QVERIFY(rig.line.sent().empty());
}

// By default a QSlider adds a step to its value on Up, which on this reversed scale would dim the
// light. Here Up has to take 50 to 49, so 50 % becomes 51 %, and Down has to bring it back.
void TestForm1::upKeyRaisesBrightness()
{
    Rig rig;
    rig.linkUp(4);
    rig.form->ShowBrightness(50);
    QTest::keyClick(rig.slider(), Qt::Key_Up);
    QCOMPARE(rig.slider()->value(), 49);
    QCOMPARE(rig.label1(), QStringLiteral("51%"));
    QCOMPARE(bytes(rig.line.sent()), QByteArray("l") + char(percentToLevel(51)));
    QTest::keyClick(rig.slider(), Qt::Key_Down);
    QCOMPARE(rig.slider()->value(), 50);
    QCOMPARE(rig.label1(), QStringLiteral("50%"));
}

void TestForm1::sliderFillShowsBrightness_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("0 %: no fill") << 0;
    QTest::newRow("60 %") << 60;
    QTest::newRow("100 %: filled up to the top") << 100;
}

void TestForm1::sliderFillShowsBrightness()
{
    QFETCH(int, percent);
    // Fusion fills the groove with the highlight colour.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QVERIFY(fusion);
    Rig rig;
    rig.linkUp(4);
    QSlider *slider = rig.slider();
    slider->setStyle(fusion.get());
    rig.form->ShowBrightness(percent);
    QCOMPARE(slider->value(), 100 - percent); // positions as they were: 0 at the top

    const QImage image = slider->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor highlight = slider->palette().color(QPalette::Highlight);
    int first = -1, last = -1; // rows with filled groove; the ticks are on the right half
    // Goes through the rows from the top and calls a row filled if a pixel in its left half has
    // nearly the hue of the highlight and is strongly coloured. Hue is compared rather than the
    // exact colour because the style draws the groove with shades of it. first ends as the topmost
    // filled row and last as the lowest; both stay at -1 if there is none.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width() / 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool filled = std::abs(c.hue() - highlight.hue()) < 20 && c.saturation() > 80;
            if (filled) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    // Takes the style off the slider before fusion goes out of scope, since the slider holds only
    // a pointer to it.
    slider->setStyle(nullptr);
    const int h = image.height();
    // At 0 % the thumb is at the bottom end. A little colour in the last tenth, from the thumb or
    // the groove's end, is let through.
    if (percent == 0) {
        QVERIFY2(first < 0 || first > h * 9 / 10, qPrintable(QString::number(first)));
        return;
    }
    // From the bottom end up to the thumb, which stands at (100 - percent) % from the top.
    QVERIFY2(last >= h * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(last).arg(h)));
    // With an image 185 rows high and 60 %, the thumb is expected near row 74, and the fill may
    // begin between rows 56 and 111. The margin is wider below, because the thumb covers the top
    // of the fill.
    const int thumb = h * (100 - percent) / 100;
    QVERIFY2(first >= thumb - h / 10 && first <= thumb + h / 5,
        qPrintable(QStringLiteral("fill from row %1, thumb near %2").arg(first).arg(thumb)));
}

void TestForm1::enterClicksFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("keypad");
    // Main Enter and keypad Enter are different keys in Qt, Key_Return and Key_Enter, so each
    // button is tried with both.
    for (const char *name : { "Command1", "Command2", "Command3", "Command4", "Command5" }) {
        QTest::addRow("%s, Enter", name) << name << false;
        QTest::addRow("%s, keypad Enter", name) << name << true;
    }
}

void TestForm1::enterClicksFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(bool, keypad);
    Rig rig;
    rig.linkUp(0);
    rig.form->show();
    auto *target = rig.get<QPushButton>(button.toLatin1().constData());
    target->setFocus();
    QSignalSpy clicks(target, &QPushButton::clicked);

    const Qt::Key key = keypad ? Qt::Key_Enter : Qt::Key_Return;
    const Qt::KeyboardModifiers modifiers = keypad ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(target, key, modifiers);
    QCOMPARE(clicks.count(), 1);
    // Held down, the key clicks once.
    QTest::keyEvent(QTest::Press, target, key, modifiers, -1);
    // The fifth argument marks the press as an automatic repeat, as the system sends it while a
    // key is held. Press, repeat and release together must add just one click, which makes two
    // with the one before.
    QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), true);
    QApplication::sendEvent(target, &repeat);
    QTest::keyEvent(QTest::Release, target, key, modifiers, -1);
    if (button != QLatin1String("Command1"))
        QCOMPARE(clicks.count(), 2);

    // What the click does.
    if (button == QLatin1String("Command1"))
        QVERIFY(rig.program.ended >= 1);
    else if (button == QLatin1String("Command2"))
        QVERIFY(rig.form->settingsDialog()->isVisible());
    else
        QCOMPARE(rig.line.sent().front(),
            std::uint8_t(button == QLatin1String("Command3") ? Command::ReadBrightness
                                                             : Command::WriteState));

    // A locked switch does nothing.
    rig.form->ShowLinkDown();
    // Command4 takes Enter while the link is up, as its own rows show. After ShowLinkDown it is
    // disabled, and the same key must give no click.
    QSignalSpy locked(rig.get<QPushButton>("Command4"), &QPushButton::clicked);
    QTest::keyClick(rig.get<QPushButton>("Command4"), Qt::Key_Return);
    QCOMPARE(locked.count(), 0);
}

void TestForm1::focusedButtonShowsMark()
{
    Rig rig;
    rig.linkUp(0);
    rig.form->show();
    rig.form->activateWindow();
    // The focus takes effect only in an active window, so the test waits for that before it
    // compares any pictures.
    QVERIFY(QTest::qWaitForWindowActive(rig.form));
    auto *led = rig.get<QPushButton>("Command3");
    auto *monitor = rig.get<QPushButton>("Command4");
    // The focus comes by the mouse, not by Tab.
    monitor->setFocus(Qt::MouseFocusReason);
    QVERIFY(monitor->hasFocus());
    // Taken while Command4 has the focus, so the two pictures of Command3 differ by its own focus
    // and not by the state of the window.
    const QImage unfocused = led->grab().toImage();
    led->setFocus(Qt::MouseFocusReason);
    QVERIFY(led->hasFocus());
    const QImage focused = led->grab().toImage();
    QVERIFY(focused != unfocused);
    // The mark is the only difference: the same button without focus looks the same as before.
    monitor->setFocus(Qt::OtherFocusReason);
    QCOMPARE(led->grab().toImage(), unfocused);
}

void TestForm1::captionsFitTheirControls()
{
    Rig rig;
    Form1 &f = *rig.form;
    f.ShowOffline();
    // The captions, and the widest texts the labels show later.
    QList<QPair<QString, QString>> texts { { "Label1", "100%" }, { "Label1", "0%" },
        { "Label2", "COM12" }, { "Label2", "ttyUSB0" }, { "Label3", "115200" } };
    // The rest of the texts come from the controls themselves, so a changed caption is measured
    // without touching this list.
    for (const QPushButton *b : f.findChildren<QPushButton *>())
        texts.append({ b->objectName(), b->text() });
    for (const QLabel *l : f.findChildren<QLabel *>()) {
        if (!l->text().isEmpty())
            texts.append({ l->objectName(), l->text() });
    }
    // Five later texts, five buttons and the three labels with text; the six lamps are labels too
    // but hold no text. The count fails when a control is added or lost, which keeps the loop
    // below from passing over it.
    QCOMPARE(texts.size(), 5 + 5 + 3);

    // 7 pt at least; Windows rounds a font to whole pixels (7 pt at 96 dpi is 9.33 px).
    QVERIFY2(f.font().pointSizeF() >= 7.0, qPrintable(f.font().toString()));
    QVERIFY2(QFontInfo(f.font()).pixelSize() >= 9, qPrintable(f.font().toString()));
    for (const auto &[name, text] : texts) {
        const QWidget *control = rig.get<QWidget>(name.toLatin1().constData());
        QCOMPARE(control->font(), f.font());
        const int advance = control->fontMetrics().horizontalAdvance(text);
        // Clear of the edges: a label's by a pixel, a button's contents (inside its frame) by two.
        int room = control->width() - 2;
        if (const auto *button = qobject_cast<const QPushButton *>(control)) {
            QStyleOptionButton option;
            option.initFrom(button);
            // The style says how much of a button is left inside its frame, as this differs from
            // one platform to another. Two pixels on each side are then kept free.
            room = button->style()
                       ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                       .width()
                - 4;
        }
        QVERIFY2(advance <= room,
            qPrintable(QStringLiteral("%1 \"%2\": %3 px in %4 px at %5 pt")
                           .arg(name, text)
                           .arg(advance)
                           .arg(room)
                           .arg(f.font().pointSizeF())));
        QVERIFY(control->fontMetrics().height() <= control->height());
    }
}

void TestForm1::placement_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QPoint>("place");

    const QMargins none;
    const QMargins titleBar(3, 20, 3, 3);
    // The place is that of the client area, which ends 2 pixels from the right edge and 36 from
    // the bottom: 1024 - 129 - 2 = 893 and 768 - 209 - 36 = 523. The row after it shows that a
    // frame doesn't change this as long as there is room.
    QTest::newRow("1024 x 768") << QRect(0, 0, 1024, 768) << none << QPoint(893, 523);
    QTest::newRow("1024 x 768, with a frame")
        << QRect(0, 0, 1024, 768) << titleBar << QPoint(893, 523);
    QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1080) << none << QPoint(1789, 835);
    QTest::newRow("1280 x 1024") << QRect(0, 0, 1280, 1024) << none << QPoint(1149, 779);
    // The screen's own origin is added: 1920 + 1280 - 129 - 2 = 3069. The next row does the same
    // with a negative origin, -768 + 523 = -245, so negative coordinates are right there.
    QTest::newRow("second screen, right of the first")
        << QRect(1920, 0, 1280, 1024) << titleBar << QPoint(3069, 779);
    QTest::newRow("screen above the first")
        << QRect(0, -768, 1024, 768) << titleBar << QPoint(893, -245);
    // 200 - 209 - 36 = -45 would put the title bar off the screen, so the place is held at the
    // frame's top margin, 20. On the smaller screen of the next row the same happens sideways,
    // with the left margin 3.
    QTest::newRow("too low for the window")
        << QRect(0, 0, 1024, 200) << titleBar << QPoint(893, 20);
    QTest::newRow("too small for the window") << QRect(0, 0, 100, 150) << titleBar << QPoint(3, 20);
    // The usual gaps would give -2 and -36; without a frame both are held at 0 and the window
    // fills the screen exactly.
    QTest::newRow("just large enough") << QRect(0, 0, 129, 209) << none << QPoint(0, 0);
}

void TestForm1::placement()
{
    QFETCH(QRect, screen);
    QFETCH(QMargins, frame);
    QFETCH(QPoint, place);
    const QSize client(129, 209);
    const QPoint at = mainWindowPlace(screen, client, frame);
    QCOMPARE(at, place);
    // The frame's top left always lies on the screen, so the title bar can be reached.
    QVERIFY(screen.contains(at - QPoint(frame.left(), frame.top())));
}

// The window is shown first, so the test also proves that ShowOffline hides it when there is a
// tray to hold the icon.
void TestForm1::offlineTrayIconComesFromDialog()
{
    Rig rig;
    rig.form->show();
    rig.form->ShowOffline();
    QVERIFY(!rig.form->isVisible());
    QSystemTrayIcon *tray = rig.form->trayIcon();
    QVERIFY(tray->isVisible());
    QCOMPARE(tray->toolTip(), QStringLiteral("Vorlane"));
    Form2 *dialog = rig.form->settingsDialog();
    QVERIFY(dialog); // taking its icon created it ...
    QVERIFY(!dialog->isVisible()); // ... hidden
    QCOMPARE(image16(tray->icon()), image16(dialog->windowIcon()));
    QCOMPARE(image16(tray->icon()), image16(Pictures::offlineIcon()));
    QVERIFY(image16(tray->icon()) != image16(Pictures::onlineIcon()));
}

// No tray to hold the icon: the window is the only way in, so it shows from the start in its
// locked look, and a line says why.
void TestForm1::withoutTrayTheWindowShows()
{
    Rig rig;
    // Has to be set before ShowOffline, which is the call that shows the window here instead of
    // hiding it. ignoreMessage also has to come first: it announces the warning, and the test
    // fails if that exact text never appears.
    rig.trayHost = false;
    QTest::ignoreMessage(
        QtWarningMsg, "vorlane: no system tray on this desktop: the main window is shown instead");
    rig.form->ShowOffline();
    QVERIFY(rig.form->isVisible());
    QVERIFY(!rig.get<QPushButton>("Command3")->isEnabled());
    QVERIFY(rig.get<QPushButton>("Command2")->isEnabled());
    QCOMPARE(rig.get<QLabel>("Label2")->text(), QStringLiteral("Label2"));
    QVERIFY(!rig.form->settingsDialog()->isVisible());
    // The tray's own business goes on as usual, for a tray that comes later.
    QVERIFY(rig.form->trayIcon()->isVisible());
    rig.form->ShowLinkUp("2", "38400");
    QVERIFY(rig.form->isVisible());
}

void TestForm1::linkDownLocksAndKeepsLamps()
{
    Rig rig;
    rig.form->ShowOffline();
    rig.linkUp(5);
    QCOMPARE(image16(rig.form->trayIcon()->icon()), image16(Pictures::onlineIcon()));
    rig.form->ShowLinkDown();
    QCOMPARE(image16(rig.form->trayIcon()->icon()), image16(Pictures::offlineIcon()));
    for (const char *name : { "Command3", "Command4", "Command5" })
        QVERIFY(!rig.get<QPushButton>(name)->isEnabled());
    QVERIFY(!rig.slider()->isEnabled());
    QVERIFY(rig.get<QPushButton>("Command2")->isEnabled());
    QVERIFY(rig.get<QPushButton>("Command1")->isEnabled());
    // State 5 leaves 3W Led and Monitor lit and Keyboard unlit. The lamps go on showing the last
    // known state after the link is lost; only the controls are locked.
    QVERIFY(rig.shown("Image1") && rig.shown("Image3") && rig.shown("Image6"));
    QVERIFY(rig.get<QSystemTrayIcon>("TrayData")->isVisible());
}

void TestForm1::trayLeftPressTogglesWindowOnce()
{
    Rig rig;
    rig.form->ShowOffline();
    QSystemTrayIcon *tray = rig.form->trayIcon();

    // A double click arrives as Trigger, then DoubleClick: the window toggles once.
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(rig.form->isVisible());
    // By the bottom-right corner of the screen (no tray here gives the primary screen).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the edge. The
    // gaps of 2 and 36 are those of placement().
    QCOMPARE(rig.form->geometry(),
        QRect(screen.right() + 1 - 2 - 129, screen.bottom() + 1 - 36 - 209, 129, 209));
    // Context and middle clicks must leave the window as it is; only the next Trigger hides it.
    emit tray->activated(QSystemTrayIcon::Context);
    emit tray->activated(QSystemTrayIcon::MiddleClick);
    QVERIFY(rig.form->isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!rig.form->isVisible());
}

void TestForm1::popupMenu()
{
    Rig rig;
    rig.form->ShowOffline();
    auto *menu = rig.form->findChild<QMenu *>(QStringLiteral("mnuK"));
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("Kontekst"));
    QVERIFY(!menu->isVisible());
#ifdef Q_OS_WIN
    // Opened by the program itself on the right button, once the click has taken the
    // foreground away from it (here nothing of the program is active).
    QCOMPARE(rig.form->trayIcon()->contextMenu(), nullptr);
    emit rig.form->trayIcon()->activated(QSystemTrayIcon::Context);
    // The menu doesn't have to be open when the signal returns, so the check is repeated while
    // events are processed. It is then hidden so that the rest runs as on the other platforms.
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
#else
    QCOMPARE(rig.form->trayIcon()->contextMenu(), menu);
#endif

    QStringList names, texts;
    for (QAction *a : menu->actions()) {
        names << a->objectName();
        texts << a->text();
    }
    QCOMPARE(names, QStringList({ "mnuForm1", "mnuOptions", "mnuExit" }));
    QCOMPARE(texts, QStringList({ "Свернуть/Восстановить", "Опции", "Выход" }));
    // The default entry is the exit, not the one that toggles the window.
    QCOMPARE(menu->defaultAction(), rig.get<QAction>("mnuExit")); // drawn bold

    // The actions are triggered directly, so what they do is tested without an open menu. The exit
    // comes last because it ends the fake program.
    auto *toggle = rig.get<QAction>("mnuForm1");
    toggle->trigger();
    QVERIFY(rig.form->isVisible());
    toggle->trigger();
    QVERIFY(!rig.form->isVisible());

    rig.get<QAction>("mnuOptions")->trigger();
    QVERIFY(rig.form->settingsDialog()->isVisible());

    rig.get<QAction>("mnuExit")->trigger();
    QCOMPARE(rig.program.ended, 1);
}

// The button and the menu entry have to behave alike, so the same test runs through both.
void TestForm1::optionsOpenOneDialog_data()
{
    QTest::addColumn<bool>("fromButton");
    QTest::newRow("Command2") << true;
    QTest::newRow("mnuOptions") << false;
}

void TestForm1::optionsOpenOneDialog()
{
    QFETCH(bool, fromButton);
    Rig rig;
    rig.form->show();
    const auto open = [&] {
        if (fromButton)
            QTest::mouseClick(rig.get<QPushButton>("Command2"), Qt::LeftButton);
        else
            rig.get<QAction>("mnuOptions")->trigger();
    };
    open();
    QPointer<Form2> dialog = rig.form->settingsDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->parentWidget()); // no owner
    auto *ports = dialog->findChild<QComboBox *>(QStringLiteral("Combo1"));
    // The number of ports is noted before the second call. Opening an open dialog again must give
    // the same object and must not fill its list a second time.
    const int entries = ports->count();
    open();
    QCOMPARE(rig.form->settingsDialog(), dialog.data());
    QCOMPARE(ports->count(), entries);
    int dialogs = 0;
    // Counts the visible dialogs of the whole application, not just the one the form knows, so a
    // second one that the form lost track of would show up.
    for (QWidget *w : QApplication::topLevelWidgets())
        dialogs += qobject_cast<Form2 *>(w) && w->isVisible() ? 1 : 0;
    QCOMPARE(dialogs, 1);
    QVERIFY(rig.form->isVisible()); // the main window stays as it was
}

void TestForm1::closeHidesBothWindowsAndRefuses_data()
{
    QTest::addColumn<bool>("dialogOpen");
    QTest::newRow("dialog open") << true;
    QTest::newRow("no dialog yet") << false;
}

// Closing the main window means hiding it: close() returns false because the form refuses the
// event, and the program goes on. The settings dialog is hidden along with it and, if there was
// none, exists afterwards.
void TestForm1::closeHidesBothWindowsAndRefuses()
{
    QFETCH(bool, dialogOpen);
    Rig rig;
    rig.form->show();
    QComboBox *ports = nullptr;
    if (dialogOpen) {
        rig.form->RequestSettings();
        ports = rig.form->settingsDialog()->findChild<QComboBox *>(QStringLiteral("Combo1"));
        // A text that is typed but not applied serves as a mark: it is still there later only if
        // the dialog was hidden and not built anew.
        ports->setEditText(QStringLiteral("COM9"));
    }

    QVERIFY(!rig.form->close());
    QVERIFY(!rig.form->isVisible());
    Form2 *dialog = rig.form->settingsDialog();
    QVERIFY(dialog); // hidden, not discarded; created if it was not there
    QVERIFY(!dialog->isVisible());
    QCOMPARE(rig.program.ended, 0);

    // Opening the dialog again shows what was typed before.
    rig.form->RequestSettings();
    QCOMPARE(rig.form->settingsDialog(), dialog);
    if (dialogOpen)
        QCOMPARE(ports->currentText(), QStringLiteral("COM9"));
    rig.form->ToggleMainWindow();
    QVERIFY(rig.form->isVisible());
}

void TestForm1::exitRunsItsStepsInOrder_data()
{
    QTest::addColumn<int>("dialog"); // 0 never created, 1 hidden, 2 shown
    QTest::addColumn<bool>("fromButton");
    QTest::addColumn<bool>("lineOpen");

    QTest::newRow("Command1, dialog shown") << 2 << true << true;
    QTest::newRow("Command1, dialog hidden") << 1 << true << true;
    QTest::newRow("mnuExit, no dialog") << 0 << false << true;
    QTest::newRow("mnuExit, line closed") << 2 << false << false;
}

void TestForm1::exitRunsItsStepsInOrder()
{
    QFETCH(int, dialog);
    QFETCH(bool, fromButton);
    QFETCH(bool, lineOpen);

    Rig rig;
    if (!lineOpen)
        rig.line.close();
    // Called in every row, as it also shows the tray icon, whose hiding is one of the steps to be
    // checked.
    rig.form->ShowOffline(); // creates the dialog, hidden
    rig.form->show();
    // Closing the dialog itself discards it, unlike closing the main window, which only hides it.
    // This brings the form back to having no dialog.
    if (dialog == 0)
        rig.form->settingsDialog()->close();
    if (dialog == 2)
        rig.form->RequestSettings();
    // Carries out a pending deletion now, so that a dialog closed above is gone before the hooks
    // are set and can't appear among the exit steps.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QStringList steps;
    QSystemTrayIcon *tray = rig.form->trayIcon();
    // There is a dialog here in the rows with 1 and 2. Its destruction has to come first, while
    // the tray icon is still visible.
    if (Form2 *d = rig.form->settingsDialog()) {
        connect(d, &QObject::destroyed, this, [&] {
            steps << "dialog";
            QVERIFY(tray->isVisible());
        });
    }
    // Set after the early close of the last row, so that one isn't counted. The exit closes the
    // line whether it is open or not, which is why "line" is expected in each row.
    rig.line.onClose = [&] {
        steps << "line";
        QVERIFY(!tray->isVisible());
    };
    // By the time the program is told to end, the dialog is gone, the tray icon is hidden and the
    // line is closed. A check that fails in these hooks leaves only the hook, but Qt Test still
    // records the failure.
    rig.program.onEnd = [&] {
        steps << "end";
        QVERIFY(!rig.form->settingsDialog());
        QVERIFY(!tray->isVisible());
        QVERIFY(!rig.line.isOpen());
    };

    if (fromButton)
        QTest::mouseClick(rig.get<QPushButton>("Command1"), Qt::LeftButton);
    else
        rig.get<QAction>("mnuExit")->trigger();

    QStringList expected { "line", "end" };
    if (dialog != 0)
        expected.prepend("dialog");
    QCOMPARE(steps, expected);
    QCOMPARE(rig.program.ended, 1);
    // The fake program doesn't really end, so the application's widgets can still be looked
    // through for a settings dialog left on the screen.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<Form2 *>(w) || !w->isVisible());
}

// Supplies main() with the application object that the widgets need. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
