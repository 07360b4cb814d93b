// Loading bitmap files: pictures Qt decodes, and each way a file can fail
// with the exact text the error box shows.
#include "Bitmap.h"
#include "Failure.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using platform::Failure;
using platform::loadBitmap;

namespace {

// Values for Header::compression as a bitmap's info header encodes them. The struct's default of 0
// is the plain, uncompressed format.
constexpr quint32 Rle8 = 1;
constexpr quint32 Rle4 = 2;
constexpr quint32 BitFields = 3;

// qRgb() sets alpha to 255, and decodesPicture() compares whole ARGB values, so an expected pixel
// written with one of these colours also demands a fully opaque result.
const QRgb red = qRgb(255, 0, 0);
const QRgb green = qRgb(0, 255, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb white = qRgb(255, 255, 255);
const QRgb black = qRgb(0, 0, 0);
const QRgb yellow = qRgb(255, 255, 0);
const QRgb navy = qRgb(0, 0, 128);
const QRgb orange = qRgb(255, 128, 0);
const QRgb grey = qRgb(128, 128, 128);

// Every picture is 3 × 2 pixels, so that rows of all depths need padding;
// expected colours are listed from the top-left pixel, row by row, every
// pixel of the picture. Pixels that RLE codes skip take colour index 0.
const QSize pictureSize(3, 2);
// The first three are the top row, the last three the bottom row. A bottom-up file stores them the
// other way round: white, black, yellow first, then red, green, blue.
const QList<QRgb> sixColours{red, green, blue, white, black, yellow};

// The defaults describe a plain 24-bit bottom-up picture, so a test names just the fields in which
// its file differs. The values reach the file unchecked, which lets a row declare sizes and depths
// that its data doesn't match. Width and height are signed because a height of -2 means two rows
// stored from the top down.
struct Header {
    quint32 infoSize = 40;
    qint32 width = 3;
    qint32 height = 2;
    quint16 bitCount = 24;
    quint32 compression = 0;
    quint32 coloursUsed = 0;
    QByteArray infoTail = {}; // what the later headers add after the first 40 bytes
    std::optional<quint32> pixelOffset = {}; // right after the colour table unless given
};

QByteArray littleEndian(const QList<quint32> &values)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, while bitmap fields have their low byte
    // first: 40 becomes 28 00 00 00.
    s.setByteOrder(QDataStream::LittleEndian);
    for (quint32 v : values)
        s << v;
    return bytes;
}

// A whole bitmap file: file header, info header, colour table, pixels.
QByteArray bitmapFile(const Header &h, const QByteArray &table, const QByteArray &pixels)
{
    QByteArray info;
    QDataStream s(&info, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << h.infoSize;
    // The 12-byte header has 16-bit sizes and ends after the depth (4 + 2 + 2 + 2 + 2 bytes), so
    // compression, coloursUsed and infoTail have no effect with it.
    if (h.infoSize == 12) {
        s << quint16(h.width) << quint16(h.height) << quint16(1) << h.bitCount;
    } else {
        s << h.width << h.height << quint16(1) << h.bitCount << h.compression
          << quint32(pixels.size()) << qint32(2835) << qint32(2835) << h.coloursUsed
          << quint32(0);
        // The tail bypasses the stream, which still stands at byte 40. A further << after this
        // line would overwrite the tail instead of following it.
        info += h.infoTail;
    }
    // Zeros fill the header up to the length it announces: one of 124 bytes with four masks has 40
    // + 16 = 56 so far and gets 68 more. qMax keeps what is already written when infoSize is
    // smaller.
    info.resize(qMax<qsizetype>(info.size(), h.infoSize), '\0');

    const quint32 size = 14 + info.size() + table.size() + pixels.size();
    // 14 is the file header: two signature letters and three 32-bit fields. With a 40-byte header
    // and six table entries the pixels start at 14 + 40 + 24 = 78. A given pixelOffset changes
    // just this field; the bytes stay where they are.
    const quint32 offset = h.pixelOffset.value_or(14 + info.size() + table.size());
    return "BM" + littleEndian({size, 0, offset}) + info + table + pixels;
}

// Colour table entries: blue, green, red and a reserved byte; OS/2 files
// leave out the reserved byte.
QByteArray colourTable(const QList<QRgb> &colours, int entrySize = 4)
{
    QByteArray table;
    for (QRgb c : colours) {
        table += char(qBlue(c));
        table += char(qGreen(c));
        table += char(qRed(c));
        if (entrySize == 4)
            table += '\0';
    }
    return table;
}

QByteArray bgr(const QList<QRgb> &colours)
{
    // A 24-bit pixel has the same byte order as a table entry without its reserved byte.
    return colourTable(colours, 3);
}

// The caller picks the fourth byte because its meaning is what the tests vary: alpha in fileV5(),
// a value to be ignored in the rows without an alpha mask.
QByteArray bgrx(const QList<QRgb> &colours, char x)
{
    QByteArray bytes;
    for (QRgb c : colours)
        bytes += bgr({c}) + x;
    return bytes;
}

QByteArray words(const QList<quint16> &values)
{
    QByteArray bytes;
    for (quint16 v : values) {
        bytes += char(v & 0xff);
        bytes += char(v >> 8);
    }
    return bytes;
}

// Pixel rows in file order, each padded to whole 32-bit words.
QByteArray rows(const QList<QByteArray> &fileOrder)
{
    QByteArray pixels;
    // Taken by value, because padding changes the row. The length is rounded up to a multiple of
    // 4: the 9 bytes of three 24-bit pixels become 12, 2 become 4, and 8 stay 8.
    for (QByteArray row : fileOrder) {
        row.resize((row.size() + 3) / 4 * 4, '\0');
        pixels += row;
    }
    return pixels;
}

const QByteArray pixels24 = rows({bgr({white, black, yellow}), bgr({red, green, blue})});

// 78 bytes: 54 of headers and two rows of 12. The failure tests cut this file at fixed distances
// from either end, so a change of its layout moves what they cut.
QByteArray file24()
{
    return bitmapFile({}, {}, pixels24);
}

// The six colours at scattered indices, so that swapped nibbles show.
QList<QRgb> palette16()
{
    QList<QRgb> palette(16, grey);
    palette[1] = red;
    palette[2] = green;
    palette[3] = blue;
    palette[9] = white;
    palette[10] = black;
    palette[15] = yellow;
    return palette;
}

// Each nibble is an index into palette16(), the high one first: 9, a, f are white, black, yellow
// and 1, 2, 3 are red, green, blue. The fourth nibble of a row is padding.
const QByteArray pixels4 = rows({QByteArray("\x9a\xf0"), QByteArray("\x12\x30")});

// coloursUsed stays 0, which at 4 bits stands for a whole table of 16 entries.
QByteArray file4(quint32 compression = 0, const QByteArray &pixels = pixels4)
{
    return bitmapFile({.bitCount = 4, .compression = compression}, colourTable(palette16()), pixels);
}

// Bottom row in runs of nibble pairs, top row in absolute mode.
const QByteArray rle4 = QByteArray("\x02\x9a\x01\xf0\x00\x00"
                                   "\x00\x03\x12\x30"
                                   "\x00\x01",
                                   12);

QByteArray fileOs2()
{
    return bitmapFile({.infoSize = 12, .bitCount = 4}, colourTable(palette16(), 3), pixels4);
}

// Only six colours announced, in an order unlike the pixels'.
QByteArray file8(quint32 compression, const QByteArray &pixels)
{
    return bitmapFile({.bitCount = 8, .compression = compression, .coloursUsed = 6},
                      colourTable({yellow, red, black, green, white, blue}), pixels);
}

QByteArray file8()
{
    // With the table above, 04 02 00 is white, black, yellow and 01 03 05 is red, green, blue. The
    // explicit length is needed because a zero byte would otherwise end the C string.
    return file8(0, rows({QByteArray("\x04\x02\x00", 3), QByteArray("\x01\x03\x05", 3)}));
}

// Bottom row in runs, top row in absolute mode (padded to a whole word).
const QByteArray rle8 = QByteArray("\x01\x04\x01\x02\x01\x00\x00\x00"
                                   "\x00\x03\x01\x03\x05\x00"
                                   "\x00\x01",
                                   16);

// Pictures whose pixels the masks describe: no masks for the plain format,
// three after a 40-byte header (where the colour table would be), four (with
// alpha) in a later header.
QByteArray maskedFile(quint16 bitCount, quint32 alphaHeaderSize, const QList<quint32> &masks,
                      const QByteArray &pixels)
{
    // alphaHeaderSize matters only in the last case, which takes every count other than none or
    // three; the first two keep the 40-byte header.
    if (masks.isEmpty())
        return bitmapFile({.bitCount = bitCount}, {}, pixels);
    if (masks.size() == 3)
        return bitmapFile({.bitCount = bitCount, .compression = BitFields}, littleEndian(masks), pixels);
    return bitmapFile({.infoSize = alphaHeaderSize,
                       .bitCount = bitCount,
                       .compression = BitFields,
                       .infoTail = littleEndian(masks)},
                      {}, pixels);
}

// Six pixel values in file order: the bottom row first.
QByteArray file16(const QList<quint32> &masks, const QList<quint16> &values)
{
    // Three 16-bit pixels take 6 bytes, so rows() pads each row to 8. The 32-bit pixels of
    // file32() fill whole words and need no padding.
    return maskedFile(16, 108, masks, rows({words(values.mid(0, 3)), words(values.mid(3))}));
}

QByteArray file32(const QList<quint32> &masks, const QList<quint32> &values)
{
    return maskedFile(32, 124, masks, littleEndian(values));
}

QByteArray file565()
{
    return file16({0xf800, 0x07e0, 0x001f}, {0xffff, 0x0000, 0xffe0, 0xf800, 0x07e0, 0x001f});
}

QByteArray fileV5()
{
    return bitmapFile({.infoSize = 124,
                       .bitCount = 32,
                       .compression = BitFields,
                       .infoTail = littleEndian({0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000})},
                      {}, bgrx({white, black, yellow, red, green, blue}, '\xff'));
}

QByteArray withSignature(QByteArray file, const char *signature)
{
    return file.replace(0, 2, signature);
}

// The checks in here return from this helper alone. A failed write is recorded, but the calling
// test goes on and loads whatever is on disk.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

enum class Place { File, Nothing, Directory };

// An empty failureKind together with a null image is a possible outcome too: an empty file gives
// it.
struct Outcome {
    QImage image;
    QString failureKind; // empty when the file loaded
    QString failureText;
};

// Catches the failure, so that an unexpected one fails the row, not the run.
Outcome load(const QString &path)
{
    Outcome outcome;
    try {
        outcome.image = loadBitmap(path);
    } catch (const Failure &f) {
        outcome.failureKind = QString::fromStdString(f.kind());
        // Read as UTF-8, which the row with pozadí.bmp relies on, since its message repeats the
        // accented path.
        outcome.failureText = QString::fromUtf8(f.what());
    }
    return outcome;
}

} // namespace

// The failure table has a column of this type, and QTest columns go through Qt's meta-type system.
// The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Place)

class TestBitmap : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void decodesPicture_data();
    void decodesPicture();
    void emptyFileGivesNullImage();
    void reportsFailure_data();
    void reportsFailure();
    void declaredSize_data();
    void declaredSize();

private:
    QString startDir_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Each row gets a fresh folder as the working directory, so that the paths
// given to the loader are relative, as the game gives them.
void TestBitmap::init()
{
    startDir_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir::setCurrent(dir_->path()));
    QVERIFY(QDir().mkdir("soubory"));
}

