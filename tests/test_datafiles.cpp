// The data files in soubory/ and the program icons: the committed files are
// exactly what make_data builds, and each one is a well-formed file of its kind
// that looks or sounds the way the game needs.

#include "MidiSong.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The sizes of the desktop icon theme the program icon is drawn at.
constexpr int ThemeIconSizes[] = {16, 32, 48, 64, 128, 256};

// Both paths come from macros that the build has to define: the source tree with the committed
// files, and the generator program to run.
const QString kSourceDir = QStringLiteral(PELMORA_SOURCE_DIR);
const QString kMakeData = QStringLiteral(MAKE_DATA);

QString committed(const QString &relative)
{
    return kSourceDir + QLatin1Char('/') + relative;
}

// A file that cannot be opened gives the same empty array as an empty one, so callers check for
// emptiness before they trust a comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// -1 stands for a run without an exit code of its own. It satisfies neither the test for success
// (0) nor the one for a reported failure (above 0).
struct Run {
    int exitCode = -1;
    QByteArray errors;
};

Run runMakeData(const QStringList &arguments)
{
    QProcess process;
    process.start(kMakeData, arguments);
    // Covers a program that doesn't start, one still running after 60 seconds and one that
    // crashes. Each leaves the default Run with -1 and no error text.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardError()};
}

// Nothing here checks the range: the caller makes sure that four bytes exist from at onwards, or
// two for le16().
quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// Relative luminance and contrast ratio as used for legibility of text.
double luminance(QRgb c)
{
    // Undoes the sRGB curve, since luminance has to be summed from linear light. The three weights
    // add up to 1, so black gives 0 and white 1.
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// The order of the arguments doesn't matter. The result runs from 1 for equal luminances to 21 for
// black against white: 1.05 / 0.05.
double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// bottom() and right() of a QRect are the last row and column inside it, hence the <=. The area
// must lie within the picture and must not be empty, or the division fails.
double meanLuminance(const QImage &image, const QRect &area)
{
    double sum = 0.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += luminance(image.pixel(x, y));
    return sum / (area.width() * area.height());
}

// --- Pictures ---------------------------------------------------------------

constexpr int kMatchTop = 120;                     // where the game stands the matches
// Ten slots of 12 pixels make a group 120 wide, which leaves 8 pixels before the next one. The
// last group ends at 376, inside the 400 pixels of the background.
constexpr std::array<int, 3> kGroupLefts{0, 128, 256};
constexpr int kSlotWidth = 12;
constexpr int kMatchesPerGroup = 10;
constexpr int kHeadRows = 16;                      // the head is in the top rows of the match picture
constexpr int kStickFrom = 40;                     // well below the head: only stick

// The bottom-left pixel stands for the see-through colour. That works because the outer columns of
// the match picture stay empty, which matchIsSolidRedHeadedAndNarrowerThanItsSlot() checks.
QRgb keyColour(const QImage &match)
{
    return match.pixel(0, match.height() - 1);
}

} // namespace

class TestDataFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void generatorReproducesCommittedFiles_data();
    void generatorReproducesCommittedFiles();
    void generatorFailsOnBadArguments_data();
    void generatorFailsOnBadArguments();

    void bitmapsAreBottomUpWindowsBitmaps_data();
    void bitmapsAreBottomUpWindowsBitmaps();
    void matchIsSolidRedHeadedAndNarrowerThanItsSlot();
    void textStandsOutOnBackground_data();
    void textStandsOutOnBackground();
    void matchesStandOutOnBackground();

    void musicIsAPlayableTuneOfAboutFortySeconds();

    void clickIsShortCrispPcm();
    void rulesAreCzechInWindows1250WithEveryLineBreak();

    void iconIsOne32PixelPictureOf16Colours();
    void themeIconIsDrawnAtItsSize_data();
    void themeIconIsDrawnAtItsSize();

private:
    // Filled once by initTestCase() and read by generatorReproducesCommittedFiles(). The folder
    // goes away with the test object.
    QTemporaryDir generated_;
};

