#include "icons.h"

#include "colour.h"
#include "png.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace makedata {

namespace {

constexpr std::string_view kName = "PELMORA";
constexpr int kIconSize = 32;
constexpr int kIconBits = 4;
constexpr int kTextTop = 6;   // the name sits in the upper part of the frame
constexpr int kTextLeft = 2;  // over the light grey ring on both sides

// The standard 16-colour palette, so the icon looks the same on any display.
constexpr std::array<Rgb, 16> kIconPalette{{
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};
constexpr std::uint8_t kBlack = 0, kLightGrey = 7, kDarkGrey = 8, kRed = 9;
constexpr std::array<std::uint8_t, 3> kRings{kBlack, kDarkGrey, kLightGrey}; // from the outside in

struct IconPixels {
    std::array<std::array<std::uint8_t, kIconSize>, kIconSize> colour{}; // palette index per [y][x]
    std::array<std::array<bool, kIconSize>, kIconSize> transparent{};
};

// In font cells, one blank column between letters.
int nameWidth(const Font &font)
{
    int width = -1;
    for (char letter : kName)
        width += font.glyph(letter).width() + 1;
    return width;
}

IconPixels drawIcon(const Font &font)
{
    if (kTextLeft + nameWidth(font) > kIconSize - kTextLeft || kTextTop + font.height > kIconSize)
        throw std::runtime_error("the name does not fit the 32 px icon");
    IconPixels icon;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const int depth = std::min({x, y, kIconSize - 1 - x, kIconSize - 1 - y});
            if (depth < static_cast<int>(kRings.size()))
                icon.colour[y][x] = kRings[static_cast<std::size_t>(depth)];
            else
                icon.transparent[y][x] = true;
        }
    }
    int left = kTextLeft;
    for (char letter : kName) {
        const Glyph &g = font.glyph(letter);
        for (int row = 0; row < font.height; ++row) {
            for (int col = 0; col < g.width(); ++col) {
                if (!g.filled(col, row))
                    continue;
                icon.colour[kTextTop + row][left + col] = kRed;
                icon.transparent[kTextTop + row][left + col] = false;
            }
        }
        left += g.width() + 1;
    }
    return icon;
}

Canvas pixelArtIcon(const Font &font)
{
    const IconPixels icon = drawIcon(font);
    Canvas canvas(kIconSize);
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x)
            if (!icon.transparent[y][x])
                canvas.paint(x, y, kIconPalette[icon.colour[y][x]], 1.0);
    return canvas;
}

struct Point {
    double x, y;
};

struct Stroke {
    Point from, to;
};

// The strokes of a glyph: its filled cells joined to their right and lower
// neighbours, and diagonally where no corner already joins them; a lone cell
// is a dot. Cell (col, row) has its centre at (col + 0.5, row + 0.5).
std::vector<Stroke> glyphStrokes(const Glyph &g, double left)
{
    const auto centre = [&](int c, int r) { return Point{left + c + 0.5, r + 0.5}; };
    std::vector<Stroke> strokes;
    for (int r = 0; r < static_cast<int>(g.rows.size()); ++r) {
        for (int c = 0; c < g.width(); ++c) {
            if (!g.filled(c, r))
                continue;
            for (const auto &[dc, dr] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{-1, 1}}) {
                const bool diagonal = dc != 0 && dr != 0;
                if (g.filled(c + dc, r + dr) && !(diagonal && (g.filled(c + dc, r) || g.filled(c, r + dr))))
                    strokes.push_back({centre(c, r), centre(c + dc, r + dr)});
            }
            bool alone = true;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    alone &= (dc == 0 && dr == 0) || !g.filled(c + dc, r + dr);
            if (alone)
                strokes.push_back({centre(c, r), centre(c, r)});
        }
    }
    return strokes;
}

double distanceToStroke(Point p, const Stroke &s)
{
    const double dx = s.to.x - s.from.x;
    const double dy = s.to.y - s.from.y;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 == 0.0 ? 0.0 : std::clamp(((p.x - s.from.x) * dx + (p.y - s.from.y) * dy) / length2, 0.0, 1.0);
    return std::hypot(p.x - (s.from.x + t * dx), p.y - (s.from.y + t * dy));
}

