// A timer of a window: ticks at its interval while enabled, also while a modal
// box or window is open.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace platform {

class Timer : public QObject {
public:
    Timer(QObject *owner, int intervalMs, bool enabled);

    bool enabled() const { return timer_.isActive(); }
    void setEnabled(bool enabled);

    std::function<void()> OnTimer;

private:
    QTimer timer_;
    bool heldBack_ = false; // a tick of this timer is being handled
};

} // namespace platform
