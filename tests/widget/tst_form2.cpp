/*
 * Drives a settings dialog with simulated keys, clicks and window calls, then checks its widgets,
 * the Variables object it was given and the settings file on disk. A test builds a Rig, which puts
 * a new dialog over a temporary folder. Most then show it with present(), edit the boxes and
 * confirm or dismiss. Ending the dialog emits discarded and posts a deferred deletion, which
 * gone() carries out, so anything read from the dialog's widgets has to be read before gone().
 * Functions ending in _data supply the rows for the test of the same name.
 */
#include "common/variables.h"
#include "platform/portname.h"
#include "settings/settingsfile.h"
#include "shell/form2.h"
#include "shell/pictures.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlane;

namespace {

// A settings dialog over its own folder. The dialog deletes itself when it is discarded.
struct Rig
{
    // A null array means that no settings file exists when the dialog is built. An array that is
    // empty but not null would create an empty file, because the check is isNull() and not
    // isEmpty().
    explicit Rig(const QByteArray &file = {})
    {
        if (!file.isNull()) {
            // The QFile closes at the end of this block, which flushes the bytes to disk before
            // the dialog below is given the path.
            QFile f(path());
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write the settings file");
            f.write(file);
        }
        // Neither value occurs in the rows of loadFillsBoxes_data(), so a load that left a field
        // untouched would show up there as "9" or "9600".
        vars.Port = "9";
        vars.Speed = "9600";
        // The dialog works on this rig's own vars: the tests read its loaded and confirmed values
        // from there. Both vars and the folder must therefore outlive the dialog.
        dialog = new Form2(vars, path().toStdString());
    }
    ~Rig()
    {
        // The QPointer is null once the dialog has deleted itself, and deleting null does nothing.
        // A dialog that is still alive goes here, before the members it uses are destroyed.
        delete dialog.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString path() const { return dir.filePath(QStringLiteral("Settings.ini")); }
    // A missing file gives an empty array, so comparing with QByteArray() cannot tell it from an
    // empty file. Tests that need the difference use QFile::exists().
    QByteArray file() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QComboBox *combo(const char *name) const
    {
        return dialog->findChild<QComboBox *>(QString::fromLatin1(name));
    }
    QPushButton *ok() const { return dialog->findChild<QPushButton *>(QStringLiteral("Command1")); }
    static QStringList entries(const QComboBox *box)
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    }
    // Lets the dialog's deferred deletion happen.
    bool gone() const
    {
        // Qt holds deferred deletions back until control returns to the event loop, which a test
        // body does not do by itself. Naming the event type delivers them at once. Afterwards
        // pointers got from combo() or ok() dangle.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }

    QTemporaryDir dir;
    Variables vars;
    // Observes the dialog without owning it, and turns null by itself when the dialog is
    // destroyed.
    QPointer<Form2> dialog;
};

// The warnings about a failed save that are up now.
QList<QMessageBox *> saveWarnings()
{
    // The search covers the whole application, since a warning can outlive the dialog it came
    // from. Testing isVisible() leaves out a box that was closed but still waits for its deletion.
    QList<QMessageBox *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w);
            box && box->objectName() == QLatin1String("saveFailedWarning") && box->isVisible())
            found << box;
    return found;
}

} // namespace

// Holds no state: each test makes its own Rig with its own folder, so the tests do not depend on
// their order. The one thing they share is the application's top-level widgets, so a test that
// raises a warning has to close it again.
class TestForm2 : public QObject
{
    Q_OBJECT
private slots:
    void window();
    void controls_data();
    void controls();
    void okButtonHasFocusFirst();
    void firstShowIsCentred();

    void loadFillsBoxes_data();
    void loadFillsBoxes();
    void listsKeepTheirOrder();
    void confirmSavesReleasesAndDiscards_data();
    void confirmSavesReleasesAndDiscards();
    void closeBoxWritesNothing();

    void typedTextKept_data();
    void typedTextKept();
    void escapeWritesNothing_data();
    void escapeWritesNothing();
    void openListKeepsItsKeys();
    void chosenEntryFillsBox();
    void devicePathShowsItsName_data();
    void devicePathShowsItsName();
    void captionsFitTheirControls();
    void failedSaveIsReported();
};