void TestDataFiles::initTestCase()
{
    QVERIFY(generated_.isValid());
    const Run run = runMakeData({generated_.filePath(QStringLiteral("soubory")), generated_.filePath(QStringLiteral("pelmora.ico")),
                                 generated_.filePath(QStringLiteral("icons"))});
    QVERIFY2(run.exitCode == 0, run.errors.constData());
}

void TestDataFiles::generatorReproducesCommittedFiles_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("committed");
    // The names double as row labels. Data files have the same relative path on both sides, while
    // the icons are generated at the top level but committed under app/.
    for (const char *name : {"pozadi.bmp", "sirka.bmp", "hudba.mid", "klik.wav", "pravidla.dat"}) {
        const QString file = QString::fromLatin1(name);
        QTest::newRow(name) << QStringLiteral("soubory/") + file << QStringLiteral("soubory/") + file;
    }
    QTest::newRow("pelmora.ico") << QStringLiteral("pelmora.ico") << QStringLiteral("app/pelmora.ico");
    for (int size : ThemeIconSizes) {
        const QString file = QStringLiteral("icons/pelmora-%1.png").arg(size);
        QTest::newRow(qPrintable(file)) << file << QStringLiteral("app/") + file;
    }
}

void TestDataFiles::generatorReproducesCommittedFiles()
{
    QFETCH(QString, made);
    QFETCH(QString, committed);
    const QByteArray fresh = readFile(generated_.filePath(made));
    // The fetched variable hides the function of the same name, so the call needs the leading ::.
    const QByteArray stored = readFile(::committed(committed));
    // Both sides are checked for content first: two unreadable files would otherwise compare as
    // equal.
    QVERIFY2(!fresh.isEmpty(), qPrintable(made + QStringLiteral(" was not generated")));
    QVERIFY2(!stored.isEmpty(), qPrintable(committed + QStringLiteral(" is missing")));
    QVERIFY2(fresh == stored, qPrintable(committed + QStringLiteral(" differs from what make_data builds")));
}

void TestDataFiles::generatorFailsOnBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("icon path missing") << QStringList{QStringLiteral("soubory")};
    QTest::newRow("theme icon folder missing") << QStringList{QStringLiteral("soubory"), QStringLiteral("pelmora.ico")};
    // blocker is an ordinary file that the test creates, so no folder can be made under that name.
    QTest::newRow("data folder is a file")
        << QStringList{QStringLiteral("blocker"), QStringLiteral("pelmora.ico"), QStringLiteral("icons")};
    QTest::newRow("icon in a missing folder")
        << QStringList{QStringLiteral("soubory"), QStringLiteral("missing/pelmora.ico"), QStringLiteral("icons")};
    QTest::newRow("theme icon folder is a file")
        << QStringList{QStringLiteral("soubory"), QStringLiteral("pelmora.ico"), QStringLiteral("blocker")};
}

void TestDataFiles::generatorFailsOnBadArguments()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Moves every argument into the temporary folder, so that a run which gets further than
    // expected writes nothing into the working directory.
    for (QString &argument : arguments)
        argument = dir.filePath(argument);
    const Run run = runMakeData(arguments);
    // Above 0, not merely different from 0: a crash or a timeout comes back as -1 and doesn't
    // count as a reported error.
    QVERIFY2(run.exitCode > 0, "make_data must fail with a non-zero exit code");
    QVERIFY2(!run.errors.isEmpty(), "make_data must say why it failed");
}

void TestDataFiles::bitmapsAreBottomUpWindowsBitmaps_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("background") << QStringLiteral("soubory/pozadi.bmp") << 400 << 300;
    QTest::newRow("match") << QStringLiteral("soubory/sirka.bmp") << 12 << 132;
}

void TestDataFiles::bitmapsAreBottomUpWindowsBitmaps()
{
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(int, height);
    const QByteArray bytes = readFile(committed(file));
    // 54 bytes are the two headers, which makes the fixed offsets read below valid.
    QVERIFY(bytes.size() > 54);
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    QCOMPARE(le32(bytes, 2), quint32(bytes.size()));
    QCOMPARE(le32(bytes, 14), 40u);            // BITMAPINFOHEADER
    // The fields are read unsigned and turned into int, so a top-down file would show up as a
    // negative height and fail the comparison.
    QCOMPARE(int(le32(bytes, 18)), width);
    QCOMPARE(int(le32(bytes, 22)), height);    // positive: bottom-up
    QVERIFY(le16(bytes, 28) == 24 || le16(bytes, 28) == 8);
    QCOMPARE(le32(bytes, 30), 0u);             // uncompressed

    const QImage image(committed(file));
    QVERIFY2(!image.isNull(), "Qt cannot read the bitmap");
    QCOMPARE(image.size(), QSize(width, height));
}

