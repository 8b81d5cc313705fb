#include "platform/commandanswer.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>

namespace vorlane {

void showCommandLineAnswer(
    int &argc, char **argv, bool isError, const std::function<QString()> &text)
{
    // No display: the answer goes to the terminal.
    QCoreApplication app(argc, argv);
    const QByteArray bytes = text().toLocal8Bit();
    std::FILE *to = isError ? stderr : stdout;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}

} // namespace vorlane
