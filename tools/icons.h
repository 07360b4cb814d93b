// The program icon, and its sizes for the desktop's icon theme.
#pragma once

#include "bytes.h"
#include "font.h"

#include <array>

namespace makedata {

constexpr std::array<int, 6> ThemeIconSizes{16, 32, 48, 64, 128, 256};

// pelmora.ico: 32 x 32, 16 colours; a grey frame with the name in red.
Bytes makeIcon(const Font &font);

// pelmora-N.png: the program icon drawn afresh at the given size. 32 px is the
// program icon itself; at the other sizes the frame keeps whole-pixel rings and
// the name is drawn as smooth strokes through the cells of the same font, so
// it stays sharp and round when large.
Bytes makeThemeIcon(const Font &font, int size);

} // namespace makedata
