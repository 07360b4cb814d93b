/*
 * Asks the X server, over Qt's own xcb connection, how a window is framed, and sends it and the
 * window manager requests. X11Window::of gives a handle where Qt runs on xcb; the handle's methods
 * query the server afresh, so an answer holds for the moment of the call. A frame is found in the
 * property that the window manager publishes, by climbing the window tree, or from a throwaway
 * probe window read in one of these two ways. Failed queries turn into empty, false or zero
 * results, not exceptions.
 */
#include "FrameExtents.h"

#include "Placement.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/randr.h>

namespace platform {

namespace {

struct FreeReply {
    // xcb allocates replies with malloc, so they must go to free and not to delete.
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

Reply<xcb_get_property_reply_t> reply(xcb_connection_t *connection, xcb_get_property_cookie_t cookie)
{
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(connection, cookie, nullptr));
}

// Blocks for one round trip. The length counts 32-bit units, not bytes: 4 reads up to 16 bytes.
Reply<xcb_get_property_reply_t> property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, std::uint32_t length)
{
    return reply(connection, xcb_get_property(connection, 0, window, name, type, 0, length));
}

// The words of a 32-bit property, empty when it is not set.
std::vector<std::uint32_t> words(const Reply<xcb_get_property_reply_t> &reply)
{
    // An unset property comes back with format 0. One of another type than asked for comes back
    // without a value, so it gives an empty list as well.
    if (!reply || reply->format != 32)
        return {};
    const auto *first = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    // The value's length is in bytes: four margins are 16 bytes, hence 4 words. They are copied,
    // since the reply frees its memory.
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
}

} // namespace

bool primaryMonitorNamed()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr || x11->connection() == nullptr)
        return false;
    xcb_connection_t *connection = x11->connection();
    // This belongs to the connection's cache, so it must not be freed and is not wrapped in a
    // Reply.
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr == nullptr || !randr->present)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The final 1 asks for active monitors only.
    const Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!monitors)
        return false;
    for (auto each = xcb_randr_get_monitors_monitors_iterator(monitors.get()); each.rem != 0;
         xcb_randr_monitor_info_next(&each)) {
        if (each.data->primary)
            return true;
    }
    return false;
}

// Looks up the atoms in one batch: all requests go out before the first reply is awaited, so the
// nine names cost about one round trip instead of nine.
X11Atoms X11Atoms::intern(xcb_connection_t *connection)
{
    const char *const names[] = {"_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS", "_NET_SUPPORTING_WM_CHECK",
                                 "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW", "_NET_WM_STATE",
                                 "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                                 "_MOTIF_WM_HINTS"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::strlen(names[i]), names[i]);
    xcb_atom_t found[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        // A failed lookup leaves XCB_ATOM_NONE in its place, so the later names keep their
        // positions.
        found[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // Purely positional: a name added to or moved in the list above must change here and in
    // X11Atoms too.
    return {found[0], found[1], found[2], found[3], found[4], found[5], found[6], found[7], found[8]};
}

std::optional<X11Window> X11Window::of(QWidget &window, std::optional<X11Atoms> &atoms)
{
    // The offscreen platform offers an X11 connection too, but no X11 windows.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr || x11->connection() == nullptr)
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    // winId() creates the native window if there is none yet, so calling this can have that side
    // effect.
    const auto id = static_cast<xcb_window_t>(window.winId());
    // One query serves two ends: a missing reply shows that the server has no such window, and the
    // reply names the root window of its screen.
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry)
        return std::nullopt;
    // The caller keeps the atoms, so they are looked up for the first window and reused for later
    // ones.
    if (!atoms)
        atoms = X11Atoms::intern(connection);
    return X11Window(connection, *atoms, id, geometry->root);
}

bool X11Window::viewable() const
{
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, id_), nullptr));
    // Viewable means that the ancestors are mapped too: a mapped window inside an unmapped frame
    // does not count.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Gathers in about one round trip what separate calls would each wait for. The one extra wait is
