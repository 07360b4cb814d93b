#include "ScreenCentring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

namespace {

using namespace std::chrono_literals;

// A window manager that has answered once answers again within a few
// milliseconds; this is the limit on a machine under load.
constexpr auto AnswerTime = 500ms;
// The longest a window stays unpainted while its frame is not known: a window
// manager that publishes frames and never sets one would keep it blank.
constexpr int LongestHoldMs = 500;

// What the window manager of this session has shown so far.
std::optional<QMargins> lastFrame; // the frame it gave a window of ours
bool answersRequests = false;      // it has answered a request for a frame

// Where the client area goes when the whole window, frame and all, is centred.
QPoint centredClient(const QRect &area, QSize client, const QMargins &frame)
{
    const QSize whole = client.grownBy(frame);
    const QPoint corner(area.x() + std::max(0, (area.width() - whole.width()) / 2),
                        area.y() + std::max(0, (area.height() - whole.height()) / 2));
    return corner + QPoint(frame.left(), frame.top());
}

std::optional<QMargins> awaitAnswer(const X11Window &window)
{
    // Qt's event loop is not running here, so the property is read until it appears.
    const auto deadline = std::chrono::steady_clock::now() + AnswerTime;
    do {
        if (std::optional<QMargins> frame = window.frameExtents())
            return frame;
        std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

} // namespace

void askFrameExtents(QWidget &window)
{
    ScreenCentring::of(window).askFrameExtents();
}

void centreOnScreen(QWidget &window)
{
    ScreenCentring::of(window).place();
}

ScreenCentring::ScreenCentring(QWidget &window) : QObject(&window), window_(window) {}

ScreenCentring::~ScreenCentring()
{
    if (watching_)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

ScreenCentring &ScreenCentring::of(QWidget &window)
{
    for (QObject *child : window.children()) {
        if (auto *found = dynamic_cast<ScreenCentring *>(child))
            return *found;
    }
    return *new ScreenCentring(window);
}

void ScreenCentring::askFrameExtents()
{
    x11_ = X11Window::of(window_);
    requested_ = x11_ && x11_->frameExtentsAnswered();
    if (requested_)
        x11_->requestFrameExtents();
}

void ScreenCentring::place()
{
    const std::optional<X11Window> now = X11Window::of(window_);
    if (!now) {
        placeWithoutFrame();
        return;
    }
    if (!x11_ || x11_->id() != now->id())
        requested_ = false; // asked for a window that has since been made anew
    x11_ = now;

    // The X server counts device pixels: the frame, the screen and the
    // window are measured in them, and only the result goes back to Qt.
    const QRect area = window_.screen()->geometry();
    const qreal ratio = window_.devicePixelRatioF();
    screen_ = QRect(area.topLeft(), (QSizeF(area.size()) * ratio).toSize());

    if (!requested_ && x11_->frameExtentsAnswered()) {
        x11_->requestFrameExtents();
        requested_ = true;
    }
    std::optional<QMargins> frame = x11_->frameExtents();
    if (!frame && requested_ && answersRequests)
        frame = awaitAnswer(*x11_);
    const bool told = frame.has_value();
    answersRequests = answersRequests || told;
    if (!told)
        frame = lastFrame;

    askedAt_ = centredClient(screen_, x11_->size(), frame.value_or(QMargins()));
    const QPointF logical = QPointF(area.topLeft()) + QPointF(askedAt_ - area.topLeft()) / ratio;
    window_.setGeometry(QRect(logical.toPoint(), window_.size()));

    // Without a window manager there is no frame: the window is where it was put.
    if (!x11_->managed())
        return;
    framesPublished_ = x11_->frameExtentsPublished();
    extentsAtom_ = x11_->atom("_NET_FRAME_EXTENTS");
    if (!watching_)
        QCoreApplication::instance()->installNativeEventFilter(this);
    watching_ = true;
    settled_ = false;
    if (!told)
        hold();
}

void ScreenCentring::placeWithoutFrame()
{
    const QRect area = window_.screen()->geometry();
    window_.setGeometry(QRect(centredClient(area, window_.size(), QMargins()), window_.size()));
}

bool ScreenCentring::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (settled_ || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == x11_->id()) {
            mapped_ = true;
            check();
        }
        break;
    case XCB_CONFIGURE_NOTIFY:
        if (mapped_ && reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window == x11_->id())
            check();
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto *changed = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (mapped_ && changed->window == x11_->id() && changed->atom == extentsAtom_)
            check();
        break;
    }
    default:
        break;
    }
    return false;
}

// The window is mapped. Once its frame is known, a frame other than the one
// it was placed for moves it: Qt asks for the client area's place with static
// gravity, which every window manager tried keeps as asked.
void ScreenCentring::check()
{
    const std::optional<QMargins> frame = framesPublished_ ? x11_->frameExtents() : x11_->frameFromTree();
    if (!frame)
        return; // not framed yet
    settled_ = true;
    lastFrame = frame;
    const QPoint wanted = centredClient(screen_, x11_->size(), *frame);
    if (wanted != askedAt_)
        x11_->move(wanted);
    // The move goes to the window manager before the first paint does, so a
    // compositing one shows the window only in its place.
    release();
}

void ScreenCentring::hold()
{
    holding_ = true;
    window_.setUpdatesEnabled(false);
    QTimer::singleShot(LongestHoldMs, this, [this] { release(); });
}

void ScreenCentring::release()
{
    if (!holding_)
        return;
    holding_ = false;
    window_.setUpdatesEnabled(true);
}

} // namespace platform
