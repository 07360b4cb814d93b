#include "TickSource.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace platform {

namespace {

class QtTicker final : public Ticker {
public:
    QtTicker(int intervalMs, std::function<void()> tick) : intervalNs_(intervalMs * 1'000'000LL), tick_(std::move(tick))
    {
        // Precise, so that no tick comes before its place on the grid.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Armed for the next tick before this one is handled. Qt holds a
            // timer back while its own tick is being handled, but to Qt this
            // is a new timer: a tick that opens a modal box does not keep the
            // next one from coming while the box is open.
            arm(next_ + 1);
            tick_();
        });
    }

    void start() override
    {
        grid_.start();
        arm(1);
    }

    void resume() override
    {
        if (!timer_.isActive())
            arm(grid_.nsecsElapsed() / intervalNs_ + 1);
    }

    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    // Arms the timer for the tick of that number on the grid, or for the next
    // one still to come where it has passed (a late tick does not bring the
    // ones after it forward).
    void arm(qint64 tick)
    {
        const qint64 elapsed = grid_.nsecsElapsed();
        next_ = std::max(tick, elapsed / intervalNs_ + 1);
        const qint64 waitNs = next_ * intervalNs_ - elapsed;
        timer_.start(int((waitNs + 999'999) / 1'000'000)); // whole milliseconds, rounded up
    }

    const qint64 intervalNs_;
    std::function<void()> tick_;
    QTimer timer_;
    QElapsedTimer grid_; // since the last start()
    qint64 next_ = 0;    // the number of the tick armed for, counted on the grid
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