void TestBitmap::cleanup()
{
    // The process leaves the folder before reset() deletes it, because some systems refuse to
    // remove a current directory.
    QDir::setCurrent(startDir_);
    dir_.reset();
}

void TestBitmap::decodesPicture_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QList<QRgb>>("pixels");

    // The highest bit is the leftmost pixel: 0x80 gives 1, 0, 0 (orange, navy, navy) for the
    // bottom row, 0x60 gives 0, 1, 1 (navy, orange, orange) for the top row.
    QTest::newRow("1-bit") << bitmapFile({.bitCount = 1}, colourTable({navy, orange}),
                                         rows({QByteArray("\x80"), QByteArray("\x60")}))
                           << QList<QRgb>{navy, orange, orange, orange, navy, navy};
    QTest::newRow("4-bit, whole table by default") << file4() << sixColours;
    QTest::newRow("8-bit, six colours announced") << file8() << sixColours;
    QTest::newRow("24-bit bottom-up") << file24() << sixColours;
    QTest::newRow("24-bit top-down")
        << bitmapFile({.height = -2}, {},
                      rows({bgr({red, green, blue}), bgr({white, black, yellow})}))
        << sixColours;
    QTest::newRow("24-bit, 108-byte header")
        << bitmapFile({.infoSize = 108}, {}, pixels24) << sixColours;
    // Both offsets point into the headers, which end at byte 54. The picture must still come out
    // right, so the loader may not take pixels from where such an offset points.
    for (quint32 offset : {0, 14})
        QTest::addRow("24-bit, pixel offset %u: the pixels follow the headers", offset)
            << bitmapFile({.pixelOffset = offset}, {}, pixels24) << sixColours;
    QTest::newRow("OS/2 12-byte header, 4-bit") << fileOs2() << sixColours;

    // 16 and 32 bits: every channel scales to full 255, alpha only from an alpha mask.
    QTest::newRow("16-bit 5-5-5") << file16({}, {0x7fff, 0x0000, 0x7fe0, 0x7c00, 0x03e0, 0x001f})
                                  << sixColours;
    QTest::newRow("16-bit 5-6-5, masks after a 40-byte header") << file565() << sixColours;
    // Narrow channels must stretch to the full range: the single blue bit alone has to give 255.
    // 0x3e is the red and green masks together, hence yellow.
    QTest::newRow("16-bit 2-3-1") << file16({0x30, 0x0e, 0x01}, {0x3f, 0x00, 0x3e, 0x30, 0x0e, 0x01})
                                  << sixColours;
    QTest::newRow("16-bit 3-10-3")
        << file16({0xe000, 0x1ff8, 0x0007}, {0xffff, 0x0000, 0xfff8, 0xe000, 0x1ff8, 0x0007})
        << sixColours;
    // Sixteen bits shrink to eight as value × 255 / 65535, that is value / 257: 0x5555 gives 85,
    // 0xaaaa 170 and 0x0101 1. 0x8000 gives 127.5 and a little more, which must round up to 128.
    QTest::newRow("16-bit, one 16-bit mask for all three channels")
        << file16({0xffff, 0xffff, 0xffff}, {0xffff, 0x0000, 0x8000, 0x5555, 0xaaaa, 0x0101})
        << QList<QRgb>{qRgb(85, 85, 85), qRgb(170, 170, 170), qRgb(1, 1, 1), white, black,
                       qRgb(128, 128, 128)};
    // The top nibble is alpha: 5 in 0x50f0 becomes 5 × 17 = 85. 0x0ff0 has alpha 0 yet must keep
    // its yellow, so the colours may not be lost to premultiplying.
    QTest::newRow("16-bit 4-4-4-4, alpha mask in a 108-byte header")
        << file16({0x0f00, 0x00f0, 0x000f, 0xf000}, {0xffff, 0xf000, 0x0ff0, 0xff00, 0x50f0, 0xf00f})
        << QList<QRgb>{red, qRgba(0, 255, 0, 85), blue, white, black, qRgba(255, 255, 0, 0)};
    QTest::newRow("32-bit, the fourth byte unused")
        << bitmapFile({.bitCount = 32}, {}, bgrx({white, black, yellow, red, green, blue}, '\x5a'))
        << sixColours;
    // The fourth bytes are 0, so applying the mask would make the whole picture transparent;
    // opaque colours prove that it was ignored.
    QTest::newRow("32-bit, 108-byte header without bit fields: its alpha mask unused")
        << bitmapFile({.infoSize = 108,
                       .bitCount = 32,
                       .infoTail = littleEndian({0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000})},
                      {}, bgrx({white, black, yellow, red, green, blue}, '\0'))
        << sixColours;
    QTest::newRow("32-bit bit fields, 40-byte header: no alpha mask")
        << bitmapFile({.bitCount = 32, .compression = BitFields},
                      littleEndian({0x00ff0000, 0x0000ff00, 0x000000ff}),
                      bgrx({white, black, yellow, red, green, blue}, '\0'))
        << sixColours;
    QTest::newRow("32-bit bit fields, 124-byte header") << fileV5() << sixColours;
    QTest::newRow("32-bit 11-11-10")
        << file32({0xffe00000, 0x001ffc00, 0x000003ff},
                  {0xffffffff, 0x00000000, 0xfffffc00, 0xffe00000, 0x001ffc00, 0x000003ff})
        << sixColours;
    // Two alpha bits scale like a colour channel: 3, the highest value, must give 255.
    QTest::newRow("32-bit 10-10-10-2, alpha mask in a 124-byte header")
        << file32({0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000},
                  {0xffffffff, 0xc0000000, 0xfffffc00, 0xfff00000, 0xc00ffc00, 0xc00003ff})
        << sixColours;
    QTest::newRow("32-bit 7-18-7")
        << file32({0xfe000000, 0x01ffff80, 0x0000007f},
                  {0xffffffff, 0x00000000, 0xffffff80, 0xfe000000, 0x01ffff80, 0x0000007f})
        << sixColours;

    // RLE8 with the table yellow, red, black, green, white, blue: index 0 is yellow.
    QTest::newRow("RLE8") << file8(Rle8, rle8) << sixColours;
    QTest::newRow("RLE8 without its end marker, Qt reads it whole")
        << file8(Rle8, rle8.chopped(2)) << sixColours;
    // Cutting the finished file leaves its header announcing 16 pixel bytes where 8 remain: the
    // bottom row and its end-of-line code. The next row, by contrast, shortens the data before the
    // header is built, so there the size fields agree.
    QTest::newRow("RLE8, cut inside the top row")
        << file8(Rle8, rle8).chopped(8) << QList<QRgb>{yellow, yellow, yellow, white, black, yellow};
    QTest::newRow("RLE8, cut after the count of a run: its colour is missing")
        << file8(Rle8, rle8.left(3)) << QList<QRgb>{yellow, yellow, yellow, white, yellow, yellow};
    QTest::newRow("RLE8, end of the picture early")
        << file8(Rle8, QByteArray("\x02\x04\x00\x01", 4))
        << QList<QRgb>{yellow, yellow, yellow, white, white, yellow};
    QTest::newRow("RLE8, ends of lines early")
        << file8(Rle8, QByteArray("\x01\x04\x00\x00\x02\x01\x00\x01", 8))
        << QList<QRgb>{red, red, yellow, white, yellow, yellow};
    // 00 02 09 09 asks for a move of nine right and nine up. The position is held at the last
    // pixel of the top row, where the following 01 03 puts its one green pixel.
    QTest::newRow("RLE8, a jump out of the picture stops at its corner")
        << file8(Rle8, QByteArray("\x01\x04\x00\x02\x09\x09\x01\x03\x00\x01", 10))
        << QList<QRgb>{yellow, yellow, green, white, yellow, yellow};
    QTest::newRow("RLE8, a run past the end of the bottom row is cut there")
        << file8(Rle8, QByteArray("\x05\x04\x00\x00\x03\x01\x00\x01", 8))
        << QList<QRgb>{red, red, red, white, white, white};
    // After the empty bottom row, five reds start in the top row. A row of three 8-bit pixels
    // occupies four bytes in the image, so the run covers three pixels, one padding byte and the
    // first pixel of the row below: four visible reds.
    QTest::newRow("RLE8, a run past the end of a row above goes on into the row below")
        << file8(Rle8, QByteArray("\x00\x00\x05\x01\x00\x01", 6))
        << QList<QRgb>{red, red, red, red, yellow, yellow};
    QTest::newRow("RLE8 top-down, end of the picture early")
        << bitmapFile({.height = -2, .bitCount = 8, .compression = Rle8, .coloursUsed = 6},
                      colourTable({yellow, red, black, green, white, blue}),
                      QByteArray("\x02\x04\x00\x01", 4))
        << QList<QRgb>{white, white, yellow, yellow, yellow, yellow};

    // RLE4 with palette16(): index 0 is grey.
    QTest::newRow("RLE4") << file4(Rle4, rle4) << sixColours;
    // The absolute run promises three pixels, but only the byte 12 is left of it: red and green
    // are drawn and the third stays at index 0.
    QTest::newRow("RLE4, cut inside the pixels of the top row")
        << file4(Rle4, rle4.left(9)) << QList<QRgb>{red, green, grey, white, black, yellow};
    QTest::newRow("RLE4, ends of lines early")
        << file4(Rle4, QByteArray("\x01\x90\x00\x00\x02\x12\x00\x01", 8))
        << QList<QRgb>{red, green, grey, white, grey, grey};
    // 01 9a draws a single pixel from the high nibble, 9, which is white. The count 3 after it has
    // no colour byte and draws nothing.
    QTest::newRow("RLE4, cut after the count of a run: its colours are missing")
        << file4(Rle4, QByteArray("\x01\x9a\x03", 3))
        << QList<QRgb>{grey, grey, grey, white, grey, grey};
}

