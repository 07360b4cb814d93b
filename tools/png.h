// PNG pictures with transparency, for the desktop's icon theme.
#pragma once

#include "bytes.h"
#include "colour.h"

namespace makedata {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba &o) const = default;
};

// A square picture, clear where nothing is painted.
class Canvas {
public:
    explicit Canvas(int size) : size_(size), pixels_(static_cast<std::size_t>(size * size)) {}

    int size() const { return size_; }
    const Rgba &at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * size_ + x)]; }

    // Paints colour over the pixel, covering the given share of it.
    void paint(int x, int y, Rgb colour, double coverage);

private:
    int size_;
    std::vector<Rgba> pixels_;
};

// An 8-bit palette PNG with a transparency table; throws std::logic_error for
// a canvas of more than 256 colours.
Bytes encodePng(const Canvas &canvas);

} // namespace makedata
