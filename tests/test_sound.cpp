// The sound players, heard through what the SDL device really plays (the
// sound module's listener hears every buffer; SDL's disk driver plays faster
// than real time, its dummy driver in real time), and through a private
// PulseAudio server for a device that goes away.
#include "AudioOutput.h"
#include "Failure.h"
#include "MidiSong.h"
#include "SoundModule.h"
#include "SoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <SDL.h>

#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>

namespace {

constexpr int loudLevel = 500; // of 32767: FluidSynth's fading tail falls below it within ~0.2 s
struct Bounds {
    double shortest;
    double longest;
    bool contains(double seconds) const { return seconds >= shortest && seconds <= longest; }
};
// The music fixture has one second of notes; the last one fades for about
// 0.15 s above the loud level.
constexpr Bounds musicSeconds{0.95, 1.4};
// The click fixture is a tone of 0.3 s.
constexpr double clickToneSeconds = 0.3;
constexpr Bounds clickSeconds{clickToneSeconds - 0.02, clickToneSeconds + 0.02};
constexpr int quietTimeoutMs = 10000;
constexpr double fullScale = 32768.0;

double decibels(double level)
{
    return 20 * std::log10(level / fullScale);
}

// Every mixed frame's loudness, kept per buffer: where the buffer starts, which
// of its frames are loud, its peak and its energy.
class Mixdown {
public:
    struct Span {
        long first;
        long last;
    };

    // Listens to the output through the device's closing and reopening.
    void attach()
    {
        platform::SoundModule *module = platform::soundModule();
        QVERIFY(module != nullptr);
        module->listen(nullptr, nullptr);
        count_ = 0;
        frames_ = 0;
        module->listen(&Mixdown::record, this);
    }

    long frames() const { return frames_.load(); }

    // The loud frames mixed from frame `from` (a value of frames() read earlier) on.
    std::optional<Span> loudSpan(long from = 0) const
    {
        std::optional<Span> span;
        forBuffers(from, [&](const Buffer &buffer) {
            if (buffer.firstLoud < 0)
                return;
            if (!span)
                span = Span{buffer.firstLoud, buffer.lastLoud};
            span->last = buffer.lastLoud;
        });
        return span;
    }

    static double seconds(const Span &span) { return double(span.last - span.first) / platform::OutputRate; }

    // Peak and RMS of what was mixed from frame `from` on, the RMS taken over
    // the span from the first loud frame to the last.
    struct Level {
        double peak = 0;
        double rms = 0;
    };
    Level level(long from) const
    {
        Level level;
        double energy = 0;
        forBuffers(from, [&](const Buffer &buffer) {
            level.peak = std::max(level.peak, buffer.peak);
            energy += buffer.energy;
        });
        if (const auto span = loudSpan(from))
            level.rms = std::sqrt(energy / (2.0 * (span->last - span->first + 1)));
        return level;
    }

private:
    struct Buffer {
        long start;
        long frames;
        long firstLoud; // -1 for a quiet buffer
        long lastLoud;
        double peak;
        double energy;
    };

    template <class F> void forBuffers(long from, F each) const
    {
        const std::size_t count = count_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i) {
            if (buffers_[i].start >= from)
                each(buffers_[i]);
        }
    }

    static void record(void *self, std::int16_t *frames, int count)
    {
        static_cast<Mixdown *>(self)->add(frames, count);
    }

    void add(const std::int16_t *samples, long frameCount)
    {
        const long start = frames_.load();
        Buffer buffer{start, frameCount, -1, -1, 0, 0};
        for (long frame = 0; frame < frameCount; ++frame) {
            for (int channel = 0; channel < 2; ++channel) {
                const int sample = samples[2 * frame + channel];
                buffer.peak = std::max(buffer.peak, double(std::abs(sample)));
                buffer.energy += double(sample) * sample;
                if (std::abs(sample) > loudLevel) {
                    if (buffer.firstLoud < 0)
                        buffer.firstLoud = start + frame;
                    buffer.lastLoud = start + frame;
                }
            }
        }
        const std::size_t count = count_.load(std::memory_order_relaxed);
        if (count < buffers_.size()) {
            buffers_[count] = buffer;
            count_.store(count + 1, std::memory_order_release);
        }
        frames_ = start + frameCount;
    }

    std::vector<Buffer> buffers_ = std::vector<Buffer>(1 << 16);
    std::atomic<std::size_t> count_{0};
    std::atomic<long> frames_{0};
};

