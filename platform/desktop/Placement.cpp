/*
 * Pure functions that keep no state between calls. One bound on frame figures serves them:
 * publishedFrame holds it, saneFrame converts margins to words for it, and centredClient puts its
 * frame through saneFrame before using it. The last two functions compare the place asked for with
 * the place reached, one to make the next request, the other to return the miss itself.
 */
#include "Placement.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace platform::placement {

namespace {

// X counts places in 16 bits; every sum is made in 64 and brought back.
constexpr std::int64_t Lowest = -32768;
constexpr std::int64_t Highest = 32767;

int onX(std::int64_t value)
{
    return int(std::clamp(value, Lowest, Highest));
}

} // namespace

std::optional<QMargins> publishedFrame(std::span<const std::uint32_t> words, QSize screen)
{
    if (words.size() != 4)
        return std::nullopt;
    const auto [left, right, top, bottom] = std::array{words[0], words[1], words[2], words[3]};
    // Two 32-bit words could wrap when added, hence the 64-bit sums. The strict bound leaves the
    // client at least one pixel and makes the int casts below fit; an empty screen size passes
    // only an all-zero frame.
    if (std::uint64_t(left) + right >= std::uint64_t(std::max(screen.width(), 1))
        || std::uint64_t(top) + bottom >= std::uint64_t(std::max(screen.height(), 1)))
        return std::nullopt;
    // QMargins takes left, top, right, bottom, so the middle two words change places.
    return QMargins(int(left), int(top), int(right), int(bottom));
}

std::optional<QMargins> saneFrame(const QMargins &frame, QSize screen)
{
    if (frame.left() < 0 || frame.right() < 0 || frame.top() < 0 || frame.bottom() < 0)
        return std::nullopt;
    const std::uint32_t words[] = {std::uint32_t(frame.left()), std::uint32_t(frame.right()),
                                   std::uint32_t(frame.top()), std::uint32_t(frame.bottom())};
    return publishedFrame(words, screen);
}

QPoint centredClient(const QRect &monitor, QSize client, const QMargins &frame)
{
    // A frame beyond the monitor, or one turned inside out, is no frame.
    const QMargins border = saneFrame(frame, monitor.size()).value_or(QMargins());
    const std::int64_t wholeWidth = std::int64_t(std::max(client.width(), 0)) + border.left() + border.right();
    const std::int64_t wholeHeight = std::int64_t(std::max(client.height(), 0)) + border.top() + border.bottom();
    // A client 800 wide with borders of 5 and 5 on a 1920 monitor at x 0 gives 810, left 555 and
    // client x 560. An oversized window gives a negative half, which becomes 0.
    const std::int64_t left = std::int64_t(monitor.x()) + std::max<std::int64_t>(0, (monitor.width() - wholeWidth) / 2);
    const std::int64_t top = std::int64_t(monitor.y()) + std::max<std::int64_t>(0, (monitor.height() - wholeHeight) / 2);
    return {onX(left + border.left()), onX(top + border.top())};
}

std::optional<QPoint> correctedRequest(QPoint asked, QPoint landed, QPoint wanted, QSize monitor)
{
    const std::int64_t dx = std::int64_t(wanted.x()) - landed.x();
    const std::int64_t dy = std::int64_t(wanted.y()) - landed.y();
    if (std::abs(dx) > monitor.width() || std::abs(dy) > monitor.height())
        return std::nullopt;
    // Asked for 100, landed at 105, wanted 100: dx is -5, so 95 is asked for next.
    return QPoint(onX(asked.x() + dx), onX(asked.y() + dy));
}

std::optional<QPoint> placementMiss(QPoint asked, QPoint landed, const QMargins &frame)
{
    const std::int64_t dx = std::int64_t(landed.x()) - asked.x();
    const std::int64_t dy = std::int64_t(landed.y()) - asked.y();
    // With an empty frame only an exact landing passes, as a miss of (0, 0).
    if (std::abs(dx) > std::int64_t(frame.left()) + frame.right() || std::abs(dy) > std::int64_t(frame.top()) + frame.bottom())
        return std::nullopt;
    return QPoint(int(dx), int(dy));
}

} // namespace platform::placement
