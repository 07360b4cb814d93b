/*
 * Paints two pictures pixel by pixel and encodes them as bitmap files in memory. Each public
 * function fills an Image and hands it to encodeBmp. The background and the stick multiply base
 * colours by lighting and noise factors, while the head picks from a few fixed shades. The random
 * generators start from constant seeds and advance as pixels are drawn, so the order of the loops
 * is part of the picture.
 */
#include "bitmaps.h"

#include "colour.h"
#include "noise.h"

#include <array>

namespace makedata {

namespace {

// Pixels in row-major order, with (0, 0) at the top left. Coordinates are not checked, so callers
// keep them in range; an x equal to the width would land on the next row.
class Image {
public:
    Image(int width, int height, Rgb fill)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), fill)
    {
    }

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const { return pixels_[index(x, y)]; }
    void set(int x, int y, Rgb c) { pixels_[index(x, y)] = c; }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }

    int width_, height_;
    std::vector<Rgb> pixels_;
};

constexpr int kBmpPixelsPerMetre = 2835; // 72 dpi

// 24-bit bottom-up Windows bitmap with a BITMAPINFOHEADER.
Bytes encodeBmp(const Image &image)
{
    // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to 16.
    const std::uint32_t rowBytes = (image.width() * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * image.height();
    const std::uint32_t headerBytes = 14 + 40;
    Bytes out;
    putText(out, "BM");
    putLe32(out, headerBytes + pixelBytes);
    putLe32(out, 0);
    putLe32(out, headerBytes);
    putLe32(out, 40);
    putLe32(out, image.width());
    // A positive height declares the rows bottom-up, which the descending loop below has to match.
    putLe32(out, image.height());
    putLe16(out, 1);
    putLe16(out, 24);
    putLe32(out, 0); // BI_RGB
    putLe32(out, pixelBytes);
    putLe32(out, kBmpPixelsPerMetre);
    putLe32(out, kBmpPixelsPerMetre);
    putLe32(out, 0);
    putLe32(out, 0);
    for (int y = image.height() - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        for (int x = 0; x < image.width(); ++x) {
            const Rgb c = image.at(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        out.resize(rowStart + rowBytes, 0);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The background

constexpr int kBackgroundWidth = 400;
constexpr int kBackgroundHeight = 300;
constexpr int kEdgeTop = 262;  // the menu text sits at y 272...288, centred on the edge
constexpr int kSeamRows = 2;   // where the baize tucks under the edge

constexpr Rgb kBaize{22, 72, 42};
constexpr Rgb kWalnut{74, 47, 30};

// Brightest over the matches (centre of their three groups), darker towards the
// corners where the red count and the labels stand.
constexpr double kLightX = 188.0;
constexpr double kLightY = 186.0;
constexpr double kLightRadiusX = 250.0;
constexpr double kLightRadiusY = 200.0;

// Gives 1.06 at the light's centre and falls with the squared elliptical distance. At (0, 0) the
// formula yields about 0.20, which the clamp lifts to 0.45, so the corners stay visible.
double tableLight(int x, int y)
{
    const double dx = (x - kLightX) / kLightRadiusX;
    const double dy = (y - kLightY) / kLightRadiusY;
    return std::clamp(1.06 - 0.6 * (dx * dx + dy * dy), 0.45, 1.06);
}

Rgb baizeAt(int x, int y, const ValueNoise &mottle, Rng &fibres)
{
    const double cloud = 0.94 + 0.12 * mottle.at(x / 22.0, y / 22.0);
    const double fibre = 1.0 + 0.045 * fibres.signedUnit();
    const int toSeam = kEdgeTop - y;
    // Row 261 lies one above the edge and gets 0.45, row 260 gets 0.65, and higher rows stay at
    // 1.0.
    const double seam = toSeam <= kSeamRows ? 0.45 + 0.2 * (toSeam - 1) : 1.0;
    return scaled(kBaize, tableLight(x, y) * cloud * fibre * seam);
}

// Walnut with the grain running along the edge.
Rgb walnutAt(int x, int y, const ValueNoise &grain, Rng &pores)
{
    // The noise changes more slowly along x than along y, so the wavy lines run lengthwise; the
    // sine repeats about every 4.8 rows.
    const double wobble = 5.0 * grain.at(x / 60.0, y / 9.0);
    const double lines = 0.5 + 0.5 * std::sin((y + wobble) * 1.3);
    const double figure = 0.9 + 0.2 * grain.at(x / 25.0 + 7.0, y / 4.0 + 3.0);
    const double pore = 1.0 + 0.05 * pores.signedUnit();
    return scaled(kWalnut, (0.8 + 0.25 * lines) * figure * pore);
}

// The rounded edge catches the light at its top and turns away below.
double edgeProfile(int y)
{
    const int row = y - kEdgeTop;
    if (row == 0)
        return 1.55;
    if (row == 1)
        return 1.3;
    if (y == kBackgroundHeight - 1)
        return 0.6;
    // The product with 0.45 is a double, so the division keeps its fraction: row 2 gives about
    // 1.13 and row 36 about 0.72.
    return 1.15 - 0.45 * row / (kBackgroundHeight - kEdgeTop);
}

// ---------------------------------------------------------------------------
// The match

constexpr int kMatchWidth = 12;
constexpr int kMatchHeight = 132;
constexpr Rgb kKeyColour{255, 0, 255};

constexpr int kStickLeft = 4;                      // stick columns 4...7, centred in the slot
constexpr std::array<Rgb, 4> kStickColumns{{
    {242, 214, 166}, {229, 193, 139}, {214, 175, 120}, {168, 127, 80},
}};
constexpr int kStickTop = 10;                      // hidden under the head

// The head: an ellipse around the top of the stick, one pixel wider on each side.
constexpr double kHeadCentreX = 6.0;
constexpr double kHeadCentreY = 8.5;
constexpr double kHeadRadiusX = 3.0;
constexpr double kHeadRadiusY = 7.5;
constexpr std::array<Rgb, 5> kHeadShades{{
    {104, 12, 14}, {150, 20, 20}, {196, 32, 28}, {230, 66, 50}, {252, 138, 112},
}};

void drawStick(Image &image)
{
    Rng grain(0x51C4);
    for (int y = kStickTop; y < kMatchHeight; ++y) {
        // One draw per row, shared by the four columns, makes faint bands across the stick.
        const double rowTone = 1.0 + 0.03 * grain.signedUnit();
        const double foot = y == kMatchHeight - 1 ? 0.85 : 1.0; // darker end grain where it stands
        for (int i = 0; i < static_cast<int>(kStickColumns.size()); ++i)
            image.set(kStickLeft + i, y, scaled(kStickColumns[static_cast<std::size_t>(i)], rowTone * foot));
    }
}

void drawHead(Image &image)
{
    for (int y = 0; y < kMatchHeight; ++y) {
        for (int x = 0; x < kMatchWidth; ++x) {
            // The half-pixel offsets test pixel centres: with centre 6 and radius 3, columns 3 to
            // 8 can fall inside, columns 2 and 9 cannot.
            const double nx = (x + 0.5 - kHeadCentreX) / kHeadRadiusX;
            const double ny = (y + 0.5 - kHeadCentreY) / kHeadRadiusY;
            const double r2 = nx * nx + ny * ny;
            if (r2 > 1.0)
                continue;
            // A rounded body lit from the top left.
            const double facing = std::sqrt(1.0 - r2);
            // The cap of 0.999 keeps the index within the five shades, since 0.999 * 5 truncates
            // to 4. Pixel (5, 8) gets about 0.81 and shade 4, its right neighbour about 0.72 and
            // shade 3.
            const double light = std::clamp(0.55 * facing + 0.45 * (0.5 - 0.6 * nx - 0.4 * ny), 0.0, 0.999);
            const auto shade = static_cast<std::size_t>(light * kHeadShades.size());
            image.set(x, y, kHeadShades[shade]);
        }
    }
}

} // namespace

Bytes makeBackground()
{
    const ValueNoise mottle(0x5EED01, 32);
    const ValueNoise grain(0x5EED02, 32);
    // Separate generators for cloth and wood keep the draws of one from shifting the pattern of
    // the other.
    Rng fibres(0x5EED03);
    Rng pores(0x5EED04);
    Image image(kBackgroundWidth, kBackgroundHeight, kBaize);
    for (int y = 0; y < kBackgroundHeight; ++y) {
        for (int x = 0; x < kBackgroundWidth; ++x) {
            if (y < kEdgeTop)
                image.set(x, y, baizeAt(x, y, mottle, fibres));
            else
                image.set(x, y, scaled(walnutAt(x, y, grain, pores), edgeProfile(y)));
        }
    }
    return encodeBmp(image);
}

Bytes makeMatch()
{
    Image image(kMatchWidth, kMatchHeight, kKeyColour);
    // The head overwrites the top of the stick, so it is drawn second; pixels that neither covers
    // keep the key colour.
    drawStick(image);
    drawHead(image);
    return encodeBmp(image);
}

} // namespace makedata