void TestDataFiles::matchIsSolidRedHeadedAndNarrowerThanItsSlot()
{
    const QImage match(committed(QStringLiteral("soubory/sirka.bmp")));
    QVERIFY(!match.isNull());
    const QRgb key = keyColour(match);

    // Neighbouring matches must not touch: the slot's outer columns stay empty.
    for (int y = 0; y < match.height(); ++y) {
        // The run counting below depends on column 0 being empty: a run is found by its step from
        // the key colour to another, which a pixel in column 0 would not show.
        QCOMPARE(match.pixel(0, y), key);
        QCOMPARE(match.pixel(match.width() - 1, y), key);
    }
    // No see-through holes: on every row the match is one unbroken run, and it
    // reaches the bottom row (it stands on the table).
    int firstRow = -1;
    for (int y = 0; y < match.height(); ++y) {
        // Counts the steps from empty to drawn. A row of key, red, key, red gives 2, which means a
        // hole; a row without the match gives 0.
        int runs = 0;
        for (int x = 1; x < match.width(); ++x)
            runs += match.pixel(x, y) != key && match.pixel(x - 1, y) == key;
        QVERIFY2(runs <= 1, qPrintable(QStringLiteral("row %1 of the match has a hole").arg(y)));
        if (runs == 1 && firstRow < 0)
            firstRow = y;
        // Once the head has begun, each further row must have its run, down to the last.
        if (firstRow >= 0)
            QVERIFY2(runs == 1, qPrintable(QStringLiteral("row %1 of the match is empty").arg(y)));
    }
    QVERIFY2(firstRow >= 0 && firstRow < 4, "the head must start at the top");

    double red = 0, green = 0, blue = 0;
    int headPixels = 0;
    for (int y = 0; y < kHeadRows; ++y) {
        for (int x = 0; x < match.width(); ++x) {
            const QRgb c = match.pixel(x, y);
            if (c == key)
                continue;
            // Sums are enough for the comparison below, because dividing all three by the same
            // headPixels wouldn't change their ratios.
            red += qRed(c), green += qGreen(c), blue += qBlue(c);
            ++headPixels;
        }
    }
    QVERIFY(headPixels >= 40);
    QVERIFY2(red > 2.5 * green && red > 2.5 * blue, "the head must be red");

    int stickWidth = 0;
    for (int x = 0; x < match.width(); ++x) {
        // Row 60, a single sample row well inside the stick. The loop measures its width and
        // checks the colour of each drawn pixel.
        const QRgb c = match.pixel(x, kStickFrom + 20);
        if (c == key)
            continue;
        ++stickWidth;
        QVERIFY2(qRed(c) > qGreen(c) && qGreen(c) > qBlue(c) && qRed(c) >= 150, "the stick must be light wood");
    }
    QVERIFY(stickWidth >= 2 && stickWidth <= 8);
}

void TestDataFiles::textStandsOutOnBackground_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<double>("minimum");
    const QColor white(255, 255, 255);
    const QColor red(255, 0, 0);
    // White text asks for 7:1, the large red count for 3:1.
    QTest::newRow("count 30") << QRect(0, 0, 55, 56) << red << 3.0;
    // Against white, 7:1 allows a background luminance of at most 1.05 / 7 - 0.05 = 0.1. Pure red
    // has a luminance of 0.2126 and reaches no more than 5.25:1 even on black, so it could not
    // meet this limit.
    QTest::newRow("POKRACUJ") << QRect(136, 8, 106, 23) << white << 7.0;
    QTest::newRow("take 1") << QRect(368, 8, 12, 23) << white << 7.0;
    QTest::newRow("take 2") << QRect(368, 40, 12, 23) << white << 7.0;
    QTest::newRow("take 3") << QRect(368, 72, 12, 23) << white << 7.0;
    QTest::newRow("Nova hra") << QRect(16, 272, 62, 17) << white << 7.0;
    QTest::newRow("Pravidla") << QRect(136, 272, 58, 17) << white << 7.0;
    QTest::newRow("O hre") << QRect(248, 272, 40, 17) << white << 7.0;
    QTest::newRow("Konec") << QRect(344, 272, 46, 17) << white << 7.0;
}

