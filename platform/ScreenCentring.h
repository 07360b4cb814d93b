// Centres a window, frame included, on its whole screen, never above or left
// of the screen's corner, the way the window's first showing needs it.
#pragma once

#include "FrameExtents.h"

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <optional>

class QWidget;

namespace platform {

// Asks the window manager now for the frame it will give the window, so that
// its answer is there by the time the window is shown.
void askFrameExtents(QWidget &window);
// Places a window that is about to be shown: call it from the window's show
// event, once its size is known.
void centreOnScreen(QWidget &window);

// On X11 a window manager adds its frame after the window is mapped. Where it
// tells the frame beforehand (_NET_REQUEST_FRAME_EXTENTS, answered by most),
// the window is placed frame and all before it is mapped. Where it does not
// (kwin, fluxbox, twm), the frame another window of ours got stands in, or
// none, and once the window manager has framed the window it is moved into
// place; until then it paints nothing, so that it never shows elsewhere.
// Nothing ever waits for a window manager that has not answered before.
class ScreenCentring : public QObject, public QAbstractNativeEventFilter {
public:
    explicit ScreenCentring(QWidget &window);
    ~ScreenCentring() override;

    static ScreenCentring &of(QWidget &window);

    void askFrameExtents();
    void place();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void placeWithoutFrame();
    void check();
    void hold();
    void release();

    QWidget &window_;
    std::optional<X11Window> x11_;
    bool requested_ = false; // the window manager was asked for this window's frame
    bool watching_ = false;
    bool mapped_ = false;
    bool settled_ = false;
    bool holding_ = false;
    bool framesPublished_ = false;
    xcb_atom_t extentsAtom_ = XCB_ATOM_NONE;
    QRect screen_;   // device pixels, as is the place
    QPoint askedAt_; // the client area's place asked for before the map
};

} // namespace platform
