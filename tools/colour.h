// A colour of the pictures and icons, and the arithmetic they share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace makedata {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

inline std::uint8_t clampByte(double v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// The colour made lighter (factor above 1) or darker.
inline Rgb scaled(Rgb c, double factor)
{
    return {clampByte(c.r * factor), clampByte(c.g * factor), clampByte(c.b * factor)};
}

} // namespace makedata
