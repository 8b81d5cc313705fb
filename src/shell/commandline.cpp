#include "shell/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QApplication>
#include <QMessageBox>
#else
#include <cstdio>
#endif

namespace vorlane {

std::optional<int> answerCommandLine(int &argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tray utility for the three-output light controller on a serial line.\n"
                       "The port and speed are in Settings.ini beside the program."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // The toolkit's own options (-platform, -style, ...) are not known here; they are no error.
    parser.parse(arguments);
    const bool wantsHelp = parser.isSet(help) || parser.isSet(QStringLiteral("help-all"));
    if (!wantsHelp && !parser.isSet(version))
        return std::nullopt;

    const QString name = QCoreApplication::applicationName();
    const QString versionText = name + QLatin1Char(' ') + QCoreApplication::applicationVersion();
#ifdef Q_OS_WIN
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Information, name, wantsHelp ? parser.helpText() : versionText,
        QMessageBox::Ok);
    box.exec();
#else
    // The help text names the program as it was started; no display is needed for it.
    QCoreApplication app(argc, argv);
    const QByteArray text
        = (wantsHelp ? parser.helpText() : versionText + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
#endif
    return 0;
}

} // namespace vorlane