// The devices this process has open.
std::vector<SDL_AudioDeviceID> openDevices()
{
    std::vector<SDL_AudioDeviceID> ids;
    for (SDL_AudioDeviceID id = 2; id <= 64; ++id) {
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
            ids.push_back(id);
    }
    return ids;
}

// A play request opens the device soon after; the output lets it go once all
// has been quiet for a while.
bool waitUntilOpenedAndReleased()
{
    return QTest::qWaitFor([] { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }, quietTimeoutMs)
           && QTest::qWaitFor([] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }, quietTimeoutMs);
}

QByteArray bigEndian(quint32 value, int size)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes.right(size);
}

QByteArray littleEndian(quint32 value, int size)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes.left(size);
}

QByteArray chunk(const char *id, const QByteArray &payload, auto lengthOf)
{
    return QByteArray(id, 4) + lengthOf(quint32(payload.size()), 4) + payload;
}

QByteArray midiChunk(const char *id, const QByteArray &payload)
{
    return chunk(id, payload, bigEndian);
}

QByteArray midiHeader(quint16 format, quint16 tracks, quint16 division = 480)
{
    return midiChunk("MThd", bigEndian(format, 2) + bigEndian(tracks, 2) + bigEndian(division, 2));
}

QByteArray endOfTrack()
{
    return QByteArray("\x00\xff\x2f\x00", 4);
}

// Four notes of `ticks` each (an eighth at 480 ticks a quarter and the default
// tempo, so one second in all), then `restTicks` of silence before the end.
QByteArray noteTrack(quint32 ticks = 240, bool runningStatus = false, const QByteArray &rest = QByteArray(1, '\0'))
{
    const QByteArray delta = ticks < 128 ? QByteArray(1, char(ticks))
                                         : QByteArray(1, char(0x80 | ticks >> 7)) + char(ticks & 0x7f);
    QByteArray events;
    for (const char key : {60, 64, 67, 72}) {
        events += QByteArray("\x00\x90", 2) + key + char(100);
        // A note-on of velocity 0 ends a note; with running status it needs no status byte.
        events += delta + (runningStatus ? QByteArray() : QByteArray("\x90", 1)) + key + '\0';
    }
    events += rest + QByteArray("\xff\x2f\x00", 3);
    return midiChunk("MTrk", events);
}

QByteArray midiFile()
{
    return midiHeader(0, 1) + noteTrack();
}

// A track of the given events only.
QByteArray eventTrack(const QByteArray &events)
{
    return midiChunk("MTrk", events + endOfTrack());
}

// A PCM WAV file of the given samples.
QByteArray pcmWave(int rate, int channels, int bits, const QByteArray &samples)
{
    const int frameBytes = channels * bits / 8;
    const QByteArray format = littleEndian(1, 2) + littleEndian(channels, 2) + littleEndian(rate, 4)
                              + littleEndian(rate * frameBytes, 4) + littleEndian(frameBytes, 2)
                              + littleEndian(bits, 2);
    return chunk("RIFF", "WAVE" + chunk("fmt ", format, littleEndian) + chunk("data", samples, littleEndian),
                 littleEndian);
}

// A 440 Hz tone of `seconds`, mono, 16 bits.
QByteArray waveFile(int rate = 22050, double seconds = clickToneSeconds)
{
    QByteArray samples;
    for (int i = 0; i < int(rate * seconds); ++i)
        samples += littleEndian(quint16(qint16(12000 * std::sin(2 * std::numbers::pi * 440 * i / rate))), 2);
    return pcmWave(rate, 1, 16, samples);
}

std::optional<platform::Failure> openFailure(const QString &fileName,
                                             const std::vector<std::string> &soundFonts = platform::defaultSoundFonts())
{
    try {
        platform::SoundPlayer player(fileName.toStdString(), soundFonts);
    } catch (const platform::Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

enum class Fixture { None, File, Directory };

// A PulseAudio server of our own with a null sink whose monitor can be recorded.
class PulseServer {
public:
    explicit PulseServer(const QString &directory) : directory_(directory)
    {
        QFile script(directory_ + "/server.pa");
        script.open(QIODevice::WriteOnly);
        script.write("load-module module-native-protocol-unix\n"
                     "load-module module-null-sink sink_name=nullsink rate=44100\n"
                     "set-default-sink nullsink\n");
    }
    ~PulseServer() { kill(); }

    QString address() const { return "unix:" + directory_ + "/pulse/native"; }

    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", directory_);
        server_.setProcessEnvironment(environment);
        server_.start("pulseaudio", {"-n", "-F", directory_ + "/server.pa", "--exit-idle-time=-1",
                                     "--daemonize=no", "--use-pid-file=no"});
        return server_.waitForStarted()
               && QTest::qWaitFor([this] { return QFile::exists(directory_ + "/pulse/native"); }, 10000);
    }

    void kill()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.kill(); // the way a crashing server goes: no goodbye to its clients
        server_.waitForFinished();
        QFile::remove(directory_ + "/pulse/native");
    }

    // Records what reaches the sink until stopped.
    QProcess *record()
    {
        auto *recorder = new QProcess;
        recorder->start("parec", {"--server=" + address(), "--device=nullsink.monitor", "--format=s16le",
                                  "--rate=44100", "--channels=2", "--raw", "--latency-msec=20"});
        return recorder->waitForStarted() ? recorder : nullptr;
    }

private:
    QString directory_;
    QProcess server_;
};