void TestBitmap::decodesPicture()
{
    QFETCH(QByteArray, contents);
    QFETCH(QList<QRgb>, pixels);
    writeFile("soubory/obrazek.bmp", contents);

    const Outcome outcome = load("soubory/obrazek.bmp");
    // Without this check a failed load would show up below as a mere size mismatch and hide the
    // loader's message.
    QVERIFY2(outcome.failureKind.isEmpty(),
             qPrintable(outcome.failureKind + ": " + outcome.failureText));
    const QImage &image = outcome.image;

    QCOMPARE(image.size(), pictureSize);
    QList<QRgb> actual;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            actual << image.pixel(x, y);
    }
    QCOMPARE(actual, pixels);
}

void TestBitmap::emptyFileGivesNullImage()
{
    // Zero bytes are no failure, unlike the 5 bytes in reportsFailure_data(), which are a read
    // error.
    writeFile("soubory/prazdny.bmp", {});
    const Outcome outcome = load("soubory/prazdny.bmp");
    QCOMPARE(outcome.failureKind, QString());
    QVERIFY(outcome.image.isNull());
}

void TestBitmap::reportsFailure_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Place>("place");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    const QString open = "FileOpenError";
    const QString read = "StreamReadError";
    const QString readText = "Stream read error";
    const QString invalid = "InvalidBitmap";
    const QString invalidText = "Bitmap image is not valid";
    const QString path = "soubory/obrazek.bmp";

    QTest::newRow("missing file") << "soubory/pozadi.bmp" << Place::Nothing << QByteArray()
                                  << open << "Cannot open file soubory/pozadi.bmp";
    QTest::newRow("missing file, Czech letters in the path")
        << "soubory/pozadí.bmp" << Place::Nothing << QByteArray() << open
        << "Cannot open file soubory/pozadí.bmp";
    QTest::newRow("missing file, path named as given, not cleaned")
        << "./soubory/../soubory/chybi.bmp" << Place::Nothing << QByteArray() << open
        << "Cannot open file ./soubory/../soubory/chybi.bmp";
    QTest::newRow("directory in place of the file")
        << path << Place::Directory << QByteArray() << open << "Cannot open file " + path;

    QTest::newRow("5 bytes") << path << Place::File << file24().left(5) << read << readText;
    QTest::newRow("5 bytes, wrong signature: cut short comes first")
        << path << Place::File << withSignature(file24().left(5), "XX") << read << readText;
    QTest::newRow("file header only") << path << Place::File << file24().left(14) << read
                                      << readText;
    // 14 + 2: the file ends halfway through the 32-bit field that holds the header's size.
    QTest::newRow("info header size cut short") << path << Place::File << file24().left(16)
                                                << read << readText;
    QTest::newRow("info header cut in half") << path << Place::File << file24().left(14 + 20)
                                             << read << readText;
    QTest::newRow("124-byte header cut at 100")
        << path << Place::File << fileV5().left(14 + 100) << read << readText;
    QTest::newRow("OS/2 12-byte header cut short")
        << path << Place::File << fileOs2().left(14 + 8) << read << readText;
    QTest::newRow("default colour table cut short")
        << path << Place::File << file4().left(14 + 40 + 15 * 4) << read << readText;
    QTest::newRow("announced colour table cut short")
        << path << Place::File << file8().left(14 + 40 + 5 * 4) << read << readText;
    QTest::newRow("OS/2 colour table cut short")
        << path << Place::File << fileOs2().left(14 + 12 + 15 * 3) << read << readText;
    // A 24-bit picture needs no table, but one announced through coloursUsed is still part of the
    // file, so three entries out of four are a read error.
    QTest::newRow("colour table of a 24-bit bitmap cut short")
        << path << Place::File
        << bitmapFile({.coloursUsed = 4}, colourTable({red, green, blue, white}), pixels24)
               .left(14 + 40 + 3 * 4)
        << read << readText;
    QTest::newRow("bit-field masks cut short")
        << path << Place::File << file565().left(14 + 40 + 8) << read << readText;

    QTest::newRow("XX signature") << path << Place::File << withSignature(file24(), "XX")
                                  << invalid << invalidText;
    QTest::newRow("XX signature, file header only: signature comes first")
        << path << Place::File << withSignature(file24().left(14), "XX") << invalid
        << invalidText;
    QTest::newRow("41-byte header") << path << Place::File
                                    << bitmapFile({.infoSize = 41}, {}, pixels24) << invalid
                                    << invalidText;
    QTest::newRow("64-byte OS/2 2.x header, which Qt would read")
        << path << Place::File << bitmapFile({.infoSize = 64}, {}, pixels24) << invalid
        << invalidText;
    QTest::newRow("huge header size in a short file: size comes first")
        << path << Place::File << file24().left(14) + littleEndian({0xffffffff}) << invalid
        << invalidText;
    // 128 entries are the full table for 7 bits, so nothing is missing and the depth itself has to
    // be the reason for refusal.
    QTest::newRow("7-bit depth") << path << Place::File
                                 << bitmapFile({.bitCount = 7},
                                               colourTable(QList<QRgb>(128, grey)), pixels24)
                                 << invalid << invalidText;
    QTest::newRow("0-bit depth, header only: no colour table to miss")
        << path << Place::File << bitmapFile({.bitCount = 0}, {}, {}) << invalid << invalidText;
    QTest::newRow("48-bit depth") << path << Place::File
                                  << bitmapFile({.bitCount = 48}, {}, pixels24 + pixels24)
                                  << invalid << invalidText;
    for (quint32 infoSize : {52, 56})
        QTest::addRow("%u-byte header, Qt refuses", infoSize)
            << path << Place::File << bitmapFile({.infoSize = infoSize}, {}, pixels24) << invalid
            << invalidText;
    QTest::newRow("zero width") << path << Place::File << bitmapFile({.width = 0}, {}, pixels24)
                                << invalid << invalidText;
    QTest::newRow("no pixel data") << path << Place::File << file24().left(14 + 40) << read
                                   << readText;
    // The last four bytes are three of padding and one of the blue pixel.
    QTest::newRow("24-bit, top row cut short") << path << Place::File << file24().chopped(4)
                                               << read << readText;
    QTest::newRow("8-bit, top row cut short") << path << Place::File << file8().chopped(4) << read
                                              << readText;
    // The byte removed is padding, not a pixel. Rows count with their padding when the loader
    // decides whether the file is complete.
    QTest::newRow("OS/2, pixels cut short") << path << Place::File << fileOs2().chopped(1) << read
                                            << readText;
    // The 20 bytes left after the headers are too few for 24, although counting from offset 0 or
    // 14 there would be enough. The length has to be measured from the end of the headers.
    for (quint32 offset : {0, 14})
        QTest::addRow("pixel offset %u into the headers, top row cut short", offset)
            << path << Place::File << bitmapFile({.pixelOffset = offset}, {}, pixels24).chopped(4)
            << read << readText;
    // The table has 14 × 3 = 42 bytes instead of 48, so a whole table takes 6 bytes of the pixels.
    // The file has 100 bytes and the table ends at 74, which leaves 26 for two rows of 16.
    QTest::newRow("OS/2 with a short colour table: the rows after a whole table run short")
        << path << Place::File
        << bitmapFile({.infoSize = 12, .width = 32, .bitCount = 4},
                      colourTable(palette16().mid(0, 14), 3), QByteArray(2 * 16, '\x12'))
        << read << readText;
    // Four bytes for each of these pixels come to slightly less than 2^64, too much for a signed
    // 64-bit number. The size calculation must still end in a read error.
    QTest::newRow("largest size a header can declare, no pixels")
        << path << Place::File
        << bitmapFile({.width = 0x7fffffff, .height = 0x7fffffff, .bitCount = 32}, {}, {}) << read
        << readText;
    QTest::newRow("RLE8 without pixel data") << path << Place::File << file8(Rle8, {}) << read
                                             << readText;
    QTest::newRow("RLE8, pixel offset past the end of the file")
        << path << Place::File
        << bitmapFile({.bitCount = 8, .compression = Rle8, .coloursUsed = 6, .pixelOffset = 4096},
                      colourTable(sixColours), rle8)
        << read << readText;
    // Eleven bytes remain, with one index of an absolute run of three. In RLE8 that is an invalid
    // bitmap, while the similar cut in RLE4 above still loads.
    QTest::newRow("RLE8 cut inside an absolute run, Qt refuses")
        << path << Place::File << file8(Rle8, rle8).chopped(5) << invalid << invalidText;
}

