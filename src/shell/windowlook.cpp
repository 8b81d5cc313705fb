/*
 * Adjusts a finished window's behaviour and captions from outside, without subclassing its
 * widgets. Two event filters, owned by the window, make Enter click the focused button and keep
 * the focus mark visible. fitCaptions() lowers the window's font until the texts fit the room that
 * captionRoom() gets from the style, and deviceName() shortens a device path. The setup functions
 * look children up once, so call them after the widgets exist.
 */
#include "shell/windowlook.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace vorlane::WindowLook {

namespace {

class EnterClicks : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // Enter on the keypad carries KeypadModifier, which is masked out; with Ctrl, Shift or Alt
        // the key passes through.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QPushButton *>(watched);
        if (!button || !button->isEnabled())
            return false;
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
            // The click may end the program or discard the window; nothing here runs after.
            button->click();
        }
        // Releases and auto-repeats are swallowed too, so holding Enter down clicks once.
        return true;
    }
};

class FocusMarks : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The toolkit draws the mark only after a focus change by keyboard and forgets that on
        // a mouse press; put it back whenever the window shows or a button takes the focus.
        if (event->type() == QEvent::Show || event->type() == QEvent::FocusIn
            || event->type() == QEvent::WindowActivate) {
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                QWidget *window = widget->window();
                // Acts only when the attribute has been lost, so ordinary events cause no extra
                // repaint.
                if (!window->testAttribute(Qt::WA_KeyboardFocusChange)) {
                    window->setAttribute(Qt::WA_KeyboardFocusChange);
                    if (QWidget *focused = window->focusWidget())
                        focused->update();
                }
            }
        }
        return false;
    }
};

bool fits(const QWidget *control, const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text) <= captionRoom(control);
}

} // namespace

void clickButtonsOnEnter(QWidget *window)
{
    auto *filter = new EnterClicks(window);
    for (QPushButton *button : window->findChildren<QPushButton *>())
        button->installEventFilter(filter);
}

void showFocusMarks(QWidget *window)
{
    auto *filter = new FocusMarks(window);
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    // Show and WindowActivate reach the window itself, FocusIn the buttons, so both are watched.
    window->installEventFilter(filter);
    for (QPushButton *button : window->findChildren<QPushButton *>())
        button->installEventFilter(filter);
}

int captionRoom(const QWidget *control)
{
    QStyle *style = control->style();
    constexpr int Clearance = 2; // inside a button or a box; one pixel beside a label's text
    int room = control->width() - 2;
    if (auto *button = qobject_cast<const QPushButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.features = QStyleOptionButton::None;
        // Some styles keep space for a default button's frame, so auto-default has to be in the
        // option for the contents width to be right.
        if (button->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        room -= 2 * Clearance;
    } else if (auto *box = qobject_cast<const QComboBox *>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        room
            = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
                  .width();
        // A line edit keeps a small margin of its own on both sides of its text.
        room -= 4 + 2 * Clearance;
    }
    return room;
}

void fitCaptions(QWidget *window, const QList<QPair<QString, QString>> &laterTexts)
{
    // Gathers the captions shown now and those to come later, so that one size is sought for them
    // all. A name in laterTexts with no widget in the window is skipped.
    QList<QPair<const QWidget *, QString>> texts;
    for (const QPushButton *button : window->findChildren<QPushButton *>())
        texts.append({ button, button->text() });
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts.append({ label, label->text() });
    }
    for (const auto &[name, text] : laterTexts) {
        if (const auto *control = window->findChild<QWidget *>(name))
            texts.append({ control, text });
    }

    QFont font = QApplication::font(window);
    // pointSizeF() is -1 for a font set in pixels; 9 pt stands in for it then.
    const qreal own = font.pointSizeF() > 0 ? font.pointSizeF() : 9.0;
    // From 8.25 the tries are 8.25, 7.75, 7.25 and 7. The last is kept even if a text is still too
    // wide, and a font smaller than 7 starts at 7.
    qreal size = std::max(own, 7.0);
    for (;;) {
        font.setPointSizeF(size);
        const bool allFit = std::all_of(texts.cbegin(), texts.cend(),
            [&font](const auto &entry) { return fits(entry.first, font, entry.second); });
        if (allFit || size <= 7.0)
            break;
        // Half-point steps from a size such as 8.25 would pass 7 pt by; 7 pt is the last try.
        size = std::max(size - 0.5, 7.0);
    }
    // A font change can make the window lay itself out anew and change size, so its geometry is
    // put back.
    const QRect geometry = window->geometry();
    window->setFont(font);
    window->setGeometry(geometry);
}

QString deviceName(const QString &port)
{
    if (!port.startsWith(QLatin1Char('/')))
        return port;
    QString path = port;
    // Trailing slashes go first, or "/dev/ttyS1/" would give an empty name instead of "ttyS1". A
    // lone "/" is kept by the size check and comes back unchanged.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return last.isEmpty() ? port : last;
}

} // namespace vorlane::WindowLook
