/*
 * Checks how a Form2 dialog lists COM1 to COM12 when only some of them are plugged in: the text
 * shown, the grey of the others, and what a click leaves in the box. Before each test init() plugs
 * three fake ports, hands them to a new dialog and presents it; cleanup() deletes that dialog
 * again. The tests read the list through the box's model, where entry i stands for COM(i + 1).
 */
#include "common/variables.h"
#include "shell/form2.h"
#include "shell/portlist.h"
#include "support/fakeports.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPalette>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlane;
using namespace vorlane::test;

// The port box's list says what each port on the machine is.
class TestPortList : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Variables m_vars;
    FakePorts m_ports;
    // Becomes null if the dialog is destroyed elsewhere, so the delete in cleanup() cannot hit a
    // dead object.
    QPointer<Form2> m_dialog;

    QComboBox *box() const { return m_dialog->findChild<QComboBox *>(QStringLiteral("Combo1")); }
    QModelIndex entry(int i) const { return box()->model()->index(i, 0); }
    QStringList shown() const
    {
        QStringList all;
        for (int i = 0; i < 12; ++i)
            all << PortList::shownText(entry(i));
        return all;
    }
    bool grey(int i) const
    {
        // An entry without a foreground colour of its own yields an invalid QColor, which differs
        // from the palette's, and so counts as not grey.
        return entry(i).data(Qt::ForegroundRole).value<QColor>()
            == box()->palette().color(QPalette::Disabled, QPalette::Text);
    }

private slots:
    void init()
    {
        m_ports = FakePorts();
        m_ports.plug("1"); // a port on the board
        m_ports.plug("5", "1A86:7523:");
        m_ports.plug("7", "0403:6001:A9F3K2QX");
        m_vars = Variables();
        m_dialog = new Form2(m_vars, m_dir.filePath("Settings.ini").toStdString());
        // Comes before present(), which looks the ports up.
        m_dialog->setPortCatalogue(m_ports);
        m_dialog->present();
    }
    void cleanup()
    {
        delete m_dialog.data();
        // Destroys objects released with deleteLater() now, so that none of them lives on into the
        // next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void presentPortsSayWhatTheyAre()
    {
        QStringList expected;
        for (int n = 1; n <= 12; ++n)
            expected << QStringLiteral("COM%1").arg(n);
        expected[0] += QStringLiteral(" — serial port");
        expected[4] += QStringLiteral(" — USB serial (1A86:7523:)");
        expected[6] += QStringLiteral(" — USB serial (0403:6001:A9F3K2QX)");
        QCOMPARE(shown(), expected);
        // The entries themselves are the ports' names, in their order.
        for (int n = 1; n <= 12; ++n)
            QCOMPARE(box()->itemText(n - 1), QStringLiteral("COM%1").arg(n));
        // Entries 0, 4 and 6 are COM1, COM5 and COM7, the ports plugged in by init(); the other
        // nine must be grey.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(grey(i), !(i == 0 || i == 4 || i == 6));
        QCOMPARE(
            entry(4).data(Qt::ToolTipRole).toString(), QStringLiteral("USB serial (1A86:7523:)"));
        // The list opens wide enough for the longest of them.
        const QFontMetrics metrics(box()->view()->font());
        QVERIFY(box()->view()->minimumWidth() > metrics.horizontalAdvance(expected[6]));
    }

    void choosingAnEntryPutsOnlyThePortInTheBox()
    {
        // Starts from a text that is no entry, so COM7 at the end can only come from the click.
        box()->setEditText(QStringLiteral("com"));
        box()->showPopup();
        QAbstractItemView *list = box()->view();
        // The click needs a list that is on the screen and laid out, or visualRect() may not give
        // the entry's real place.
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(entry(6)).center());
        // The description after the dash belongs to the list only and must not get into the box.
        QCOMPARE(box()->currentText(), QStringLiteral("COM7"));
    }

    // Each showing looks the ports up again: an adapter moved meanwhile is shown where it is now.
    void showingAgainLooksAgain()
    {
        m_dialog->hide();
        // The same adapter id moves from COM5 to COM9, so entry 4 must turn grey and lose its
        // description while entry 8 gains it.
        m_ports.unplug("5");
        m_ports.plug("9", "1A86:7523:");
        m_dialog->present();
        QVERIFY(grey(4));
        QCOMPARE(PortList::shownText(entry(4)), QStringLiteral("COM5"));
        QCOMPARE(PortList::shownText(entry(8)), QStringLiteral("COM9 — USB serial (1A86:7523:)"));
        QVERIFY(!grey(8));
        // Still one entry for each port.
        QCOMPARE(box()->findText(QStringLiteral("COM9")), 8);
    }
};

QTEST_MAIN(TestPortList)
#include "tst_portlist.moc"
