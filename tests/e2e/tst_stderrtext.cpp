// A port text that holds terminal controls (ESC, BEL, a right-to-left override) reaches the
// program's lines on stderr as codes, not as the controls themselves.

#include "scene.h"

#include <QtTest>

using namespace e2e;

class TestStderrText : public QObject
{
    Q_OBJECT
private slots:
    void portTextEscaped();
};

void TestStderrText::portTextEscaped()
{
    if (Program::onWine())
        QSKIP("the Windows build has no stderr to read here");
    Scene s;
    QString error;
    QVERIFY2(s.prepare({}, &error), qPrintable(error));
    const QByteArray port = "/dev/tty\x1b[31mX\a\xe2\x80\xae"
                            "1";
    QVERIFY(s.program.writeSettings("[Port]\nCOM=" + port + "\nSpeed=38400\n"));
    QVERIFY2(s.program.start(&error), qPrintable(error));
    QVERIFY(
        waitUntil([&] { return s.program.output().contains(QStringLiteral("dialog opened")); }));

    const QString output = s.program.output();
    QVERIFY2(
        output.contains(QStringLiteral("/dev/tty\\x1b[31mX\\x07\\u202e1")), qPrintable(output));
    for (const QChar c : { QChar(0x1b), QChar(0x07), QChar(0x202e) })
        QVERIFY2(!output.contains(c), qPrintable(output.toUtf8().toPercentEncoding()));
}

QTEST_GUILESS_MAIN(TestStderrText)
#include "tst_stderrtext.moc"
