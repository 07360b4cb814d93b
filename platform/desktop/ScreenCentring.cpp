#include "ScreenCentring.h"

#include "Placement.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

// A window manager that has answered once answers again within a few
// milliseconds; this is the limit on a machine under load.
constexpr int AnswerTimeMs = 500;
// The longest a window manager gets to frame a window no one sees.
constexpr int ProbeTimeMs = 150;
// From the show to the frame: past this, the window manager is left to it.
constexpr int MappingTimeMs = 2000;
// How long a window must stay where it landed before it counts as placed:
// some window managers move a window again after the first placement.
constexpr int QuietTimeMs = 300;
// The moves a window manager gets to put a window where it is asked.
constexpr int MostMoves = 4;
// How long a window manager gets to move a frame away from a first place it
// only passes through.
constexpr int LookAgainMs = 50;
// How far a place may lie from the one asked for on a scaled screen, where
// Qt rounds its own pixels to the X server's.
constexpr int Slack = 2;
// The longest a window stays unpainted while its frame is not known: a window
// manager that publishes frames and never sets one would keep it blank.
constexpr int LongestHoldMs = 500;

// What this session's window manager has shown so far, kept for the next
// window, and the atoms of the connection. One per application.
class Session : public QObject {
public:
    static Session &get()
    {
        QCoreApplication *app = QCoreApplication::instance();
        for (QObject *child : app->children()) {
            if (auto *found = dynamic_cast<Session *>(child))
                return *found;
        }
        return *new Session(app);
    }

    std::optional<X11Atoms> atoms;
    bool answersRequests = false; // it has answered a request for a frame
    // A frame told before the map (answered, published or probed) proved not
    // to be the one the window got.
    bool toldWrong = false;
    bool probed = false;          // a window of our own was framed to learn the frame
    // By the kind of window (its flags): the frame it got, and how far from
    // the place asked for before the map the window manager put it. A kind
    // not seen yet most likely gets both of the last window; how a window
    // manager places it differs from one kind to the next in some.
    QHash<int, QMargins> frames;
    QHash<int, QPoint> misses;
    std::optional<QMargins> lastFrame;
    QPoint lastMiss;

private:
    explicit Session(QObject *parent) : QObject(parent) {}
};

int kindOf(const QWidget &window)
{
    return int(window.windowFlags());
}

// The main window opens on the primary monitor: the one the X server names
// primary, else the one under the pointer, else the first (which Qt then
// takes for primary). Every other window opens on the monitor holding the
// main window's centre.
QScreen *monitorFor(const QWidget &window)
{
    // Every window but the main one is transient for it.
    const QWindow *own = window.windowHandle();
    const QWindow *main = own != nullptr ? own->transientParent() : nullptr;
    if (main != nullptr && main->isVisible()) {
        if (QScreen *beside = QGuiApplication::screenAt(main->geometry().center()))
            return beside;
    }
    if (QGuiApplication::screens().size() > 1 && QGuiApplication::platformName() == QLatin1String("xcb")
        && !primaryMonitorNamed()) {
        if (QScreen *pointed = QGuiApplication::screenAt(QCursor::pos()))
            return pointed;
    }
    return QGuiApplication::primaryScreen();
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

ScreenCentring::ScreenCentring(QWidget &window) : QObject(&window), window_(window)
{
    lookAgain_.setSingleShot(true);
    connect(&lookAgain_, &QTimer::timeout, this, [this] {
        if (state_ == State::Unseen || state_ == State::Framing || state_ == State::Landing)
            check();
    });
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (state_ == State::Answering)
            answer_->quit();
        else
            settle();
    });
}

ScreenCentring::~ScreenCentring()
{
    watch(false);
}

ScreenCentring &ScreenCentring::of(QWidget &window)
{
    for (QObject *child : window.children()) {
        if (auto *found = dynamic_cast<ScreenCentring *>(child))
            return *found;
    }
    return *new ScreenCentring(window);
}

