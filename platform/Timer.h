// A timer of a window: ticks at its interval while enabled, also while a modal
// box or window is open. A timer enabled before its window was first seen
// starts counting when the window is first exposed.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace platform {

class Form;

class Timer : public QObject {
public:
    Timer(Form *owner, int intervalMs, bool enabled);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Called by the window when it is first exposed.
    void windowExposed();

    std::function<void()> OnTimer;

private:
    Form *owner_;
    bool enabled_ = false;
    QTimer timer_;
    bool heldBack_ = false; // a tick of this timer is being handled
};

} // namespace platform