void TestDataFiles::textStandsOutOnBackground()
{
    QFETCH(QRect, area);
    QFETCH(QColor, text);
    QFETCH(double, minimum);
    const QImage background(committed(QStringLiteral("soubory/pozadi.bmp")));
    QVERIFY(!background.isNull());
    const double textLuminance = luminance(text.rgb());
    // This is the contrast with the average luminance of the area, not an average of contrasts;
    // single bright pixels are caught by the loop that follows.
    const double mean = contrast(textLuminance, meanLuminance(background, area));
    double worst = mean;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            worst = std::min(worst, contrast(textLuminance, luminance(background.pixel(x, y))));
    qInfo("contrast: mean %.1f, worst pixel %.1f", mean, worst);
    QVERIFY2(mean >= minimum, qPrintable(QStringLiteral("mean contrast %1 below %2").arg(mean).arg(minimum)));
    // A bright speck under a letter would eat into it even when the mean is fine.
    QVERIFY2(worst >= 0.75 * minimum, qPrintable(QStringLiteral("contrast %1 at one pixel").arg(worst)));
}

void TestDataFiles::matchesStandOutOnBackground()
{
    const QImage background(committed(QStringLiteral("soubory/pozadi.bmp")));
    const QImage match(committed(QStringLiteral("soubory/sirka.bmp")));
    QVERIFY(!background.isNull() && !match.isNull());
    const QRgb key = keyColour(match);
    // Starts from the greatest contrast possible, so the first match replaces it.
    double weakest = 21.0;
    for (int group : kGroupLefts) {
        for (int i = 0; i < kMatchesPerGroup; ++i) {
            // The fourth match of the second group, for example, stands at 128 + 3 × 12 = 164.
            const int left = group + i * kSlotWidth;
            double stick = 0, table = 0;
            int pixels = 0;
            for (int y = kStickFrom; y < match.height(); ++y) {
                for (int x = 0; x < match.width(); ++x) {
                    if (match.pixel(x, y) == key)
                        continue;
                    stick += luminance(match.pixel(x, y));
                    // Takes only the background pixels that the stick covers. The table is
                    // measured at the exact place of this match, so one bright patch of the
                    // picture can fail a single position.
                    table += luminance(background.pixel(left + x, kMatchTop + y));
                    ++pixels;
                }
            }
            QVERIFY(pixels > 0);
            const double ratio = contrast(stick / pixels, table / pixels);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("match at x %1: contrast %2").arg(left).arg(ratio)));
            weakest = std::min(weakest, ratio);
        }
    }
    qInfo("weakest contrast of a match stick with the table: %.1f", weakest);
}

