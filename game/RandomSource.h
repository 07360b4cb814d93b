// Where the computer's moves get their randomness; tests put in a fixed one.
#pragma once

namespace game {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A whole number in [0, bound), every value equally likely.
    virtual int below(int bound) = 0;
};

} // namespace game
