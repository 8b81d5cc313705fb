/*
 * Rewrites characters that a terminal would act on as readable codes, and applies this to Qt's
 * messages. Once installed, escapingHandler escapes each message and hands it to the handler saved
 * in g_next, or writes it to stderr when none is saved.
 */
#include "platform/consoletext.h"

#include <cstdio>

namespace vorlane {

namespace {

// Controls (C0, DEL, C1), format characters (the direction marks and overrides, zero-width
// characters), the line and paragraph separators and lone surrogates.
bool actsOnTerminal(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QtMessageHandler g_next = nullptr;

void escapingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString shown = escapedForConsole(message);
    if (g_next) {
        g_next(type, context, shown);
        return;
    }
    std::fprintf(stderr, "%s\n", shown.toLocal8Bit().constData());
}

} // namespace

QString escapedForConsole(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        const bool pair
            = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        if (!actsOnTerminal(c)) {
            out += text[i];
            if (pair)
                out += text[++i];
            continue;
        }
        if (pair)
            ++i;
        if (c < 0x80)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QChar(u'0'));
        else if (c < 0x10000)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QChar(u'0'));
        else
            out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QChar(u'0'));
    }
    return out;
}

void escapeConsoleMessages()
{
    const QtMessageHandler previous = qInstallMessageHandler(escapingHandler);
    // On a repeated call the previous handler is escapingHandler itself; saving it would make the
    // handler call itself without end.
    if (previous != escapingHandler)
        g_next = previous;
}

} // namespace vorlane