void TestBitmap::reportsFailure()
{
    QFETCH(QString, path);
    QFETCH(Place, place);
    QFETCH(QByteArray, contents);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    // For Place::Nothing neither branch runs, and the path stays absent.
    if (place == Place::File)
        writeFile(path, contents);
    else if (place == Place::Directory)
        QVERIFY(QDir().mkdir(path));

    const Outcome outcome = load(path);
    QCOMPARE(outcome.failureKind, kind);
    QCOMPARE(outcome.failureText, text);
}

void TestBitmap::declaredSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("loads");
    QTest::newRow("2048 × 2048, larger than a screen") << 2048 << 2048 << true;
    // 33,547,264 pixels are refused. The 16384 × 1 row is longer on one side and loads, so the
    // length of a side alone is no reason to refuse.
    QTest::newRow("5792 × 5792 from 1 KB") << 5792 << 5792 << false;
    QTest::newRow("16384 × 1") << 16384 << 1 << true;
}

// An RLE file declares its size almost for free; a picture far larger than any
// screen is refused instead of costing hundreds of MB.
void TestBitmap::declaredSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, loads);
    QByteArray runs;
    // 500 runs of 255 pixels fill 1000 bytes and describe 127,500 pixels, a small part of the
    // 4,194,304 in 2048 × 2048. The missing rest must not stop the picture from loading.
    for (int i = 0; i < 500; ++i)
        runs += QByteArray("\xff\x01", 2);
    writeFile("soubory/velky.bmp",
              bitmapFile({.width = width, .height = height, .bitCount = 8, .compression = Rle8},
                         colourTable(QList<QRgb>(256, grey)), runs + QByteArray("\x00\x01", 2)));

    const Outcome outcome = load("soubory/velky.bmp");
    QCOMPARE(outcome.failureKind.isEmpty(), loads);
    if (loads) {
        QCOMPARE(outcome.image.size(), QSize(width, height));
    } else {
        QCOMPARE(outcome.failureText, QStringLiteral("Bitmap image is not valid"));
    }
}

QTEST_GUILESS_MAIN(TestBitmap)
#include "test_bitmap.moc"
