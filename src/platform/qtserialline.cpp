#include "platform/qtserialline.h"

#include "platform/handlerguard.h"
#include "platform/portname.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QtDebug>

#include <algorithm>
#include <exception>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace vorlane {

namespace {

// How long one byte may take to leave before the send fails: the controller holds the line
// with XOFF, or the device has stopped taking data. Long enough for any controller that only
// catches its breath, short enough that the window does not freeze.
constexpr int WriteTimeoutMs = 1000;
// Unread bytes the line keeps: more than any exchange needs (its reply, a late one before it).
constexpr qsizetype InputLimit = 16;

QSerialPort::Parity parityOf(char letter)
{
    switch (letter) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    case 'M':
        return QSerialPort::MarkParity;
    case 'S':
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

// Errors after which the open line cannot be used any more, in words. The system's own text
// does not always fit: when a terminal hangs up, reading ends without an error of the system's
// and the text is that of some earlier call.
const char *brokenReason(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
        return "the device failed or went away";
    case QSerialPort::PermissionError:
        return "access to the device was withdrawn";
    case QSerialPort::DeviceNotFoundError:
        return "the device went away";
    case QSerialPort::ReadError:
        return "reading failed, the far end hung up or the device went away";
    case QSerialPort::WriteError:
        return "writing failed";
    default:
        return nullptr;
    }
}

LineError::Cause openFailure(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return LineError::Cause::Absent;
    case QSerialPort::PermissionError:
        return LineError::Cause::NoPermission;
    default:
        return LineError::Cause::Refused;
    }
}

// Refuses what is not a character device before it is opened for writing: a regular file or a
// folder given as the port must never be written to.
void checkCharacterDevice(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat info
    { };
    if (::stat(native.constData(), &info) != 0) {
        const int error = errno;
        const auto cause = error == ENOENT || error == ENODEV || error == ENXIO
            ? LineError::Cause::Absent
            : error == EACCES ? LineError::Cause::NoPermission
                              : LineError::Cause::Refused;
        throw LineError(path.toStdString() + ": " + std::strerror(error), cause);
    }
    if (!S_ISCHR(info.st_mode))
        throw LineError(path.toStdString() + ": not a serial device", LineError::Cause::Refused);
}

} // namespace

QtSerialLine::QtSerialLine(QObject *parent)
    : QObject(parent)
{
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialLine::onError);
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialLine::takeIn);
}

QtSerialLine::~QtSerialLine()
{
    disconnect(&m_port, nullptr, this, nullptr);
    m_open = false;
    if (m_port.isOpen())
        m_port.close();
}

void QtSerialLine::open()
{
    if (m_port.isOpen())
        throw LineError(describe(QStringLiteral("the line is already open")));
    if (m_name.isEmpty())
        throw LineError("no serial port set", LineError::Cause::Refused);
    checkCharacterDevice(m_name);
    m_port.setPortName(m_name);
    m_openName = m_name;
    if (!m_port.open(QIODevice::ReadWrite))
        throw LineError(describe(m_port.errorString()), openFailure(m_port.error()));
    try {
        // /dev/null and its kind are character devices too, but no serial line.
        if (!::isatty(m_port.handle()))
            throw LineError(
                describe(QStringLiteral("not a serial device")), LineError::Cause::Refused);
        applySettings();
    } catch (...) {
        m_port.close();
        throw;
    }
    ++m_session;
    m_broken = false;
    m_input.clear();
    m_open = true;
}

void QtSerialLine::close()
{
    m_open = false;
    m_broken = false;
    m_input.clear();
    if (m_port.isOpen())
        m_port.close();
}

bool QtSerialLine::isOpen() const
{
    return m_open && m_port.isOpen();
}

void QtSerialLine::send(std::uint8_t byte)
{
    if (!isOpen())
        throw LineError(describe(QStringLiteral("send on a closed line")));
    if (m_broken)
        failBroken();
    write(static_cast<char>(byte));
    if (m_broken)
        failBroken();
}

