#include "Bitmap.h"

#include "DataFile.h"
#include "Failure.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {

namespace {

constexpr qint64 FileHeaderSize = 14;
constexpr quint32 CoreHeaderSize = 12; // OS/2 bitmaps
constexpr quint32 InfoHeaderSize = 40;
constexpr quint32 V4HeaderSize = 108; // the first header with an alpha mask
constexpr quint32 Uncompressed = 0;
constexpr quint32 Rle8 = 1;
constexpr quint32 Rle4 = 2;
constexpr quint32 BitFields = 3;

// Pictures are drawn at their natural size into controls no larger than the
// 400 × 300 window, so a picture far larger than any screen is never seen
// whole. Its pixels cost memory in proportion to the size it declares, which
// an RLE file names almost for free: a 1 KB file can ask for hundreds of MB.
// Pictures of more than 4 M pixels (2048 × 2048, larger than a full-HD
// screen) are therefore refused.
constexpr qint64 MaxPixels = qint64(1) << 22;
// The largest file that such a picture may take: its pixels at 32 bits, or as
// RLE codes at most two bytes a pixel and the ends of its lines, and room for
// the headers and a full colour table. A larger file is no picture that we
// take, and is not read.
constexpr std::size_t MaxFileBytes = (std::size_t(MaxPixels) << 2) + (1 << 20);

template <typename T>
T field(const QByteArray &data, qint64 offset)
{
    return qFromLittleEndian<T>(data.constData() + offset);
}

// What the headers say, as far as we judge or decode it ourselves.
struct Layout {
    quint32 infoSize = 0;
    qint64 width = 0;
    qint64 height = 0; // negative: the rows run from the top down
    quint16 bitCount = 0;
    quint32 compression = Uncompressed;
    qint64 pixels = 0; // where the pixel data is read from

