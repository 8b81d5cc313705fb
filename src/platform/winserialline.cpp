#include "platform/winserialline.h"

#include "platform/handlerguard.h"
#include "platform/portname.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QtDebug>

#include <exception>
#include <mutex>
#include <thread>

#include <windows.h>

namespace vorlane {

// What the line and the thread that looks at it share. The thread uses the handle only while
// it holds the lock and the owner is set; closing the line clears the owner under the lock
// before the handle is closed, so the thread never touches a closed handle nor a line that has
// gone. The thread ends at its next turn once the owner is cleared.
struct LineWatch
{
    std::mutex mutex;
    void *handle = nullptr;
    WinSerialLine *owner = nullptr;
};

namespace {

constexpr DWORD WatchIntervalMs = 500;
// How long one byte may take to leave before the send counts as failed: the controller has
// held the line with XOFF, or the adapter has stopped taking data.
constexpr DWORD WriteTimeoutMs = 1000;

HANDLE handleOf(void *h)
{
    return static_cast<HANDLE>(h);
}

// The system's own words for an error code, without the line end it comes with.
QString systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed();
    if (buffer)
        LocalFree(buffer);
    // The system ends its sentences with a full stop; the messages put the text inside theirs.
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text.isEmpty())
        text = QStringLiteral("system error %1").arg(code);
    return text;
}

// Why a port could not be opened, as the search after a lost link tells the cases apart. On
// Windows a port another program holds answers "access denied": it is busy, not forbidden.
LineError::Cause causeOfOpening(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
        return LineError::Cause::Absent;
    default:
        return LineError::Cause::Refused;
    }
}

BYTE parityOf(char letter)
{
    switch (letter) {
    case 'E':
        return EVENPARITY;
    case 'O':
        return ODDPARITY;
    case 'M':
        return MARKPARITY;
    case 'S':
        return SPACEPARITY;
    default:
        return NOPARITY;
    }
}

} // namespace

WinSerialLine::WinSerialLine(QObject *parent)
    : QObject(parent)
{ }

WinSerialLine::~WinSerialLine()
{
    close();
}

void WinSerialLine::open()
{
    if (m_handle)
        throw LineError(describe(QStringLiteral("the line is already open")));
    if (m_name.isEmpty())
        throw LineError("no serial port set", LineError::Cause::Refused);
    // The device namespace reaches COM10 and above too; a bare "COM10" would be a file name.
    const QString device = QStringLiteral("\\\\.\\") + m_name;
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(device.utf16()),
        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    m_openName = m_name;
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        throw LineError(describe(systemMessage(code)), causeOfOpening(code));
    }
    m_handle = h;
    try {
        // A disk file or a pipe given as a port is no line: refused before anything is written.
        if (GetFileType(h) != FILE_TYPE_CHAR)
            throw LineError(
                describe(QStringLiteral("not a serial device")), LineError::Cause::Refused);
        applySettings();
        // A read returns at once with what has arrived; a write waits a bounded time.
        COMMTIMEOUTS timeouts {};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.WriteTotalTimeoutConstant = WriteTimeoutMs;
        if (!SetCommTimeouts(h, &timeouts))
            throw LineError(describe(systemMessage(GetLastError())), LineError::Cause::Refused);
        PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    } catch (...) {
        CloseHandle(h);
        m_handle = nullptr;
        throw;
    }
    ++m_session;
    m_watch = std::make_shared<LineWatch>();
    m_watch->handle = h;
    m_watch->owner = this;
    std::thread([watch = m_watch, session = m_session] {
        for (;;) {
            Sleep(WatchIntervalMs);
            const std::lock_guard<std::mutex> lock(watch->mutex);
            if (!watch->owner)
                return;
            DWORD errors = 0;
            COMSTAT status {};
            if (ClearCommError(handleOf(watch->handle), &errors, &status))
                continue;
            const unsigned long code = GetLastError();
            WinSerialLine *owner = watch->owner;
            watch->owner = nullptr;
            QMetaObject::invokeMethod(
                owner, [owner, session, code] { owner->lineLost(session, code); },
                Qt::QueuedConnection);
            return;
        }
    }).detach();
}

