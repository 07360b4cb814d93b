/*
 * Fills a square lattice with seeded random values and reads it between the points by blending the
 * four nearest.
 */
#include "noise.h"

#include <cmath>

namespace makedata {

namespace {

// The slope is 0 at both ends, so neighbouring cells meet without a crease; 0.25 gives 0.15625.
double smooth(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

} // namespace

ValueNoise::ValueNoise(std::uint32_t seed, int size) : size_(size), values_(static_cast<std::size_t>(size * size))
{
    Rng rng(seed);
    for (double &v : values_)
        v = rng.unit();
}

double ValueNoise::at(double x, double y) const
{
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const double tx = smooth(x - fx);
    const double ty = smooth(y - fy);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const double top = lerp(lattice(ix, iy), lattice(ix + 1, iy), tx);
    const double bottom = lerp(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), tx);
    return lerp(top, bottom, ty);
}

double ValueNoise::lattice(int x, int y) const
{
    // The remainder of a negative number is negative in C++, hence the second step: -1 on a
    // lattice of 8 becomes 7.
    const auto wrap = [this](int v) { return ((v % size_) + size_) % size_; };
    return values_[static_cast<std::size_t>(wrap(y) * size_ + wrap(x))];
}

} // namespace makedata
