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
    std::string countText; // the count after the computer's move (only for ComputerMoved)
    std::string message;   // what the message box announces

    bool gameOver() const { return outcome != Outcome::ComputerMoved; }
};

class MatchGame {
public:
    static constexpr int StartCount = 30;

    void newGame();
    // A take of more matches than lie on the board is refused.
    bool canTake(int n) const { return n <= MatchCount; }
    // Takes n matches (1 … 3) that canTake allows; CountText becomes the new count.
    void take(int n);
    // The computer's turn. A game that ends goes back to StartCount for the next one.
    ContinueResult continueTurn(RandomSource &random);

    int MatchCount = StartCount;
    int ComputerTake = 0;
    std::string CountText;
};

} // namespace game
