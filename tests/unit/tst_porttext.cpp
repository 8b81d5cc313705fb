/*
 * Checks the two free functions that read a port's text: one looks for a number, the other tells
 * whether the text is a device path. Tables pair texts with results, and the texts go in as
 * std::string.
 */
#include "settings/porttext.h"

#include <QtTest>

using namespace vorlane;

class TestPortText : public QObject
{
    Q_OBJECT

private slots:
    void portNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number"); // -1000000: no number
        QTest::newRow("digits") << "2" << 2;
        QTest::newRow("blanks") << " 12 " << 12;
        QTest::newRow("signed") << "-1" << -1;
        // The largest number accepted; one more gives no number.
        QTest::newRow("largest") << "32767" << 32767;
        QTest::newRow("too large") << "32768" << -1000000;
        QTest::newRow("empty") << "" << -1000000;
        QTest::newRow("letters") << "abc" << -1000000;
        QTest::newRow("COM prefix") << "COM3" << -1000000;
        QTest::newRow("long") << QString(300, '9') << -1000000;
    }
    void portNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        const auto parsed = parsePortNumber(text.toStdString());
        QCOMPARE(parsed.value_or(-1000000), number);
    }

    void devicePath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("path");
        // A path starts with a slash and goes on after it, so "/" alone and "dev/ttyS0" both fail.
        QTest::newRow("device") << "/dev/ttyUSB0" << true;
        QTest::newRow("by id") << "/dev/serial/by-id/usb-x" << true;
        QTest::newRow("root alone") << "/" << false;
        QTest::newRow("number") << "2" << false;
        QTest::newRow("relative") << "dev/ttyS0" << false;
        QTest::newRow("empty") << "" << false;
    }
    void devicePath()
    {
        QFETCH(QString, text);
        QFETCH(bool, path);
        // The file system plays no part in the expected result: these devices need not exist on
        // the test machine.
        QCOMPARE(isDevicePath(text.toStdString()), path);
    }
};

QTEST_GUILESS_MAIN(TestPortText)
#include "tst_porttext.moc"