// What the game's own reader makes of the tune: a well-formed file of about
// forty seconds by its tempo map, with melody, accompaniment, bass and light
// percussion, each part on an instrument of its own, at a calm pace.
void TestDataFiles::musicIsAPlayableTuneOfAboutFortySeconds()
{
    const QByteArray bytes = readFile(committed(QStringLiteral("soubory/hudba.mid")));
    sound::MidiSong song;
    try {
        song = sound::readMidiSong({reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size())});
    } catch (const sound::MidiFormatError &error) {
        // QFAIL leaves the test function, so the checks below never see a song that was not read.
        QFAIL(error.what());
    }
    const double seconds = song.lengthMicroseconds / 1e6;
    qInfo("hudba.mid lasts %.1f s", seconds);
    QVERIFY2(seconds >= 30.0 && seconds <= 60.0, qPrintable(QStringLiteral("%1 s").arg(seconds)));

    QSet<int> noteChannels, programmed, withoutProgram;
    QMap<int, int> sounding; // channel * 128 + key -> open note-ons
    QMap<qint64, int> gaps;  // microseconds between successive onsets -> how often
    qint64 lastOnset = -1;
    for (const sound::MidiEvent &event : song.events) {
        const int kind = event.status & 0xF0;
        const int channel = event.status & 0x0F;
        // A key number is at most 127, so no two channels share a value: key 60 on channel 9
        // becomes 1212.
        const int key = channel * 128 + event.data1;
        if (kind == 0xC0)
            programmed.insert(channel);
        // In MIDI a note-on with velocity 0 ends the note, so it has to reach the branch below
        // instead of counting as an onset.
        if (kind == 0x90 && event.data2 > 0) {
            noteChannels.insert(channel);
            // Looks only at the program changes met so far, which makes the order of the events
            // decisive: an instrument chosen after the first note is too late.
            if (!programmed.contains(channel))
                withoutProgram.insert(channel);
            ++sounding[key];
            // Notes struck together, such as a chord, share one moment and add no gap. The start
            // value -1 keeps the first note from adding one.
            if (lastOnset >= 0 && event.microseconds > lastOnset)
                ++gaps[event.microseconds - lastOnset];
            // A note-off without an open note is passed over. Otherwise a count could drop below
            // zero and cancel out a hanging note in the sum below.
            lastOnset = event.microseconds;
        } else if ((kind == 0x80 || kind == 0x90) && sounding.value(key) > 0) {
            --sounding[key];
        }
    }
    QVERIFY2(noteChannels.size() >= 3, "melody, accompaniment and bass need their own channels");
    // Channels are counted from 0 in the status byte, so 9 is the one musicians call channel 10.
    QVERIFY2(noteChannels.contains(9), "light percussion plays on channel 10");
    QVERIFY2(withoutProgram.isEmpty(), "every channel chooses its instrument before it plays");
    QCOMPARE(std::accumulate(sounding.cbegin(), sounding.cend(), 0), 0); // no note left hanging

    // The accompaniment moves in eighths: the commonest gap between onsets is
    // half a beat. A file that set no tempo would run at MIDI's 120 a minute.
    QVERIFY(!gaps.isEmpty());
    // Dereferencing a QMap iterator gives the value, so this finds the highest count, and key()
    // then gives the gap itself. When counts are equal the shortest gap wins.
    const auto pulse = std::max_element(gaps.cbegin(), gaps.cend());
    // The gap is half a beat in microseconds: 300,000 gives 60,000,000 / 600,000 = 100 beats a
    // minute. Without a tempo the result would be 120 and above the limit.
    const double beatsPerMinute = 60e6 / (2.0 * pulse.key());
    qInfo("hudba.mid moves at %.0f beats a minute", beatsPerMinute);
    QVERIFY2(beatsPerMinute >= 80 && beatsPerMinute <= 110, qPrintable(QStringLiteral("%1 a minute").arg(beatsPerMinute)));
}

