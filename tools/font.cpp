/*
 * Parses a text font into glyph bitmaps and answers lookups on them. A 'glyph' line opens a new
 * glyph, and the lines of X and . after it add rows to the one opened last. Row widths are
 * compared while reading, heights only at the end, when the last glyph is complete.
 */
#include "font.h"

#include "sources.h"

#include <algorithm>
#include <stdexcept>

namespace makedata {

bool Glyph::filled(int column, int row) const
{
    // The row test comes before width(), which reads the first row and so needs one to exist;
    // short-circuiting also keeps bad indices from the vectors.
    return row >= 0 && row < static_cast<int>(rows.size()) && column >= 0 && column < width()
           && rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == 'X';
}

const Glyph &Font::glyph(char letter) const
{
    // If a letter is defined twice, the first definition wins.
    const auto found = std::ranges::find(glyphs, letter, &Glyph::letter);
    if (found == glyphs.end())
        throw std::invalid_argument(std::string("the font has no glyph for ") + letter);
    return *found;
}

Font readFont(std::string_view name)
{
    Font font;
    for (const SourceLine &line : readSourceLines(name)) {
        const std::vector<std::string> &words = line.words;
        if (words[0] == "glyph") {
            if (words.size() != 2 || words[1].size() != 1)
                line.fail("'glyph' takes one letter");
            font.glyphs.push_back({words[1][0], {}});
            continue;
        }
        if (font.glyphs.empty() || words.size() != 1 || words[0].find_first_not_of("X.") != std::string::npos)
            line.fail("a row of a glyph is X and . only");
        Glyph &glyph = font.glyphs.back();
        if (!glyph.rows.empty() && words[0].size() != glyph.rows.front().size())
            line.fail("the rows of a glyph are equally wide");
        glyph.rows.push_back(words[0]);
    }
    // The first glyph sets the height for all; rejecting 0 means a returned font has no glyph
    // without rows.
    font.height = font.glyphs.empty() ? 0 : static_cast<int>(font.glyphs.front().rows.size());
    if (font.height == 0)
        throw std::runtime_error(std::string(name) + ": no glyphs");
    for (const Glyph &glyph : font.glyphs) {
        if (static_cast<int>(glyph.rows.size()) != font.height)
            throw std::runtime_error(std::string(name) + ": the glyph " + glyph.letter + " is not "
                                     + std::to_string(font.height) + " rows high");
    }
    return font;
}

} // namespace makedata
