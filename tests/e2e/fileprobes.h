#pragma once

// Probes of the files a test looks at: whether a serial device opens, a settings file's lines.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {

// Whether a serial device opens here, as the program would open it.
inline bool deviceOpens(const char *path)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios attributes {};
    const bool serial = ::tcgetattr(fd, &attributes) == 0;
    ::close(fd);
    return serial;
}

// A settings file's lines without their ends and blanks, empty lines left out.
inline QStringList lines(const QByteArray &text)
{
    QStringList out;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.trimmed().isEmpty())
            out << QString::fromLocal8Bit(line.trimmed());
    }
    return out;
}

} // namespace e2e
