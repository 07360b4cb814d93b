// Where the windows' timers get their ticks: Qt's clock in the program, a clock
// that tests move on by hand.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// One tick at a time, each asked for, on a grid of points one interval apart.
class Ticker {
public:
    virtual ~Ticker() = default;
    // Lays the grid down now, its first point one interval away; a tick asked
    // for on the old grid is dropped.
    virtual void layGrid() = 0;
    // Asks for a tick at the grid's next point still to come. Does nothing
    // while a tick is asked for; a tick being handled is no longer asked for.
    virtual void tickAtNextPoint() = 0;
    // Drops the tick asked for, if any.
    virtual void cancel() = 0;
};

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual std::unique_ptr<Ticker> ticker(int intervalMs, std::function<void()> tick) = 0;
};

// Qt's clock. A tick that opens a modal box does not hold up the next one
// asked for: it comes, and may open its box on top of it.
TickSource &qtTicks();

} // namespace platform
