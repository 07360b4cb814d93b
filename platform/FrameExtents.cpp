#include "FrameExtents.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace platform {

namespace {

using namespace std::chrono_literals;

// A window manager that claims to answer does so within a few milliseconds;
// this is the limit on a machine under load.
constexpr auto AnswerTime = 500ms;

// xcb allocates replies with malloc and leaves them to the caller, so they need free, not delete.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Leaves the property in place and reads at most length 32-bit units. Errors are dropped and show
// only as a null reply.
Reply<xcb_get_property_reply_t> property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, std::uint32_t length)
{
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, length), nullptr));
}

// The words of a 32-bit property, empty when it is not set.
std::vector<std::uint32_t> words(const Reply<xcb_get_property_reply_t> &reply)
{
    // A property that is not set comes back with format 0.
    if (!reply || reply->format != 32)
        return {};
    const auto *first = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes give 4 words. They are copied, so the result outlives the
    // reply.
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
}

// A running window manager keeps a window of its own that names itself; the
// root window's list of what it supports may be left over from one that quit.
bool windowManagerAnswers(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<std::uint32_t> own = words(property(connection, root, check, XCB_ATOM_WINDOW, 1));
    if (own.size() != 1 || words(property(connection, own[0], check, XCB_ATOM_WINDOW, 1)) != own)
        return false;
    const std::vector<std::uint32_t> supported =
        words(property(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096));
    return std::find(supported.begin(), supported.end(), request) != supported.end();
}

} // namespace

std::optional<QMargins> frameExtentsBeforeMapping(QWidget &window)
{
    // The offscreen platform offers an X11 connection too, but no X11 windows.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr || x11->connection() == nullptr)
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (!geometry || !windowManagerAnswers(connection, geometry->root, request))
        return std::nullopt;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    // The answer is a property on the window; Qt's event loop is not running
    // here, so the property is read until it appears.
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    const auto deadline = std::chrono::steady_clock::now() + AnswerTime;
    do {
        const std::vector<std::uint32_t> ltrb = words(property(connection, id, extents, XCB_ATOM_CARDINAL, 4));
        if (ltrb.size() == 4)
            return QMargins(int(ltrb[0]), int(ltrb[2]), int(ltrb[1]), int(ltrb[3]));
        std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

} // namespace platform