    qint64 rows() const { return height < 0 ? -height : height; }
    bool runLength() const { return compression == Rle8 || compression == Rle4; }
};

enum class Verdict { Readable, CutShort, Foreign };

bool isKnownInfoSize(quint32 size)
{
    switch (size) {
    case CoreHeaderSize:
    case InfoHeaderSize:
    case 52:
    case 56:
    case V4HeaderSize:
    case 124:
        return true;
    default:
        return false;
    }
}

qint64 defaultColourCount(quint16 bitCount)
{
    return bitCount >= 1 && bitCount <= 8 ? qint64(1) << bitCount : 0;
}

// Bytes of colour table (and bit-field masks) that follow the info header.
qint64 tableSize(const QByteArray &data, const Layout &layout)
{
    if (layout.infoSize == CoreHeaderSize)
        return defaultColourCount(layout.bitCount) * 3;
    const auto coloursUsed = field<quint32>(data, FileHeaderSize + 32);
    const qint64 colours = coloursUsed != 0 ? coloursUsed : defaultColourCount(layout.bitCount);
    // The later headers hold the masks themselves; after the plain one they
    // take the place where the colour table starts.
    const qint64 masks = layout.infoSize == InfoHeaderSize && layout.compression == BitFields ? 3 * 4 : 0;
    return masks + colours * 4;
}

// Bytes of uncompressed pixel rows, or 0 where Qt is to judge the pixels.
quint64 rowBytes(const Layout &layout)
{
    const bool plain = layout.compression == Uncompressed || layout.compression == BitFields;
    if (!plain || layout.width <= 0 || layout.bitCount == 0 || layout.bitCount > 32)
        return 0;
    // Width and height come from 32-bit fields: the product stays below 2^64.
    const quint64 stride = (quint64(layout.width) * layout.bitCount + 31) / 32 * 4;
    return stride * quint64(layout.rows());
}

// Checks the parts of the file that we read ourselves, and that the pixel data
// is there; the rest is for Qt to decode.
Verdict checkFile(const QByteArray &data, Layout &layout)
{
    const qint64 size = data.size();
    if (size < FileHeaderSize)
        return Verdict::CutShort;
    if (!data.startsWith("BM"))
        return Verdict::Foreign;
    if (size < FileHeaderSize + 4)
        return Verdict::CutShort;
    layout.infoSize = field<quint32>(data, FileHeaderSize);
    if (!isKnownInfoSize(layout.infoSize))
        return Verdict::Foreign;
    if (size < FileHeaderSize + layout.infoSize)
        return Verdict::CutShort;

    const qint64 info = FileHeaderSize;
    if (layout.infoSize == CoreHeaderSize) {
        // Signed, as Qt reads them.
        layout.width = field<qint16>(data, info + 4);
        layout.height = field<qint16>(data, info + 6);
        layout.bitCount = field<quint16>(data, info + 10);
    } else {
        layout.width = field<qint32>(data, info + 4);
        layout.height = field<qint32>(data, info + 8);
        layout.bitCount = field<quint16>(data, info + 14);
        layout.compression = field<quint32>(data, info + 16);
    }
    const qint64 tableEnd = FileHeaderSize + layout.infoSize + tableSize(data, layout);
    if (size < tableEnd)
        return Verdict::CutShort;

    // Qt seeks forward only: an offset into the headers or the colour table
    // means that the pixels follow the colour table.
    layout.pixels = std::max<qint64>(field<quint32>(data, 10), tableEnd);
    if (layout.runLength() && layout.pixels >= size)
        return Verdict::CutShort;
    const quint64 rows = rowBytes(layout);
    if (rows > 0 && (size < layout.pixels || quint64(size - layout.pixels) < rows))
        return Verdict::CutShort;
    return Verdict::Readable;
}

// Qt's RLE reader leaves every pixel that the codes skip as whatever memory
// held, and fills a run whose colour byte is missing with a stray value. This
// walks the codes the way that reader does, quirks included (a run is cut
// short at the end of the bottom row only, so above it a run goes on into the
// row below; a jump is clamped into the picture), and hands each stretch that
// the reader writes to fill(from, count, fromFile): offsets into the image,
// bytesPerLine × rows, bottom row first.
template <typename Fill>
void walkRle(const QByteArray &data, const Layout &layout, qint64 bytesPerLine, Fill fill)
{
    const qint64 width = layout.width;
    const qint64 height = layout.rows();
    const bool fourBit = layout.compression == Rle4;
    qint64 at = layout.pixels;
    const auto next = [&](quint8 &byte) {
        if (at >= data.size())
            return false;
        byte = quint8(data[at++]);
        return true;
    };

    const qint64 end = (height - 1) * bytesPerLine + width; // the reader's bound for every run
    qint64 p = (height - 1) * bytesPerLine;
    qint64 x = 0;
    qint64 y = 0;
    quint8 code = 0;
    quint8 byte = 0;
    while (y < height && next(code)) {
        if (code != 0) { // a run of one colour, or of a pair of nibbles
            const qint64 count = std::min<qint64>(code, end - p);
            fill(p, count, next(byte));
            x += count;
            p += count;
            continue;
        }
        if (!next(code) || code == 1) // end of the picture
            break;
        if (code == 0) { // end of the line
            x = 0;
            ++y;
            p = (height - y - 1) * bytesPerLine;
        } else if (code == 2) { // a jump right and up
            quint8 right = 0;
            quint8 up = 0;
            if (!next(right) || !next(up))
                break; // the reader reads nothing more either
            x = std::min<qint64>(x + right, width - 1);
            y = std::min<qint64>(y + up, height - 1);
            p = (height - y - 1) * bytesPerLine + x;
        } else { // pixels as they are, padded to a whole word
            const qint64 count = std::min<qint64>(code, end - p);
            if (fourBit) {
                for (qint64 i = 0; i < count; i += 2)
                    fill(p + i, std::min<qint64>(2, count - i), next(byte));
                if (((count & 3) + 1) & 2)
                    next(byte);
            } else {
                if (data.size() - at < count)
                    break; // the reader refuses the file here
                fill(p, count, true);
                at += count;
                if (count & 1)
                    next(byte);
            }
            x += count;
            p += count;
        }
    }
}

// The picture anew from colour index 0, with only the bytes that the RLE codes
// fill from the file taken from Qt's picture.
QImage withoutSkippedPixels(const QImage &decoded, const QByteArray &data, const Layout &layout)
{
    QImage image(decoded.size(), decoded.format());
    if (image.isNull())
        return image;
    image.setColorTable(decoded.colorTable());
    const qint64 bytesPerLine = image.bytesPerLine();
    const qint64 height = image.height();
    uchar *to = image.bits();
    const uchar *from = decoded.constBits();
    std::memset(to, 0, image.sizeInBytes()); // the rows' padding too, which QImage::fill leaves
    walkRle(data, layout, bytesPerLine, [&](qint64 at, qint64 count, bool fromFile) {
        while (count > 0) {
            // Qt decodes bottom-up and turns a top-down picture over afterwards.
            const qint64 row = at / bytesPerLine;
            const qint64 piece = std::min(count, bytesPerLine - at % bytesPerLine);
            const qint64 place = (layout.height < 0 ? height - 1 - row : row) * bytesPerLine + at % bytesPerLine;
            if (fromFile)
                std::memcpy(to + place, from + place, piece);
            else
                std::memset(to + place, 0, piece);
            at += piece;
            count -= piece;
        }
    });
    return image;
}

struct Masks {
    quint32 red;
    quint32 green;
    quint32 blue;
    quint32 alpha;
};

Masks masksOf(const QByteArray &data, const Layout &layout)
{
    if (layout.compression != BitFields) {
        if (layout.bitCount == 16)
            return {0x7c00, 0x03e0, 0x001f, 0};
        return {0xff0000, 0x00ff00, 0x0000ff, 0}; // the fourth byte is unused
    }
    // The masks follow the first 40 bytes of the header, inside a later header
    // or in place of the colour table; only the later headers hold an alpha mask.
    const qint64 at = FileHeaderSize + InfoHeaderSize;
    return {field<quint32>(data, at), field<quint32>(data, at + 4), field<quint32>(data, at + 8),
            layout.infoSize >= V4HeaderSize ? field<quint32>(data, at + 12) : 0};
}

// One channel of a pixel scaled to 0 … 255, so that full scale stays full scale.
int channel(quint32 pixel, quint32 mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const quint64 full = mask >> shift;
    const quint64 value = (pixel & mask) >> shift;
    return int((value * 255 + full / 2) / full);
}

// 16- and 32-bit pixels, converted from their masks here: Qt's reader scales
// channels of other than 8 bits wrongly (wider than 8 bits to black, 5 bits to
// at most 248) and takes the unused fourth byte of a 32-bit file as alpha.
QImage pixelsFromMasks(const QByteArray &data, const Layout &layout)
{
    const Masks masks = masksOf(data, layout);
    const bool alpha = masks.alpha != 0;
    const int width = int(layout.width);
    const int height = int(layout.rows());
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const qint64 stride = (layout.width * layout.bitCount + 31) / 32 * 4;
    const int pixelSize = layout.bitCount / 8;
    for (int row = 0; row < height; ++row) {
        const char *in = data.constData() + layout.pixels + row * stride;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(layout.height < 0 ? row : height - 1 - row));
        for (int x = 0; x < width; ++x, in += pixelSize) {
            const quint32 pixel = pixelSize == 2 ? qFromLittleEndian<quint16>(in) : qFromLittleEndian<quint32>(in);
            out[x] = qRgba(channel(pixel, masks.red), channel(pixel, masks.green), channel(pixel, masks.blue),
                           alpha ? channel(pixel, masks.alpha) : 255);
        }
    }
    return image;
}

} // namespace

