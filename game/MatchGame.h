// The game of matches: the count, the player's takes and the computer's replies.
#pragma once

#include "RandomSource.h"

#include <string>

namespace game {

enum class Outcome {
    ComputerMoved, // the computer took ComputerTake; the player is to take again
    PlayerLost,
    PlayerWon,
};

// What one "continue" did. Texts are UTF-8.
struct ContinueResult {
    Outcome outcome;
    std::string message; // what the message box announces

    bool gameOver() const { return outcome != Outcome::ComputerMoved; }
};

// The state changes only through the operations below.
class MatchGame {
public:
    static constexpr int StartCount = 30;
    static constexpr int LargestTake = 3;

    // A game with `count` matches left, as play may bring it there: the one way
    // to begin somewhere else than at the start.
    static MatchGame startingFrom(int count);

    void newGame();
    // A take is of 1 … 3 matches, and of no more than lie on the board.
    bool canTake(int n) const { return n >= 1 && n <= LargestTake && n <= matchCount_; }
    // Takes n matches where canTake allows it, and CountText becomes the new
    // count; otherwise changes nothing and returns false.
    bool take(int n);
    // The computer's turn. A game that ends goes back to StartCount for the next one.
    ContinueResult continueTurn(RandomSource &random);

    int MatchCount() const { return matchCount_; }
    // The computer's last random take: 1, 2 or 3.
    int ComputerTake() const { return computerTake_; }
    // The decimal text of the count after the last take or computer move;
    // empty before any.
    const std::string &CountText() const { return countText_; }

private:
    int matchCount_ = StartCount;
    int computerTake_ = 0;
    std::string countText_;
};

} // namespace game
