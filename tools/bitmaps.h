// The game's two pictures as 24-bit Windows bitmaps.
#pragma once

#include "bytes.h"

namespace makedata {

// pozadi.bmp: green baize seen across the table, up to the table's rounded
// walnut edge at the bottom, which carries the menu.
Bytes makeBackground();

// sirka.bmp: one upright match on a key colour that the game makes transparent.
Bytes makeMatch();

} // namespace makedata
