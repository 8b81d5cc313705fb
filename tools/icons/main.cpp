// Writes the program's icon files for a desktop's icon theme from the same drawing as the tray
// icon: PNGs in hicolor/<n>x<n>/apps and an SVG in hicolor/scalable/apps. Run at build time.

#include "shell/pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cstdio>

namespace {

constexpr int sizes[] = { 16, 22, 24, 32, 48, 64, 128, 256 };

// The result is false in every case, so a caller can report and give up in one expression, as in
// "return fail(...)" or "done || fail(...)".
bool fail(const QString &what)
{
    std::fprintf(stderr, "vorlane-icons: %s\n", qPrintable(what));
    return false;
}

bool writePng(const QString &path, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so without this the parts around the bulb would
    // hold garbage.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        vorlane::Pictures::paintOnlineBulb(painter, side);
    }
    // QSaveFile writes to a temporary file until commit(), so a failure on the way leaves an older
    // icon at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return fail(QStringLiteral("cannot write ") + path);
    return true;
}

bool writeSvg(const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write ") + path);
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(QSize(32, 32));
    svg.setViewBox(QRect(0, 0, 32, 32));
    svg.setTitle(QStringLiteral("Vorlane"));
    svg.setDescription(QStringLiteral("A light bulb"));
    {
        // QSvgGenerator writes its document when painting ends, so the painter must be gone before
        // commit() below.
        QPainter painter;
        if (!painter.begin(&svg))
            return fail(QStringLiteral("cannot draw ") + path);
        vorlane::Pictures::paintOnlineBulb(painter, 32);
    }
    if (!file.commit())
        return fail(QStringLiteral("cannot write ") + path);
    return true;
}

bool makeFolder(const QString &path)
{
    // mkpath() also succeeds when the folder is already there, so a second run works.
    return QDir().mkpath(path) || fail(QStringLiteral("cannot make ") + path);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorlane-icons OUTPUT-FOLDER ICON-NAME\n");
        return 2;
    }
    // Nothing is shown: the drawing needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin here, so the variable has to be set before.
    QGuiApplication app(argc, argv);
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("hicolor"));
    const QString name = QString::fromLocal8Bit(argv[2]);

    for (int side : sizes) {
        // One arg(side) fills both places of %2: side 16 gives "16x16".
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(side);
        if (!makeFolder(folder) || !writePng(folder + QLatin1Char('/') + name + ".png", side))
            return 1;
    }
    const QString scalable = root + QStringLiteral("/scalable/apps");
    if (!makeFolder(scalable) || !writeSvg(scalable + QLatin1Char('/') + name + ".svg"))
        return 1;
    return 0;
}
