#include "TickSource.h"

#include <QAbstractEventDispatcher>
#include <QTimer>

namespace platform {

namespace {

class QtTicker final : public Ticker {
public:
    QtTicker(int intervalMs, std::function<void()> tick) : tick_(std::move(tick))
    {
        // Precise, so that no tick comes before its interval has passed.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            heldBack_ = true;
            tick_();
            heldBack_ = false;
        });
        // Qt holds a timer back while its own tick is being handled, so a
        // tick that opens a modal box would stop the timer until the box is
        // closed. Once the box's event loop waits for events, the timer is
        // started anew: to Qt it is a new timer, so it goes on ticking.
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &timer_,
                         [this] {
                             if (std::exchange(heldBack_, false) && timer_.isActive())
                                 timer_.start();
                         });
    }

    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    std::function<void()> tick_;
    QTimer timer_;
    bool heldBack_ = false; // a tick is being handled
};

class QtTicks final : public TickSource {
public:
    std::unique_ptr<Ticker> ticker(int intervalMs, std::function<void()> tick) override
    {
        return std::make_unique<QtTicker>(intervalMs, std::move(tick));
    }
};

} // namespace

TickSource &qtTicks()
{
    static QtTicks ticks;
    return ticks;
}

} // namespace platform
