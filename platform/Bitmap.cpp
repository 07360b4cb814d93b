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

// Checks the parts of the file that we read ourselves; the pixels are Qt's.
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
