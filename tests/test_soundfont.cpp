// The part of a soundfont that a song plays: FluidSynth renders the keys asked
// for exactly as it renders them from the whole file, the part holds the
// presets asked for and no others, a key not asked for loads nothing, and a
// soundfont that is damaged or laid out otherwise gets no part (the whole file
// is then loaded, and FluidSynth judges it).
#include "SoundFontPart.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtEndian>
#include <QtTest>

#include <fluidsynth.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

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

    void damagedFilesHaveNoPart()
    {
        QFETCH(QByteArray, file);
        QTemporaryFile soundFont;
        QVERIFY(soundFont.open());
        soundFont.write(file);
        soundFont.close();
        QVERIFY(!sound::soundFontPart(soundFont.fileName().toStdString(), {{0, 0, AllKeys}, {128, 0, AllKeys}}));
    }
};

QTEST_GUILESS_MAIN(TestSoundFont)
#include "test_soundfont.moc"
