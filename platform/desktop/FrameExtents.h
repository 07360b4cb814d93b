// A window's X11 window: where it is, and what the window manager says of the
// frame it puts around it. All figures are the X server's own pixels (device
// pixels), which differ from Qt's when the screen is scaled.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <optional>
#include <xcb/xcb.h>

class QWidget;

namespace platform {

// The atoms the placement uses, looked up once per connection, all in one
// round trip.
struct X11Atoms {
    xcb_atom_t frameExtents = XCB_ATOM_NONE;
    xcb_atom_t requestFrameExtents = XCB_ATOM_NONE;
    xcb_atom_t supportingWmCheck = XCB_ATOM_NONE;
    xcb_atom_t supported = XCB_ATOM_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t skipPager = XCB_ATOM_NONE;
    xcb_atom_t motifHints = XCB_ATOM_NONE;

    static X11Atoms intern(xcb_connection_t *connection);
};

// Whether the X server names one of its monitors primary (RandR); false off
// X11 and where RandR is missing.
bool primaryMonitorNamed();

class X11Window {
public:
    // The window's X11 window, created if need be; nothing when the window is
    // not shown through X11 (offscreen, Wayland). The atoms are looked up the
    // first time; the caller keeps them for the windows after this one.
    static std::optional<X11Window> of(QWidget &window, std::optional<X11Atoms> &atoms);

    xcb_window_t id() const { return id_; }
    // Whether the window is mapped, with its parents.
    bool viewable() const;
    // What placing the window needs to know first, asked for together and
    // answered in two round trips: whether a window manager runs (it alone
    // may redirect the root's children), whether it publishes frames as
    // _NET_FRAME_EXTENTS and answers a request for them before a window is
    // mapped, whether the window is mapped, and its frame as published now
    // (see frameExtents).
    struct Facts {
        bool managed = false;
        bool published = false;
        bool answered = false;
        bool viewable = false;
        std::optional<QMargins> frame;
    };
    Facts facts(QSize screen) const;

    void requestFrameExtents() const;
    // What the window manager does with a new window of this size asked for
    // at this place, learned from a window of our own that it frames
    // minimised, kept off the task bar, and that is then destroyed: the frame
    // (as published, or else as the window tree shows it), and where it put
    // the client area. Nothing when it tells no frame in time.
    struct Probed {
        QMargins frame;
        std::optional<QPoint> placed;
    };
    std::optional<Probed> probeFrame(QPoint at, QSize client, QSize screen, int limitMs, bool published) const;
    // _NET_FRAME_EXTENTS as it stands, if it is set to figures a frame on a
    // screen of this size could have.
    std::optional<QMargins> frameExtents(QSize screen) const;
    // The frame as the window tree shows it: the window's outermost ancestor
    // below the root. No frame when the window is a child of the root.
    QMargins frameFromTree() const;
    // Whether the window manager has put the window into a frame of its own.
    bool reparented() const;
    QPoint position() const; // of the client area on the root
    QSize size() const;
    // Asks for the client area at this place on the root.
    void move(QPoint position) const;
    // Asks the window manager to show the window and give it the focus, as a
    // program does for a window it restores.
    void activate() const;

private:
    X11Window(xcb_connection_t *connection, const X11Atoms &atoms, xcb_window_t id, xcb_window_t root)
        : connection_(connection), atoms_(&atoms), id_(id), root_(root)
    {
    }
    void sendToWindowManager(xcb_atom_t type, std::uint32_t first) const;

    xcb_connection_t *connection_;
    const X11Atoms *atoms_;
    xcb_window_t id_;
    xcb_window_t root_;
};

} // namespace platform