void TestForm2::window()
{
    Rig rig;
    Form2 &d = *rig.dialog;
    QCOMPARE(d.objectName(), QStringLiteral("Form2"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Settings"));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(d.size(), QSize(193, 97));
    QCOMPARE(d.minimumSize(), QSize(193, 97));
    QCOMPARE(d.maximumSize(), QSize(193, 97));
    QCOMPARE(d.windowType(), Qt::Tool);
    QVERIFY(d.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!d.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!d.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!d.parentWidget());
    QVERIFY(!d.isVisible());
    // QIcon has no equality operator, so both icons are rendered at 16 by 16 and compared pixel by
    // pixel.
    QCOMPARE(
        d.windowIcon().pixmap(16, 16).toImage(), Pictures::offlineIcon().pixmap(16, 16).toImage());
}

void TestForm2::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");

    // The geometries line up: each label shares its left edge with the box below it, and Combo2
    // ends at 104 + 73 = 177, just as Command1 does at 16 + 161 = 177. That leaves 16 pixels of
    // the 193 on the right, the same as on the left.
    QTest::newRow("Label1") << "Label1"
                            << "Порт" << QRect(16, 8, 33, 17);
    QTest::newRow("Label2") << "Label2"
                            << "Скорость" << QRect(104, 8, 57, 17);
    // The text stays empty for both boxes because controls() does not compare it for them. What
    // they show depends on the load, which loadFillsBoxes() checks.
    QTest::newRow("Combo1") << "Combo1"
                            << "" << QRect(16, 24, 73, 21);
    QTest::newRow("Combo2") << "Combo2"
                            << "" << QRect(104, 24, 73, 21);
    // The escapes are Cyrillic letters. The Latin "OK" looks the same on screen but would compare
    // unequal.
    QTest::newRow("Command1") << "Command1"
                              << "\u041E\u041A" << QRect(16, 56, 161, 25);
}

void TestForm2::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);

    Rig rig;
    auto *control = rig.dialog->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        QVERIFY(label->alignment().testFlag(Qt::AlignLeft));
    } else if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), text);
        // With both flags off, Qt's default-button handling does not pass Enter from a box on to
        // this button. That Enter confirms all the same is checked in typedTextKept().
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    } else {
        auto *box = qobject_cast<QComboBox *>(control);
        QVERIFY(box);
        QVERIFY(box->isEditable());
    }
}

void TestForm2::okButtonHasFocusFirst()
{
    Rig rig;
    // The dialog is still hidden here. QWidget::focusWidget() reports the child that will get the
    // focus once the window is active, so no show is needed.
    QCOMPARE(rig.dialog->focusWidget(), rig.ok());
    QWidget *w = rig.ok();
    QStringList chain { w->objectName() };
    // Collects four tab stops, one more than there are, so that the last must be Command1 again
    // and the ring is seen to close. The line edits inside the boxes are skipped because their
    // parent is the box, and the labels because they take no Tab focus.
    while (chain.size() < 4) {
        w = w->nextInFocusChain();
        if (w->parentWidget() == rig.dialog && (w->focusPolicy() & Qt::TabFocus))
            chain << w->objectName();
    }
    QCOMPARE(chain, QStringList({ "Command1", "Combo1", "Combo2", "Command1" }));
}

void TestForm2::firstShowIsCentred()
{
    Rig rig;
    rig.dialog->present();
    QVERIFY(rig.dialog->isVisible());
    // The distance below is the sum of both offsets: 3 pixels across and 5 down still pass, 5 and
    // 4 do not.
    const QPoint centre = rig.dialog->screen()->availableGeometry().center();
    // Before the first show the frame is not known yet; it may shift the centre by its width.
    QVERIFY((rig.dialog->frameGeometry().center() - centre).manhattanLength() <= 8);

    // Where the user put it, it stays.
    rig.dialog->move(10, 10);
    // Hiding first makes the next present() a real second show, which must not centre the window
    // again.
    rig.dialog->hide();
    rig.dialog->present();
    QCOMPARE(rig.dialog->pos(), QPoint(10, 10));
}

