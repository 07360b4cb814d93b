// The sound module's synthesiser and the part of a soundfont that it loads.
// The part: FluidSynth renders the keys asked for exactly as it renders them
// from the whole file, the part holds the presets asked for and no others, a
// key not asked for loads nothing, and a soundfont that is damaged or laid out
// otherwise gets no part (the whole file is then loaded, and FluidSynth judges
// it). The synthesiser, its ring taken from as fast as it fills: each kind of
// MIDI file plays as long as it should, our tune sits under our click, and a
// soundfont that FluidSynth refuses gives way to the next, or to silence and
// one line on stderr, whatever other threads log through FluidSynth meanwhile.
// The ring between the render thread and the device's: it never overwrites
// what is unread, and its size, asked from a third thread, never wraps.
#include "MidiSynth.h"
#include "SoundFixtures.h"
#include "SoundFontPart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>
#include <QtTest>

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace fixtures;

namespace {

const std::string TimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int Rate = 44100;

using Preset = std::pair<int, int>; // bank, program
using Keys = std::bitset<128>;

Keys keys(std::initializer_list<int> played)
{
    Keys keys;
    for (const int key : played)
        keys.set(static_cast<std::size_t>(key));
    return keys;
}

const Keys AllKeys = Keys().set();
// A run over the keyboard, and the drum kit's bass drum, snare and closed hi-hat.
const Keys Run = keys({30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90});
const Keys Drums = keys({36, 38, 42});

// A synthesiser as the game builds one: only the samples of selected presets are read.
struct Synth {
    fluid_settings_t *settings = new_fluid_settings();
    fluid_synth_t *synth = nullptr;

    Synth()
    {
        fluid_settings_setnum(settings, "synth.sample-rate", Rate);
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = new_fluid_synth(settings);
    }
    ~Synth()
    {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }

    // The voices that a key starts on a preset.
    int voicesStarted(int font, Preset preset, int key)
    {
        const int channel = 0;
        fluid_synth_program_select(synth, channel, font, preset.first, preset.second);
        fluid_synth_all_sounds_off(synth, channel);
        float left[64];
        float right[64];
        fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
        const int before = fluid_synth_get_active_voice_count(synth);
        fluid_synth_noteon(synth, channel, key, 100);
        const int started = fluid_synth_get_active_voice_count(synth) - before;
        fluid_synth_all_sounds_off(synth, channel);
        return started;
    }

    std::set<Preset> presets(int font) const
    {
        std::set<Preset> found;
        fluid_sfont_t *sfont = fluid_synth_get_sfont_by_id(synth, font);
        fluid_sfont_iteration_start(sfont);
        while (fluid_preset_t *preset = fluid_sfont_iteration_next(sfont))
            found.insert({fluid_preset_get_banknum(preset), fluid_preset_get_num(preset)});
        return found;
    }

