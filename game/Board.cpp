#include "Board.h"

namespace game {

std::optional<int> matchesLeftFor(std::string_view countText)
{
    // Compared as text: only the exact decimal spelling counts ("07", " 7" or
    // "+7" do not). The board runs this a hundred times a second.
    if (countText.empty() || countText.size() > 2 || (countText.size() == 2 && countText[0] == '0'))
        return std::nullopt;
    int n = 0;
    for (const char digit : countText) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        n = 10 * n + (digit - '0');
    }
    return n < SlotCount ? std::optional<int>(n) : std::nullopt;
}

} // namespace game
