#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace vorlane {

// The main window's place: its client area keeps the distance from the bottom-right corner of
// the screen that 893,523 has on a 1024 x 768 screen (2 pixels to the right edge, 36 to the
// bottom edge), so it sits by the tray. On a screen too small for that, the client area stays
// inside the screen on the right and at the bottom, and the frame (the title bar) inside it on
// the left and at the top, which wins when the window is larger than the screen.
QPoint mainWindowPlace(const QRect &screen, const QSize &client, const QMargins &frame);

} // namespace vorlane
