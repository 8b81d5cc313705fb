#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

namespace vorlane {

// The program's own drawings: the tray and window icons and the lamps beside the switches.
namespace Pictures {

// A light bulb, 16 and 32 px: the main window's icon and the tray icon while the link is up.
QIcon onlineIcon();
// The same bulb, paler, with a small red cross at its lower left, 16 px: the settings dialog's
// icon and the tray icon until the controller first answers.
QIcon offlineIcon();
// 14 x 14 lamps on a transparent background: bright green when the output is on, grey-green
// when it is off.
QPixmap litLamp();
QPixmap unlitLamp();

// Paints the lit bulb of onlineIcon() on a square of the given side at the painter's origin.
// The icon files that an installed program brings (PNG and SVG) are made from it at build time.
void paintOnlineBulb(QPainter &painter, qreal side);

} // namespace Pictures
} // namespace vorlane
