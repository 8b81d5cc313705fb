#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <optional>

namespace vorlane {

// Messages at the tray icon, where the user looks for them:
// - A message that comes before the icon has its place in the tray (the first one of a start,
//   a moment after the icon was added) waits until it has one, so that it does not open in a
//   corner of the screen; one that waits is replaced by a newer one.
// - A window that the program shows while a message is up does not cover it: the message is
//   put back on top.
// - Without a tray there is no icon to show a message at: nothing is shown (the warning
//   channel has every message).
class TrayMessages : public QObject
{
    Q_OBJECT
public:
    // How long a message stays, and how long one waits for the icon's place at most before it
    // is shown wherever the toolkit can put it.
    static constexpr int ShownMs = 10000;
    static constexpr int PlaceWaitMs = 5000;

    explicit TrayMessages(QSystemTrayIcon *tray);
    ~TrayMessages() override;

    void show(const QString &text, QSystemTrayIcon::MessageIcon icon);

    // Whether the icon sits in the tray now, at the place that its geometry gives.
    static bool iconPlaced(const QSystemTrayIcon *tray);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Message
    {
        QString text;
        QSystemTrayIcon::MessageIcon icon;
    };
    void showWhenPlaced();
    void showNow(const Message &message);

    QPointer<QSystemTrayIcon> m_tray;
    std::optional<Message> m_waiting;
    QTimer m_poll;
    int m_waitedMs = 0;
};

} // namespace vorlane
