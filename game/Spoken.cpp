/*
 * Turns a step of the game and its two counts into finished Czech texts. The step picks a row of a
 * constant table, and both templates of that row go through the same filling, which takes its noun
 * from the agreement rule that other code can also call.
 */
#include "Spoken.h"

#include <array>
#include <string_view>

namespace game {

namespace {

struct Texts {
    Step step;
    std::string_view sentence;
    std::string_view status;
};

// {taken} is a count of matches, {left} the matches left with their noun.
constexpr std::array<Texts, 6> Table{{
    {Step::NoGame, "", "Žádná hra. Nová hra začne hru."},
    {Step::NewGame, "Nová hra, na stole {left}. Vezmi 1 až 3.", "Na stole {left}. Jsi na tahu, vezmi 1 až 3."},
    {Step::PlayerTook, "Vzal jsi {taken}, na stole {left}. POKRAČUJ: tah počítače.",
     "Na stole {left}. POKRAČUJ: tah počítače."},
    {Step::ComputerTook, "Počítač vzal {taken}, na stole {left}. Jsi na tahu.",
     "Na stole {left}. Jsi na tahu, vezmi 1 až 3."},
    {Step::PlayerLost, "Konec hry, prohrál jsi. Nová hra začne další.",
     "Konec hry, prohrál jsi. Nová hra začne další."},
    {Step::PlayerWon, "Konec hry, vyhrál jsi. Nová hra začne další.", "Konec hry, vyhrál jsi. Nová hra začne další."},
}};

// Replaces the first occurrence of each field only, so a template may hold each at most once; one
// without fields comes back unchanged. For 3 taken and 4 left, "vzal {taken}, na stole {left}"
// becomes "vzal 3, na stole 4 sirky".
std::string filledIn(std::string_view text, int taken, int left)
{
    std::string out(text);
    for (const auto &[field, value] : {std::pair{std::string_view("{taken}"), std::to_string(taken)},
                                       std::pair{std::string_view("{left}"), matchesText(left)}}) {
        if (const auto at = out.find(field); at != std::string::npos)
            out.replace(at, field.size(), value);
    }
    return out;
}

} // namespace

std::string matchesText(int count)
{
    // Zero and everything from 5 up take the last form, 22 included: "0 sirek", "22 sirek".
    const char *noun = count == 1 ? "sirka" : count >= 2 && count <= 4 ? "sirky" : "sirek";
    return std::to_string(count) + ' ' + noun;
}

Spoken spokenFor(Step step, int taken, int left)
{
    for (const Texts &texts : Table) {
        if (texts.step == step)
            return {filledIn(texts.sentence, taken, left), filledIn(texts.status, taken, left)};
    }
    // A step without a row in the table gives two empty texts, not an error, so a new step needs
    // its row.
    return {};
}

} // namespace game
