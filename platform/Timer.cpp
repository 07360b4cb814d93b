#include "Timer.h"

namespace platform {

Timer::Timer(QObject *owner, int intervalMs, bool enabled) : QObject(owner)
{
    // Precise, so that no tick comes before its interval has passed.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    // Qt holds a timer back while its own handler runs, so a tick that opens a
    // modal box would stop the timer until the box is closed. Each tick is
    // therefore run from the event queue: the timer goes on ticking, and a tick
    // that opens a box lets later ticks open theirs on top of it.
    connect(&timer_, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (timer_.isActive() && OnTimer)
                    OnTimer();
            },
            Qt::QueuedConnection);
    });
    setEnabled(enabled);
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == timer_.isActive())
        return;
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

} // namespace platform
