/*
 * Checks both directions of the serial settings text: parseLineSettings must accept a complete
 * speed,parity,data,stop text and reject malformed ones, while lineSettingsFor only puts the given
 * speed in front of ",N,8,1" and leaves the judging to the parser.
 */
#include "link/lineconfig.h"

#include <QtTest>

using namespace vorlane;

class TestLineConfig : public QObject
{
    Q_OBJECT

private slots:
    void lineSettingsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("baud");
        QTest::newRow("default") << "38400,N,8,1" << true << 38400;
        QTest::newRow("300 by hand") << "300,N,8,1" << true << 300;
        QTest::newRow("empty speed") << ",N,8,1" << false << 0;
        QTest::newRow("letters") << "fast,N,8,1" << false << 0;
        QTest::newRow("negative") << "-9600,N,8,1" << false << 0;
        QTest::newRow("zero") << "0,N,8,1" << false << 0;
        QTest::newRow("too few fields") << "38400,N,8" << false << 0;
        QTest::newRow("too many fields") << "38400,N,8,1,1" << false << 0;
        // The comma splits the speed in two, which makes five fields where four are required.
        QTest::newRow("comma inside speed") << "38,400,N,8,1" << false << 0;
    }
    void lineSettingsText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, baud);
        const auto settings = parseLineSettings(text.toStdString());
        QCOMPARE(settings.has_value(), valid);
        // Rejected rows hold no settings to look into, so their baud of 0 is just a filler that is
        // not compared.
        if (valid) {
            QCOMPARE(settings->baudRate, baud);
            QCOMPARE(settings->parity, 'N');
            QCOMPARE(settings->dataBits, 8);
            QCOMPARE(settings->stopBits, 1);
        }
    }
    void settingsForASpeed()
    {
        QCOMPARE(lineSettingsFor("38400"), std::string("38400,N,8,1"));
        QCOMPARE(lineSettingsFor(""), std::string(",N,8,1"));
    }
};

QTEST_GUILESS_MAIN(TestLineConfig)
#include "tst_lineconfig.moc"
