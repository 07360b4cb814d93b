/*
 * Blends colours into a square canvas and writes it as a palette PNG. encodePng() collects the
 * palette while it turns pixels into indices, so the scanlines are built first and the chunks put
 * together afterwards. The pixel data goes through storedZlib(), and putPngChunk() wraps each part
 * with its length and checksum.
 */
#include "png.h"

#include <algorithm>
#include <stdexcept>

namespace makedata {

namespace {

std::uint32_t crc32(const Bytes &data, std::size_t from)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < data.size(); ++i) {
        crc ^= data[i];
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, which applies the
        // polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putPngChunk(Bytes &out, std::string_view type, const Bytes &data)
{
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    putText(out, type);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, so it starts at typeAt.
    putBe32(out, crc32(out, typeAt));
}

// A zlib stream of stored (uncompressed) blocks: no compressor needed, and the
// same bytes on every machine.
Bytes storedZlib(const Bytes &data)
{
    Bytes out{0x78, 0x01};
    std::size_t at = 0;
    // A stored block holds at most 65535 bytes. A 256 pixel canvas has 256 * 257 = 65792 scanline
    // bytes, giving blocks of 65535 and 257, with the final flag on the second. Empty data still
    // gets its one final block.
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 0xFFFF);
        out.push_back(at + length == data.size() ? 1 : 0);
        putLe16(out, static_cast<unsigned>(length));
        putLe16(out, static_cast<unsigned>(~length & 0xFFFF));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(out, b << 16 | a);
    return out;
}

} // namespace

void Canvas::paint(int x, int y, Rgb colour, double coverage)
{
    Rgba &p = pixels_[static_cast<std::size_t>(y * size_ + x)];
    // What shows of the old pixel. Half coverage over a clear pixel gives below 0 and alpha 0.5,
    // so the colour stays pure; when both are 0 the return avoids a division by zero.
    const double below = p.a / 255.0 * (1.0 - coverage);
    const double alpha = coverage + below;
    if (alpha <= 0.0)
        return;
    const auto mix = [&](std::uint8_t over, std::uint8_t under) {
        return clampByte((over * coverage + under * below) / alpha);
    };
    p = {mix(colour.r, p.r), mix(colour.g, p.g), mix(colour.b, p.b), clampByte(alpha * 255.0)};
}

Bytes encodePng(const Canvas &canvas)
{
    std::vector<Rgba> palette;
    const auto indexOf = [&palette](const Rgba &c) {
        const auto found = std::find(palette.begin(), palette.end(), c);
        return static_cast<std::size_t>(found - palette.begin());
    };
    Bytes scanlines;
    for (int y = 0; y < canvas.size(); ++y) {
        scanlines.push_back(0); // no filter
        for (int x = 0; x < canvas.size(); ++x) {
            // Clear pixels share one palette entry, whatever colour they carry.
            const Rgba c = canvas.at(x, y).a == 0 ? Rgba{} : canvas.at(x, y);
            std::size_t index = indexOf(c);
            if (index == palette.size())
                palette.push_back(c);
            // Checked before the index is cut to a byte, so 255 is the highest one written.
            if (palette.size() > 256)
                throw std::logic_error("the picture has more than 256 colours");
            scanlines.push_back(static_cast<std::uint8_t>(index));
        }
    }
    Bytes header;
    putBe32(header, canvas.size());
    putBe32(header, canvas.size());
    header.insert(header.end(), {8, 3, 0, 0, 0}); // 8-bit palette indices, no interlace
    Bytes colours, alphas;
    for (const Rgba &c : palette) {
        colours.insert(colours.end(), {c.r, c.g, c.b});
        alphas.push_back(c.a);
    }
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putPngChunk(out, "IHDR", header);
    putPngChunk(out, "PLTE", colours);
    putPngChunk(out, "tRNS", alphas);
    putPngChunk(out, "IDAT", storedZlib(scanlines));
    putPngChunk(out, "IEND", {});
    return out;
}

} // namespace makedata
