#include "shell/brightnessslider.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace vorlane {

void BrightnessSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    // Styles fill from the minimum end. Drawn as the mirror image (minimum at the other end,
    // value mirrored), the thumb and the ticks stay where they are and the fill starts at the
    // bottom end.
    option.upsideDown = !option.upsideDown;
    option.sliderPosition = option.maximum - (option.sliderPosition - option.minimum);
    option.sliderValue = option.maximum - (option.sliderValue - option.minimum);
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

} // namespace vorlane