void TestForm2::loadFillsBoxes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("portBox");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<int>("speedIndex");

    // Without a file the load gives port 2 and speed 38400. Both happen to sit at index 1 of their
    // lists, as the indexes count from 0.
    QTest::newRow("no file") << QByteArray() << "2"
                             << "38400"
                             << "COM2" << 1 << 1;
    // The port is stored without its prefix: COM=5 is kept as "5" and shown as "COM5", entry 4,
    // while 115200 is entry 3. This row ends its lines with CR LF and the later ones with LF
    // alone; both must be read.
    QTest::newRow("listed values") << QByteArray("[Port]\r\nCOM=5\r\nSpeed=115200\r\n") << "5"
                                   << "115200"
                                   << "COM5" << 4 << 3;
    QTest::newRow("first entries") << QByteArray("[Port]\nCOM=1\nSpeed=19200\n") << "1"
                                   << "19200"
                                   << "COM1" << 0 << 0;
    // Index -1 means that no entry is selected. The boxes are editable, so they can show the value
    // even so.
    QTest::newRow("values off the lists") << QByteArray("[Port]\nCOM=13\nSpeed=300\n") << "13"
                                          << "300"
                                          << "COM13" << -1 << -1;
    // A device path is shown as it is, without the "COM" that is put before a plain number.
    QTest::newRow("device path") << QByteArray("[Port]\nCOM=/dev/ttyUSB7\nSpeed=57600\n")
                                 << "/dev/ttyUSB7"
                                 << "57600"
                                 << "/dev/ttyUSB7" << -1 << 2;
}

void TestForm2::loadFillsBoxes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, port);
    QFETCH(QString, speed);
    QFETCH(QString, portBox);
    QFETCH(int, portIndex);
    QFETCH(int, speedIndex);

    Rig rig(file);
    QCOMPARE(QString::fromStdString(rig.vars.Port), port);
    QCOMPARE(QString::fromStdString(rig.vars.Speed), speed);
    QCOMPARE(rig.combo("Combo1")->currentText(), portBox);
    QCOMPARE(rig.combo("Combo2")->currentText(), speed);
    QCOMPARE(rig.combo("Combo1")->currentIndex(), portIndex);
    QCOMPARE(rig.combo("Combo2")->currentIndex(), speedIndex);
    QCOMPARE(rig.file(), file); // loading never writes
}

