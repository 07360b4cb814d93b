// A timer of a window: ticks on a grid of its interval while enabled, also
// while a modal box or window is open. A timer enabled before its window was
// first seen lays its grid down when the window is first exposed.
#pragma once

#include "TickSource.h"

#include <QObject>
#include <functional>
#include <memory>

namespace platform {

class Form;

class Timer : public QObject {
public:
    enum class Ticking {
        EveryPoint,
        // For a tick that only follows a change: it comes at the grid's next
        // point after askForTick(), where a timer ticking at every point would
        // have found the change, and no tick comes while nothing is asked.
        WhenAsked,
    };

    Timer(Form *owner, TickSource &ticks, int intervalMs, bool enabled, Ticking ticking = Ticking::EveryPoint);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Called by the window when it is first exposed.
    void windowExposed();
    // Asks a timer that ticks when asked for its next tick. Asked before the
    // grid is laid down or while disabled, it ticks at the grid's first point.
    void askForTick();

    std::function<void()> OnTimer;

private:
    void start();
    void tick();

    Form *owner_;
    const Ticking ticking_;
    bool enabled_ = false;
    bool asked_ = false; // since the last tick
    std::unique_ptr<Ticker> ticker_;
};

} // namespace platform
