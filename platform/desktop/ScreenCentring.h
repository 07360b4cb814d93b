// Centres a window, frame included, on its monitor, never above or left of
// the monitor's corner, the way the window's first showing needs it: the main
// window on the primary monitor, every other window on the monitor that holds
// the main window's centre.
#pragma once

#include "FrameExtents.h"

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <optional>

class QEventLoop;
class QScreen;
class QWidget;

namespace platform {

// Asks the window manager now for the frame it will give the window, so that
// its answer is there by the time the window is shown.
void askFrameExtents(QWidget &window);
// Places a window that is about to be shown: call it from the window's show
// event, once its size is known.
void centreOnScreen(QWidget &window);

// On X11 a window manager adds its frame after the window is mapped, and puts
// it where it sees fit. Where it tells the frame beforehand
// (_NET_REQUEST_FRAME_EXTENTS, answered by most), the window is placed frame
// and all before it is mapped; where it has not told one for the first
// window (kwin, fluxbox, Window Maker, fvwm3 and awesome take no request;
// twm, ctwm, pekwm, blackbox and i3 publish no frame), a window of our own
// that no one sees shows the frame and where the window manager puts a new
// window. Once the window manager has framed and placed the window, its real
// place is compared with the centre and the window is moved there, a few
// times at most: a window manager that will not have it there is left alone.
// What a window manager did with one window is remembered for the next of
// its kind; where no frame is published, the first window of a later kind is
// mapped minimised, framed and placed where no one sees it, and only then
// restored. Until the frame is known the window paints nothing. Nothing ever
// waits for a window manager that has not answered before, nor for one whose
// answer a framed window proved wrong.
class ScreenCentring : public QObject, public QAbstractNativeEventFilter {
public:
    explicit ScreenCentring(QWidget &window);
    ~ScreenCentring() override;

    static ScreenCentring &of(QWidget &window);

    void askFrameExtents();
    void place();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    enum class State {
        Unplaced,  // not shown yet, or shown and settled
        Answering, // before the map: the frame the window manager was asked for is awaited
        Unseen,    // mapped minimised, so that no one sees it: the frame is awaited
        Mapping,   // placed and shown: the map is awaited
        Framing,   // mapped: the frame is awaited
        Landing,   // framed: the window is moved until it lands centred and stays there
    };

    void watch(bool on);
    void awaitAnswer();
    void check();
    void placeUnseen();
    void settle();
    void hold();
    void release();
    void restore();

    QWidget &window_;
    std::optional<X11Window> x11_;
    State state_ = State::Unplaced;
    bool requested_ = false; // the window manager was asked for this window's frame
    bool watching_ = false;
    bool holding_ = false;   // the window paints nothing until its frame is known
    bool minimised_ = false; // mapped minimised until it is placed
    bool framesPublished_ = false;
    int moves_ = 0;          // made after the map
    bool shownAgain_ = false; // shown while still mapped: the window manager did not place it
    bool toldBeforeMap_ = false; // placed with a frame told before the map
    bool lookedAgain_ = false;
    QTimer deadline_;
    QTimer lookAgain_;
    QEventLoop *answer_ = nullptr;
    QRect monitor_;  // device pixels, as are the places
    QSize client_;
    QMargins placedWith_; // the frame the window was placed with
    QPoint wanted_;  // the client area's place that centres the window
    QPoint askedAt_; // the client area's place asked for last
    QPoint seenAt_;  // where it was last seen
};

} // namespace platform
