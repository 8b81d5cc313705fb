/*
 * Draws the program's icons and lamps from vector shapes at run time. paintBulb() holds the one
 * drawing of the bulb in 32-unit coordinates; bulb() puts it on a pixmap, with a cross if asked,
 * and paintOnlineBulb() puts it on a caller's painter. The colour sets are plain constants, but
 * pixmaps need a running QGuiApplication, so icons and lamps are built anew on each call.
 */
#include "shell/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace vorlane::Pictures {

namespace {

// The colour sets below fill these fields by position, so reordering them recolours both bulbs
// without a compiler error.
struct BulbColours
{
    QColor glassLight;
    QColor glassDark;
    QColor outline;
    QColor filament;
    QColor metalLight;
    QColor metalDark;
};

// The bulb is drawn on a 32-unit square and scaled to the size asked for.
void paintBulb(QPainter &p, const BulbColours &c)
{
    QPainterPath glass;
    glass.addEllipse(QRectF(6, 1.5, 20, 20));
    QPainterPath neck;
    neck.moveTo(10, 16.5);
    neck.lineTo(22, 16.5);
    neck.lineTo(20.5, 23.5);
    neck.lineTo(11.5, 23.5);
    neck.closeSubpath();
    // The circle ends at y 21.5 and the neck starts at 16.5; uniting the two overlapping shapes
    // leaves one outline with no line across the glass.
    glass = glass.united(neck);

    QRadialGradient shine(QPointF(13, 8), 16, QPointF(12, 7));
    shine.setColorAt(0.0, c.glassLight);
    shine.setColorAt(1.0, c.glassDark);
    p.setPen(QPen(c.outline, 1.2));
    p.setBrush(shine);
    p.drawPath(glass);

    // The filament: two wires up from the base and a small coil between them.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.filament, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath wire;
    wire.moveTo(13.5, 23);
    wire.lineTo(13.5, 15);
    wire.cubicTo(14.5, 12, 15.5, 16, 16, 13);
    wire.cubicTo(16.5, 16, 17.5, 12, 18.5, 15);
    wire.lineTo(18.5, 23);
    p.drawPath(wire);

    // Highlight on the glass.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QRectF(9.5, 4.5, 5, 4));

    // The screw base: three bands and the contact at the bottom.
    QLinearGradient metal(QPointF(11, 0), QPointF(21, 0));
    metal.setColorAt(0.0, c.metalDark);
    metal.setColorAt(0.4, c.metalLight);
    metal.setColorAt(1.0, c.metalDark);
    p.setPen(QPen(c.outline, 0.8));
    p.setBrush(metal);
    // The bands start at 23.5, 25.7 and 27.9 and end at 30.1, so the contact, placed at 30,
    // touches the last one.
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(11.5, 23.5 + i * 2.2, 9, 2.2), 1, 1);
    p.setBrush(c.outline);
    p.drawRoundedRect(QRectF(14, 30, 4, 1.6), 0.8, 0.8);
}

QPixmap bulb(int size, const BulbColours &colours, bool crossed)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 32.0 keeps the fraction: 16 px gives 0.5, and the 1.2 outline becomes 0.6 px.
    p.scale(size / 32.0, size / 32.0);
    paintBulb(p, colours);
    if (crossed) {
        // A red cross at the lower left, with a white edge so it reads on any tray colour.
        const QLineF a(QPointF(2.5, 18.5), QPointF(12.5, 28.5));
        const QLineF b(QPointF(12.5, 18.5), QPointF(2.5, 28.5));
        // Both white strokes come before the red ones, or the second would cut across the first
        // red line. Widths 7 and 4 leave a white edge of 1.5 units on each side.
        p.setPen(QPen(QColor(255, 255, 255, 220), 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a);
        p.drawLine(b);
        p.setPen(QPen(QColor(214, 24, 24), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a);
        p.drawLine(b);
    }
    return pixmap;
}

const BulbColours litBulb { QColor(255, 255, 225), QColor(247, 190, 30), QColor(120, 84, 10),
    QColor(190, 90, 0), QColor(235, 235, 235), QColor(120, 120, 125) };
const BulbColours paleBulb { QColor(255, 255, 245), QColor(196, 196, 178), QColor(92, 92, 88),
    QColor(135, 135, 125), QColor(225, 225, 225), QColor(115, 115, 120) };

QPixmap lamp(const QColor &light, const QColor &dark, const QColor &rim)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glass(QPointF(7, 7), 6.5, QPointF(5, 4.5));
    glass.setColorAt(0.0, light);
    glass.setColorAt(1.0, dark);
    p.setPen(QPen(rim, 1));
    p.setBrush(glass);
    // The pen is centred on the ellipse's edge, so the half-pixel inset keeps the 1 px rim inside
    // 0 to 14.
    p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 160));
    p.drawEllipse(QRectF(3.5, 2.5, 4, 3));
    return pixmap;
}

} // namespace

QIcon onlineIcon()
{
    QIcon icon;
    icon.addPixmap(bulb(16, litBulb, false));
    icon.addPixmap(bulb(32, litBulb, false));
    return icon;
}

QIcon offlineIcon()
{
    return QIcon(bulb(16, paleBulb, true));
}

QPixmap litLamp()
{
    return lamp(QColor(200, 255, 190), QColor(30, 200, 40), QColor(20, 110, 25));
}

QPixmap unlitLamp()
{
    return lamp(QColor(190, 205, 185), QColor(100, 125, 100), QColor(70, 85, 70));
}

void paintOnlineBulb(QPainter &painter, qreal side)
{
    // paintBulb() leaves its own pen and brush set and the scale is changed here, so the caller's
    // painter state is put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 32.0, side / 32.0);
    paintBulb(painter, litBulb);
    painter.restore();
}

} // namespace vorlane::Pictures
