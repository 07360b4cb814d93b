// Deterministic noise: the same numbers on every machine and in every run,
// which keeps the generated files reproducible.
#pragma once

#include <cstdint>
#include <vector>

namespace makedata {

// xorshift32: tiny, fast and the same on every platform.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : state_(seed ? seed : 1) {}

    std::uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    // Uniform in [0, 1).
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }

    // Uniform in [-1, 1).
    double signedUnit() { return 2.0 * unit() - 1.0; }

private:
    std::uint32_t state_;
};

// Smooth random field in [0, 1] on a wrapping lattice; one lattice cell is one
// unit of the coordinates passed to at().
class ValueNoise {
public:
    ValueNoise(std::uint32_t seed, int size);

    double at(double x, double y) const;

private:
    double lattice(int x, int y) const;

    int size_;
    std::vector<double> values_;
};

} // namespace makedata