void TestDataFiles::clickIsShortCrispPcm()
{
    const QByteArray wav = readFile(committed(QStringLiteral("soubory/klik.wav")));
    QVERIFY(wav.size() > 44);
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    // The RIFF size leaves out its own eight bytes, the tag and the size field.
    QCOMPARE(le32(wav, 4), quint32(wav.size() - 8));
    QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));

    QByteArray format, data;
    // Walks the chunks after the 12-byte RIFF header instead of expecting them at fixed places, so
    // further chunks may stand before or between the two it needs.
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = le32(wav, at + 4);
        // Checked before the contents are taken, because mid() would quietly shorten a chunk that
        // runs past the end.
        QVERIFY2(at + 8 + size <= quint32(wav.size()), "chunk runs past the end");
        if (id == "fmt ")
            format = wav.mid(at + 8, size);
        else if (id == "data")
            data = wav.mid(at + 8, size);
        // A chunk of odd length is followed by a padding byte that its size doesn't count: 5 bytes
        // of content move the position by 8 + 6.
        at += 8 + size + (size & 1);
    }
    QVERIFY(format.size() >= 16);
    QCOMPARE(le16(format, 0), quint16(1));     // PCM
    QCOMPARE(le16(format, 2), quint16(1));     // mono
    QCOMPARE(le32(format, 4), 44100u);
    QCOMPARE(le32(format, 8), 44100u * 2);     // bytes per second
    QCOMPARE(le16(format, 12), quint16(2));    // bytes per sample
    QCOMPARE(le16(format, 14), quint16(16));
    QCOMPARE(data.size() % 2, 0);

    const qsizetype samples = data.size() / 2;
    const double milliseconds = 1000.0 * samples / 44100;
    QVERIFY2(milliseconds > 10.0 && milliseconds < 100.0, qPrintable(QStringLiteral("%1 ms").arg(milliseconds)));
    int peak = 0;
    // Each sample is widened to int before abs(), so that -32768 has a positive counterpart.
    for (qsizetype i = 0; i < samples; ++i)
        peak = std::max(peak, std::abs(int(qint16(le16(data, 2 * i)))));
    // The lower bound of 1 keeps a silent file from taking the logarithm of 0. A peak of 16384 is
    // half of full scale and gives about -6 dB, in the middle of the permitted range.
    const double peakDb = 20.0 * std::log10(std::max(peak, 1) / 32768.0);
    qInfo("klik.wav: %.1f ms, peak %.1f dBFS", milliseconds, peakDb);
    QVERIFY2(peakDb > -9.0 && peakDb < -3.0, qPrintable(QStringLiteral("peak %1 dBFS").arg(peakDb)));
    // Starting or stopping away from zero would pop.
    QVERIFY(std::abs(qint16(le16(data, 0))) < 328);
    // Both ends must stay within about one percent of full scale, 327.68 of 32768.
    QVERIFY(std::abs(qint16(le16(data, data.size() - 2))) < 328);
}

void TestDataFiles::rulesAreCzechInWindows1250WithEveryLineBreak()
{
    const QByteArray bytes = readFile(committed(QStringLiteral("soubory/pravidla.dat")));
    QVERIFY(!bytes.isEmpty());
    QVERIFY2(!bytes.contains('\0'), "no NUL bytes");
    // Each kind of line end the game takes: CR LF, a lone CR and a lone LF.
    int crLf = 0, cr = 0, lf = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++crLf;
            // Steps over the LF of the pair, so that it isn't counted again as a lone LF.
            ++i;
        } else if (bytes[i] == '\r') {
            ++cr;
        } else if (bytes[i] == '\n') {
            ++lf;
            QVERIFY2(i + 1 == bytes.size() || bytes[i + 1] != '\r', "LF then CR would make an empty line");
        }
    }
    QVERIFY2(crLf >= 1 && cr >= 1 && lf >= 1, qPrintable(QStringLiteral("CR LF %1, CR %2, LF %3").arg(crLf).arg(cr).arg(lf)));
    QStringDecoder decoder("windows-1250");
    // A decoder asked for by name is invalid when this Qt has no converter for the encoding. The
    // test then stops here rather than at a puzzling difference in the text.
    QVERIFY(decoder.isValid());
    // The decoder works only when its result is turned into a string. The declared type QString
    // forces that here, before hasError() is asked.
    const QString text = decoder(bytes);
    QVERIFY(!decoder.hasError());
    QVERIFY(text.startsWith(QStringLiteral("PRAVIDLA HRY\r\n")));
    QVERIFY2(text.contains(QStringLiteral("Kdo musí vzít poslední sirku")), "Czech letters must decode from Windows-1250");
    QVERIFY(text.contains(QStringLiteral("ve třech skupinách po deseti")));
    QVERIFY(text.contains(QStringLiteral("1, 2 nebo 3")));
    QVERIFY(text.contains(QStringLiteral("POKRAČUJ")));
}

// One picture of 32 x 32 pixels in at most 16 colours, each pixel drawn or
// clear; its looks are checked with the theme's 32 px icon, which is the same.
void TestDataFiles::iconIsOne32PixelPictureOf16Colours()
{
    QImageReader reader(committed(QStringLiteral("app/pelmora.ico")));
    QCOMPARE(reader.imageCount(), 1);
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    // A failed read leaves a null image, which the conversion passes on, so checking after it is
    // early enough and the reader still knows the reason.
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(32, 32));
    QSet<QRgb> colours;
    int clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY2(qAlpha(pixel) == 0 || qAlpha(pixel) == 255, "a pixel is drawn or clear, never half");
            // Only drawn pixels count towards the 16 colours; the clear ones are counted apart,
            // and there must be at least one.
            if (qAlpha(pixel) == 255)
                colours.insert(pixel);
            else
                ++clear;
        }
    }
    QVERIFY2(colours.size() <= 16, qPrintable(QStringLiteral("%1 colours").arg(colours.size())));
    QVERIFY(clear > 0);
}

