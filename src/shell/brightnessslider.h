#pragma once

#include <QSlider>

namespace vorlane {

// The brightness slider: positions run from 0 at the top end to 100 at the bottom end, and the
// brightness is 100 minus the position. It is drawn so that its fill shows the brightness:
// from the bottom end up to the thumb. Positions, keys, clicks and signals are QSlider's own.
class BrightnessSlider : public QSlider
{
    Q_OBJECT
public:
    using QSlider::QSlider;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vorlane
