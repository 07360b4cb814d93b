/*
 * Each draw depends only on the millisecond of the day and the bound, so two equal calls within
 * one millisecond agree.
 */
#include "ClockRandom.h"

#include <random>

namespace game {

std::uint32_t millisecondsOfDay(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch());
    // Flooring to days gives the last midnight: 00:00:01.500 yields 1500, and a day's largest
    // value, 86399999, fits 32 bits.
    const auto ofDay = sinceEpoch - duration_cast<milliseconds>(floor<days>(now).time_since_epoch());
    return static_cast<std::uint32_t>(ofDay.count());
}

int drawBelow(std::uint32_t seed, int bound)
{
    std::mt19937 generator(seed);
    // The distribution rejects biased values, so every outcome is equally likely.
    return std::uniform_int_distribution<int>(0, bound - 1)(generator);
}

int ClockRandom::below(int bound)
{
    return drawBelow(millisecondsOfDay(std::chrono::system_clock::now()), bound);
}

} // namespace game
