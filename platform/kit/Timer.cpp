#include "Timer.h"

#include "Form.h"
#include "Guard.h"

namespace platform {

Timer::Timer(Form *owner, TickSource &ticks, int intervalMs, bool enabled, Ticking ticking)
    : QObject(owner), owner_(owner), ticking_(ticking), ticker_(ticks.ticker(intervalMs, [this] { tick(); }))
{
    setEnabled(enabled);
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (!enabled)
        ticker_->cancel();
    else if (owner_->exposed())
        start();
}

void Timer::windowExposed()
{
    if (enabled_)
        start();
}

void Timer::askForTick()
{
    asked_ = true;
    if (enabled_ && owner_->exposed())
        ticker_->tickAtNextPoint();
}

void Timer::start()
{
    ticker_->layGrid();
    if (ticking_ == Ticking::EveryPoint || asked_)
        ticker_->tickAtNextPoint();
}

void Timer::tick()
{
    // The next tick is asked for before this one is handled, so that a tick
    // that opens a modal box does not hold up the ones after it.
    if (ticking_ == Ticking::EveryPoint)
        ticker_->tickAtNextPoint();
    asked_ = false;
    if (OnTimer)
        guard(OnTimer);
}

} // namespace platform