void TestDataFiles::themeIconIsDrawnAtItsSize_data()
{
    QTest::addColumn<int>("size");
    for (int size : ThemeIconSizes)
        QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
}

// The frame keeps sharp rings of whole pixels, the interior is clear, and the
// red name crosses the light grey ring on both sides in the upper part; no
// size is the 32 px icon scaled up or down.
void TestDataFiles::themeIconIsDrawnAtItsSize()
{
    QFETCH(int, size);
    const QImage image = QImage(committed(QStringLiteral("app/icons/pelmora-%1.png").arg(size))).convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!image.isNull(), "Qt cannot read the icon");
    QCOMPARE(image.size(), QSize(size, size));
    // One ring is a 32nd of the size in whole pixels: 1 at 16 and 32, 2 at 48 (1.5 rounds up) and
    // 64, 4 at 128 and 8 at 256.
    const int ring = std::max(1, int(std::lround(size / 32.0)));
    const int bottom = size - 1;
    // The samples run diagonally inwards from the bottom-left corner and test the first and last
    // pixel of a ring. At 64 px black covers distances 0 and 1, dark grey 2 and 3, light grey
    // starts at 4, and at 6 the picture is clear.
    QCOMPARE(image.pixelColor(0, bottom), QColor(0, 0, 0));
    QCOMPARE(image.pixelColor(ring - 1, bottom - ring + 1), QColor(0, 0, 0));
    QCOMPARE(image.pixelColor(ring, bottom - ring), QColor(128, 128, 128));
    QCOMPARE(image.pixelColor(2 * ring - 1, bottom - 2 * ring + 1), QColor(128, 128, 128));
    QCOMPARE(image.pixelColor(2 * ring, bottom - 2 * ring), QColor(192, 192, 192));
    QCOMPARE(image.pixelColor(bottom - 2 * ring, size / 2), QColor(192, 192, 192));
    QCOMPARE(image.pixelColor(3 * ring, bottom - 3 * ring).alpha(), 0);
    QCOMPARE(image.pixelColor(size / 2, size * 3 / 4).alpha(), 0);

    // These start values are impossible for a real letter: when no red pixel is found, left
    // remains at size and the check of the span fails.
    int left = size, right = -1, top = size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limits accept softened edges of the red letters but not the greys of the frame,
            // whose red is 128 or 192.
            if (c.red() > 200 && c.green() < 100 && c.blue() < 100 && c.alpha() > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
            }
        }
    }
    // At 64 px the name must begin in column 2, 3 or 4 and end in column 59, 60 or 61: far enough
    // out to cross the light grey ring, but not onto the black one.
    QVERIFY2(left <= 2 * ring && right >= bottom - 2 * ring,
             qPrintable(QStringLiteral("the name spans %1 … %2").arg(left).arg(right)));
    QVERIFY2(left >= ring && right <= bottom - ring, "the name stays inside the dark grey ring");
    QVERIFY2(top > 2 * ring && top < size / 3, qPrintable(QStringLiteral("the name starts at row %1").arg(top)));

    const QImage icon = QImage(committed(QStringLiteral("app/pelmora.ico"))).convertToFormat(QImage::Format_ARGB32);
    // At the icon's own size the two pictures must be identical, which also stops the comparisons
    // with scaled copies from running where they would fail.
    if (size == 32) {
        QCOMPARE(image, icon);
        return;
    }
    // Tries both ways Qt can scale, so a picture blown up pixel by pixel is recognised as well as
    // a smoothly resampled one.
    for (const Qt::TransformationMode mode : {Qt::FastTransformation, Qt::SmoothTransformation})
        QVERIFY(image != icon.scaled(size, size, Qt::IgnoreAspectRatio, mode));
}

// Runs without a GUI application; QImage and QColor don't need one.
QTEST_GUILESS_MAIN(TestDataFiles)
#include "test_datafiles.moc"
