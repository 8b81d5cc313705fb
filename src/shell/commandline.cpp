/*
 * Decides from the arguments whether the program starts, prints an answer or refuses.
 * answerCommandLine declares the known options, parses, and returns nothing for a normal start;
 * otherwise it passes a text builder to showCommandLineAnswer and returns the exit status. The
 * help names the settings file through programSettingsLocation, which the start-up calls too, so
 * both speak of the same place.
 */
#include "shell/commandline.h"

#include "platform/commandanswer.h"
#include "shell/localtext.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace vorlane {

namespace {

enum : int { Usage = 2 };

// The options that the toolkit takes from the command line itself (its application objects and
// its platform plugins), with or without a value. They are accepted here and left to it.
void acceptToolkitOptions(QCommandLineParser &parser)
{
    const char *const withValue[] = { "platform", "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowtitle", "qwindowicon", "session", "style", "stylesheet",
        "qmljsdebugger", "display", "name", "visual", "geometry", "title", "icon" };
    const char *const flags[]
        = { "reverse", "widgetcount", "testability", "nograb", "dograb", "qdevel", "qdebug" };
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name));
        // The value name is what makes the option take a value. Without it, "offscreen" in
        // "-platform offscreen" would count as a stray argument and be refused.
        option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

QString settingsText(const SettingsLocation &settings)
{
    QString text = QStringLiteral("The port and speed are kept in %1.")
                       .arg(QDir::toNativeSeparators(fromLocal(settings.file)));
    if (settings.current() != settings.file)
        text += QStringLiteral(" Until that file exists they are read from %1.")
                    .arg(QDir::toNativeSeparators(fromLocal(settings.current())));
    return text;
}

} // namespace

SettingsLocation programSettingsLocation()
{
    return chooseSettingsLocation(
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .toStdString());
}

std::optional<int> answerCommandLine(int &argc, char **argv)
{
    // Taken from argv directly, as QCoreApplication::arguments() needs an application object. The
    // program name stays in front because parse() skips the first entry.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // "-platform offscreen", as the toolkit writes its options, is one option with its value.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    acceptToolkitOptions(parser);
    // parse() only reports what it finds; process() would print its own answer and end the
    // program.
    bool understood = parser.parse(arguments);
    QString error = parser.errorText();
    // A stray word is no error to the parser: "COM3" alone parses, lands among the positional
    // arguments and is refused here, which leads to status 2.
    if (understood && !parser.positionalArguments().isEmpty()) {
        understood = false;
        error
            = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().front());
    }
    const bool wantsHelp
        = understood && (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")));
    const bool wantsVersion = understood && parser.isSet(version);
    if (understood && !wantsHelp && !wantsVersion)
        return std::nullopt;

    // The text is built inside the callback, not before the call, because the settings paths need
    // the application object.
    showCommandLineAnswer(argc, argv, !understood, [&]() -> QString {
        parser.setApplicationDescription(
            QStringLiteral("Tray utility for the three-output light controller on a serial line.\n")
            + settingsText(programSettingsLocation()));
        if (!understood)
            return QStringLiteral("%1: %2\n\n%3")
                .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), error,
                    parser.helpText());
        // With both options given, help wins over version.
        if (wantsVersion && !wantsHelp)
            return QCoreApplication::applicationName() + QLatin1Char(' ')
                + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return parser.helpText();
    });
    return understood ? 0 : Usage;
}

} // namespace vorlane
