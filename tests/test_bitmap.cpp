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

using platform::Failure;
using platform::loadBitmap;

namespace {

constexpr quint32 Rle8 = 1;
constexpr quint32 Rle4 = 2;
constexpr quint32 BitFields = 3;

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
// expected colours are listed from the top-left pixel, row by row. Where RLE
// pixel data is cut short, Qt leaves the missing top rows undefined, and
// only the rows after them are listed.
const QSize pictureSize(3, 2);
const QList<QRgb> sixColours{red, green, blue, white, black, yellow};

struct Header {
    quint32 infoSize = 40;
    qint32 width = 3;
    qint32 height = 2;
    quint16 bitCount = 24;
    quint32 compression = 0;
    quint32 coloursUsed = 0;
    QByteArray infoTail = {}; // what the later headers add after the first 40 bytes
};

QByteArray littleEndian(const QList<quint32> &values)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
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
    if (h.infoSize == 12) {
        s << quint16(h.width) << quint16(h.height) << quint16(1) << h.bitCount;
    } else {
        s << h.width << h.height << quint16(1) << h.bitCount << h.compression
          << quint32(pixels.size()) << qint32(2835) << qint32(2835) << h.coloursUsed
          << quint32(0);
        info += h.infoTail;
    }
    info.resize(qMax<qsizetype>(info.size(), h.infoSize), '\0');

    const quint32 offset = 14 + info.size() + table.size();
    return "BM" + littleEndian({offset + quint32(pixels.size()), 0, offset}) + info + table
        + pixels;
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
    return colourTable(colours, 3);
}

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
    for (QByteArray row : fileOrder) {
        row.resize((row.size() + 3) / 4 * 4, '\0');
        pixels += row;
    }
    return pixels;
}

const QByteArray pixels24 = rows({bgr({white, black, yellow}), bgr({red, green, blue})});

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

const QByteArray pixels4 = rows({QByteArray("\x9a\xf0"), QByteArray("\x12\x30")});

QByteArray file4()
{
    return bitmapFile({.bitCount = 4}, colourTable(palette16()), pixels4);
}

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
    return file8(0, rows({QByteArray("\x04\x02\x00", 3), QByteArray("\x01\x03\x05", 3)}));
}

// Bottom row in runs, top row in absolute mode (padded to a whole word).
const QByteArray rle8 = QByteArray("\x01\x04\x01\x02\x01\x00\x00\x00"
                                   "\x00\x03\x01\x03\x05\x00"
                                   "\x00\x01",
                                   16);

// A plain 40-byte header keeps the masks where the colour table would be.
QByteArray file565()
{
    return bitmapFile({.bitCount = 16, .compression = BitFields},
                      littleEndian({0xf800, 0x07e0, 0x001f}),
                      rows({words({0xffff, 0x0000, 0xffe0}), words({0xf800, 0x07e0, 0x001f})}));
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

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

enum class Place { File, Nothing, Directory };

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
        outcome.failureText = QString::fromUtf8(f.what());
    }
    return outcome;
}

} // namespace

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
    QDir::setCurrent(startDir_);
    dir_.reset();
}

void TestBitmap::decodesPicture_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QList<QRgb>>("pixels");

    QTest::newRow("1-bit") << bitmapFile({.bitCount = 1}, colourTable({navy, orange}),
                                         rows({QByteArray("\x80"), QByteArray("\x60")}))
                           << QList<QRgb>{navy, orange, orange, orange, navy, navy};
    QTest::newRow("4-bit, whole table by default") << file4() << sixColours;
    QTest::newRow("8-bit, six colours announced") << file8() << sixColours;
    QTest::newRow("16-bit 5-5-5, Qt scales 31 to 248")
        << bitmapFile({.bitCount = 16}, {},
                      rows({words({0x7fff, 0x0000, 0x7fe0}), words({0x7c00, 0x03e0, 0x001f})}))
        << QList<QRgb>{qRgb(248, 0, 0),     qRgb(0, 248, 0), qRgb(0, 0, 248),
                       qRgb(248, 248, 248), black,           qRgb(248, 248, 0)};
    QTest::newRow("16-bit 5-6-5, masks after a 40-byte header, Qt scales 63 to 252")
        << file565()
        << QList<QRgb>{qRgb(248, 0, 0),     qRgb(0, 252, 0), qRgb(0, 0, 248),
                       qRgb(248, 252, 248), black,           qRgb(248, 252, 0)};
    QTest::newRow("24-bit bottom-up") << file24() << sixColours;
    QTest::newRow("24-bit top-down")
        << bitmapFile({.height = -2}, {},
                      rows({bgr({red, green, blue}), bgr({white, black, yellow})}))
        << sixColours;
    QTest::newRow("32-bit") << bitmapFile({.bitCount = 32}, {},
                                          bgrx({white, black, yellow, red, green, blue}, '\0'))
                            << sixColours;
    QTest::newRow("32-bit bit fields, 124-byte header") << fileV5() << sixColours;
    QTest::newRow("RLE8") << file8(Rle8, rle8) << sixColours;
    QTest::newRow("RLE8 without its end marker, Qt reads it whole")
        << file8(Rle8, rle8.chopped(2)) << sixColours;
    QTest::newRow("RLE4") << bitmapFile({.bitCount = 4, .compression = Rle4},
                                        colourTable(palette16()),
                                        QByteArray("\x02\x9a\x01\xf0\x00\x00"
                                                   "\x00\x03\x12\x30"
                                                   "\x00\x01",
                                                   12))
                          << sixColours;
    QTest::newRow("OS/2 12-byte header, 4-bit") << fileOs2() << sixColours;
    QTest::newRow("24-bit, 108-byte header")
        << bitmapFile({.infoSize = 108}, {}, pixels24) << sixColours;

    const QList<QRgb> bottomRow = sixColours.mid(3);
    QTest::newRow("RLE8, cut inside the top row: Qt keeps the bottom row")
        << file8(Rle8, rle8).chopped(8) << bottomRow;
}

void TestBitmap::decodesPicture()
{
    QFETCH(QByteArray, contents);
    QFETCH(QList<QRgb>, pixels);
    writeFile("soubory/obrazek.bmp", contents);

    const Outcome outcome = load("soubory/obrazek.bmp");
    QVERIFY2(outcome.failureKind.isEmpty(),
             qPrintable(outcome.failureKind + ": " + outcome.failureText));
    const QImage &image = outcome.image;

    QCOMPARE(image.size(), pictureSize);
    const int count = image.width() * image.height();
    QList<QRgb> actual;
    for (int i = count - pixels.size(); i < count; ++i)
        actual << image.pixel(i % image.width(), i / image.width());
    QCOMPARE(actual, pixels);
}

void TestBitmap::emptyFileGivesNullImage()
{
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
    QTest::newRow("24-bit, top row cut short") << path << Place::File << file24().chopped(4)
                                               << read << readText;
    QTest::newRow("8-bit, top row cut short") << path << Place::File << file8().chopped(4) << read
                                              << readText;
    QTest::newRow("OS/2, pixels cut short") << path << Place::File << fileOs2().chopped(1) << read
                                            << readText;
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
    if (place == Place::File)
        writeFile(path, contents);
    else if (place == Place::Directory)
        QVERIFY(QDir().mkdir(path));

    const Outcome outcome = load(path);
    QCOMPARE(outcome.failureKind, kind);
    QCOMPARE(outcome.failureText, text);
}

QTEST_GUILESS_MAIN(TestBitmap)
#include "test_bitmap.moc"