// for the check window's own property, whose id must be known first.
X11Window::Facts X11Window::facts(QSize screen) const
{
    const xcb_atom_t check = atoms_->supportingWmCheck;
    const auto rootAttributes = xcb_get_window_attributes(connection_, root_);
    const auto ownAttributes = xcb_get_window_attributes(connection_, id_);
    const auto checkWindow = xcb_get_property(connection_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1);
    const auto supportedList = xcb_get_property(connection_, 0, root_, atoms_->supported, XCB_ATOM_ATOM, 0, 4096);
    const auto extents = xcb_get_property(connection_, 0, id_, atoms_->frameExtents, XCB_ATOM_CARDINAL, 0, 4);
    Facts facts;
    const Reply<xcb_get_window_attributes_reply_t> root(
        xcb_get_window_attributes_reply(connection_, rootAttributes, nullptr));
    // The server lets one client at a time select substructure redirect on the root, and that
    // client is the window manager.
    facts.managed = root && (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    const Reply<xcb_get_window_attributes_reply_t> own(
        xcb_get_window_attributes_reply(connection_, ownAttributes, nullptr));
    facts.viewable = own && own->map_state == XCB_MAP_STATE_VIEWABLE;
    const std::vector<std::uint32_t> named = words(reply(connection_, checkWindow));
    const std::vector<std::uint32_t> supported = words(reply(connection_, supportedList));
    // An unset property arrives here as an empty list.
    facts.frame = placement::publishedFrame(words(reply(connection_, extents)), screen);
    // A running window manager keeps a window of its own that names itself; the
    // root window's list of what it supports may be left over from one that quit.
    if (named.size() == 1 && words(property(connection_, named[0], check, XCB_ATOM_WINDOW, 1)) == named) {
        const auto has = [&](xcb_atom_t name) {
            return std::find(supported.begin(), supported.end(), name) != supported.end();
        };
        facts.published = has(atoms_->frameExtents);
        facts.answered = has(atoms_->requestFrameExtents);
    }
    return facts;
}

void X11Window::sendToWindowManager(xcb_atom_t type, std::uint32_t first) const
{
    // Zeroed first, so the data words after the first go out as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id_;
    message.type = type;
    message.data.data32[0] = first;
    // Window managers listen on the root with these masks, so the event goes there; the window it
    // concerns is named inside the message.
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    // Without the flush the message could stay in xcb's buffer while the caller waits for an
    // answer to it.
    xcb_flush(connection_);
}

void X11Window::requestFrameExtents() const
{
    // Returns without waiting: the answer is a property set on the window, which frameExtents
    // reads.
    sendToWindowManager(atoms_->requestFrameExtents, 0);
}

void X11Window::activate() const
{
    // The source indication of _NET_ACTIVE_WINDOW: 1 stands for a normal application, 2 for a
    // pager.
    constexpr std::uint32_t fromApplication = 1;
    sendToWindowManager(atoms_->activeWindow, fromApplication);
}

// Learns the frame by having the window manager frame a short-lived window with the same place,
// size and decoration hints. Blocks until the frame is known or limitMs has passed; with a limit
// of 0 it does not look at all and returns nothing.
std::optional<X11Window::Probed> X11Window::probeFrame(QPoint at, QSize client, QSize screen, int limitMs,
                                                       bool published) const
{
    const xcb_window_t probe = xcb_generate_id(connection_);
    // The server refuses a window of zero width or height, so an empty size becomes 1 by 1.
    const auto width = std::uint16_t(std::clamp(client.width(), 1, 32767));
    const auto height = std::uint16_t(std::clamp(client.height(), 1, 32767));
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root_, std::int16_t(at.x()), std::int16_t(at.y()),
                      width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // ICCCM's WM_HINTS with only the initial state set: iconic.
    constexpr std::uint32_t stateHint = 2, iconic = 3;
    // The words are the flags, the input field, whose flag is not set, and the initial state; the
    // other six stay 0.
    const std::uint32_t hints[9] = {stateHint, 0, iconic};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    // WM_NORMAL_HINTS as Qt writes them for a fixed-size window it places:
    // the place and size given by the user, static gravity; a window manager
    // then places the probe as it will place the window.
    constexpr std::uint32_t userPlace = 1, userSize = 2, smallest = 16, largest = 32, gravity = 512, staticGravity = 10;
    // The flags add up to 563. The size appears three times, as size, minimum and maximum, and
    // equal limits are what make it fixed. The eight zeros are increments, aspect ratios and base
    // size, not flagged and so ignored.
    const std::uint32_t sizeHints[18] = {userPlace | userSize | smallest | largest | gravity,
                                         std::uint32_t(at.x()), std::uint32_t(at.y()), width, height,
                                         width, height, width, height, 0, 0, 0, 0, 0, 0, 0, 0, staticGravity};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, sizeHints);
    // The decorations asked for decide the frame: Window Maker adds its
    // resize bar to a fixed-size window only when asked.
    const std::vector<std::uint32_t> motif = words(property(connection_, id_, atoms_->motifHints, atoms_->motifHints, 5));
    // A window without this property leaves the probe without it too, so both get the window
    // manager's default decorations.
    if (!motif.empty())
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, probe, atoms_->motifHints, atoms_->motifHints, 32,
                            std::uint32_t(motif.size()), motif.data());
    // Keeps the probe from flashing up in the taskbar and pager. Like the other hints it must be
    // set before the map, when the window manager reads them.
    const xcb_atom_t states[] = {atoms_->skipTaskbar, atoms_->skipPager};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, probe, atoms_->state, XCB_ATOM_ATOM, 32, 2, states);
    xcb_map_window(connection_, probe);
    xcb_flush(connection_);
    // A second handle, on the probe, lets the ordinary query methods measure it.
    const X11Window framed(connection_, *atoms_, probe, root_);
    std::optional<QMargins> frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!frame && std::chrono::steady_clock::now() < deadline) {
        // Where frames are published, the property is polled. Elsewhere a new parent is the sign
        // of framing: before it, the tree would yield zero margins that look like a frameless
        // window.
        if (published)
            frame = framed.frameExtents(screen);
        else if (framed.reparented())
            frame = placement::saneFrame(framed.frameFromTree(), screen);
        if (!frame)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::optional<Probed> probed;
    // The place is reported only once the probe has been reparented, because a frame can be
    // published before the window is put into it.
    if (frame)
        probed = Probed{*frame, framed.reparented() ? std::optional(framed.position()) : std::nullopt};
    // Reached after a timeout as well, so no probe is left behind.
    xcb_destroy_window(connection_, probe);
    xcb_flush(connection_);
    return probed;
}