void TestForm2::listsKeepTheirOrder()
{
    Rig rig;
    QStringList ports;
    for (int n = 1; n <= 12; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    QCOMPARE(Rig::entries(rig.combo("Combo1")), ports);
    QCOMPARE(
        Rig::entries(rig.combo("Combo2")), QStringList({ "19200", "38400", "57600", "115200" }));

    // The devices present are offered after the fixed entries each time the dialog shows.
    rig.combo("Combo1")->setEditText(QStringLiteral("typed"));
    // The text set just before is on no list, so it shows whether refilling the list on a show
    // disturbs what the user has typed.
    rig.dialog->present();
    // The devices depend on the machine running the test, so they are queried rather than written
    // out. With none present the list stays at its twelve fixed entries.
    ports << presentSerialDevices();
    QCOMPARE(Rig::entries(rig.combo("Combo1")), ports);
    QCOMPARE(rig.combo("Combo1")->currentText(), QStringLiteral("typed"));

    // The open list is wide enough for every entry, device paths included.
    const QAbstractItemView *list = rig.combo("Combo1")->view();
    for (const QString &entry : ports)
        QVERIFY2(
            list->fontMetrics().horizontalAdvance(entry) < list->minimumWidth(), qPrintable(entry));

    // Presents once while already visible and once after hiding. Neither may add the devices a
    // second time or lose the typed text.
    rig.dialog->present();
    rig.dialog->hide();
    rig.dialog->present();
    QCOMPARE(Rig::entries(rig.combo("Combo1")), ports);
    QCOMPARE(rig.combo("Combo1")->currentText(), QStringLiteral("typed"));
    QCOMPARE(rig.combo("Combo2")->count(), 4);
}

void TestForm2::confirmSavesReleasesAndDiscards_data()
{
    QTest::addColumn<QString>("portBox");
    QTest::addColumn<QString>("speedBox");
    QTest::addColumn<QString>("port");

    QTest::newRow("picked entries") << "COM7"
                                    << "57600"
                                    << "7";
    // Shows that "COM" is taken out in a single pass: removing it from the middle of "CCOMOM"
    // leaves "C" and "OM", and the "COM" they form together stays as the stored port.
    QTest::newRow("typed, off the list") << "CCOMOM"
                                         << "300"
                                         << "COM";
    QTest::newRow("empty port") << "COM"
                                << "38400"
                                << "";
    QTest::newRow("device path") << "/dev/ttyUSB0"
                                 << "115200"
                                 << "/dev/ttyUSB0";
}

void TestForm2::confirmSavesReleasesAndDiscards()
{
    QFETCH(QString, portBox);
    QFETCH(QString, speedBox);
    QFETCH(QString, port);

    Rig rig;
    // Both flags start out true so that their change to false can be put down to the confirmation.
    rig.vars.AwaitingSettings = true;
    rig.vars.Searching = true;
    rig.dialog->present();
    QSignalSpy discarded(rig.dialog.data(), &Form2::discarded);
    rig.combo("Combo1")->setEditText(QString());
    QTest::keyClicks(rig.combo("Combo1")->lineEdit(), portBox);
    rig.combo("Combo2")->setEditText(speedBox);

    QTest::mouseClick(rig.ok(), Qt::LeftButton);

    QCOMPARE(QString::fromStdString(rig.vars.Port), port);
    QCOMPARE(QString::fromStdString(rig.vars.Speed), speedBox);
    QVERIFY(!rig.vars.AwaitingSettings);
    QVERIFY(!rig.vars.Searching);
    QCOMPARE(discarded.count(), 1);
    QVERIFY(rig.gone());
    QVERIFY(saveWarnings().isEmpty());

    // A fresh object filled from the file proves what was written, which rig.vars alone could not.
    // In the "empty port" row the port must come back empty, not as the "2" that a missing file
    // gives.
    Variables reread;
    LoadSettings(reread, rig.path().toStdString());
    QCOMPARE(QString::fromStdString(reread.Port), port);
    QCOMPARE(QString::fromStdString(reread.Speed), speedBox);
}

void TestForm2::closeBoxWritesNothing()
{
    Rig rig;
    rig.vars.AwaitingSettings = true;
    rig.vars.Searching = true;
    rig.dialog->present();
    QSignalSpy discarded(rig.dialog.data(), &Form2::discarded);
    rig.combo("Combo1")->setEditText(QStringLiteral("COM4"));

    // close() returns true only if the dialog accepts the close event, so this also shows that
    // closing is not refused.
    QVERIFY(rig.dialog->close());

    QCOMPARE(discarded.count(), 1);
    QVERIFY(rig.gone());
    // The rig started without a file, so its mere existence would betray a write.
    QVERIFY(!QFile::exists(rig.path()));
    QCOMPARE(rig.vars.Port, std::string("2")); // as the load step left it
    QVERIFY(rig.vars.AwaitingSettings);
    QVERIFY(rig.vars.Searching);
}

void TestForm2::typedTextKept_data()
{
    QTest::addColumn<QString>("portTyped");
    QTest::addColumn<QString>("speedTyped");
    QTest::addColumn<QString>("port"); // stored
    QTest::addColumn<QString>("enterOn"); // the control that has the focus when Enter is pressed
    QTest::addColumn<bool>("keypad"); // Enter from the keypad

    // Removing the prefix is case-sensitive, so "com5" is stored whole. The list entry "COM5" must
    // not replace it either, although it differs only in case.
    QTest::newRow("com5 stays com5, Enter on OK") << "com5"
                                                  << "38400"
                                                  << "com5"
                                                  << "Command1" << false;
    QTest::newRow("COM is an empty port, keypad Enter on OK") << "COM"
                                                              << "38400"
                                                              << ""
                                                              << "Command1" << true;
    // Two listed speeds begin with "1", and the completer that Qt gives an editable box by default
    // could extend the text to one of them. The single digit has to survive both the typing and
    // the Enter.
    QTest::newRow("speed 1 stays 1, Enter in the speed box") << "COM3"
                                                             << "1"
                                                             << "3"
                                                             << "Combo2" << false;
    QTest::newRow("a device path, keypad Enter in the port box")
        << "/dev/serial/by-id/usb-FTDI-if00"
        << "57600"
        << "/dev/serial/by-id/usb-FTDI-if00"
        << "Combo1" << true;
    QTest::newRow("a listed port typed, Enter in the port box") << "COM5"
                                                                << "19200"
                                                                << "5"
                                                                << "Combo1" << false;
}

void TestForm2::typedTextKept()
{
    QFETCH(QString, portTyped);
    QFETCH(QString, speedTyped);
    QFETCH(QString, port);
    QFETCH(QString, enterOn);
    QFETCH(bool, keypad);

    Rig rig;
    rig.vars.AwaitingSettings = true;
    rig.vars.Searching = true;
    rig.dialog->present();
    // QApplication::focusWidget() and the keys sent to it depend on an active window, so the test
    // waits for that before it moves the focus.
    QVERIFY(QTest::qWaitForWindowActive(rig.dialog));
    // Taken after present(), which adds the devices to the list. A copy made earlier could differ
    // from the later one for that reason alone.
    const QStringList portEntries = Rig::entries(rig.combo("Combo1"));
    // Typed as a user types: into the focused box, letter by letter.
    const auto type = [](QComboBox *box, const QString &text) {
        // The old text is selected and deleted first, so the new text replaces the loaded value
        // instead of being added to it.
        box->setFocus(Qt::TabFocusReason);
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(box->lineEdit(), text);
        QCOMPARE(box->currentText(), text);
    };
    type(rig.combo("Combo1"), portTyped);
    type(rig.combo("Combo2"), speedTyped);
    QSignalSpy discarded(rig.dialog.data(), &Form2::discarded);

    // Enter where the focus is confirms as "ОК" does, and takes the box's text as it stands.
    QWidget *target = rig.dialog->findChild<QWidget *>(enterOn);
    // An editable QComboBox is the focus proxy of its line edit, so the box itself is reported as
    // the focus widget and the comparison holds for boxes and button alike.
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target); // where the keys go
    // The main Enter key and the one on the keypad have different key codes, and the keypad one
    // also carries a modifier. The dialog has to accept both.
    QTest::keyClick(target, keypad ? Qt::Key_Enter : Qt::Key_Return,
        keypad ? Qt::KeypadModifier : Qt::NoModifier);

    // Exactly one signal also rules out that the focused control and the dialog each act on the
    // same key press.
    QCOMPARE(discarded.count(), 1);
    // Nothing was added to the list on the way.
    if (rig.dialog)
        QCOMPARE(Rig::entries(rig.combo("Combo1")), portEntries);
    // Has to follow the list check above, because the boxes are destroyed together with the
    // dialog.
    QVERIFY(rig.gone());
    QCOMPARE(QString::fromStdString(rig.vars.Port), port);
    QCOMPARE(QString::fromStdString(rig.vars.Speed), speedTyped);
    QVERIFY(!rig.vars.AwaitingSettings);
    QVERIFY(!rig.vars.Searching);
    Variables reread;
    LoadSettings(reread, rig.path().toStdString());
    QCOMPARE(QString::fromStdString(reread.Port), port);
    QCOMPARE(QString::fromStdString(reread.Speed), speedTyped);
}