Canvas drawnIcon(const Font &font, int size)
{
    Canvas canvas(size);
    const double unit = size / static_cast<double>(kIconSize);
    // The rings stay whole pixels wide, so the frame is sharp at any size.
    const int ring = std::max(1, static_cast<int>(std::lround(unit)));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int depth = std::min({x, y, size - 1 - x, size - 1 - y}) / ring;
            if (depth < static_cast<int>(kRings.size()))
                canvas.paint(x, y, kIconPalette[kRings[static_cast<std::size_t>(depth)]], 1.0);
        }
    }

    // The name spans the light grey ring on both sides, as at 32 px.
    std::vector<Stroke> strokes;
    double left = 0.0;
    for (char letter : kName) {
        const Glyph &g = font.glyph(letter);
        const std::vector<Stroke> own = glyphStrokes(g, left);
        strokes.insert(strokes.end(), own.begin(), own.end());
        left += static_cast<double>(g.width()) + 1.0;
    }
    const double textLeft = 2.0 * ring;
    const double scale = (size - 2.0 * textLeft) / nameWidth(font); // pixels per font cell
    const double textTop = kTextTop * unit;
    const double textBottom = textTop + (font.height + 1.0) * scale;
    constexpr double kHalfStroke = 0.5; // in font cells
    constexpr int kSamples = 8;         // per pixel and direction
    const Rgb red = kIconPalette[kRed];
    for (int y = static_cast<int>(textTop) - 1; y < std::min(size, static_cast<int>(textBottom) + 1); ++y) {
        for (int x = 0; x < size; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point cell{(x + (sx + 0.5) / kSamples - textLeft) / scale, (y + (sy + 0.5) / kSamples - textTop) / scale};
                    const bool covered = std::any_of(strokes.begin(), strokes.end(), [&](const Stroke &s) {
                        return distanceToStroke(cell, s) <= kHalfStroke;
                    });
                    inside += covered ? 1 : 0;
                }
            }
            if (inside > 0)
                canvas.paint(x, y, red, inside / double(kSamples * kSamples));
        }
    }
    return canvas;
}

} // namespace

Bytes makeIcon(const Font &font)
{
    const IconPixels icon = drawIcon(font);
    constexpr std::uint32_t kHeaderBytes = 40;
    constexpr std::uint32_t kPaletteBytes = 16 * 4;
    constexpr std::uint32_t kXorRowBytes = kIconSize * kIconBits / 8; // already a multiple of four
    constexpr std::uint32_t kAndRowBytes = 4;                         // 32 one-bit pixels
    constexpr std::uint32_t kImageBytes = kIconSize * (kXorRowBytes + kAndRowBytes);
    constexpr std::uint32_t kDirectoryBytes = 6 + 16;

    Bytes out;
    putLe16(out, 0);
    putLe16(out, 1); // an icon, not a cursor
    putLe16(out, 1); // one image
    out.push_back(kIconSize);
    out.push_back(kIconSize);
    out.push_back(16); // colours
    out.push_back(0);
    putLe16(out, 1);         // planes
    putLe16(out, kIconBits); // bits per pixel
    putLe32(out, kHeaderBytes + kPaletteBytes + kImageBytes);
    putLe32(out, kDirectoryBytes);

    putLe32(out, kHeaderBytes);
    putLe32(out, kIconSize);
    putLe32(out, 2 * kIconSize); // colour bitmap and mask stacked
    putLe16(out, 1);
    putLe16(out, kIconBits);
    putLe32(out, 0);
    putLe32(out, kImageBytes);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 16);
    putLe32(out, 0);
    for (const Rgb &c : kIconPalette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = kIconSize - 1; y >= 0; --y) {
        for (int x = 0; x < kIconSize; x += 2)
            out.push_back(static_cast<std::uint8_t>(icon.colour[y][x] << 4 | icon.colour[y][x + 1]));
    }
    for (int y = kIconSize - 1; y >= 0; --y) {
        std::uint32_t mask = 0;
        for (int x = 0; x < kIconSize; ++x)
            mask |= static_cast<std::uint32_t>(icon.transparent[y][x]) << (31 - x);
        putBe32(out, mask); // the leftmost pixel is the top bit of the first byte
    }
    return out;
}

Bytes makeThemeIcon(const Font &font, int size)
{
    return encodePng(size == kIconSize ? pixelArtIcon(font) : drawnIcon(font, size));
}

} // namespace makedata
