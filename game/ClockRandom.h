// The real random source: seeded afresh from the clock before every draw.
#pragma once

#include "RandomSource.h"

#include <chrono>
#include <cstdint>

namespace game {

class ClockRandom : public RandomSource {
public:
    int below(int bound) override;
};

// Milliseconds since midnight, universal time.
std::uint32_t millisecondsOfDay(std::chrono::system_clock::time_point now);
// The one draw made after seeding the generator with seed.
int drawBelow(std::uint32_t seed, int bound);

} // namespace game
