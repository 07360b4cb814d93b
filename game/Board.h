// Which matches the board shows for the text of the count label.
#pragma once

#include <optional>
#include <string_view>

namespace game {

constexpr int SlotCount = 30;

// The number of matches left for a count text "0" … "29"; no value for any
// other text (the board then hides nothing).
std::optional<int> matchesLeftFor(std::string_view countText);

} // namespace game
