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

class X11Window {
public:
    // The window's X11 window, created if need be; nothing when the window is
    // not shown through X11 (offscreen, Wayland).
    static std::optional<X11Window> of(QWidget &window);

    xcb_window_t id() const { return id_; }
    // Whether a window manager runs: it alone may redirect the root's children.
    bool managed() const;
    // Whether the window manager publishes frames as _NET_FRAME_EXTENTS, and
    // whether it answers a request for them before a window is mapped.
    bool frameExtentsPublished() const;
    bool frameExtentsAnswered() const;

    void requestFrameExtents() const;
    // _NET_FRAME_EXTENTS as it stands, if it is set.
    std::optional<QMargins> frameExtents() const;
    // The frame as the window tree shows it: the window's outermost ancestor
    // below the root. No frame when the window is a child of the root.
    QMargins frameFromTree() const;
    QPoint position() const; // of the client area on the root
    QSize size() const;
    // Asks for the client area at this place on the root.
    void move(QPoint position) const;

    xcb_atom_t atom(const char *name) const;

private:
    X11Window(xcb_connection_t *connection, xcb_window_t id, xcb_window_t root)
        : connection_(connection), id_(id), root_(root)
    {
    }
    bool supports(const char *name) const;

    xcb_connection_t *connection_;
    xcb_window_t id_;
    xcb_window_t root_;
};

} // namespace platform
