#include "Board.h"

#include <string>

namespace game {

std::optional<int> matchesLeftFor(std::string_view countText)
{
    // Compared as text: only the exact decimal spelling counts ("07" or " 7" do not).
    for (int n = SlotCount - 1; n >= 0; --n) {
        if (countText == std::to_string(n))
            return n;
    }
    return std::nullopt;
}

} // namespace game
