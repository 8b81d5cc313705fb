/*
 * Checks how a confirmed port and speed reach the shared Variables and Settings.ini. One table
 * feeds port texts straight to vorlane::removeComPrefix; the other tests call ConfirmSettings on a
 * file in a temporary folder, then load that file into a second Variables, so what was stored is
 * judged apart from what is in memory. Qt Test runs a test once for each row of the _data slot
 * that bears its name.
 */
#include "common/variables.h"
#include "settings/confirmation.h"
#include "settings/settingsfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/qtfiles.h"

using vorlane::Variables;

using namespace vorlane::test;

namespace { } // namespace

class TestConfirmation : public QObject
{
    Q_OBJECT

private slots:
    void removeComPrefix_data();
    void removeComPrefix();
    void confirmSavesAndReleases_data();
    void confirmSavesAndReleases();
    void devicePathIsKeptWhole();
};

void TestConfirmation::removeComPrefix_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("port");

    QTest::newRow("COM5") << QByteArray("COM5") << QByteArray("5");
    QTest::newRow("5") << QByteArray("5") << QByteArray("5");
    QTest::newRow("com5") << QByteArray("com5") << QByteArray("com5");
    QTest::newRow("Com5") << QByteArray("Com5") << QByteArray("Com5");
    QTest::newRow("COMCOM5") << QByteArray("COMCOM5") << QByteArray("5");
    // Both prefixes go, wherever they stand: "COM1COM2" leaves "1" and "2", joined to "12".
    QTest::newRow("COM1COM2") << QByteArray("COM1COM2") << QByteArray("12");
    // The result is not searched again: taking the inner COM out of "CCOMOM" joins "C" and "OM"
    // into a new "COM", which stays.
    QTest::newRow("CCOMOM") << QByteArray("CCOMOM") << QByteArray("COM");
    QTest::newRow("COM") << QByteArray("COM") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("COMCO") << QByteArray("COMCO") << QByteArray("CO");
    QTest::newRow("in the middle") << QByteArray("1COM2") << QByteArray("12");
}

void TestConfirmation::removeComPrefix()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, port);
    QCOMPARE(QByteArray::fromStdString(vorlane::removeComPrefix(text.toStdString())), port);
}

void TestConfirmation::confirmSavesAndReleases_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("file written") << true;
    QTest::newRow("file cannot be written") << false;
}

void TestConfirmation::confirmSavesAndReleases()
{
    QFETCH(bool, writable);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath("Settings.ini");
    if (!writable) {
        // A plain file named "program" stands where the path needs a folder, so Settings.ini
        // cannot be created below it, whatever rights the user has.
        QFile blocker(dir.filePath("program"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        path = dir.filePath("program/Settings.ini");
    }

    Variables vars;
    vars.AwaitingSettings = true;
    vars.Searching = true;
    vorlane::ConfirmSettings(vars, "COMCOM5", "300", toPath(path));

    QCOMPARE(vars.Port, std::string("5"));
    QCOMPARE(vars.Speed, std::string("300"));
    // Both flags must drop in the failing row too: a save that fails may not keep the program
    // waiting for settings.
    QVERIFY(!vars.AwaitingSettings);
    QVERIFY(!vars.Searching);

    Variables loaded;
    vorlane::LoadSettings(loaded, toPath(path));
    // With no file written, loading yields the defaults, which shows that nothing was stored.
    QCOMPARE(loaded.Port, std::string(writable ? "5" : vorlane::DefaultPort));
    QCOMPARE(loaded.Speed, std::string(writable ? "300" : vorlane::DefaultSpeed));
}

void TestConfirmation::devicePathIsKeptWhole()
{
    QTemporaryDir dir;
    Variables vars;
    // The "COM" inside "LampCOM" is the point here: a device path must not lose it, though
    // removeComPrefix drops it from other texts, as in "1COM2".
    const std::string path = "/dev/serial/by-id/usb-LampCOM_Controller-if00";
    vorlane::ConfirmSettings(vars, path, "38400", toPath(dir.filePath("Settings.ini")));
    QCOMPARE(vars.Port, path);
    Variables loaded;
    vorlane::LoadSettings(loaded, toPath(dir.filePath("Settings.ini")));
    QCOMPARE(loaded.Port, path);
}

QTEST_GUILESS_MAIN(TestConfirmation)
#include "tst_confirmation.moc"
