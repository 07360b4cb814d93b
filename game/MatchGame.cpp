/*
 * Plays a game in which whoever takes the last match loses. The caller follows each successful
 * take with continueTurn, which either moves for the computer or ends the game and resets the
 * count. The count text follows moves only, so a reset leaves it as it was.
 */
#include "MatchGame.h"

namespace game {

MatchGame MatchGame::startingFrom(int count)
{
    MatchGame game;
    game.matchCount_ = count;
    return game;
}

void MatchGame::newGame()
{
    matchCount_ = StartCount;
}

bool MatchGame::take(int n)
{
    if (!canTake(n))
        return false;
    matchCount_ -= n;
    countText_ = std::to_string(matchCount_);
    return true;
}

ContinueResult MatchGame::continueTurn(RandomSource &random)
{
    const auto gameOver = [this](Outcome outcome, const char *message) {
        matchCount_ = StartCount;
        return ContinueResult{outcome, message};
    };
    // With 2 to 4 left the computer wins without a draw, by leaving exactly one.
    if (matchCount_ == 4)
        return gameOver(Outcome::PlayerLost, "Prohrál jsi. Počítač vzal 3 sirky a na tebe zbyla poslední.");
    if (matchCount_ == 3)
        return gameOver(Outcome::PlayerLost, "Prohrál jsi. Počítač vzal 2 sirky a na tebe zbyla poslední.");
    if (matchCount_ == 2)
        return gameOver(Outcome::PlayerLost, "Prohrál jsi. Počítač vzal sirku a na tebe zbyla poslední.");
    if (matchCount_ >= 5) {
        // below(3) gives 0 to 2, so the take is 1 to 3; from 5 matches at least 2 remain.
        computerTake_ = random.below(3) + 1;
        matchCount_ -= computerTake_;
        countText_ = std::to_string(matchCount_);
        return {Outcome::ComputerMoved, "Počítač vzal sirek: " + std::to_string(computerTake_)};
    }
    if (matchCount_ == 1)
        return gameOver(Outcome::PlayerWon, "Vyhrál si, počítač musel vzít poslední sirku.");
    // The player took the last match.
    return gameOver(Outcome::PlayerLost, "Prohrál jsi. Vzal sis poslední sirku.");
}

} // namespace game
