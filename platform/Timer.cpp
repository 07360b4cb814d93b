#include "Timer.h"

#include "Application.h"
#include "Form.h"

#include <QAbstractEventDispatcher>

namespace platform {

Timer::Timer(Form *owner, int intervalMs, bool enabled) : QObject(owner), owner_(owner)
{
    // Precise, so that no tick comes before its interval has passed.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        heldBack_ = true;
        if (OnTimer)
            Application::guard(OnTimer);
        heldBack_ = false;
    });
    // Qt holds a timer back while its own tick is being handled, so a tick
    // that opens a modal box would stop the timer until the box is closed.
    // Once the box's event loop waits for events, the timer is started anew:
    // to Qt it is a new timer, so it goes on ticking, and a tick that opens a
    // box lets later ticks open theirs on top of it.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (std::exchange(heldBack_, false) && timer_.isActive())
            timer_.start();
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
