#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

namespace vorlane {

// What both windows share in how they look and answer the keyboard.
namespace WindowLook {

// Enter and keypad Enter on a focused, enabled button of the window click it, as Space does.
// A held key clicks once.
void clickButtonsOnEnter(QWidget *window);

// The focused button always carries its focus mark, also before the first Tab.
void showFocusMarks(QWidget *window);

// The room a text has inside a control: the contents of a button or the edit field of a combo
// box less two pixels on each side, a label's width less one pixel on each side.
int captionRoom(const QWidget *control);

// Gives the window the platform's user-interface font at the largest point size, from the
// platform's own down to 7 pt, at which every button's and label's caption and every text in
// `laterTexts` (name of a control, text it will show) fits its control. Keeps the geometry.
void fitCaptions(QWidget *window, const QList<QPair<QString, QString>> &laterTexts = {});

// The name of the device at the end of a device path ("ttyUSB0" for "/dev/ttyUSB0"); any other
// port text as it is.
QString deviceName(const QString &port);

} // namespace WindowLook
} // namespace vorlane
