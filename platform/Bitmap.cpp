#include "Bitmap.h"

#include "Failure.h"

#include <QFile>
#include <QtEndian>

namespace platform {

namespace {

constexpr qint64 FileHeaderSize = 14;
constexpr quint32 CoreHeaderSize = 12; // OS/2 bitmaps
constexpr quint32 InfoHeaderSize = 40;
constexpr quint32 BitFields = 3;

enum class Headers { Complete, CutShort, Foreign };

template <typename T>
T field(const QByteArray &data, qint64 offset)
{
    return qFromLittleEndian<T>(data.constData() + offset);
}

bool isKnownInfoSize(quint32 size)
{
    switch (size) {
    case CoreHeaderSize:
    case InfoHeaderSize:
    case 52:
    case 56:
    case 108:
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
qint64 tableSize(const QByteArray &data, quint32 infoSize)
{
    const qint64 info = FileHeaderSize;
    if (infoSize == CoreHeaderSize)
        return defaultColourCount(field<quint16>(data, info + 10)) * 3;

    const auto bitCount = field<quint16>(data, info + 14);
    const auto compression = field<quint32>(data, info + 16);
    const auto coloursUsed = field<quint32>(data, info + 32);
    const qint64 colours = coloursUsed != 0 ? coloursUsed : defaultColourCount(bitCount);
    // The later headers hold the masks themselves; after the plain one they
    // take the place where the colour table starts.
    const qint64 masks = infoSize == InfoHeaderSize && compression == BitFields ? 3 * 4 : 0;
    return masks + colours * 4;
}

// Bytes of uncompressed pixel rows, or 0 where Qt is to judge the pixels.
qint64 plainPixelSize(const QByteArray &data, quint32 infoSize)
{
    const qint64 info = FileHeaderSize;
    const bool core = infoSize == CoreHeaderSize;
    const qint64 width = core ? field<quint16>(data, info + 4) : field<qint32>(data, info + 4);
    const qint64 height = core ? field<quint16>(data, info + 6) : field<qint32>(data, info + 8);
    const quint16 bitCount = field<quint16>(data, info + (core ? 10 : 14));
    const quint32 compression = core ? 0 : field<quint32>(data, info + 16);
    if ((compression != 0 && compression != BitFields) || width <= 0 || bitCount == 0 || bitCount > 32)
        return 0;
    const qint64 stride = (width * bitCount + 31) / 32 * 4;
    return stride * (height < 0 ? -height : height);
}

// Checks the parts of the file that we read ourselves, and that the pixel rows
// of an uncompressed picture are all there; the rest is for Qt to decode.
Headers checkHeaders(const QByteArray &data)
{
    const qint64 size = data.size();
    if (size < FileHeaderSize)
        return Headers::CutShort;
    if (!data.startsWith("BM"))
        return Headers::Foreign;
    if (size < FileHeaderSize + 4)
        return Headers::CutShort;
    const auto infoSize = field<quint32>(data, FileHeaderSize);
    if (!isKnownInfoSize(infoSize))
        return Headers::Foreign;
    if (size < FileHeaderSize + infoSize)
        return Headers::CutShort;
    if (size < FileHeaderSize + infoSize + tableSize(data, infoSize))
        return Headers::CutShort;
    // Qt would show the rows missing from a cut file as whatever was in memory.
    const qint64 pixels = field<quint32>(data, 10);
    if (size < pixels + plainPixelSize(data, infoSize))
        return Headers::CutShort;
    return Headers::Complete;
}

} // namespace

QImage loadBitmap(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("FileOpenError", "Cannot open file " + path.toStdString());
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return {};

    const Headers headers = checkHeaders(data);
    if (headers == Headers::CutShort)
        throw Failure("StreamReadError", "Stream read error");
    QImage image;
    if (headers == Headers::Foreign || !image.loadFromData(data, "BMP"))
        throw Failure("InvalidBitmap", "Bitmap image is not valid");
    return image;
}

} // namespace platform
