#include "platform/traypress.h"

#include "platform/handlerguard.h"

#include <QtGlobal>

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace vorlane {

namespace {

// How Qt's Windows tray icon is made: a hidden top-level window of the GUI thread with this
// title and a class name ending thus, given to the shell with the callback message
// WM_APP + 101 in the NOTIFYICON_VERSION_4 form, where the low word of lParam is the event:
// WM_LBUTTONDOWN, WM_LBUTTONUP and NIN_SELECT for a click, WM_LBUTTONDBLCLK in place of a
// double click's second press, NIN_KEYSELECT for the keyboard, WM_CONTEXTMENU for the right
// button. Qt answers NIN_SELECT and NIN_KEYSELECT with Trigger, and ignores WM_LBUTTONDOWN.
constexpr wchar_t trayWindowTitle[] = L"QTrayIconMessageWindow";
constexpr wchar_t trayWindowClassEnd[] = L"TrayIconMessageWindowClass";
constexpr UINT trayCallback = WM_APP + 101;

// The window's properties while it is watched: the watch, and the window procedure that the
// watch passes every message on to (kept apart, so that it outlives the watch).
constexpr wchar_t watchProperty[] = L"vorlane.TrayPress";
constexpr wchar_t previousProperty[] = L"vorlane.TrayPress.previous";

bool endsWith(const wchar_t *text, const wchar_t *end)
{
    const std::size_t length = std::wcslen(text);
    const std::size_t endLength = std::wcslen(end);
    return length >= endLength && std::wcscmp(text + length - endLength, end) == 0;
}

// The program has one tray icon, so one such window.
BOOL CALLBACK findTrayWindow(HWND window, LPARAM found)
{
    wchar_t title[64] = {};
    wchar_t className[256] = {};
    if (GetWindowTextW(window, title, 64) > 0 && std::wcscmp(title, trayWindowTitle) == 0
        && GetClassNameW(window, className, 256) > 0 && endsWith(className, trayWindowClassEnd)) {
        *reinterpret_cast<HWND *>(found) = window;
        return FALSE;
    }
    return TRUE;
}

WNDPROC previousProcedure(HWND window)
{
    return reinterpret_cast<WNDPROC>(
        reinterpret_cast<LONG_PTR>(GetPropW(window, previousProperty)));
}

} // namespace

struct TrayPress::Watch
{
    explicit Watch(TrayPress *owner)
        : owner(owner)
    { }
    ~Watch() { detach(); }

    void attach(HWND tray);
    void detach();
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    TrayPress *owner;
    HWND window = nullptr;
    // While Qt handles a NIN_SELECT: the Trigger it sends then is the release's.
    bool inRelease = false;
};

void TrayPress::Watch::attach(HWND tray)
{
    const auto previous = GetWindowLongPtrW(tray, GWLP_WNDPROC);
    if (previous == 0 || !SetPropW(tray, previousProperty, reinterpret_cast<HANDLE>(previous)))
        return;
    if (!SetPropW(tray, watchProperty, this)) {
        RemovePropW(tray, previousProperty);
        return;
    }
    SetLastError(0);
    if (SetWindowLongPtrW(tray, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProc)) == 0
        && GetLastError() != 0) {
        RemovePropW(tray, watchProperty);
        RemovePropW(tray, previousProperty);
        return;
    }
    window = tray;
}

void TrayPress::Watch::detach()
{
    if (!window)
        return;
    RemovePropW(window, watchProperty);
    // Unless another procedure came in front of this one since: then this one stays in the
    // chain, passing every message on.
    if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&windowProc)) {
        SetWindowLongPtrW(
            window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProcedure(window)));
        RemovePropW(window, previousProperty);
    }
    window = nullptr;
}

LRESULT CALLBACK TrayPress::Watch::windowProc(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC previous = previousProcedure(window);
    if (!previous)
        return DefWindowProcW(window, message, wParam, lParam);
    auto *watch = static_cast<Watch *>(GetPropW(window, watchProperty));
    if (message == WM_NCDESTROY) {
        if (watch)
            watch->detach();
        RemovePropW(window, previousProperty);
    } else if (watch && message == trayCallback) {
        switch (LOWORD(lParam)) {
        case WM_LBUTTONDOWN:
            watch->owner->press();
            break;
        case NIN_SELECT: {
            watch->inRelease = true;
            const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
            // Looked up again: the watch may have gone meanwhile.
            if (auto *still = static_cast<Watch *>(GetPropW(window, watchProperty)))
                still->inRelease = false;
            return result;
        }
        default:
            break;
        }
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

TrayPress::TrayPress(QSystemTrayIcon *icon, std::function<void()> pressed)
    : QObject(icon)
    , m_pressed(std::move(pressed))
    , m_watch(std::make_unique<Watch>(this))
{
    connect(icon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { trayActivated(reason); });
}

TrayPress::~TrayPress() = default;

void TrayPress::iconShown()
{
    HWND tray = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findTrayWindow, reinterpret_cast<LPARAM>(&tray));
    if (tray && tray == m_watch->window)
        return;
    // The window of an earlier showing, if any, is gone or no longer the icon's.
    m_watch->detach();
    if (tray)
        m_watch->attach(tray);
    if (!m_watch->window)
        qWarning("vorlane: the tray icon's window cannot be watched; a left click acts at its "
                 "release");
}

void TrayPress::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger && !m_watch->inRelease)
        press();
}

void TrayPress::press()
{
    runGuarded("the tray icon's press", m_pressed);
}

} // namespace vorlane
