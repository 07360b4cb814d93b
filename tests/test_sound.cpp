// The sound players, heard through what SDL_mixer really mixes (SDL's dummy
// driver mixes in real time; the post-mix hook sees every mixed sample).
#include "Failure.h"
#include "SoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <SDL.h>
#include <SDL_mixer.h>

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
constexpr int idleTimeoutMs = 8000; // FluidSynth renders ~3 s of release tail after the last note

// For every mixed buffer: where it starts and which of its frames are loud.
class Mixdown {
public:
    struct Span {
        long first;
        long last;
    };

    // Call while a player holds the output open.
    void attach()
    {
        Mix_SetPostMix(nullptr, nullptr); // waits for a running mix to finish
        int channels = 0;
        Mix_QuerySpec(&rate_, &format_, &channels);
        channels_ = channels;
        count_ = 0;
        frames_ = 0;
        Mix_SetPostMix(&Mixdown::record, this);
    }

    int rate() const { return rate_; }
    Uint16 format() const { return format_; }
    long frames() const { return frames_.load(); }

    // The loud frames mixed from frame `from` (a value of frames() read earlier) on.
    std::optional<Span> loudSpan(long from = 0) const
    {
        std::optional<Span> span;
        const std::size_t count = count_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i) {
            const Buffer &buffer = buffers_[i];
            if (buffer.start < from || buffer.firstLoud < 0)
                continue;
            if (!span)
                span = Span{buffer.firstLoud, buffer.lastLoud};
            span->last = buffer.lastLoud;
        }
        return span;
    }

    double seconds(const Span &span) const { return double(span.last - span.first) / rate_; }

