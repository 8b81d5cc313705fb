// Texts from outside reach stderr with their control characters shown as codes, so that a port
// text cannot ring, recolour, reverse or break the program's lines on a terminal.
#include "platform/consoletext.h"

#include <QtTest>

namespace {

// A Qt message handler is a plain function with no user data, so what it receives is gathered in
// this global.
QStringList g_seen;

void keep(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_seen << message;
}

} // namespace

class TestConsoleText : public QObject
{
    Q_OBJECT
private slots:
    void escaped_data();
    void escaped();
    void messagesPassThrough();
};

void TestConsoleText::escaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain port") << QStringLiteral("/dev/ttyUSB0") << QStringLiteral("/dev/ttyUSB0");
    // The emoji is held as a surrogate pair in the QString and must survive whole, unlike the lone
    // surrogate below.
    QTest::newRow("letters of any script stay")
        << QStringLiteral("Порт é 端口 😀") << QStringLiteral("Порт é 端口 😀");
    // Just the ESC character turns into a code; the "[2J3" after it is printable and stays as
    // text.
    QTest::newRow("escape sequence")
        << QStringLiteral("COM\x1b[2J3") << QStringLiteral("COM\\x1b[2J3");
    QTest::newRow("bell and backspace") << QStringLiteral("3\a\b") << QStringLiteral("3\\x07\\x08");
    QTest::newRow("line breaks and tab") << QStringLiteral("3\r\nvorlane: link up\t")
                                         << QStringLiteral("3\\x0d\\x0avorlane: link up\\x09");
    QTest::newRow("delete and a C1 control")
        << QStringView(u"3\u007f\u009b31m").toString() << QStringLiteral("3\\x7f\\u009b31m");
    QTest::newRow("right-to-left override")
        << QStringView(u"3\u202eexe.txt").toString() << QStringLiteral("3\\u202eexe.txt");
    QTest::newRow("direction isolates, zero width, line separator")
        << QStringView(u"\u2066a\u2069\u200b\u2028").toString()
        << QStringLiteral("\\u2066a\\u2069\\u200b\\u2028");
    QTest::newRow("format character beyond the first plane")
        << QString::fromUcs4(U"a\U000e0001b") << QStringLiteral("a\\U000e0001b");
    // Without a partner the surrogate gets its own code, and the "x" after it must not be
    // swallowed.
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + "x" << QStringLiteral("\\ud800x");
}

void TestConsoleText::escaped()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(vorlane::escapedForConsole(text), shown);
}

// The program's own messages reach the handler that writes them, escaped.
void TestConsoleText::messagesPassThrough()
{
    // Installed first, because a handler set after escapeConsoleMessages() would replace whatever
    // that call put in place.
    qInstallMessageHandler(keep);
    vorlane::escapeConsoleMessages();
    const QByteArray port = "/dev/tty\x1b]0;owned\a";
    qWarning("vorlane: link lost: %s", port.constData());
    qInstallMessageHandler(nullptr);
    // The whole list is compared, so a lost, doubled or additional message fails too.
    QCOMPARE(
        g_seen, QStringList { QStringLiteral("vorlane: link lost: /dev/tty\\x1b]0;owned\\x07") });
}

QTEST_GUILESS_MAIN(TestConsoleText)
#include "tst_consoletext.moc"