void TestForm2::escapeWritesNothing_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("on OK") << "Command1";
    QTest::newRow("in the port box") << "Combo1";
    QTest::newRow("in the speed box") << "Combo2";
}

void TestForm2::escapeWritesNothing()
{
    QFETCH(QString, focus);
    // These values differ both from the "2" and "38400" used without a file and from the edits
    // below, so a write of either would change the bytes compared at the end.
    const QByteArray before("[Port]\r\nCOM=1\r\nSpeed=19200\r\n");
    Rig rig(before);
    rig.vars.AwaitingSettings = true;
    rig.vars.Searching = true;
    rig.dialog->present();
    QVERIFY(QTest::qWaitForWindowActive(rig.dialog));
    rig.combo("Combo1")->setEditText(QStringLiteral("COM4"));
    rig.combo("Combo2")->setEditText(QStringLiteral("57600"));
    QSignalSpy discarded(rig.dialog.data(), &Form2::discarded);

    QWidget *target = rig.dialog->findChild<QWidget *>(focus);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Escape);

    QCOMPARE(discarded.count(), 1);
    QVERIFY(rig.gone());
    QCOMPARE(rig.file(), before);
    QCOMPARE(rig.vars.Port, std::string("1")); // as the load step left them
    QCOMPARE(rig.vars.Speed, std::string("19200"));
    QVERIFY(rig.vars.AwaitingSettings);
    QVERIFY(rig.vars.Searching);
}