void WinSerialLine::close()
{
    if (m_watch) {
        const std::lock_guard<std::mutex> lock(m_watch->mutex);
        m_watch->owner = nullptr;
    }
    m_watch.reset();
    if (!m_handle)
        return;
    CloseHandle(handleOf(m_handle));
    m_handle = nullptr;
}

bool WinSerialLine::isOpen() const
{
    return m_handle != nullptr;
}

void WinSerialLine::send(std::uint8_t byte)
{
    if (!m_handle)
        throw LineError(describe(QStringLiteral("send on a closed line")));
    const QDeadlineTimer deadline(WriteTimeoutMs, Qt::PreciseTimer);
    const char c = static_cast<char>(byte);
    DWORD written = 0;
    if (!WriteFile(handleOf(m_handle), &c, 1, &written, nullptr)) {
        const DWORD code = GetLastError();
        if (code == ERROR_TIMEOUT || code == ERROR_SEM_TIMEOUT)
            failHeld();
        fail(systemMessage(code));
    }
    if (written != 1)
        failHeld();
    drain(deadline);
}

// A write may return while the byte still waits in the driver (a USB adapter's above all):
// the wait that follows the send must count from when it has gone. The driver's queue is
// watched until it is empty, within what is left of the write's time, and only then is the
// device flushed, so a line held with XOFF never blocks in the flush.
void WinSerialLine::drain(const QDeadlineTimer &deadline)
{
    const HANDLE h = handleOf(m_handle);
    for (int round = 0;; ++round) {
        DWORD errors = 0;
        COMSTAT status {};
        if (!ClearCommError(h, &errors, &status))
            fail(systemMessage(GetLastError()));
        if (status.cbOutQue == 0)
            break;
        if (deadline.hasExpired()) {
            PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR);
            failHeld();
        }
        // A byte takes a quarter of a millisecond at 38400 bit/s, and Sleep(1) may sleep a
        // whole tick of the system's timer: give the processor away at first, then sleep.
        if (round < 100)
            SwitchToThread();
        else
            Sleep(1);
    }
    if (!FlushFileBuffers(h))
        fail(systemMessage(GetLastError()));
}

void WinSerialLine::failHeld()
{
    fail(QStringLiteral("the controller holds the line (XOFF): a byte did not leave within %1 s")
             .arg(WriteTimeoutMs / 1000));
}

std::optional<std::uint8_t> WinSerialLine::read()
{
    if (!m_handle)
        throw LineError(describe(QStringLiteral("read on a closed line")));
    char c = 0;
    DWORD got = 0;
    if (!ReadFile(handleOf(m_handle), &c, 1, &got, nullptr))
        fail(systemMessage(GetLastError()));
    if (got == 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(c);
}

void WinSerialLine::discardInput()
{
    if (m_handle)
        PurgeComm(handleOf(m_handle), PURGE_RXCLEAR);
}

void WinSerialLine::applySettings()
{
    DCB dcb {};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handleOf(m_handle), &dcb))
        throw LineError(describe(systemMessage(GetLastError())), LineError::Cause::Refused);
    dcb.BaudRate = static_cast<DWORD>(m_settings.baudRate);
    dcb.ByteSize = static_cast<BYTE>(m_settings.dataBits);
    dcb.Parity = parityOf(m_settings.parity);
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = m_settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    // Zero bytes are replies like any other: never dropped.
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = m_flowControl;
    dcb.fInX = m_flowControl;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    if (!SetCommState(handleOf(m_handle), &dcb))
        throw LineError(describe(systemMessage(GetLastError())), LineError::Cause::Refused);
}

void WinSerialLine::lineLost(unsigned session, unsigned long code)
{
    // Closed in the meantime, or opened again since.
    if (session != m_session || !m_handle)
        return;
    m_lostReason = describe(systemMessage(code));
    close();
    if (!m_onLost)
        return;
    runGuarded("handling the lost line", m_onLost);
}

void WinSerialLine::fail(const QString &what)
{
    const std::string message = describe(what);
    close();
    throw LineError(message);
}

} // namespace vorlane
