// What a screen reader says of the game: a sentence for each step as it
// happens, and the state, which the player may ask for at any time.
#pragma once

#include <string>

namespace game {

// A number of matches in Czech number agreement: "1 sirka", "4 sirky", "28 sirek".
std::string matchesText(int count);

enum class Step {
    NoGame,       // from start-up until the first game
    NewGame,      // 30 matches, the player to take
    PlayerTook,   // waiting for "POKRAČUJ"
    ComputerTook, // the computer's move, its box closed; the player to take
    PlayerLost,   // the game over, its last box closed
    PlayerWon,
};

// Texts are UTF-8. `taken` is what the step took, `left` the matches lying
// on the board after it.
struct Spoken {
    std::string sentence; // said once, when the step is done; empty for none
    std::string status;   // what stands until the next step
};

Spoken spokenFor(Step step, int taken, int left);

} // namespace game
