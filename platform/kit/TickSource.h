// Where the windows' timers get their ticks: Qt's clock in the program, a clock
// that tests move on by hand.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// Ticks at its interval while started, on a grid laid down by start().
class Ticker {
public:
    virtual ~Ticker() = default;
    // The first tick comes one interval from now, and the grid starts now.
    virtual void start() = 0;
    // Starts again on the grid of the last start(): the next tick comes where it
    // would have come had the ticker never stopped. Does nothing while active.
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual std::unique_ptr<Ticker> ticker(int intervalMs, std::function<void()> tick) = 0;
};

// Qt's clock. A tick that opens a modal box does not stop its ticker: later
// ticks come, and may open their boxes on top of it.
TickSource &qtTicks();

} // namespace platform