// With a box's list open, Enter picks the entry and Escape closes the list; the dialog stays.
void TestForm2::openListKeepsItsKeys()
{
    Rig rig;
    rig.dialog->present();
    QVERIFY(QTest::qWaitForWindowActive(rig.dialog));
    QComboBox *box = rig.combo("Combo2");
    box->setFocus(Qt::TabFocusReason);
    QSignalSpy discarded(rig.dialog.data(), &Form2::discarded);

    box->showPopup();
    QAbstractItemView *list = box->view();
    // The list lives in a popup window of its own, so it is that window, not the dialog, whose
    // exposure is awaited before keys are sent.
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    QTest::keyClick(list, Qt::Key_Escape);
    // Retries for a while, since the popup need not be hidden by the time the key click returns.
    QTRY_VERIFY(!list->window()->isVisible());
    QCOMPARE(discarded.count(), 0);
    QVERIFY(rig.dialog->isVisible());

    box->showPopup();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    // Row 3 is the last of the four speeds, "115200", and is not the loaded "38400". The change of
    // text below therefore comes from this choice.
    list->setCurrentIndex(list->model()->index(3, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->window()->isVisible());
    QCOMPARE(box->currentText(), QStringLiteral("115200"));
    // The Enter that picks an entry must not also confirm the dialog; if it did, the dialog would
    // be discarded and a file written.
    QCOMPARE(discarded.count(), 0);
    QVERIFY(rig.dialog->isVisible());
    QVERIFY(!QFile::exists(rig.path()));
}

void TestForm2::chosenEntryFillsBox()
{
    Rig rig;
    rig.dialog->present();
    QComboBox *box = rig.combo("Combo1");
    // "com" matches the start of the fixed entries apart from case. Picking one must still replace
    // the text with the exact entry, here row 4, "COM5".
    box->setEditText(QStringLiteral("com"));
    box->showPopup();
    QAbstractItemView *list = box->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    const QRect entry = list->visualRect(list->model()->index(4, 0));
    // visualRect() is in viewport coordinates, and item views take their mouse events there, so
    // the click goes to the viewport and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    QCOMPARE(box->currentText(), QStringLiteral("COM5"));
}

void TestForm2::devicePathShowsItsName_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("short name") << "/dev/ttyUSB0";
    QTest::newRow("long folder") << "/home/somebody/projects/vorlane/run/x/ctl";
    QTest::newRow("name longer than the box") << "/dev/serial/by-id/usb-FTDI_FT232R_A10KZP3X-if00";
}

void TestForm2::devicePathShowsItsName()
{
    QFETCH(QString, path);
    Rig rig("[Port]\nCOM=" + path.toLocal8Bit() + "\nSpeed=38400\n");
    rig.dialog->present();
    QComboBox *box = rig.combo("Combo1");
    QLineEdit *edit = box->lineEdit();
    QCOMPARE(box->currentText(), path); // the whole path stays the text
    QCOMPARE(box->toolTip(), path);

    // For "/dev/ttyUSB0" the last slash is at position 4, so the name starts at 5 and is
    // "ttyUSB0".
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QRect field = edit->rect();
    const int nameWidth = edit->fontMetrics().horizontalAdvance(name);
    // Where the name starts on the screen, and where the text ends.
    edit->setCursorPosition(int(path.size() - name.size()));
    // The cursor rectangle is in the edit's own coordinates and follows its scrolling. A name
    // whose start is scrolled out on the left therefore gives a negative x.
    const int nameStart = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    edit->setCursorPosition(int(path.size()));
    const int textEnd = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    QVERIFY2(nameStart >= 0, qPrintable(QString::number(nameStart)));
    // Eight pixels are set aside for margins. In a field 60 pixels wide, a name narrower than 52
    // must fit with its end visible; a wider one cannot, so its start has to be within 6 pixels of
    // the left edge.
    if (nameWidth < field.width() - 8)
        QVERIFY2(textEnd <= field.right(), qPrintable(QString::number(textEnd))); // all of it
    else
        QVERIFY2(nameStart <= 6, qPrintable(QString::number(nameStart))); // from its start

    // A typed text that is no path has no tip.
    box->setEditText(QStringLiteral("COM3"));
    QVERIFY(box->toolTip().isEmpty());
}

