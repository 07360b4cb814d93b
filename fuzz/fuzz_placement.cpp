// Hostile window manager figures through the placement's arithmetic: any
// frame extents, client size and places, on any monitor the X server can
// have. Nothing overflows (UBSan), and a window always has its frame's corner,
// and so its title bar, on the monitor.
#include "Placement.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The input read as 32-bit words, zeros past its end.
struct Words {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;

    std::uint32_t next()
    {
        std::uint32_t word = 0;
        const std::size_t left = at < size ? size - at : 0;
        std::memcpy(&word, data + at, left < 4 ? left : 4);
        at += 4;
        return word;
    }
    int any() { return int(next()); }
    // X's places are 16 bits wide, its sizes 16 bits and at least 1.
    int place() { return std::int16_t(next()); }
    int size16() { return int(next() % 32767) + 1; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace platform::placement;
    Words in{data, size};
    const QRect monitor(in.place(), in.place(), in.size16(), in.size16());
    const std::uint32_t extents[] = {in.next(), in.next(), in.next(), in.next()};
    const QSize client(in.any(), in.any());

    const std::optional<QMargins> frame = publishedFrame(extents, monitor.size());
    if (frame) {
        require(frame->left() >= 0 && frame->right() >= 0 && frame->top() >= 0 && frame->bottom() >= 0);
        require(frame->left() + frame->right() < monitor.width() && frame->top() + frame->bottom() < monitor.height());
    }
    const QMargins used = frame.value_or(QMargins());
    const QPoint place = centredClient(monitor, client, used);
    const QPoint corner = place - QPoint(used.left(), used.top());
    if (monitor.right() <= 32767 && monitor.bottom() <= 32767)
        require(monitor.contains(corner));

    // A hostile frame straight from the window tree is bounded the same way.
    const QMargins tree(in.any(), in.any(), in.any(), in.any());
    if (const std::optional<QMargins> sane = saneFrame(tree, monitor.size()))
        require(monitor.contains(centredClient(monitor, client, *sane) - QPoint(sane->left(), sane->top()))
                || monitor.right() > 32767 || monitor.bottom() > 32767);

    const QPoint asked(in.any(), in.any()), landed(in.any(), in.any()), wanted(in.any(), in.any());
    if (const std::optional<QPoint> next = correctedRequest(asked, landed, wanted, monitor.size()))
        require(next->x() >= -32768 && next->x() <= 32767 && next->y() >= -32768 && next->y() <= 32767);
    if (const std::optional<QPoint> miss = placementMiss(asked, landed, used))
        require(std::abs(miss->x()) <= used.left() + used.right() && std::abs(miss->y()) <= used.top() + used.bottom());
    return 0;
}