// Loud frames in raw 16-bit stereo.
long loudFrames(const QByteArray &raw)
{
    long loud = 0;
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    for (qsizetype i = 0; i + 1 < raw.size() / 2; i += 2)
        loud += std::abs(samples[i]) > loudLevel || std::abs(samples[i + 1]) > loudLevel ? 1 : 0;
    return loud;
}

// Sets an environment variable for one test.
auto withEnvironment(const char *name, const QByteArray &value)
{
    const bool had = qEnvironmentVariableIsSet(name);
    const QByteArray before = qgetenv(name);
    qputenv(name, value);
    return qScopeGuard([=] { had ? qputenv(name, before) : qunsetenv(name); });
}

} // namespace

class SoundTest : public QObject {
    Q_OBJECT

private:
    QString path(const QString &name) const { return dir_.filePath(name); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Waits until the sound has played out: half a second mixed after its last
    // loud frame (a sound that repeated by itself would never get there). Empty
    // if what sounded from frame `from` on lasted as long as `seconds` allows,
    // else what went wrong.
    QString soundFault(const Bounds &seconds, long from = 0) const
    {
        const long quiet = platform::OutputRate / 2;
        std::optional<Mixdown::Span> span;
        const bool over = QTest::qWaitFor(
            [&] {
                span = mixdown_.loudSpan(from);
                return span && mixdown_.frames() - span->last > quiet;
            },
            quietTimeoutMs);
        if (!span)
            return "nothing sounded";
        if (!over)
            return "the sound never ended";
        const double length = Mixdown::seconds(*span);
        return seconds.contains(length) ? QString() : QString("sounded for %1 s").arg(length);
    }

    QTemporaryDir dir_;
    Mixdown mixdown_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        write("hudba.mid", midiFile());
        write("klik.wav", waveFile());
        write("garbage.sf2", QByteArray("RIFF\x10\x00\x00\x00sfbkLIST", 16) + QByteArray(64, 'x'));
    }

    void init() { mixdown_.attach(); }

    void cleanup()
    {
        // Every player of a test is gone by now, and so is the output.
        QVERIFY(openDevices().empty());
        QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }

