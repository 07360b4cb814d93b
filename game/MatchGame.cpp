#include "MatchGame.h"

namespace game {

void MatchGame::newGame()
{
    MatchCount = StartCount;
}

void MatchGame::take(int n)
{
    MatchCount -= n;
    CountText = std::to_string(MatchCount);
}

ContinueResult MatchGame::continueTurn(RandomSource &random)
{
    const auto gameOver = [this](Outcome outcome, const char *message) {
        MatchCount = StartCount;
        return ContinueResult{outcome, {}, message};
    };
    if (MatchCount == 4)
        return gameOver(Outcome::PlayerLost, "Prohrál jsi. Počítač vzal 3 sirky a na tebe zbyla poslední.");
    if (MatchCount == 3)
        return gameOver(Outcome::PlayerLost, "Prohrál jsi. Počítač vzal 2 sirky a na tebe zbyla poslední.");
    if (MatchCount == 2)
        return gameOver(Outcome::PlayerLost, "Prohrál jsi. Počítač vzal sirku a na tebe zbyla poslední.");
    if (MatchCount >= 5) {
        ComputerTake = random.below(3) + 1;
        MatchCount -= ComputerTake;
        CountText = std::to_string(MatchCount);
        ContinueResult result{Outcome::ComputerMoved, CountText, {}};
        CountText = std::to_string(ComputerTake);
        result.message = "Počítač vzal sirek: " + CountText;
        return result;
    }
    if (MatchCount == 1)
        return gameOver(Outcome::PlayerWon, "Vyhrál si, počítač musel vzít poslední sirku.");
    // The player took the last match.
    return gameOver(Outcome::PlayerLost, "Prohrál jsi. Vzal sis poslední sirku.");
}

} // namespace game
