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
    Timer(Form *owner, TickSource &ticks, int intervalMs, bool enabled);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Called by the window when it is first exposed.
    void windowExposed();

    std::function<void()> OnTimer;

private:
    Form *owner_;
    bool enabled_ = false;
    std::unique_ptr<Ticker> ticker_;
};

} // namespace platform