QImage loadBitmap(const QString &path)
{
    std::vector<unsigned char> bytes;
    try {
        bytes = files::readDataFile(path.toStdString(), MaxFileBytes);
    } catch (const files::ReadFailure &failure) {
        if (failure.reason() == files::ReadFailure::Reason::TooLarge)
            throw Failure("InvalidBitmap", "Bitmap image is not valid");
        if (failure.reason() == files::ReadFailure::Reason::CannotRead)
            throw Failure("StreamReadError", "Stream read error");
        throw Failure("FileOpenError", "Cannot open file " + path.toStdString());
    }
    try {
        // The decoded image keeps nothing of the bytes, which outlive the decoding.
        return bitmapFromBytes(
            QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    } catch (const std::bad_alloc &) {
        throw Failure("InvalidBitmap", "Bitmap image is not valid");
    }
}

QImage bitmapFromBytes(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    Layout layout;
    const Verdict verdict = checkFile(data, layout);
    if (verdict == Verdict::CutShort)
        throw Failure("StreamReadError", "Stream read error");
    const bool tooLarge = layout.width * layout.rows() > MaxPixels;
    QBuffer buffer;
    buffer.setData(data);
    QImage image = verdict == Verdict::Foreign || tooLarge ? QImage() : readImage(buffer, "bmp");
    if (image.isNull())
        throw Failure("InvalidBitmap", "Bitmap image is not valid");

    if (layout.runLength())
        image = withoutSkippedPixels(image, data, layout);
    else if (layout.bitCount == 16 || layout.bitCount == 32)
        image = pixelsFromMasks(data, layout);
    if (image.isNull())
        throw Failure("InvalidBitmap", "Bitmap image is not valid");
    return image;
}

QImage readImage(QIODevice &device, const QByteArray &format)
{
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace platform
