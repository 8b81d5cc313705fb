#include "platform/systemports.h"

#include "platform/portname.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <cerrno>
#include <map>
#include <sys/stat.h>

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
    for (const QFileInfo &link :
        folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString device = link.canonicalFilePath();
        if (!device.isEmpty())
            names.emplace(device, link.absoluteFilePath());
    }
    return names;
}

std::string describeUsb(const QSerialPortInfo &info, const AdapterIdentity &adapter)
{
    std::string text = "USB serial (" + adapter.vendor + ":" + adapter.product;
    const QString product = info.description().trimmed();
    if (!product.isEmpty())
        text += ", " + local(product);
    text += ")";
    if (!adapter.serial.empty())
        text += ", serial number " + adapter.serial;
    return text;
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
            port.description = what.isEmpty() ? std::string("serial port") : local(what);
        }
        if (!port.stableName.empty())
            port.description += ", " + port.stableName;
        ports.push_back(std::move(port));
    }
    return ports;
}

std::string nameOf(const std::string &port)
{
    const auto name = systemPortName(port);
    if (!name)
        return {};
    // A link (a stable name) stands for the device it points to.
    const QString device = QFileInfo(*name).canonicalFilePath();
    return local(device.isEmpty() ? *name : device);
}

bool surelyAbsent(const std::string &name)
{
    struct stat info
    { };
    return ::stat(name.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool sameName(const std::string &a, const std::string &b)
{
    return a == b;
}

} // namespace systemports

} // namespace vorlane