void ScreenCentring::watch(bool on)
{
    if (on != watching_) {
        if (on)
            QCoreApplication::instance()->installNativeEventFilter(this);
        else
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    watching_ = on;
}

void ScreenCentring::askFrameExtents()
{
    x11_ = X11Window::of(window_, Session::get().atoms);
    requested_ = x11_ && x11_->facts(QSize()).answered;
    if (requested_)
        x11_->requestFrameExtents();
}

void ScreenCentring::place()
{
    // Restored from its unseen first map, the window is shown anew to Qt.
    if (state_ != State::Unplaced)
        return;
    Session &session = Session::get();
    QScreen *monitor = monitorFor(window_);
    // A window made on a monitor of another scale goes to its own before it
    // is placed there: Qt 6.8, asked for a place on a monitor of another scale
    // than the window's, puts the window elsewhere on its own.
    if (QWindow *handle = window_.windowHandle();
        handle != nullptr && handle->screen() != nullptr && handle->screen() != monitor
        && handle->screen()->devicePixelRatio() != monitor->devicePixelRatio())
        handle->setScreen(monitor);
    const QRect area = monitor->geometry();
    // The X11 window asked for before, unless it has since been made anew.
    const bool same = x11_ && x11_->id() == static_cast<xcb_window_t>(window_.winId());
    const std::optional<X11Window> now = same ? x11_ : X11Window::of(window_, session.atoms);
    if (!now) {
        window_.setGeometry(QRect(placement::centredClient(area, window_.size(), QMargins()), window_.size()));
        return;
    }
    if (!same)
        requested_ = false;
    x11_ = now;

    // The X server counts device pixels: the frame, the monitor and the
    // window are measured in them, and only the result goes back to Qt. A
    // monitor keeps its corner where the X server has it.
    const qreal ratio = monitor->devicePixelRatio();
    monitor_ = QRect(area.topLeft(), (QSizeF(area.size()) * ratio).toSize());
    client_ = (QSizeF(window_.size()) * ratio).toSize();

    const X11Window::Facts facts = x11_->facts(monitor_.size());
    if (!requested_ && facts.answered) {
        x11_->requestFrameExtents();
        requested_ = true;
    }
    framesPublished_ = facts.published;
    const bool managed = facts.managed;
    if (managed)
        watch(true);
    // A frame told before the map is believed until a window shows another
    // once framed (mutter 48 answers a request with no frame at all, before it
    // has made one): from then on the frames the windows got stand in.
    const bool shown = facts.viewable;
    const bool believed = shown || !session.toldWrong;
    std::optional<QMargins> frame;
    if (believed)
        frame = facts.frame;
    if (!frame && requested_ && session.answersRequests && believed) {
        awaitAnswer();
        frame = x11_->frameExtents(monitor_.size());
    }
    session.answersRequests = session.answersRequests || frame.has_value();
    // Before the first frame is known, the window manager shows on a window
    // of our own, framed minimised where no one sees it and asked for where
    // this one will go, the frame it gives (kwin takes no request for it,
    // fluxbox never answers one, and under load others answered only after
    // the first window was shown; twm, ctwm, pekwm, blackbox and i3 publish
    // none, and the window tree shows it) and where it puts a new window
    // (Window Maker and fvwm3 off the place asked for), so that the window
    // lands centred at its map. By the time the probe is framed, a late
    // answer to our own request is there too.
    if (!frame && !session.probed && managed && believed) {
        session.probed = true;
        const QPoint probeAt = placement::centredClient(monitor_, client_, QMargins());
        const std::optional<X11Window::Probed> probed =
            x11_->probeFrame(probeAt, client_, monitor_.size(), ProbeTimeMs, framesPublished_);
        if (probed) {
            frame = probed->frame;
            if (probed->placed) {
                if (const std::optional<QPoint> miss = placement::placementMiss(probeAt, *probed->placed, probed->frame))
                    session.lastMiss = *miss;
            }
        }
        if (const std::optional<QMargins> answered = x11_->frameExtents(monitor_.size()))
            frame = answered;
    }
    const bool told = frame.has_value();
    toldBeforeMap_ = told && !shown;
    const int kind = kindOf(window_);
    if (!told)
        frame = session.frames.contains(kind) ? session.frames.value(kind) : session.lastFrame;

    // A window shown again while it is still mapped is moved, not mapped:
    // what the window manager does with a new window does not apply.
    placedWith_ = frame.value_or(QMargins());
    wanted_ = placement::centredClient(monitor_, client_, placedWith_);
    const QPoint ask = wanted_ - (shown ? QPoint() : session.misses.value(kind, session.lastMiss));
    const QPoint logical = (QPointF(area.topLeft()) + QPointF(ask - area.topLeft()) / ratio).toPoint();
    window_.setGeometry(QRect(logical, window_.size()));
    // A window made before its size was known (a message box) is only moved
    // by the widget's geometry while it is hidden: its X11 window keeps its
    // first size (640 x 480), which twm, pekwm and blackbox would frame, and
    // Qt, finding the two apart as it maps the window, sets the geometry
    // again, which takes back a minimised state asked for since (pekwm then
    // showed the box at once). Its window gets the widget's geometry now.
    if (QWindow *handle = window_.windowHandle(); handle->geometry() != window_.geometry())
        handle->setGeometry(window_.geometry());
    askedAt_ = area.topLeft() + (logical - area.topLeft()) * ratio; // as Qt asks for it, in its own pixels
    seenAt_ = askedAt_;
    moves_ = 0;
    shownAgain_ = shown;
    lookedAgain_ = false;

    // Without a window manager there is no frame: the window is where it was put.
    if (!managed)
        return;
    // Where no frame is published and none was told for this window (the
    // first dialog or box), the window is mapped minimised, which pekwm,
    // blackbox, twm and ctwm frame without showing the frame (i3 shows any
    // window at once), and restored once it is in its place. (Where frames
    // are published, openbox animates the restore and kwin places the
    // restored window anew.)
    const bool unseen = !shown && !framesPublished_ && !told && !session.misses.contains(kind);
    state_ = shown ? State::Framing : unseen ? State::Unseen : State::Mapping;
    deadline_.start(MappingTimeMs);
    if (!told)
        hold();
    if (unseen) {
        minimised_ = true;
        window_.setWindowState(window_.windowState() | Qt::WindowMinimized);
    }
}

// Qt's event loop runs here only for the answer, and only until the deadline.
void ScreenCentring::awaitAnswer()
{
    QEventLoop loop;
    answer_ = &loop;
    state_ = State::Answering;
    deadline_.start(AnswerTimeMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline_.stop();
    state_ = State::Unplaced;
    answer_ = nullptr;
}

bool ScreenCentring::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (state_ == State::Unplaced || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
        if ((state_ == State::Mapping || state_ == State::Unseen)
            && reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == x11_->id()) {
            // Some window managers map a minimised window inside a frame they
            // keep unmapped; others show it at once, minimised or not.
            if (state_ == State::Unseen && !x11_->viewable()) {
                check();
                break;
            }
            state_ = State::Framing;
            restore();
            check();
        }
        break;
    case XCB_REPARENT_NOTIFY:
        if (state_ == State::Unseen && reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window == x11_->id())
            check();
        break;
    case XCB_CONFIGURE_NOTIFY:
        if ((state_ == State::Unseen || state_ == State::Framing || state_ == State::Landing)
            && reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window == x11_->id())
            check();
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto *changed = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (changed->window != x11_->id() || changed->atom != Session::get().atoms->frameExtents)
            break;
        if (state_ == State::Answering)
            answer_->quit();
        else if (state_ != State::Mapping)
            check();
        break;
    }
    default:
        break;
    }
    return false;
}

