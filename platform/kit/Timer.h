// A timer of a window: ticks at its interval while enabled, also while a modal
// box or window is open. A timer enabled before its window was first seen
// starts counting when the window is first exposed.
#pragma once

#include "TickSource.h"

#include <QObject>
#include <functional>
#include <memory>

namespace platform {

class Form;

class Timer : public QObject {
public:
    // Whether the timer may rest while its window stays as it is.
    enum class Rest {
        Never,
        // For a tick that only reads its window's controls and changes them:
        // after a tick that changed none of them, the next one would find
        // all as this one did, so the timer rests until a control of its
        // window changes, and then ticks on where it would have ticked.
        WhileWindowUnchanged,
    };

    Timer(Form *owner, TickSource &ticks, int intervalMs, bool enabled, Rest rest = Rest::Never);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Called by the window when it is first exposed.
    void windowExposed();
    // Called by the window when one of its controls has changed what it shows.
    void windowChanged();

    std::function<void()> OnTimer;

private:
    void tick();

    Form *owner_;
    const Rest rest_;
    bool enabled_ = false;
    bool changed_ = false; // a control of the window changed during the tick
    std::unique_ptr<Ticker> ticker_;
};

} // namespace platform
