/*
 * Checks how the text of a port setting is read, first by the plain number parser and then by
 * PortSetting, which sorts it into a number, a device path or no port. Both tests are driven by
 * tables of text and expected results. The second also pins that the text is kept unchanged and
 * how it is shown.
 */
#include "settings/portsetting.h"

#include <QtTest>

using namespace vorlane;

class TestPortSetting : public QObject
{
    Q_OBJECT

private slots:
    void portNumber_data()
    {
        QTest::addColumn<QString>("text");
        // The marker has to lie far from real results, since -1 is itself a number the parser
        // returns.
        QTest::addColumn<int>("number"); // -1000000: no number
        QTest::newRow("digits") << "2" << 2;
        QTest::newRow("blanks") << " 12 " << 12;
        QTest::newRow("signed") << "-1" << -1;
        QTest::newRow("largest") << "32767" << 32767;
        QTest::newRow("too large") << "32768" << -1000000;
        QTest::newRow("empty") << "" << -1000000;
        QTest::newRow("letters") << "abc" << -1000000;
        QTest::newRow("COM prefix") << "COM3" << -1000000;
        // Far more digits than an int holds: the result must be no number, not a wrapped one.
        QTest::newRow("long") << QString(300, '9') << -1000000;
    }
    void portNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        const auto parsed = parsePortNumber(text.toStdString());
        QCOMPARE(parsed.value_or(-1000000), number);
    }

    // What a setting is, and how the windows show it.
    void kind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        // Zero can stand for none because the text "0" is no port either.
        QTest::addColumn<int>("number"); // 0: none
        QTest::addColumn<QString>("shown");
        const int number = int(PortSetting::Kind::Number);
        const int path = int(PortSetting::Kind::DevicePath);
        const int none = int(PortSetting::Kind::NoPort);
        QTest::newRow("number") << "2" << number << 2 << "COM2";
        // The prefix goes before the text as typed, not before the parsed 12, so both blanks stay.
        QTest::newRow("number with blanks") << " 12 " << number << 12 << "COM 12 ";
        // Zero and negative numbers parse, yet they name no port.
        QTest::newRow("zero") << "0" << none << 0 << "COM0";
        QTest::newRow("negative") << "-1" << none << 0 << "COM-1";
        QTest::newRow("device") << "/dev/ttyUSB0" << path << 0 << "/dev/ttyUSB0";
        QTest::newRow("by id") << "/dev/serial/by-id/usb-x" << path << 0
                               << "/dev/serial/by-id/usb-x";
        // A path needs something after its leading slash.
        QTest::newRow("root alone") << "/" << none << 0 << "COM/";
        QTest::newRow("relative") << "dev/ttyS0" << none << 0 << "COMdev/ttyS0";
        QTest::newRow("empty") << "" << none << 0 << "COM";
        QTest::newRow("too large") << "32768" << none << 0 << "COM32768";
    }
    void kind()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, number);
        QFETCH(QString, shown);
        const PortSetting port(text.toStdString());
        QCOMPARE(int(port.kind()), kind);
        QCOMPARE(port.isDevicePath(), kind == int(PortSetting::Kind::DevicePath));
        QCOMPARE(port.number().value_or(0), number);
        QCOMPARE(QString::fromStdString(port.shown()), shown);
        QCOMPARE(QString::fromStdString(port.text()), text);
    }
};

QTEST_GUILESS_MAIN(TestPortSetting)
#include "tst_portsetting.moc"