private:
    struct Buffer {
        long start;
        long firstLoud; // -1 for a silent buffer
        long lastLoud;
    };

    static void record(void *self, Uint8 *stream, int length)
    {
        static_cast<Mixdown *>(self)->add(reinterpret_cast<const Sint16 *>(stream), length / 2);
    }

    void add(const Sint16 *samples, int sampleCount)
    {
        const long start = frames_.load();
        const long frameCount = sampleCount / channels_;
        Buffer buffer{start, -1, -1};
        for (long frame = 0; frame < frameCount; ++frame) {
            for (int channel = 0; channel < channels_; ++channel) {
                if (std::abs(int(samples[frame * channels_ + channel])) > loudLevel) {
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

    int rate_ = 0;
    Uint16 format_ = 0;
    int channels_ = 1;
    std::array<Buffer, 1 << 16> buffers_{};
    std::atomic<std::size_t> count_{0};
    std::atomic<long> frames_{0};
};

// This process opens no audio device but the mixer's.
std::vector<SDL_AudioDeviceID> openDevices()
{
    std::vector<SDL_AudioDeviceID> ids;
    for (SDL_AudioDeviceID id = 2; id <= 64; ++id) {
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
            ids.push_back(id);
    }
    return ids;
}

SDL_AudioStatus mixerStatus()
{
    const std::vector<SDL_AudioDeviceID> ids = openDevices();
    return ids.size() == 1 ? SDL_GetAudioDeviceStatus(ids.front()) : SDL_AUDIO_STOPPED;
}

// The players pause the output once nothing plays any more.
bool waitUntilIdle()
{
    return QTest::qWaitFor([] { return mixerStatus() == SDL_AUDIO_PAUSED; }, idleTimeoutMs);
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

// Four eighths, one second at the default tempo (120 quarters a minute).
QByteArray noteTrack()
{
    QByteArray events;
    for (const char key : {60, 64, 67, 72}) {
        events += QByteArray("\x00\x90", 2) + key + char(100); // at once, note on
        events += QByteArray("\x81\x70\x80", 3) + key + '\0';  // 240 ticks later, note off
    }
    events += QByteArray("\x00\xff\x2f\x00", 4); // end of track
    return midiChunk("MTrk", events);
}

QByteArray midiFile()
{
    return midiHeader(0, 1) + noteTrack();
}

QByteArray waveFormat()
{
    const int rate = 22050;
    return chunk("fmt ", littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(rate, 4) + littleEndian(rate * 2, 4)
                             + littleEndian(2, 2) + littleEndian(16, 2),
                 littleEndian);
}

QByteArray riff(const QByteArray &chunks)
{
    return chunk("RIFF", "WAVE" + chunks, littleEndian);
}

// A 440 Hz tone of clickToneSeconds, mono, 16 bits at 22050 Hz.
QByteArray waveFile()
{
    const int rate = 22050;
    QByteArray samples;
    for (int i = 0; i < int(rate * clickToneSeconds); ++i)
        samples += littleEndian(quint16(qint16(12000 * std::sin(2 * std::numbers::pi * 440 * i / rate))), 2);
    return riff(waveFormat() + chunk("data", samples, littleEndian));
}

std::optional<platform::Failure> openFailure(const QString &fileName)
{
    try {
        platform::SoundPlayer player(fileName.toStdString());
    } catch (const platform::Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

enum class Fixture { None, File, Directory };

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

    // Waits until nothing plays any more (a sound that repeated by itself would
    // keep the output running). Empty if what sounded from frame `from` on
    // lasted as long as `seconds` allows, else what went wrong.
    QString soundFault(const Bounds &seconds, long from = 0) const
    {
        if (!waitUntilIdle())
            return "the output never went idle";
        const auto span = mixdown_.loudSpan(from);
        if (!span)
            return "nothing sounded";
        const double length = mixdown_.seconds(*span);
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
    }

    void cleanup()
    {
        // Every player of a test is gone by now, and so is the output.
        QVERIFY(openDevices().empty());
    }

    void playsWholeSoundOnce_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<Bounds>("seconds");
        QTest::newRow("music") << "hudba.mid" << musicSeconds;
        QTest::newRow("click") << "klik.wav" << clickSeconds;
    }

    void playsWholeSoundOnce()
    {
        QFETCH(QString, fileName);
        QFETCH(Bounds, seconds);
        platform::SoundPlayer player(path(fileName).toStdString());
        QTest::qWait(300); // the synthesiser is set up meanwhile
        mixdown_.attach();
        QCOMPARE(mixdown_.format(), Uint16(AUDIO_S16SYS));

        player.play();
        QCOMPARE(soundFault(seconds), QString());
    }

    void playWhilePlayingGoesOnAndAfterEndStartsAgain_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<Bounds>("seconds");
        QTest::addColumn<double>("repeatAfter");
        // Restarting at these points would stretch the sound past the longest.
        QTest::newRow("music") << "hudba.mid" << musicSeconds << 0.5;
        QTest::newRow("click") << "klik.wav" << clickSeconds << 0.12;
    }

    void playWhilePlayingGoesOnAndAfterEndStartsAgain()
    {
        QFETCH(QString, fileName);
        QFETCH(Bounds, seconds);
        QFETCH(double, repeatAfter);
        platform::SoundPlayer player(path(fileName).toStdString());
        QTest::qWait(300); // the synthesiser is set up meanwhile
        mixdown_.attach();

        player.play();
        QVERIFY(QTest::qWaitFor([&] {
            const auto span = mixdown_.loudSpan();
            return span && mixdown_.frames() - span->first >= long(repeatAfter * mixdown_.rate());
        }));
        player.play();
        QCOMPARE(soundFault(seconds), QString());

        const long end = mixdown_.frames();
        player.play();
        QCOMPARE(soundFault(seconds, end), QString());
    }

    void playBeforeSynthesiserIsReadyStartsMusicFromItsStart()
    {
        // The first player opens the output, and with it SDL_mixer picks the default soundfont.
        platform::SoundPlayer click(path("klik.wav").toStdString());
        QVERIFY(Mix_GetSoundFonts());
        const std::string soundFont = Mix_GetSoundFonts();
        const auto restore = qScopeGuard([&] { Mix_SetSoundFonts(soundFont.c_str()); });
        // Loading it eight times makes the set-up outlast several idle checks of the output.
        std::string soundFonts = soundFont;
        for (int i = 1; i < 8; ++i)
            soundFonts += ";" + soundFont;
        QVERIFY(Mix_SetSoundFonts(soundFonts.c_str()));

        platform::SoundPlayer music(path("hudba.mid").toStdString());
        mixdown_.attach();
        music.play();
        QVERIFY2(!Mix_PlayingMusic(), "the synthesiser was ready before play()");
        bool pausedWhileLoading = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                pausedWhileLoading = pausedWhileLoading || mixerStatus() != SDL_AUDIO_PLAYING;
                return Mix_PlayingMusic() != 0;
            },
            10000));
        QVERIFY(!pausedWhileLoading);
        QCOMPARE(soundFault(musicSeconds), QString());
    }

    void outputIsPausedWhileIdle()
    {
        platform::SoundPlayer click(path("klik.wav").toStdString());
        platform::SoundPlayer music(path("hudba.mid").toStdString());
        QCOMPARE(openDevices().size(), std::size_t(1));
        QCOMPARE(mixerStatus(), SDL_AUDIO_PAUSED);
        mixdown_.attach();
        QTest::qWait(200);
        QCOMPARE(mixdown_.frames(), 0L);

        click.play();
        QCOMPARE(mixerStatus(), SDL_AUDIO_PLAYING);
        QVERIFY(waitUntilIdle());
        const long mixed = mixdown_.frames();
        QVERIFY(mixed > 0);
        QTest::qWait(200);
        QCOMPARE(mixdown_.frames(), mixed);
    }

    void outputLivesAsLongAsAPlayer()
    {
        {
            platform::SoundPlayer click(path("klik.wav").toStdString());
            {
                platform::SoundPlayer music(path("hudba.mid").toStdString());
                music.play();
            }
            QCOMPARE(openDevices().size(), std::size_t(1));
            QVERIFY(!Mix_PlayingMusic());
            mixdown_.attach();
            click.play();
            QCOMPARE(soundFault(clickSeconds), QString());
        }
        QVERIFY(openDevices().empty());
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
        QTest::newRow("track missing") << "onetrack.mid" << Fixture::File << midiHeader(1, 2) + noteTrack()
                                       << "track 2 of 2 is missing";
        QTest::newRow("other chunk for a track") << "alien.mid" << Fixture::File
                                                 << midiHeader(1, 2) + noteTrack() + midiChunk("XFIH", "extra")
                                                 << "track 2 of 2 is missing";
        QTest::newRow("no data chunk") << "nodata.wav" << Fixture::File << riff(waveFormat()) << "data chunk";
        QTest::newRow("RIFF but not WAVE") << "avi.wav" << Fixture::File
                                           << chunk("RIFF", "AVI " + waveFormat(), littleEndian) << "RIFF/WAVE";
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
        QTest::newRow("SMPTE division") << "smpte.mid" << midiHeader(0, 1, 0xe728) + noteTrack();
        QTest::newRow("longer MThd") << "longhdr.mid"
                                     << midiChunk("MThd", bigEndian(0, 2) + bigEndian(1, 2) + bigEndian(480, 2) + "xx")
                                            + noteTrack();
    }

    void opensWellFormedFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        write(fileName, content);
        const auto failure = openFailure(path(fileName));
        QVERIFY2(!failure, failure ? failure->what() : "");
    }

    void missingSoundFontIsNamed()
    {
        const char *listed = Mix_GetSoundFonts();
        const std::optional<std::string> saved = listed ? std::optional<std::string>(listed) : std::nullopt;
        const auto restore = qScopeGuard([&] { Mix_SetSoundFonts(saved ? saved->c_str() : nullptr); });
        QVERIFY(Mix_SetSoundFonts("/nonexistent/pelmora-test.sf2"));

        const auto failure = openFailure(path("hudba.mid"));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), std::string("MediaError"));
        QVERIFY2(QString::fromStdString(failure->what()).contains("soundfont"), failure->what());
        QVERIFY2(QString::fromStdString(failure->what()).contains("timgm6mb-soundfont"), failure->what());
    }

    void fallsBackToSilentOutputWithoutSoundDevice()
    {
        const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
        const auto restore = qScopeGuard([&] { qputenv("SDL_AUDIODRIVER", driver); });
        qputenv("SDL_AUDIODRIVER", "pelmora-no-such-driver");

        platform::SoundPlayer click(path("klik.wav").toStdString());
        QCOMPARE(QByteArray(SDL_GetCurrentAudioDriver()), QByteArray("dummy"));
        mixdown_.attach();
        click.play();
        QCOMPARE(soundFault(clickSeconds), QString());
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

// The child of sigtermStillEndsTheProgram: holds a player open until it is stopped.
static int holdPlayer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        platform::SoundPlayer player(argv[2]);
        std::puts("open");
        std::fflush(stdout);
        return app.exec();
    } catch (const platform::Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-player") == 0)
        return holdPlayer(argc, argv);
    QCoreApplication app(argc, argv);
    SoundTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sound.moc"
