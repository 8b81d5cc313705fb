/*
 * Sets the window back from the bottom-right corner by fixed gaps, then clamps each axis to the
 * screen.
 */
#include "shell/placement.h"

#include <algorithm>

namespace vorlane {

namespace {

// 1024 - (893 + 129) and 768 - (523 + 209).
constexpr int RightGap = 2;
constexpr int BottomGap = 36;

} // namespace

QPoint mainWindowPlace(const QRect &screen, const QSize &client, const QMargins &frame)
{
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();
    int x = screenRight - RightGap - client.width();
    int y = screenBottom - BottomGap - client.height();
    // The outer max wins: a 129-wide client with a 4-pixel frame on a 100-wide screen at 0 gets x
    // 4, not -31.
    x = std::max(std::min(x, screenRight - client.width()), screen.x() + frame.left());
    y = std::max(std::min(y, screenBottom - client.height()), screen.y() + frame.top());
    return { x, y };
}

} // namespace vorlane
