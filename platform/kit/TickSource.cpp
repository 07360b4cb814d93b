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
        // Precise, so that no tick comes before its point on the grid.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        // Qt holds a timer back while its own tick is being handled, but a
        // tick asked for while one is handled arms the timer anew, and to Qt
        // that is a new timer: a tick that opens a modal box does not keep the
        // next one from coming while the box is open.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            last_ = next_;
            tick_();
        });
    }

    void layGrid() override
    {
        timer_.stop();
        grid_.start();
        last_ = 0;
    }

    void tickAtNextPoint() override
    {
        if (timer_.isActive())
            return;
        // The next point after now, and after the last tick's even if that
        // came a little early; a late tick does not bring the next one forward.
        const qint64 elapsed = grid_.nsecsElapsed();
        next_ = std::max(elapsed / intervalNs_ + 1, last_ + 1);
        const qint64 waitNs = next_ * intervalNs_ - elapsed;
        timer_.start(int((waitNs + 999'999) / 1'000'000)); // whole milliseconds, rounded up
    }

    void cancel() override { timer_.stop(); }

private:
    const qint64 intervalNs_;
    std::function<void()> tick_;
    QTimer timer_;
    QElapsedTimer grid_; // since the last layGrid()
    qint64 next_ = 0;    // the point armed for, counted on the grid
    qint64 last_ = 0;    // the point of the last tick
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
