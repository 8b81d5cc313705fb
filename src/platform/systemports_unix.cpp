/*
 * Builds the port list from QSerialPortInfo, joining each device with its by-id link and, where no
 * USB identity is known, with the UART kind that sysfs gives. listed() gathers the links once and
 * looks each device up by its path, so the join holds only where both sides spell that path alike.
 * nameOf() resolves a link to the device path as well, which lets a Port setting be compared with
 * a listed name through sameName(). unlisted() and surelyAbsent() ask the file system about one
 * name, and nothing is kept between calls.
 */
#include "platform/systemports.h"

#include "platform/portname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <cerrno>
#include <iterator>
#include <map>
#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace vorlane {

namespace {

std::string local(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

// The device each stable name under /dev/serial/by-id stands for.
std::map<QString, QString> stableNames()
{
    std::map<QString, QString> names;
    const QDir folder(QStringLiteral("/dev/serial/by-id"));
    // The links lead to character devices, which QDir::Files alone would leave out, hence
    // QDir::System. That flag also lets in broken links; their canonical path is empty, so the
    // check below drops them.
    for (const QFileInfo &link :
        folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString device = link.canonicalFilePath();
        // When two links lead to one device, emplace keeps the one met first.
        if (!device.isEmpty())
            names.emplace(device, link.absoluteFilePath());
    }
    return names;
}

std::string describeUsb(const QSerialPortInfo &info, const AdapterIdentity &adapter)
{
    return systemports::usbDescription(adapter, local(info.description().trimmed()));
}

// The kind of UART behind a port on the board, as sysfs numbers it ("4" is a 16550A); empty
// when unknown.
QString uartOf(const QSerialPortInfo &info)
{
    QFile file(QStringLiteral("/sys/class/tty/%1/type").arg(info.portName()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const char *const kinds[]
        = { nullptr, "8250", "16450", "16550", "16550A", nullptr, "16650", "16650V2", "16750" };
    // Text that is no number converts to 0, so an unreadable value ends as unknown, just like a
    // number past the table or one with a null entry.
    const int kind = file.readAll().trimmed().toInt();
    return kind > 0 && kind < int(std::size(kinds)) && kinds[kind]
        ? QString::fromLatin1(kinds[kind])
        : QString();
}

} // namespace

namespace systemports {

std::vector<PortInfo> listed()
{
    const auto stable = stableNames();
    std::vector<PortInfo> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortInfo port;
        const QString location = info.systemLocation();
        port.name = local(location);
        port.port = port.name;
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            port.adapter = usbAdapter(
                info.vendorIdentifier(), info.productIdentifier(), local(info.serialNumber()));
        if (const auto found = stable.find(location); found != stable.end())
            port.stableName = local(found->second);
        if (port.adapter) {
            port.description = describeUsb(info, *port.adapter);
        } else {
            const QString what = info.description().trimmed();
            const QString uart = uartOf(info);
            port.description = !what.isEmpty() ? local(what)
                : uart.isEmpty()               ? std::string("serial port")
                                               : "serial port, " + local(uart) + " UART";
        }
        if (!port.stableName.empty())
            port.description += ", " + port.stableName;
        ports.push_back(std::move(port));
    }
    return ports;
}

std::optional<PortInfo> unlisted(const std::string &name)
{
#ifdef Q_OS_LINUX
    // A pseudo-terminal (the controller simulator's end, a terminal server's port) is no serial
    // device the system lists, and carries no USB identity.
    struct stat info
    { };
    // Linux gives these major numbers to the /dev/pts devices. stat() follows links, so a link to
    // such a device is accepted too, and the result keeps the link's own name.
    if (::stat(name.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) >= 136
        && major(info.st_rdev) <= 143) {
        PortInfo port;
        port.name = name;
        port.port = name;
        port.description = "pseudo-terminal";
        return port;
    }
#else
    (void)name;
#endif
    return std::nullopt;
}

std::string nameOf(const std::string &port)
{
    const auto name = systemPortName(PortSetting(port));
    if (!name)
        return {};
    // A link (a stable name) stands for the device it points to.
    const QString device = QFileInfo(*name).canonicalFilePath();
    // The canonical path is empty when nothing exists there; the name is then kept as set, so an
    // unplugged port still has one.
    return local(device.isEmpty() ? *name : device);
}

bool surelyAbsent(const std::string &name)
{
    struct stat info
    { };
    // Other failures, such as a denied permission on a folder of the path, leave the question open
    // and give false.
    return ::stat(name.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool sameName(const std::string &a, const std::string &b)
{
    return a == b;
}

} // namespace systemports

} // namespace vorlane
