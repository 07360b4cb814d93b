#include "Timer.h"

namespace platform {

Timer::Timer(QObject *owner, int intervalMs, bool enabled) : QObject(owner)
{
    // Precise, so that no tick comes before its interval has passed.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (OnTimer)
            OnTimer();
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