    // The presets a song plays, as the synthesiser chooses them, with the keys
    // played on each: only their samples are loaded.
    void songPresetsAndTheirKeys_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QString>("presets");
        QTest::addColumn<int>("defaultChannels");
        const QByteArray bank5("\x00\xb0\x00\x05", 4);
        const QByteArray guitar("\x00\xc0\x18", 3);
        const auto note = [](char status, char key) { return QByteArray(1, '\0') + status + key + char(100); };
        QTest::newRow("program, then notes") << guitar + note('\x90', 60) + note('\x90', 64) << "0:24 60 64" << 0;
        QTest::newRow("bank, then program") << bank5 + guitar + note('\x90', 60) << "5:24 60" << 0;
        QTest::newRow("bank after the program waits for the next")
            << guitar + bank5 + note('\x90', 60) + QByteArray("\x00\xc0\x19", 3) + note('\x90', 62)
            << "0:24 60; 5:25 62" << 0;
        QTest::newRow("notes before any program, then a program")
            << note('\x90', 60) + guitar + note('\x90', 62) << "0:0 60; 0:24 62" << 1;
        QTest::newRow("drums, before and after a program change, whatever the bank")
            << note('\x99', 36) + QByteArray("\x00\xb9\x00\x05\x00\xc9\x10", 7) + note('\x99', 38)
            << "128:0 36; 128:16 38" << (1 << 9);
        QTest::newRow("a note of velocity 0 plays no key")
            << guitar + QByteArray("\x00\x90\x3c\x00\x00\x91\x3c\x00", 8) << "0:24" << 0;
    }

    void songPresetsAndTheirKeys()
    {
        QFETCH(QByteArray, events);
        QFETCH(QString, presets);
        QFETCH(int, defaultChannels);
        const QByteArray file = midiHeader(0, 1) + eventTrack(events);
        const platform::MidiSong song =
            platform::readMidiSong({reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size())});
        QStringList found;
        for (const platform::MidiPreset &preset : song.presets) {
            QString text = QStringLiteral("%1:%2").arg(preset.bank).arg(preset.program);
            for (int key = 0; key < 128; ++key) {
                if (preset.keys.test(std::size_t(key)))
                    text += QStringLiteral(" %1").arg(key);
            }
            found << text;
        }
        QCOMPARE(found.join("; "), presets);
        QCOMPARE(int(song.defaultChannels), defaultChannels);
    }

    void playsWholeSoundOnce_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Bounds>("seconds");
        QTest::newRow("music") << "hudba.mid" << midiFile() << musicSeconds;
        QTest::newRow("click") << "klik.wav" << waveFile() << clickSeconds;
        // 25 frames a second of 40 ticks: 1000 ticks a second, whatever the tempo.
        QTest::newRow("music, SMPTE timing") << "smpte.mid" << midiHeader(0, 1, 0xe728) + noteTrack(250)
                                             << musicSeconds;
        QTest::newRow("music, running status") << "running.mid" << midiHeader(0, 1) + noteTrack(240, true)
                                               << musicSeconds;
        // Twice as fast from the start: four notes of 240 ticks in half a second.
        QTest::newRow("music, tempo in the first track of format 1")
            << "tempo.mid"
            << midiHeader(1, 3) + eventTrack(QByteArray("\x00\xff\x51\x03\x03\xd0\x90", 7)) + noteTrack()
                   + noteTrack()
            << Bounds{0.45, 0.9};
        QTest::newRow("music, format 2 plays its tracks one after the other")
            << "format2.mid" << midiHeader(2, 2) + noteTrack() + noteTrack() << Bounds{1.95, 2.4};
        QTest::newRow("music, foreign chunk before the track")
            << "foreign.mid" << midiHeader(0, 1) + midiChunk("XFIH", "extra") + noteTrack() << musicSeconds;
        // The synthesiser holds the presets that the song chooses, and the
        // first preset only on the channels that play before choosing one.
        const auto notes = [](char status, const QByteArray &before) {
            QByteArray events = before;
            for (const char key : {60, 64, 67, 72})
                events += QByteArray(1, '\0') + status + key + char(100) + "\x81\x70" + status + key + '\0';
            return midiHeader(0, 1) + eventTrack(events);
        };
        QTest::newRow("music, a program chosen before the notes")
            << "flute.mid" << notes('\x90', QByteArray("\x00\xc0\x49", 3)) << musicSeconds;
        QTest::newRow("music, drums before any program change") << "drums.mid" << notes('\x99', {}) << musicSeconds;
        QTest::newRow("click at 8 kHz, stereo 8 bits")
            << "klik8.wav" << pcmWave(8000, 2, 8, QByteArray("\xf0\xf0\x10\x10", 4).repeated(1200))
            << Bounds{0.28, 0.32};
    }

    void playsWholeSoundOnce()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(Bounds, seconds);
        write(fileName, content);
        platform::SoundPlayer player(path(fileName).toStdString());
        player.play();
        QCOMPARE(soundFault(seconds), QString());
        QVERIFY(!player.playing());
    }

    void playWhilePlayingGoesOnAndAfterEndStartsAgain_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Bounds>("seconds");
        QTest::addColumn<double>("repeatAfter");
        // Restarting at these points would stretch the sound past the longest.
        QTest::newRow("music") << "hudba.mid" << midiFile() << musicSeconds << 0.5;
        QTest::newRow("click") << "klik.wav" << waveFile() << clickSeconds << 0.12;
        // A high note on the preset that the channel starts with, then three
        // low ones on the bass, which has other samples for high notes: a new
        // playing starts on the first preset again, as the first one did.
        QByteArray events("\x00\x90\x54\x64\x81\x70\x90\x54\x00\x00\xc0\x20", 12);
        for (int note = 0; note < 3; ++note)
            events += QByteArray("\x00\x90\x28\x64\x81\x70\x90\x28\x00", 9);
        QTest::newRow("music, first preset then a program change")
            << "firstpreset.mid" << midiHeader(0, 1) + eventTrack(events) << musicSeconds << 0.5;
    }

    void playWhilePlayingGoesOnAndAfterEndStartsAgain()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(Bounds, seconds);
        QFETCH(double, repeatAfter);
        write(fileName, content);
        // A play has to come while the sound plays: mixing runs at about five
        // times real time here, not as fast as it can.
        const auto delay = withEnvironment("SDL_DISKAUDIODELAY", "5");
        platform::SoundPlayer player(path(fileName).toStdString());

        player.play();
        QVERIFY(QTest::qWaitFor([&] {
            const auto span = mixdown_.loudSpan();
            return span && mixdown_.frames() - span->first >= long(repeatAfter * platform::OutputRate);
        }));
        QVERIFY(player.playing());
        player.play();
        QCOMPARE(soundFault(seconds), QString());

        const long end = mixdown_.frames();
        player.play();
        QCOMPARE(soundFault(seconds, end), QString());
    }

    // Nothing runs while nothing sounds: no device is open before the first
    // play, and the device goes once the sound has ended; the next play opens
    // it again and is heard.
    void deviceOpensOnPlayAndGoesWhenQuiet()
    {
        const auto driver = withEnvironment("SDL_AUDIODRIVER", "dummy"); // the device is let go after a real while
        platform::SoundPlayer click(path("klik.wav").toStdString());
        platform::SoundPlayer music(path("hudba.mid").toStdString());
        QTest::qWait(200);
        QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);

        click.play();
        QVERIFY(waitUntilOpenedAndReleased());
        QVERIFY(openDevices().empty());
        QCOMPARE(soundFault(clickSeconds), QString());

        const long before = mixdown_.frames();
        click.play();
        QCOMPARE(soundFault(clickSeconds, before), QString());
    }

    // While the program holds the output back (its window is not drawn yet), a
    // play is kept and served afterwards: the music plays from its beginning.
    void playDuringStartUpHoldPlaysAfterwards()
    {
        auto hold = std::make_unique<platform::AudioStartHold>();
        platform::SoundPlayer music(path("hudba.mid").toStdString());
        music.play();
        QTest::qWait(300);
        QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        QCOMPARE(mixdown_.frames(), 0L);

        hold.reset();
        QCOMPARE(soundFault(musicSeconds), QString());
    }

    // Our tune with the TimGM6mb soundfont and our click, as the game plays
    // them: the music never clips and sits a little under the click.
    void musicAndClickLevels()
    {
        const std::string data = PELMORA_SOURCE_DIR "/soubory/";
        Mixdown::Level click;
        {
            platform::SoundPlayer player(data + "klik.wav");
            player.play();
            QVERIFY(QTest::qWaitFor([&] { return mixdown_.loudSpan() && !player.playing(); }, 5000));
            click = mixdown_.level(0);
        }
        const long start = mixdown_.frames();
        Mixdown::Level music;
        {
            platform::SoundPlayer player(data + "hudba.mid");
            player.play();
            QVERIFY(QTest::qWaitFor([&] { return player.playing(); }, 5000));
            QVERIFY(QTest::qWaitFor([&] { return !player.playing(); }, 60000));
            QTest::qWait(100); // the last notes die away
            const auto span = mixdown_.loudSpan(start);
            QVERIFY(span);
            QVERIFY2(Mixdown::seconds(*span) > 40, "the whole tune was mixed");
            music = mixdown_.level(start);
        }
        const QString levels = QString("music peak %1 dBFS, RMS %2 dBFS; click RMS %3 dBFS")
                                   .arg(decibels(music.peak))
                                   .arg(decibels(music.rms))
                                   .arg(decibels(click.rms));
        qInfo("%s", qPrintable(levels));
        QVERIFY2(decibels(music.peak) < -1, qPrintable(levels));
        const double underClick = decibels(click.rms) - decibels(music.rms);
        QVERIFY2(underClick >= 3 && underClick <= 6, qPrintable(levels));
    }

    // The soundfont we name is taken whatever else is installed: the list
    // stands for our TimGM6mb and the system's default.
    void soundFontChoice_data()
    {
        QTest::addColumn<QStringList>("soundFonts");
        QTest::addColumn<bool>("heard");
        const QString ours = "/usr/share/sounds/sf2/TimGM6mb.sf2";
        const QString broken = path("garbage.sf2"); // looks like a soundfont, does not load
        QTest::newRow("ours, and a default that cannot be loaded") << QStringList{ours, broken} << true;
        QTest::newRow("ours missing: the default") << QStringList{path("none.sf2"), ours} << true;
        QTest::newRow("ours not a soundfont: the default") << QStringList{path("klik.wav"), ours} << true;
    }

    void soundFontChoice()
    {
        QFETCH(QStringList, soundFonts);
        QFETCH(bool, heard);
        std::vector<std::string> files;
        for (const QString &file : soundFonts)
            files.push_back(file.toStdString());
        platform::SoundPlayer music(path("hudba.mid").toStdString(), files);
        music.play();
        QCOMPARE(soundFault(musicSeconds).isEmpty(), heard);
    }

    void missingSoundFontIsNamed()
    {
        const auto failure = openFailure(path("hudba.mid"), {path("none.sf2").toStdString(), path("klik.wav").toStdString()});
        QVERIFY(failure);
        QCOMPARE(failure->kind(), std::string("MediaError"));
        QVERIFY2(QString::fromStdString(failure->what()).contains("soundfont"), failure->what());
        QVERIFY2(QString::fromStdString(failure->what()).contains("timgm6mb-soundfont"), failure->what());
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cause");

        const QByteArray midi = midiFile();
        const QByteArray wave = waveFile();
        const QByteArray garbage = QByteArray("Not a sound file, just text.\n").repeated(20);
        const auto track = [](const char *events, int size) { return eventTrack(QByteArray(events, size)); };
        QTest::newRow("missing music") << "none.mid" << Fixture::None << QByteArray() << "No such file or directory";
        QTest::newRow("missing click") << "none.wav" << Fixture::None << QByteArray() << "No such file or directory";
        QTest::newRow("directory") << "dir.mid" << Fixture::Directory << QByteArray() << "Is a directory";
        QTest::newRow("empty music") << "empty.mid" << Fixture::File << QByteArray() << "Empty file";
        QTest::newRow("empty click") << "empty.wav" << Fixture::File << QByteArray() << "Empty file";
        QTest::newRow("garbage music") << "garbage.mid" << Fixture::File << garbage << "no MThd header";
        QTest::newRow("garbage click") << "garbage.wav" << Fixture::File << garbage << "RIFF/WAVE";
        QTest::newRow("truncated music") << "cut.mid" << Fixture::File << midi.left(midi.size() - 10) << "cut short";
        QTest::newRow("truncated click") << "cut.wav" << Fixture::File << wave.left(wave.size() / 2) << "data chunk";
        QTest::newRow("wave named .mid") << "wave.mid" << Fixture::File << wave << "no MThd header";
        QTest::newRow("midi named .wav") << "midi.wav" << Fixture::File << midi << "RIFF/WAVE";
        QTest::newRow("unknown extension") << "klik.mp3" << Fixture::File << wave << "klik.mp3";
        QTest::newRow("no extension") << "hudba" << Fixture::File << midi << "Unknown sound file type";
        QTest::newRow("short MThd") << "short.mid" << Fixture::File
                                    << midiChunk("MThd", bigEndian(0, 2) + bigEndian(1, 2)) + noteTrack()
                                    << "at least 6";
        QTest::newRow("format 3") << "format3.mid" << Fixture::File << midiHeader(3, 1) + noteTrack() << "format 3";
        QTest::newRow("format 0, two tracks") << "twotracks.mid" << Fixture::File
                                              << midiHeader(0, 2) + noteTrack() + noteTrack() << "format 0";
        QTest::newRow("no tracks") << "notracks.mid" << Fixture::File << midiHeader(1, 0) << "no tracks";
        QTest::newRow("zero division") << "division.mid" << Fixture::File << midiHeader(0, 1, 0) + noteTrack()
                                       << "time division";
        QTest::newRow("SMPTE rate 23") << "smpte23.mid" << Fixture::File << midiHeader(0, 1, 0xe928) + noteTrack()
                                       << "SMPTE frame rate 23";
        QTest::newRow("track missing") << "onetrack.mid" << Fixture::File << midiHeader(1, 2) + noteTrack()
                                       << "track 2 of 2 is missing";
        QTest::newRow("other chunk for a track") << "alien.mid" << Fixture::File
                                                 << midiHeader(1, 2) + noteTrack() + midiChunk("XFIH", "extra")
                                                 << "track 2 of 2 is missing";
        QTest::newRow("running status without status")
            << "running.mid" << Fixture::File << midiHeader(0, 1) + track("\x00\x3c\x64", 3)
            << "running status without a status byte at byte 23";
        QTest::newRow("undefined status F4") << "f4.mid" << Fixture::File << midiHeader(0, 1) + track("\x00\xf4", 2)
                                             << "undefined status byte 0xF4";
        QTest::newRow("five-byte delta time") << "vlq.mid" << Fixture::File
                                              << midiHeader(0, 1) + track("\x81\x81\x81\x81\x01\x90\x3c\x64", 8)
                                              << "variable-length number longer than 4 bytes";
        QTest::newRow("data byte with its top bit") << "data.mid" << Fixture::File
                                                    << midiHeader(0, 1) + track("\x00\x90\x3c\xe4", 4)
                                                    << "data byte 0xE4 out of range";
        QTest::newRow("tempo of length 0") << "tempo.mid" << Fixture::File
                                           << midiHeader(0, 1) + track("\x00\xff\x51\x00", 4) << "tempo event of length 0";
        QTest::newRow("sysex longer than its track")
            << "sysex.mid" << Fixture::File << midiHeader(0, 1) + track("\x00\xf0\xff\xff\xff\x7f\x7e\xf7", 8)
            << "cut short";
        QTest::newRow("meta longer than its track")
            << "meta.mid" << Fixture::File << midiHeader(0, 1) + track("\x00\xff\x01\xff\xff\xff\x7f", 7)
            << "cut short";
        QByteArray crowd;
        for (int i = 0; i < 500'001; ++i)
            crowd += QByteArray("\x00\x90\x3c\x64", 4);
        QTest::newRow("more than 500000 events") << "crowd.mid" << Fixture::File << midiHeader(0, 1) + eventTrack(crowd)
                                                 << "more than 500000 events";
        QTest::newRow("longer than two hours")
            << "long.mid" << Fixture::File << midiHeader(0, 1, 1) + track("\xff\xff\xff\x7f\x90\x3c\x64", 7)
            << "longer than 2 hours";
        QTest::newRow("no data chunk") << "nodata.wav" << Fixture::File
                                       << chunk("RIFF", "WAVE" + waveFile().mid(12, 24), littleEndian)
                                       << "No data chunk";
        QTest::newRow("RIFF but not WAVE") << "avi.wav" << Fixture::File
                                           << chunk("RIFF", "AVI " + waveFile().mid(12, 24), littleEndian)
                                           << "RIFF/WAVE";
        // 57 bytes that claim 2.4 GB of samples.
        QByteArray huge = waveFile(22050, 0).left(44) + "12345678901234";
        qToLittleEndian<quint32>(2'400'000'000u, huge.data() + 40);
        QTest::newRow("data chunk larger than the file") << "huge.wav" << Fixture::File << huge
                                                         << "declares 2400000000 bytes, the file holds 14";
        QTest::newRow("1 Hz") << "slow.wav" << Fixture::File << waveFile(1, 1000) << "sample rate of 1 Hz";
        QTest::newRow("500 kHz") << "fast.wav" << Fixture::File << waveFile(500000, 0.01) << "sample rate of 500000 Hz";
        QTest::newRow("six seconds") << "long.wav" << Fixture::File << waveFile(8000, 6) << "at most";
    }

    void openFailures()
    {
        QFETCH(QString, fileName);
        QFETCH(Fixture, fixture);
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        if (fixture == Fixture::File)
            write(fileName, content);
        if (fixture == Fixture::Directory)
            QVERIFY(QDir(dir_.path()).mkdir(fileName));

        const auto failure = openFailure(path(fileName));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), std::string("MediaError"));
        QVERIFY2(QString::fromStdString(failure->what()).contains(cause), failure->what());
    }

    void opensWellFormedFiles_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("upper-case .MID") << "HUDBA.MID" << midiFile();
        QTest::newRow("upper-case .WAV") << "KLIK.WAV" << waveFile();
        QTest::newRow("format 1, chunk between tracks")
            << "format1.mid" << midiHeader(1, 2) + noteTrack() + midiChunk("XFIH", "extra") + noteTrack();
        QTest::newRow("longer MThd") << "longhdr.mid"
                                     << midiChunk("MThd", bigEndian(0, 2) + bigEndian(1, 2) + bigEndian(480, 2) + "xx")
                                            + noteTrack();
        QTest::newRow("track without an end") << "noend.mid" << midiHeader(0, 1) + midiChunk("MTrk", QByteArray("\x00\x90\x3c\x64", 4));
        // An odd data chunk last in the file, without the pad byte after it:
        // the reader must not look for another chunk past the end.
        QTest::newRow("odd data chunk without its pad byte")
            << "odd.wav" << pcmWave(8000, 1, 8, QByteArray(101, char(0x90)));
        // A format of 17 bytes: one byte past the plain format, too few for its extension's size.
        QTest::newRow("format chunk of 17 bytes") << "fmt17.wav"
                                                  << chunk("RIFF",
                                                           "WAVE" + chunk("fmt ", waveFile().mid(20, 16) + 'x', littleEndian)
                                                               + QByteArray(1, '\0') + waveFile().mid(36),
                                                           littleEndian);
        QTest::newRow("no samples") << "none.wav"
                                    << chunk("RIFF", "WAVE" + waveFile().mid(12, 24) + chunk("data", {}, littleEndian),
                                             littleEndian);
        QTest::newRow("sysex, escape and text") << "sysex.mid"
                                                << midiHeader(0, 1)
                                                       + eventTrack(QByteArray("\x00\xf0\x05\x7e\x7f\x09\x01\xf7"
                                                                               "\x00\xf7\x01\xfa\x00\xff\x01\x02hi",
                                                                               18));
    }

    void opensWellFormedFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        write(fileName, content);
        const auto failure = openFailure(path(fileName));
        QVERIFY2(!failure, failure ? failure->what() : "");
    }

    void fallsBackToSilentOutputWithoutSoundDevice()
    {
        const auto driver = withEnvironment("SDL_AUDIODRIVER", "pelmora-no-such-driver");
        platform::SoundPlayer click(path("klik.wav").toStdString());
        click.play();
        QVERIFY(QTest::qWaitFor([] { return !openDevices().empty(); }, 5000));
        QCOMPARE(QByteArray(SDL_GetCurrentAudioDriver()), QByteArray("dummy"));
        QCOMPARE(soundFault(clickSeconds), QString());
    }

    // The sound server stops while the music plays and comes back: the game
    // goes on silently meanwhile, and the next click is heard at the server.
    void soundServerLostAndBack()
    {
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        PulseServer server(runtime.path());
        if (!server.start())
            QSKIP("pulseaudio is not installed or does not start here");
        const auto driver = withEnvironment("SDL_AUDIODRIVER", "pulseaudio");
        const auto address = withEnvironment("PULSE_SERVER", server.address().toUtf8());

        // A short phrase and then eight seconds of rest: the music goes on, silent.
        write("rest.mid", midiHeader(0, 1) + noteTrack(60, false, QByteArray("\xbc\x00", 2)));
        platform::SoundPlayer music(path("rest.mid").toStdString());
        platform::SoundPlayer click(path("klik.wav").toStdString());
        music.play();
        QVERIFY(QTest::qWaitFor([] { return QByteArray(SDL_GetCurrentAudioDriver()) == "pulseaudio"; }, 5000));
        QTest::qWait(1000);

        server.kill();
        QVERIFY(QTest::qWaitFor([] { return QByteArray(SDL_GetCurrentAudioDriver()) == "dummy"; }, 5000));
        QVERIFY(music.playing());
        QVERIFY(server.start());
        std::unique_ptr<QProcess> recorder(server.record());
        QVERIFY(recorder);
        QTest::qWait(1200); // a real device is tried again a second after the last try

        click.play();
        QVERIFY(QTest::qWaitFor([&] { return loudFrames(recorder->peek(1 << 24)) > 0.2 * 44100; }, 5000));
        QVERIFY(music.playing());
        recorder->kill();
        recorder->waitForFinished();
    }

    // A machine without any sound device: the game says nothing about it.
    void noWordOnTheTerminalWithoutDevice()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("SDL_AUDIODRIVER");
        environment.insert("PULSE_SERVER", "unix:/nonexistent/pelmora");
        environment.insert("ALSA_CARD", "7"); // no such card, whatever this machine has
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--play", path("klik.wav")});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("played"));
        QCOMPARE(child.readAllStandardError(), QByteArray());
    }

    void sigtermStillEndsTheProgram()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--hold-player", path("hudba.mid")});
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("open"));
        child.terminate(); // SIGTERM
        QVERIFY2(child.waitForFinished(5000), "SIGTERM did not end the process");
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), SIGTERM);
    }
};

// The children of the tests above: one holds a playing player until it is
// stopped, the other plays a sound to its end.
static int child(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        platform::SoundPlayer player(argv[2]);
        player.play();
        if (std::strcmp(argv[1], "--hold-player") == 0) {
            std::puts("open");
            std::fflush(stdout);
            return app.exec();
        }
        const bool played = QTest::qWaitFor([] { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }, quietTimeoutMs)
                            && QTest::qWaitFor([&] { return !player.playing(); }, quietTimeoutMs);
        std::puts(played ? "played" : "never played");
        return 0;
    } catch (const platform::Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && (std::strcmp(argv[1], "--hold-player") == 0 || std::strcmp(argv[1], "--play") == 0))
        return child(argc, argv);
    // Where a test does not say otherwise, the disk driver mixes to nowhere as
    // fast as it can: a sound of seconds is heard in milliseconds.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qputenv("SDL_DISKAUDIODELAY", "0");
    QCoreApplication app(argc, argv);
    SoundTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sound.moc"
