#include "Timer.h"

#include "Form.h"

namespace platform {

Timer::Timer(Form *owner, int intervalMs, bool enabled) : QObject(owner), owner_(owner)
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
                if (enabled_ && OnTimer)
                    OnTimer();
            },
            Qt::QueuedConnection);
    });
    setEnabled(enabled);
}

void Timer::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        timer_.stop();
    else if (!timer_.isActive() && owner_->exposed())
        timer_.start();
}

void Timer::windowExposed()
{
    if (enabled_ && !timer_.isActive())
        timer_.start();
}

} // namespace platform
