// The small pixel font of the program icon, read from tools/font.txt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace makedata {

struct Glyph {
    char letter;
    std::vector<std::string> rows; // from the top; 'X' where drawn

    int width() const { return static_cast<int>(rows.front().size()); }
    // False outside the glyph.
    bool filled(int column, int row) const;
};

struct Font {
    int height = 0;
    std::vector<Glyph> glyphs;

    // Throws std::invalid_argument for a letter the font lacks.
    const Glyph &glyph(char letter) const;
};

// Throws std::runtime_error with the file and line of what it cannot read.
Font readFont(std::string_view name);

} // namespace makedata
