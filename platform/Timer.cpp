/*
 * Enabling records the wish in enabled_ and starts the ticker if the owner is exposed; otherwise
 * windowExposed starts it later.
 */
#include "Timer.h"

#include "Application.h"
#include "Form.h"

namespace platform {

Timer::Timer(Form *owner, TickSource &ticks, int intervalMs, bool enabled)
    : QObject(owner), owner_(owner), ticker_(ticks.ticker(intervalMs, [this] {
          // OnTimer may be unset, and calling an empty std::function throws.
          if (OnTimer)
              Application::guard(OnTimer);
      }))
{
    setEnabled(enabled);
}

void Timer::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        ticker_->stop();
    else if (!ticker_->active() && owner_->exposed())
        ticker_->start();
}

void Timer::windowExposed()
{
    if (enabled_ && !ticker_->active())
        ticker_->start();
}

} // namespace platform
