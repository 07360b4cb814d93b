// The arithmetic of placing a window on X11, in the X server's pixels: where
// the client area goes so that the whole window is centred on its monitor, what
// a window manager's frame figures are worth, and how far a window whose frame
// landed elsewhere must be moved. Whatever the window manager tells, nothing
// here overflows and no window is put where its title bar is off the monitor.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::placement {

// A frame as the window manager published it: the four words of
// _NET_FRAME_EXTENTS (left, right, top, bottom). Figures that no frame around
// a window on this screen could have count as no frame told at all.
std::optional<QMargins> publishedFrame(std::span<const std::uint32_t> words, QSize screen);
// The same bound for a frame worked out from the window tree.
std::optional<QMargins> saneFrame(const QMargins &frame, QSize screen);

// Where the client area goes when the whole window, frame included, is centred
// on the monitor. A window larger than the monitor keeps its frame's top-left
// corner, and with it the title bar, on the monitor.
QPoint centredClient(const QRect &monitor, QSize client, const QMargins &frame);

// The place to ask for next: asked for `asked`, the frame's corner landed at
// `landed` instead of `wanted`, so the request moves by what it missed. No
// move at all when the miss is larger than the monitor: a window manager
// with such figures is not followed.
std::optional<QPoint> correctedRequest(QPoint asked, QPoint landed, QPoint wanted, QSize monitor);

// How far from the place asked for the window manager put a new window's
// client area, when that is a rule worth keeping for the next window: a rule
// of where a frame goes moves the window by no more than the frame's own
// size. A larger miss is a place of the window manager's own choosing, or
// one the window only passes through (kwin first maps a frame at the
// screen's corner).
std::optional<QPoint> placementMiss(QPoint asked, QPoint landed, const QMargins &frame);

} // namespace platform::placement
