// A random source that hands out scripted draws.
#pragma once

#include "RandomSource.h"

#include <deque>
#include <stdexcept>

class ScriptedRandom : public game::RandomSource {
public:
    explicit ScriptedRandom(std::deque<int> draws = {}) : draws_(std::move(draws)) {}
    void add(int draw) { draws_.push_back(draw); }
    // The game only ever asks for a take of 1 … 3.
    int below(int bound) override
    {
        if (bound != 3 || draws_.empty())
            throw std::logic_error("unexpected draw");
        const int draw = draws_.front();
        draws_.pop_front();
        return draw;
    }
    bool used() const { return draws_.empty(); }

private:
    std::deque<int> draws_;
};
