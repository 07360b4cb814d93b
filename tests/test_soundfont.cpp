// The part of a soundfont that a song plays: FluidSynth renders it exactly as
// it renders the whole file, it holds the presets asked for and no others, and
// a soundfont that is damaged or laid out otherwise gets no part (the whole
// file is then loaded, and FluidSynth judges it).
#include "SoundFontPart.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtEndian>
#include <QtTest>

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace {

const std::string TimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int Rate = 44100;

using Preset = std::pair<int, int>; // bank, program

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

    std::set<Preset> presets(int font) const
    {
        std::set<Preset> found;
        fluid_sfont_t *sfont = fluid_synth_get_sfont_by_id(synth, font);
        fluid_sfont_iteration_start(sfont);
        while (fluid_preset_t *preset = fluid_sfont_iteration_next(sfont))
            found.insert({fluid_preset_get_banknum(preset), fluid_preset_get_num(preset)});
        return found;
    }

    // A run of notes over the keyboard in one preset, and their release.
    std::vector<float> play(int font, Preset preset)
    {
        const int channel = 0;
        fluid_synth_program_select(synth, channel, font, preset.first, preset.second);
        std::vector<float> out;
        float left[256];
        float right[256];
        for (int key = 30; key <= 90; key += 6) {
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
        const std::vector<platform::MidiPreset> asked{{0, 73}, {0, 24}, {0, 32}, {128, 0}, {0, 0}, {99, 99}};
        auto part = platform::soundFontPart(TimGM6mb, asked);
        QVERIFY(part);
        QVERIFY2(part->presetData.size() < 64 * 1024, "the part keeps the preset data of five presets only");

        Synth whole;
        const int wholeFont = fluid_synth_sfload(whole.synth, TimGM6mb.c_str(), 1);
        QVERIFY(wholeFont != FLUID_FAILED);
        std::string name;
        {
            Synth cut;
            const int cutFont = platform::loadSoundFontPart(cut.synth, cut.settings, std::move(*part), name);
            QVERIFY(cutFont != FLUID_FAILED);
            const std::set<Preset> kept{{0, 0}, {0, 24}, {0, 32}, {0, 73}, {128, 0}}; // no bank 99 in the file
            QCOMPARE(cut.presets(cutFont), kept);
            QVERIFY(whole.presets(wholeFont).size() > 100);
            for (const Preset &preset : kept) {
                const std::vector<float> expected = whole.play(wholeFont, preset);
                const std::vector<float> got = cut.play(cutFont, preset);
                float peak = 0;
                for (const float sample : expected)
                    peak = std::max(peak, std::abs(sample));
                const QString which = QStringLiteral("preset %1:%2").arg(preset.first).arg(preset.second);
                QVERIFY2(peak > 0.01f, qPrintable(which + " is heard"));
                QVERIFY2(got == expected, qPrintable(which + " sounds the same"));
            }
        }
        platform::forgetSoundFontPart(name);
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
        QVERIFY(!platform::soundFontPart(soundFont.fileName().toStdString(), {{0, 0}, {128, 0}}));
    }
};

QTEST_GUILESS_MAIN(TestSoundFont)
#include "test_soundfont.moc"
