#pragma once

#include "link/eventpump.h"

#include <QObject>
#include <QTimer>

namespace vorlane {

// The waits on Qt's event loop: a precise single-shot timer, and processEvents() that blocks
// until the next event instead of spinning.
class QtEventPump : public QObject, public EventPump
{
    Q_OBJECT
public:
    explicit QtEventPump(QObject *parent = nullptr);

    void startTimer(int ms, std::function<void()> onTimeout) override;
    void stopTimer() override;
    void runEvents(bool holdUserInput) override;

private:
    QTimer m_timer;
    std::function<void()> m_onTimeout;
};

} // namespace vorlane
