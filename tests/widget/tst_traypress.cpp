// The tray icon's left press, one call for each: from what the toolkit reports, and on Windows
// from the messages that the shell sends the icon's window, in the order a user's clicks make
// them.
#include "platform/traypress.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#endif

using namespace vorlane;

using Reason = QSystemTrayIcon::ActivationReason;

namespace {

QIcon anIcon()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::darkGreen);
    return QIcon(picture);
}

#ifdef Q_OS_WIN
QList<int> reasonsOf(const QSignalSpy &spy)
{
    QList<int> reasons;
    for (const QList<QVariant> &call : spy)
        reasons << call.at(0).value<Reason>();
    return reasons;
}

// Qt's window for its tray icon, and the callback message it gave the shell.
constexpr UINT trayCallback = WM_APP + 101;

HWND trayWindow()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t title[64] = {};
            GetWindowTextW(window, title, 64);
            if (std::wcscmp(title, L"QTrayIconMessageWindow") != 0)
                return TRUE;
            *reinterpret_cast<HWND *>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// What the shell sends for one event, in the NOTIFYICON_VERSION_4 form, at a point on the
// screen.
void sendShell(HWND window, int event)
{
    SendMessageW(window, trayCallback, MAKEWPARAM(20, 20), MAKELPARAM(event, 0));
}
#endif

} // namespace

class TestTrayPress : public QObject
{
    Q_OBJECT
private slots:
    void reasons_data();
    void reasons();
#ifdef Q_OS_WIN
    void shellMessages_data();
    void shellMessages();
    void showingAgain();
#endif
};

// Qt's Trigger is the press (at the press on X11; on Windows from the keyboard, or while the
// icon's window is not watched); nothing else is.
void TestTrayPress::reasons_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("presses");

    QTest::newRow("Trigger") << int(QSystemTrayIcon::Trigger) << 1;
    QTest::newRow("DoubleClick") << int(QSystemTrayIcon::DoubleClick) << 0;
    QTest::newRow("Context") << int(QSystemTrayIcon::Context) << 0;
    QTest::newRow("MiddleClick") << int(QSystemTrayIcon::MiddleClick) << 0;
    QTest::newRow("Unknown") << int(QSystemTrayIcon::Unknown) << 0;
}

void TestTrayPress::reasons()
{
    QFETCH(int, reason);
    QFETCH(int, presses);

    QSystemTrayIcon icon(anIcon());
    int pressed = 0;
    new TrayPress(&icon, [&] { ++pressed; });
    emit icon.activated(Reason(reason));
    QCOMPARE(pressed, presses);
}

#ifdef Q_OS_WIN
void TestTrayPress::shellMessages_data()
{
    QTest::addColumn<QList<int>>("events");
    // The presses counted after each event.
    QTest::addColumn<QList<int>>("presses");
    // What Qt reported meanwhile: the icon's window still gets every message.
    QTest::addColumn<QList<int>>("reasons");

    const int down = WM_LBUTTONDOWN;
    const int up = WM_LBUTTONUP;
    const int select = NIN_SELECT;
    const int doubleClick = WM_LBUTTONDBLCLK;
    const int trigger = QSystemTrayIcon::Trigger;

    // Qt's Trigger for the release comes, and is not a second press.
    QTest::newRow("click") << QList<int> { down, up, select } << QList<int> { 1, 1, 1 }
                           << QList<int> { trigger };
    QTest::newRow("two clicks") << QList<int> { down, up, select, down, up, select }
                                << QList<int> { 1, 1, 1, 2, 2, 2 }
                                << QList<int> { trigger, trigger };
    QTest::newRow("double click") << QList<int> { down, up, select, doubleClick, up, select }
                                  << QList<int> { 1, 1, 1, 1, 1, 1 }
                                  << QList<int> { trigger, int(QSystemTrayIcon::DoubleClick) };
    QTest::newRow("keyboard") << QList<int> { NIN_KEYSELECT } << QList<int> { 1 }
                              << QList<int> { trigger };
    QTest::newRow("right button") << QList<int> { WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU }
                                  << QList<int> { 0, 0, 0 }
                                  << QList<int> { int(QSystemTrayIcon::Context) };
    QTest::newRow("middle button")
        << QList<int> { WM_MBUTTONDOWN, WM_MBUTTONUP } << QList<int> { 0, 0 }
        << QList<int> { int(QSystemTrayIcon::MiddleClick) };
}

void TestTrayPress::shellMessages()
{
    QFETCH(QList<int>, events);
    QFETCH(QList<int>, presses);
    QFETCH(QList<int>, reasons);

    QSystemTrayIcon icon(anIcon());
    QSignalSpy activated(&icon, &QSystemTrayIcon::activated);
    int pressed = 0;
    auto *press = new TrayPress(&icon, [&] { ++pressed; });
    icon.show();
    press->iconShown();
    const HWND window = trayWindow();
    QVERIFY2(window, "Qt made no window for its tray icon");

    QList<int> counted;
    for (const int event : events) {
        sendShell(window, event);
        counted << pressed;
    }
    QCOMPARE(counted, presses);
    QCOMPARE(reasonsOf(activated), reasons);
}

// Hidden and shown again, the icon has a window of its own anew. Until that one is watched, the
// release's Trigger stands in for the press: late, but once.
void TestTrayPress::showingAgain()
{
    QSystemTrayIcon icon(anIcon());
    int pressed = 0;
    auto *press = new TrayPress(&icon, [&] { ++pressed; });
    icon.show();
    press->iconShown();
    icon.hide();
    icon.show();
    HWND window = trayWindow();
    QVERIFY(window);
    sendShell(window, WM_LBUTTONDOWN);
    QCOMPARE(pressed, 0);
    sendShell(window, WM_LBUTTONUP);
    sendShell(window, NIN_SELECT);
    QCOMPARE(pressed, 1);

    press->iconShown();
    window = trayWindow();
    sendShell(window, WM_LBUTTONDOWN);
    QCOMPARE(pressed, 2);
    sendShell(window, WM_LBUTTONUP);
    sendShell(window, NIN_SELECT);
    QCOMPARE(pressed, 2);
}
#endif

QTEST_MAIN(TestTrayPress)
#include "tst_traypress.moc"