// Reads the property once and does not wait, so callers that expect an answer must poll.
std::optional<QMargins> X11Window::frameExtents(QSize screen) const
{
    return placement::publishedFrame(words(property(connection_, id_, atoms_->frameExtents, XCB_ATOM_CARDINAL, 4)),
                                     screen);
}

// Measures the frame as the gap between the client area and its outermost ancestor below the root.
// A window that sits directly on the root has zero margins.
QMargins X11Window::frameFromTree() const
{
    xcb_window_t outermost = id_;
    for (;;) {
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, outermost), nullptr));
        // Some window managers nest several windows around the client, so the climb goes on until
        // the parent is the root.
        if (!tree || tree->parent == root_ || tree->parent == XCB_WINDOW_NONE)
            break;
        outermost = tree->parent;
    }
    if (outermost == id_)
        return {};
    const Reply<xcb_get_geometry_reply_t> frame(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, outermost), nullptr));
    if (!frame)
        return {};
    // A window's place is that of its border's outer corner; its size leaves the border out.
    const QPoint corner(frame->x, frame->y);
    // The border lies on both sides, hence twice: a frame 810 wide with a border of 1 covers 812.
    const QSize whole(frame->width + 2 * frame->border_width, frame->height + 2 * frame->border_width);
    const QPoint client = position();
    const QSize inner = size();
    // For example, a frame at (100, 50) covering 812 by 632 around a client of 800 by 600 at (106,
    // 76) gives left 6, top 26, right 100 + 812 - 106 - 800 = 6 and bottom 50 + 632 - 76 - 600 =
    // 6.
    return QMargins(client.x() - corner.x(), client.y() - corner.y(),
                    corner.x() + whole.width() - client.x() - inner.width(),
                    corner.y() + whole.height() - client.y() - inner.height());
}

bool X11Window::reparented() const
{
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, id_), nullptr));
    // A failed query counts as not reparented, so a polling caller simply tries again.
    return tree && tree->parent != root_;
}

QPoint X11Window::position() const
{
    // Geometry is relative to the parent, which may be a frame, so the client's own corner is
    // translated to root coordinates instead. On failure the result is (0, 0), which looks like a
    // real place.
    const Reply<xcb_translate_coordinates_reply_t> onRoot(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, id_, root_, 0, 0), nullptr));
    return onRoot ? QPoint(onRoot->dst_x, onRoot->dst_y) : QPoint();
}

QSize X11Window::size() const
{
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id_), nullptr));
    // On failure this is an invalid QSize of -1 by -1, not an empty one.
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

void X11Window::move(QPoint position) const
{
    // The values must follow the order of the mask bits, x before y. Negative coordinates survive
    // the cast as two's complement, which the server reads as signed.
    const std::uint32_t values[] = {std::uint32_t(position.x()), std::uint32_t(position.y())};
    xcb_configure_window(connection_, id_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection_);
}

} // namespace platform