    // The keys one after the other on one preset, and their release.
    std::vector<float> play(int font, Preset preset, const Keys &keys)
    {
        const int channel = 0;
        fluid_synth_program_select(synth, channel, font, preset.first, preset.second);
        std::vector<float> out;
        float left[256];
        float right[256];
        for (int key = 0; key < 128; ++key) {
            if (!keys.test(static_cast<std::size_t>(key)))
                continue;
            fluid_synth_noteon(synth, channel, key, 100);
            fluid_synth_write_float(synth, 256, left, 0, 1, right, 0, 1);
            out.insert(out.end(), left, left + 256);
            out.insert(out.end(), right, right + 256);
        }
        fluid_synth_all_notes_off(synth, channel);
        for (int block = 0; block < Rate / 2 / 256; ++block) {
            fluid_synth_write_float(synth, 256, left, 0, 1, right, 0, 1);
            out.insert(out.end(), left, left + 256);
            out.insert(out.end(), right, right + 256);
        }
        return out;
    }
};

QByteArray soundFontBytes()
{
    QFile file(QString::fromStdString(TimGM6mb));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 word(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

void setWord(QByteArray &bytes, qsizetype at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// Where the records of a table of the preset data begin.
qsizetype table(const QByteArray &bytes, const char *name)
{
    return bytes.indexOf(name, bytes.lastIndexOf("pdta")) + 8;
}

// Where, in a table of zones, the record of the first generator `generator`
// of the zones of header `header` lies: a preset's instrument, an
// instrument's sample.
qsizetype referenceOf(const QByteArray &bytes, const char *headers, int headerSize, int bagField, const char *bags,
                      const char *generators, int header, quint16 generator)
{
    const qsizetype firstBag = word(bytes, table(bytes, headers) + header * headerSize + bagField);
    const qsizetype firstGenerator = word(bytes, table(bytes, bags) + firstBag * 4);
    for (qsizetype at = table(bytes, generators) + firstGenerator * 4;; at += 4) {
        if (word(bytes, at) == generator)
            return at;
    }
}

// Rows of TimGM6mb damaged in each way that matters to a reader: a column "file".
void addDamagedSoundFonts()
{
    const QByteArray font = soundFontBytes();
    QVERIFY(!font.isEmpty());
    const qsizetype presets = table(font, "phdr");
    int piano = 0; // bank 0, program 0
    while (word(font, presets + piano * 38 + 20) != 0 || word(font, presets + piano * 38 + 22) != 0)
        ++piano;
    const qsizetype instrument = referenceOf(font, "phdr", 38, 24, "pbag", "pgen", piano, 41);
    const qsizetype sample = referenceOf(font, "inst", 22, 20, "ibag", "igen", word(font, instrument + 2), 53);
    const auto changed = [&font](const std::function<void(QByteArray &)> &change) {
        QByteArray file = font;
        change(file);
        return file;
    };

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a soundfont") << changed([](QByteArray &file) { file.replace(8, 4, "WAVE"); });
    QTest::newRow("cut short in the preset data") << font.left(font.size() - 100);
    QTest::newRow("a chunk after the preset data") << font + QByteArray("junk\0\0\0\0", 8);
    QTest::newRow("preset data shorter than their name") << changed([](QByteArray &file) {
        const qsizetype size = file.lastIndexOf("pdta") - 4;
        setWord(file, size, 2);
        setWord(file, size + 2, 0);
    });
    QTest::newRow("a table out of its place") << changed([&](QByteArray &file) {
        file.replace(table(file, "pmod") - 8, 4, "pgen");
    });
    QTest::newRow("records cut in the middle") << changed([&](QByteArray &file) {
        setWord(file, table(file, "pbag") - 4, word(file, table(file, "pbag") - 4) - 2);
    });
    QTest::newRow("zones past the end of their table") << changed([&](QByteArray &file) {
        setWord(file, presets + (piano + 1) * 38 + 24, 0xFFFF);
    });
    QTest::newRow("an instrument that is not there") << changed([&](QByteArray &file) {
        setWord(file, instrument + 2, 0xFFFF);
    });
    QTest::newRow("a sample that is not there") << changed([&](QByteArray &file) {
        setWord(file, sample + 2, 0xFFFF);
    });
}

sound::MidiSong songOf(const QByteArray &file)
{
    return sound::readMidiSong({reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size())});
}

// Takes every frame of the song from the synthesiser as soon as it is ready,
// the way a device takes them, until the song is over.
std::vector<std::int16_t> playOut(sound::MidiSynth &synth)
{
    std::vector<std::int16_t> heard;
    std::array<std::int16_t, 2 * 1024> buffer{};
    synth.start();
    while (synth.sounding()) {
        buffer.fill(0);
        const int got = synth.render(buffer.data(), 1024);
        if (got == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        heard.insert(heard.end(), buffer.begin(), buffer.begin() + 2 * got);
    }
    return heard;
}

// The frames from the first loud one to the last.
std::span<const std::int16_t> loudPart(const std::vector<std::int16_t> &samples)
{
    const auto loud = [](std::int16_t sample) { return std::abs(int(sample)) > loudLevel; };
    const auto first = std::ranges::find_if(samples, loud);
    if (first == samples.end())
        return {};
    const auto last = std::ranges::find_if(samples.rbegin(), samples.rend(), loud).base();
    const auto from = (first - samples.begin()) & ~1;
    return std::span(samples).subspan(std::size_t(from), std::size_t(((last - samples.begin()) + 1 - from + 1) & ~1));
}

double seconds(std::span<const std::int16_t> samples)
{
    return double(samples.size() / 2) / Rate;
}

double decibels(double level)
{
    return 20 * std::log10(level / 32768.0);
}

double peakOf(std::span<const std::int16_t> samples)
{
    double peak = 0;
    for (const std::int16_t sample : samples)
        peak = std::max(peak, double(std::abs(int(sample))));
    return peak;
}

double rmsOf(std::span<const std::int16_t> samples)
{
    double energy = 0;
    for (const std::int16_t sample : samples)
        energy += double(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(energy / double(samples.size()));
}

// What `run` writes on stderr.
QByteArray stderrOf(const std::function<void()> &run)
{
    QTemporaryFile file;
    if (!file.open())
        return "cannot catch stderr";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    file.seek(0);
    return file.readAll();
}

} // namespace

class TestSoundFont : public QObject {
    Q_OBJECT

private slots:
    void partSoundsAsTheWholeFile()
    {
        // Bank 0 has each program twice: once for the run, once for one key of it.
        const std::vector<sound::MidiPreset> asked{{0, 73, Run},     {0, 24, keys({60})}, {0, 24, keys({66})},
                                                      {0, 32, Run},     {128, 0, Drums},     {0, 0, AllKeys},
                                                      {99, 99, AllKeys}};
        auto part = sound::soundFontPart(TimGM6mb, asked);
        QVERIFY(part);
        QVERIFY2(part->presetData.size() < 64 * 1024, "the part keeps the preset data of five presets only");

        Synth whole;
        const int wholeFont = fluid_synth_sfload(whole.synth, TimGM6mb.c_str(), 1);
        QVERIFY(wholeFont != FLUID_FAILED);
        std::string name;
        {
            Synth cut;
            const int cutFont = sound::loadSoundFontPart(cut.synth, cut.settings, std::move(*part), name);
            QVERIFY(cutFont != FLUID_FAILED);
            const std::set<Preset> kept{{0, 0}, {0, 24}, {0, 32}, {0, 73}, {128, 0}}; // no bank 99 in the file
            QCOMPARE(cut.presets(cutFont), kept);
            QVERIFY(whole.presets(wholeFont).size() > 100);
            const std::vector<std::pair<Preset, Keys>> played{
                {{0, 73}, Run}, {{0, 24}, keys({60, 66})}, {{0, 32}, Run}, {{128, 0}, Drums}, {{0, 0}, Run}};
            for (const auto &[preset, keys] : played) {
                const std::vector<float> expected = whole.play(wholeFont, preset, keys);
                const std::vector<float> got = cut.play(cutFont, preset, keys);
                float peak = 0;
                for (const float sample : expected)
                    peak = std::max(peak, std::abs(sample));
                const QString which = QStringLiteral("preset %1:%2").arg(preset.first).arg(preset.second);
                QVERIFY2(peak > 0.01f, qPrintable(which + " is heard"));
                QVERIFY2(got == expected, qPrintable(which + " sounds the same"));
            }
            // Each key of the drum kit has a zone of its own: those not asked for start no voice.
            for (const int key : {35, 37, 40, 49}) {
                QVERIFY2(whole.voicesStarted(wholeFont, {128, 0}, key) > 0, qPrintable(QString::number(key)));
                QVERIFY2(cut.voicesStarted(cutFont, {128, 0}, key) == 0, qPrintable(QString::number(key)));
            }
        }
        sound::forgetSoundFontPart(name);
    }

    void damagedFilesHaveNoPart_data()
    {
        QTest::addColumn<QByteArray>("file");
        addDamagedSoundFonts();
    }

    void damagedFilesHaveNoPart()
    {
        QFETCH(QByteArray, file);
        QTemporaryFile soundFont;
        QVERIFY(soundFont.open());
        soundFont.write(file);
        soundFont.close();
        QVERIFY(!sound::soundFontPart(soundFont.fileName().toStdString(), {{0, 0, AllKeys}, {128, 0, AllKeys}}));
    }

    // How each kind of MIDI file sounds: as long as its notes, whatever its
    // timing, format or presets.
    void songsPlayAsWritten_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Bounds>("seconds");
        QTest::newRow("four notes") << midiFile() << musicSeconds;
        // 25 frames a second of 40 ticks: 1000 ticks a second, whatever the tempo.
        QTest::newRow("SMPTE timing") << midiHeader(0, 1, 0xe728) + noteTrack(250) << musicSeconds;
        QTest::newRow("running status") << midiHeader(0, 1) + noteTrack(240, true) << musicSeconds;
        // Twice as fast from the start: four notes of 240 ticks in half a second.
        QTest::newRow("tempo in the first track of format 1")
            << midiHeader(1, 3) + eventTrack(QByteArray("\x00\xff\x51\x03\x03\xd0\x90", 7)) + noteTrack()
                   + noteTrack()
            << Bounds{0.45, 0.9};
        QTest::newRow("format 2 plays its tracks one after the other")
            << midiHeader(2, 2) + noteTrack() + noteTrack() << Bounds{1.95, 2.4};
        QTest::newRow("foreign chunk before the track")
            << midiHeader(0, 1) + midiChunk("XFIH", "extra") + noteTrack() << musicSeconds;
        // The synthesiser holds the presets that the song chooses, and the
        // first preset only on the channels that play before choosing one.
        const auto notes = [](char status, const QByteArray &before) {
            QByteArray events = before;
            for (const char key : {60, 64, 67, 72})
                events += QByteArray(1, '\0') + status + key + char(100) + "\x81\x70" + status + key + '\0';
            return midiHeader(0, 1) + eventTrack(events);
        };
        QTest::newRow("a program chosen before the notes") << notes('\x90', QByteArray("\x00\xc0\x49", 3))
                                                           << musicSeconds;
        QTest::newRow("drums before any program change") << notes('\x99', {}) << musicSeconds;
        // Our tune chooses program 0 on the drum channel before its drums.
        QTest::newRow("drums after a program change") << notes('\x99', QByteArray("\x00\xc9\x00", 3)) << musicSeconds;
        // The drum channel plays the kits whatever bank it chooses.
        QTest::newRow("drums after bank 1 and a program change")
            << notes('\x99', QByteArray("\x00\xb9\x00\x01\x00\xc9\x00", 7)) << musicSeconds;
        // The music box rings on longer than the piano.
        QTest::newRow("a bank the soundfont lacks: its stand-in")
            << notes('\x90', QByteArray("\x00\xb0\x00\x05\x00\xc0\x0a", 7)) << Bounds{0.95, 2.0};
    }

    void songsPlayAsWritten()
    {
        QFETCH(QByteArray, file);
        QFETCH(Bounds, seconds);
        const sound::MidiSong song = songOf(file);
        sound::MidiSynth synth(song, {TimGM6mb}, Rate);
        const double heard = ::seconds(loudPart(playOut(synth)));
        QVERIFY2(seconds.contains(heard), qPrintable(QString("sounded for %1 s").arg(heard)));
        QVERIFY(QTest::qWaitFor([&] { return !synth.playing(); }, 1000));
    }

    // A high note on the preset that the channel starts with, then three low
    // ones on the bass, which has other samples for high notes: a new playing
    // starts on the first preset again, as the first one did.
    void aNewPlayingStartsAsTheFirst()
    {
        QByteArray events("\x00\x90\x54\x64\x81\x70\x90\x54\x00\x00\xc0\x20", 12);
        for (int note = 0; note < 3; ++note)
            events += QByteArray("\x00\x90\x28\x64\x81\x70\x90\x28\x00", 9);
        const sound::MidiSong song = songOf(midiHeader(0, 1) + eventTrack(events));
        sound::MidiSynth synth(song, {TimGM6mb}, Rate);
        const std::vector<std::int16_t> first = playOut(synth);
        QVERIFY(QTest::qWaitFor([&] { return !synth.playing(); }, 1000));
        const std::vector<std::int16_t> second = playOut(synth);
        QVERIFY2(musicSeconds.contains(seconds(loudPart(first))), "the first playing");
        QVERIFY2(musicSeconds.contains(seconds(loudPart(second))), "the second playing");
        // The high note, heard alike: on the bass it would start no voice.
        const auto firstNote = [](const std::vector<std::int16_t> &samples) {
            return decibels(rmsOf(std::span(samples).first(2 * Rate / 4)));
        };
        QVERIFY2(std::abs(firstNote(first) - firstNote(second)) < 1,
                 qPrintable(QString("%1 and %2 dBFS").arg(firstNote(first)).arg(firstNote(second))));
    }

    // Our tune with the TimGM6mb soundfont and our click, as the game plays
    // them: the music never clips and sits a little under the click.
    void musicAndClickLevels()
    {
        const auto bytes = [](const char *name) {
            QFile file(QStringLiteral(PELMORA_SOURCE_DIR "/soubory/") + name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray wave = bytes("klik.wav");
        const std::vector<std::int16_t> click = pelmoraSoundModule()->decodeWave(
            {reinterpret_cast<const unsigned char *>(wave.constData()), std::size_t(wave.size())}, Rate);
        const sound::MidiSong song = songOf(bytes("hudba.mid"));
        sound::MidiSynth synth(song, {TimGM6mb}, Rate);
        const std::vector<std::int16_t> tune = playOut(synth);
        const auto music = loudPart(tune);
        QVERIFY2(seconds(music) > 40, "the whole tune was heard");
        const QString levels = QString("music peak %1 dBFS, RMS %2 dBFS; click RMS %3 dBFS")
                                   .arg(decibels(peakOf(music)))
                                   .arg(decibels(rmsOf(music)))
                                   .arg(decibels(rmsOf(loudPart(click))));
        qInfo("%s", qPrintable(levels));
        QVERIFY2(decibels(peakOf(music)) < -1, qPrintable(levels));
        const double underClick = decibels(rmsOf(loudPart(click))) - decibels(rmsOf(music));
        QVERIFY2(underClick >= 3 && underClick <= 6, qPrintable(levels));
    }

    // The first of the soundfonts that FluidSynth loads is taken; one that it
    // refuses gives way to the next.
    void firstSoundFontThatLoads_data()
    {
        QTest::addColumn<QStringList>("soundFonts");
        const QString ours = QString::fromStdString(TimGM6mb);
        QTest::newRow("ours first") << QStringList{ours, "/nonexistent/default-GM.sf2"};
        QTest::newRow("ours missing: the default") << QStringList{"/nonexistent/TimGM6mb.sf2", ours};
        QTest::newRow("ours not a soundfont: the default")
            << QStringList{QStringLiteral(PELMORA_SOURCE_DIR "/soubory/klik.wav"), ours};
    }

    void firstSoundFontThatLoads()
    {
        QFETCH(QStringList, soundFonts);
        std::vector<std::string> files;
        for (const QString &file : soundFonts)
            files.push_back(file.toStdString());
        const sound::MidiSong song = songOf(midiFile());
        std::unique_ptr<sound::MidiSynth> synth;
        const QByteArray said = stderrOf([&] { synth = std::make_unique<sound::MidiSynth>(song, files, Rate); });
        QCOMPARE(synth->soundFont(), TimGM6mb);
        QVERIFY(musicSeconds.contains(seconds(loudPart(playOut(*synth)))));
        QCOMPARE(said, QByteArray());
    }

    // A damaged soundfont: FluidSynth's refusal moves on to the next; where
    // none loads, one line on stderr names each file and why, and the music
    // is silent.
    void damagedSoundFontGivesWay_data()
    {
        QTest::addColumn<QByteArray>("file");
        addDamagedSoundFonts();
    }

    void damagedSoundFontGivesWay()
    {
        QFETCH(QByteArray, file);
        QTemporaryDir folder;
        const std::string damaged = folder.filePath("TimGM6mb.sf2").toStdString();
        QFile out(QString::fromStdString(damaged));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        const sound::MidiSong song = songOf(midiFile());

        std::unique_ptr<sound::MidiSynth> synth;
        QByteArray said = stderrOf([&] { synth = std::make_unique<sound::MidiSynth>(song, std::vector{damaged, TimGM6mb}, Rate); });
        QCOMPARE(said, QByteArray());
        QCOMPARE(synth->soundFont(), TimGM6mb);
        QVERIFY(musicSeconds.contains(seconds(loudPart(playOut(*synth)))));

        said = stderrOf([&] { synth = std::make_unique<sound::MidiSynth>(song, std::vector{damaged}, Rate); });
        QCOMPARE(synth->soundFont(), std::string());
        QVERIFY(playOut(*synth).empty());
        QVERIFY(!synth->playing());
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains(QByteArray::fromStdString(damaged) + ": "), said.constData());
        QVERIFY2(!said.contains(": not loaded"), said.constData()); // FluidSynth's own reason
        qInfo("%s", said.trimmed().constData());
    }

    // A FIFO, a device or a folder where a soundfont should be is refused at
    // once, never waited on or read: the next one is taken, or, alone, it is
    // named on stderr with its reason.
    void soundFontThatIsNoFileGivesWay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("a FIFO") << "fifo" << QByteArray("Not a regular file");
        QTest::newRow("a device") << "device" << QByteArray("Not a regular file");
        QTest::newRow("a folder") << "folder" << QByteArray("Is a directory");
    }

    void soundFontThatIsNoFileGivesWay()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, reason);
        QTemporaryDir folder;
        const QString path = folder.filePath("TimGM6mb.sf2");
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else if (kind == "device")
            QVERIFY(QFile::link("/dev/zero", path));
        else
            QVERIFY(QDir().mkdir(path));
        const std::string notAFile = path.toStdString();
        const sound::MidiSong song = songOf(midiFile());
        QVERIFY(!sound::soundFontPart(notAFile, {{0, 0, AllKeys}}));

        std::unique_ptr<sound::MidiSynth> synth;
        QByteArray said = stderrOf([&] { synth = std::make_unique<sound::MidiSynth>(song, std::vector{notAFile, TimGM6mb}, Rate); });
        QCOMPARE(said, QByteArray());
        QCOMPARE(synth->soundFont(), TimGM6mb);

        said = stderrOf([&] { synth = std::make_unique<sound::MidiSynth>(song, std::vector{notAFile}, Rate); });
        QCOMPARE(synth->soundFont(), std::string());
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains(QByteArray::fromStdString(notAFile) + ": " + reason), said.constData());
    }
    // The render thread writes, the device's thread reads, and the output's
    // asks how much is left (through sounding()): what it is told never
    // exceeds what the ring holds. Writer and reader run flat out, one frame
    // at a time, so that the counters move between any two loads.
    void ringSizeAskedByAThirdThreadNeverWraps()
    {
        sound::FrameRing ring(64);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            const std::array<std::int16_t, 2> frame{1, 1};
            while (!stop.load(std::memory_order_relaxed)) {
                if (ring.size() < ring.capacity())
                    ring.write(frame.data(), 1);
            }
        });
        std::thread reader([&] {
            std::array<std::int16_t, 2> frame{};
            while (!stop.load(std::memory_order_relaxed))
                ring.mixOut(frame.data(), 1);
        });
        std::size_t largest = 0;
        for (int look = 0; look < 20'000'000 && largest <= ring.capacity(); ++look)
            largest = std::max(largest, ring.size());
        stop = true;
        writer.join();
        reader.join();
        QVERIFY2(largest <= ring.capacity(), qPrintable(QString("size() said %1").arg(largest)));
    }

    // A write larger than the room left keeps the unread frames and takes what fits.
    void ringWriteKeepsWhatIsUnread()
    {
        sound::FrameRing ring(8);
        std::vector<std::int16_t> frames;
        for (std::int16_t i = 1; i <= 10; ++i)
            frames.insert(frames.end(), {i, std::int16_t(-i)});
        QCOMPARE(ring.write(frames.data(), 6), std::size_t(6));
        QCOMPARE(ring.write(frames.data() + 12, 4), std::size_t(2));
        QCOMPARE(ring.size(), std::size_t(8));
        std::vector<std::int16_t> out(2 * 10, 0);
        QCOMPARE(ring.mixOut(out.data(), 10), std::size_t(8));
        QCOMPARE(std::vector(out.begin(), out.begin() + 16), std::vector(frames.begin(), frames.begin() + 16));
        QCOMPARE(ring.size(), std::size_t(0));
    }

    // FluidSynth has one log hook for the process: while a soundfont loads
    // (and is refused), another synthesiser's render thread logging its own
    // errors neither becomes the refusal's reason nor reaches the terminal.
    void anotherThreadsLogIsNotTheRefusal()
    {
        QTemporaryDir folder;
        const std::string damaged = folder.filePath("TimGM6mb.sf2").toStdString();
        QFile out(QString::fromStdString(damaged));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(soundFontBytes().left(1000));
        out.close();
        const sound::MidiSong song = songOf(midiFile());
        const sound::MidiSynth first(song, {TimGM6mb}, Rate); // the log is ours from now on

        std::atomic<bool> stop{false};
        std::thread other([&] {
            while (!stop.load())
                fluid_log(FLUID_ERR, "another synthesiser's error");
        });
        std::unique_ptr<sound::MidiSynth> synth;
        const QByteArray said =
            stderrOf([&] { synth = std::make_unique<sound::MidiSynth>(song, std::vector{damaged}, Rate); });
        stop = true;
        other.join();
        QCOMPARE(synth->soundFont(), std::string());
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains(QByteArray::fromStdString(damaged) + ": "), said.constData());
        QVERIFY2(!said.contains("another synthesiser"), said.constData());
    }
};

QTEST_GUILESS_MAIN(TestSoundFont)
#include "test_soundfont.moc"