void TestForm2::captionsFitTheirControls()
{
    Rig rig;
    Form2 &d = *rig.dialog;
    // 7 pt at least; Windows rounds a font to whole pixels (7 pt at 96 dpi is 9.33 px).
    QVERIFY2(d.font().pointSizeF() >= 7.0, qPrintable(d.font().toString()));
    // QFontInfo describes the font actually in use, which can differ from the one requested, so
    // the size on screen is checked as well.
    QVERIFY2(QFontInfo(d.font()).pixelSize() >= 9, qPrintable(d.font().toString()));
    // The boxes are measured with "COM12" and "115200", which are as long as their fixed entries
    // get. Longer device paths are left to devicePathShowsItsName().
    const QList<QPair<QString, QString>> texts { { "Label1", "Порт" }, { "Label2", "Скорость" },
        { "Command1", "\u041E\u041A" }, { "Combo1", "COM12" }, { "Combo2", "115200" } };
    for (const auto &[name, text] : texts) {
        auto *control = d.findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->font(), d.font());
        // One pixel is kept free on each side, so Label1 with its 33 pixels has 31 for its text.
        // The button loses four more: 161 - 2 - 4 = 155.
        int room = control->width() - 2;
        if (auto *box = qobject_cast<QComboBox *>(control))
            room = box->lineEdit()->width() - 4 - 4; // the edit's own margins, two pixels clear
        else if (qobject_cast<QPushButton *>(control))
            room = control->width() - 2 - 4;
        const int advance = control->fontMetrics().horizontalAdvance(text);
        QVERIFY2(advance <= room,
            qPrintable(QStringLiteral("%1 \"%2\": %3 px in %4 px at %5 pt")
                           .arg(name, text)
                           .arg(advance)
                           .arg(room)
                           .arg(d.font().pointSizeF())));
    }
}

// A folder where Settings.ini should be: no user, root neither, can write the file.
void TestForm2::failedSaveIsReported()
{
    Rig rig;
    // The folder is made after the rig, so the dialog has already loaded as if there were no file
    // and only the save runs into it.
    QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("Settings.ini")));
    rig.vars.AwaitingSettings = true;
    rig.dialog->present();
    rig.combo("Combo1")->setEditText(QStringLiteral("COM5"));
    rig.combo("Combo2")->setEditText(QStringLiteral("57600"));

    QTest::mouseClick(rig.ok(), Qt::LeftButton);

    QVERIFY(rig.gone());
    // The confirmed values are in use all the same.
    QCOMPARE(rig.vars.Port, std::string("5"));
    QCOMPARE(rig.vars.Speed, std::string("57600"));
    QVERIFY(!rig.vars.AwaitingSettings);
    // Searched after the dialog is gone, so a warning found here does not depend on the dialog to
    // stay up.
    const QList<QMessageBox *> warnings = saveWarnings();
    QCOMPARE(warnings.size(), 1);
    QMessageBox *warning = warnings.front();
    QCOMPARE(warning->icon(), QMessageBox::Warning);
    // The message shows the path with the platform's own separators, so the expected path is
    // converted before the search.
    QVERIFY2(warning->text().contains(QDir::toNativeSeparators(rig.path())),
        qPrintable(warning->text()));
    QVERIFY(warning->text().contains(
        QStringLiteral("Новые порт и скорость действуют до завершения программы.")));
    // Not modal: the start-up that waited for the dialog is not held up by it.
    QVERIFY(!warning->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // Once dismissed, the warning must delete itself. That deletion is deferred too, so it is
    // delivered by hand before the pointer is checked.
    QPointer<QMessageBox> closed(warning);
    warning->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(closed.isNull());
    QVERIFY(saveWarnings().isEmpty());
}

// The dialog consists of widgets, so the test needs the QApplication that this macro creates. The
// include after it brings in the meta-object code for the Q_OBJECT class, which is defined in this
// source file and not in a header.
QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