// Straight to the device rather than through QSerialPort's buffer, which would hand the byte
// on at the next turn of the event loop, and a device that takes nothing (XOFF) would count
// as failed there. Returns once the device's output queue is empty.
void QtSerialLine::write(char byte)
{
    const QDeadlineTimer deadline(WriteTimeoutMs, Qt::PreciseTimer);
    const int fd = m_port.handle();
    for (;;) {
        const ssize_t n = ::write(fd, &byte, 1);
        if (n == 1)
            break;
        const int error = n < 0 ? errno : EAGAIN;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            m_brokenReason = error == EIO
                ? QString::fromLatin1(brokenReason(QSerialPort::ResourceError))
                : QString::fromLocal8Bit(std::strerror(error));
            failBroken();
        }
        // The device takes nothing now: held with XOFF, or its buffer is full.
        pollfd p { fd, POLLOUT, 0 };
        const int ready = ::poll(&p, 1, std::max(0, int(deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 || deadline.hasExpired())
            failHeld();
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            m_brokenReason = QString::fromLatin1(brokenReason(QSerialPort::ResourceError));
            failBroken();
        }
    }
    // What the device still queues: a byte takes about 10 bit times at the line's speed.
    const long byteNs = 10'000'000'000L / std::max(1, m_settings.baudRate);
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            break;
        if (deadline.hasExpired()) {
            ::tcflush(fd, TCOFLUSH);
            failHeld();
        }
        const long ns = std::clamp(byteNs * queued, 100'000L, 2'000'000L);
        const timespec pause { 0, ns };
        ::nanosleep(&pause, nullptr);
    }
    // The queue is empty; the device itself may still be shifting the last byte out.
    ::tcdrain(fd);
}

void QtSerialLine::failHeld()
{
    const std::string message = describe(
        QStringLiteral("the controller holds the line (XOFF): a byte did not leave within %1 s")
            .arg(WriteTimeoutMs / 1000));
    close();
    throw LineError(message);
}

std::optional<std::uint8_t> QtSerialLine::read()
{
    if (!isOpen())
        throw LineError(describe(QStringLiteral("read on a closed line")));
    if (m_broken)
        failBroken();
    // A reply that came in at the very end of the wait may still sit with the system, its
    // notification not yet handled: take it in without waiting.
    if (m_input.isEmpty() && m_port.bytesAvailable() == 0 && !m_port.waitForReadyRead(0)) {
        if (m_broken)
            failBroken();
        if (m_port.error() == QSerialPort::TimeoutError)
            m_port.clearError();
    }
    takeIn();
    if (m_input.isEmpty())
        return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(m_input.front());
    m_input.remove(0, 1);
    return byte;
}

void QtSerialLine::takeIn()
{
    char buffer[256];
    while (m_port.bytesAvailable() > 0) {
        const qint64 n = m_port.read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        const qsizetype room = InputLimit - m_input.size();
        if (room > 0)
            m_input.append(buffer, std::min<qsizetype>(room, n));
    }
}

void QtSerialLine::discardInput()
{
    if (!isOpen())
        return;
    // Drops both what was taken in already and what the system still holds.
    m_input.clear();
    m_port.clear(QSerialPort::Input);
}

void QtSerialLine::applySettings()
{
    const bool applied = m_port.setBaudRate(m_settings.baudRate)
        && m_port.setParity(parityOf(m_settings.parity))
        && m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_settings.dataBits))
        && m_port.setStopBits(
            m_settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
        && m_port.setFlowControl(
            m_flowControl ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl);
    if (!applied)
        throw LineError(describe(m_port.errorString()), LineError::Cause::Refused);
}

void QtSerialLine::onError(QSerialPort::SerialPortError error)
{
    const char *reason = brokenReason(error);
    if (!m_open || m_broken || !reason)
        return;
    // QSerialPort is in the middle of its own work here; the port is closed from the event
    // loop, and the owner hears of it from there too, never from inside a send or read.
    m_broken = true;
    m_brokenReason = QString::fromLatin1(reason);
    const unsigned session = m_session;
    QMetaObject::invokeMethod(
        this, [this, session] { onBroken(session); }, Qt::QueuedConnection);
}

void QtSerialLine::onBroken(unsigned session)
{
    // Closed in the meantime (a send or read ran into the break), or opened again since.
    if (session != m_session || !m_open || !m_broken)
        return;
    m_lostReason = describe(m_brokenReason);
    close();
    if (!m_onLost)
        return;
    runGuarded("handling the lost line", m_onLost);
}

void QtSerialLine::failBroken()
{
    const std::string message = describe(m_brokenReason);
    close();
    throw LineError(message);
}

} // namespace vorlane
