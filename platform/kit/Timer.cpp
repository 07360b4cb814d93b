#include "Timer.h"

#include "Form.h"
#include "Guard.h"

namespace platform {

Timer::Timer(Form *owner, TickSource &ticks, int intervalMs, bool enabled, Rest rest)
    : QObject(owner), owner_(owner), rest_(rest), ticker_(ticks.ticker(intervalMs, [this] { tick(); }))
{
    setEnabled(enabled);
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (!enabled)
        ticker_->stop();
    else if (owner_->exposed())
        ticker_->start();
}

void Timer::windowExposed()
{
    if (enabled_ && !ticker_->active())
        ticker_->start();
}

void Timer::windowChanged()
{
    changed_ = true;
    if (enabled_ && owner_->exposed())
        ticker_->resume();
}

void Timer::tick()
{
    changed_ = false;
    if (OnTimer)
        guard(OnTimer);
    if (rest_ == Rest::WhileWindowUnchanged && !changed_)
        ticker_->stop();
}

} // namespace platform
