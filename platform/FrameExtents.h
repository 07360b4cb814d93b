// The frame an X11 window manager puts around a window, asked for before the
// window is mapped, so that the window can be placed frame and all.
#pragma once

#include <QMargins>
#include <optional>

class QWidget;

namespace platform {

// The frame's left, top, right and bottom widths; nothing when no X11 window
// manager that answers such a request runs, or when it does not answer in time.
std::optional<QMargins> frameExtentsBeforeMapping(QWidget &window);

} // namespace platform