// The window is mapped. Once its frame is known, the window's real place is
// compared with the one that centres it, and it is moved by what it missed.
// Qt asks for the client area's place with static gravity, which most window
// managers keep as asked; the others are followed a few moves at most.
void ScreenCentring::check()
{
    // A window closed while it is watched is placed no more: openbox sets its
    // frame to none as it lets it go, which is no frame to learn or move by.
    if (!window_.isVisible()) {
        settle();
        return;
    }
    const std::optional<QMargins> frame = framesPublished_
        ? x11_->frameExtents(monitor_.size())
        : placement::saneFrame(x11_->frameFromTree(), monitor_.size());
    // A frame from the window tree is there only while the window manager
    // holds the window in it: not yet, or no longer once the window closed.
    if (!frame || (!framesPublished_ && !x11_->reparented()))
        return;
    // A window the window manager gave another size (full screen, tiled) is
    // where it wants it.
    const QSize size = x11_->size();
    if ((QPoint(size.width(), size.height()) - QPoint(client_.width(), client_.height())).manhattanLength() > Slack) {
        settle();
        return;
    }
    client_ = size;
    Session &session = Session::get();
    const int kind = kindOf(window_);
    session.frames.insert(kind, *frame);
    session.lastFrame = frame;
    session.toldWrong = session.toldWrong || (toldBeforeMap_ && *frame != placedWith_);
    const QPoint before = wanted_;
    wanted_ = placement::centredClient(monitor_, client_, *frame);
    const QPoint at = x11_->position();
    const bool landed = (at - wanted_).manhattanLength() <= Slack; // Qt's pixels, rounded to the X server's, may miss by one
    // Where the window manager left the window it was asked to map there,
    // before any move of ours: where it is when it lands, or while it has not
    // landed yet (fluxbox passes through a place a pixel off first). A move
    // of its own away from where the window landed is no rule for the next
    // one (mutter moved the About box 39 px up as it reparented it, 230 ms
    // after the map).
    const std::optional<QPoint> miss = moves_ == 0 ? placement::placementMiss(askedAt_, at, *frame) : std::nullopt;
    if (miss && !shownAgain_ && (state_ != State::Landing || landed)) {
        session.misses.insert(kind, *miss);
        session.lastMiss = *miss;
    }
    if (landed) {
        if (state_ == State::Unseen) {
            state_ = State::Mapping;
            restore();
            return;
        }
        // The move went to the window manager before the first paint does, so
        // a compositing one shows the window only in its place.
        release();
        state_ = State::Landing;
        deadline_.start(QuietTimeMs);
        return;
    }
    // A first place far from the one asked for may be one the window only
    // passes through (kwin maps its frame at the screen's corner first): it
    // is looked at again before the window is moved.
    // So is a frame other than the one the window was placed with, where
    // that was found in the window tree or learned from an earlier window
    // rather than told for this one: twm and ctwm, laying out a box's frame,
    // showed passing sizes, and fluxbox a bottom edge 3 px deeper, with the
    // client a pixel off, for a few ms.
    const bool passing =
        moves_ == 0 && (!miss || ((!framesPublished_ || !toldBeforeMap_) && *frame != placedWith_));
    if (passing && !lookedAgain_) {
        lookedAgain_ = true;
        lookAgain_.start(LookAgainMs);
        return;
    }
    // A frame changed since (fluxbox trims its bottom edge once the window
    // has landed) asks for a move whatever was answered.
    if ((state_ == State::Landing || (state_ == State::Unseen && moves_ > 0)) && at == seenAt_ && wanted_ == before)
        return; // the last move not answered yet
    seenAt_ = at;
    const std::optional<QPoint> next = placement::correctedRequest(askedAt_, at, wanted_, monitor_.size());
    if (!next || moves_ == MostMoves) {
        settle();
        return;
    }
    ++moves_;
    askedAt_ = *next;
    x11_->move(askedAt_);
    if (state_ == State::Unseen)
        return;
    state_ = State::Landing;
    deadline_.start(QuietTimeMs);
}

void ScreenCentring::settle()
{
    state_ = State::Unplaced;
    deadline_.stop();
    lookAgain_.stop();
    watch(false);
    restore();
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
    // Enabling updates only asks for a paint, and under load that paint was
    // now and then never made for a window moved to another monitor while it
    // was held (it stayed black): paint it now.
    window_.repaint();
}

void ScreenCentring::restore()
{
    if (!minimised_)
        return;
    minimised_ = false;
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    // Some window managers keep a minimised window minimised when it is only
    // mapped again (kwin did); asked to activate it, they restore it.
    x11_->activate();
}

} // namespace platform
