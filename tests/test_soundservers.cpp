// The game's sound on the desktop's own sound servers, private ones started
// here: PulseAudio, and PipeWire with its session manager and its PulseAudio
// service, reached through each of SDL's drivers for them. What reaches the
// server's null sink is recorded. The server is killed while the music plays
// and started again: the music comes back by itself, without a click. Unless
// told otherwise, the game reaches PipeWire through PipeWire's own interface
// where PipeWire has the sound devices. Every server is told that the stream
// is a game's. On a PulseAudio sink that nothing else plays to, the stream
// is kept for a whole tune.
#include "SoundFixtures.h"
#include "SoundModule.h"
#include "SoundPlayer.h"
#include "SoundServer.h"

#include <SDL.h>

#include <QDeadlineTimer>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <atomic>
#include <memory>
#include <tuple>

using namespace fixtures;

namespace {

// Seconds of loud frames in raw 16-bit stereo.
double loudSeconds(const QByteArray &raw)
{
    long loud = 0;
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    for (qsizetype i = 0; i + 1 < raw.size() / 2; i += 2)
        loud += std::abs(samples[i]) > loudLevel || std::abs(samples[i + 1]) > loudLevel ? 1 : 0;
    return double(loud) / 44100;
}

// The game's sound goes to `sounds` through SDL's `driver` (empty: SDL's own
// order, or the game's choice) until the result is dropped.
auto reaching(const SoundServer &sounds, const QByteArray &driver)
{
    return std::tuple{withEnvironment("SDL_AUDIODRIVER", driver),
                      withEnvironment("PULSE_SERVER", sounds.pulseAddress().toUtf8()),
                      withEnvironment("PIPEWIRE_RUNTIME_DIR", sounds.runtime().toUtf8())};
}

// The path of a file of `bytes` written in `folder`; empty where it cannot be written.
QString written(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(folder.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? file.fileName() : QString();
}

bool installed(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The player's own properties for PulseAudio streams, kept beside the role.
const QByteArray ownProperties = "pelmora.test=kept";

// How long each stream's device has sounded, from its first loud frame to its
// last since the last restart, heard through the sound module; each stream's
// frames counted on their own.
class StreamLoudness : public sound::StreamWatcher {
public:
    StreamLoudness()
    {
        if (sound::SoundModule *module = sound::soundModule())
            module->watch(this);
    }
    ~StreamLoudness() override
    {
        if (sound::SoundModule *module = sound::soundModule())
            module->watch(nullptr);
    }

    void heard(sound::Stream stream, const std::int16_t *frames, int count) noexcept override
    {
        Track &track = tracks_[std::size_t(stream)];
        const long start = track.frames.load();
        for (int i = 0; i < count; ++i) {
            if (std::abs(frames[2 * i]) > loudLevel || std::abs(frames[2 * i + 1]) > loudLevel) {
                long none = -1;
                track.first.compare_exchange_strong(none, start + i);
                track.last = start + i;
            }
        }
        track.frames = start + count;
    }

    void restart(sound::Stream stream) { tracks_[std::size_t(stream)].first = -1; }
    double seconds(sound::Stream stream) const
    {
        const Track &track = tracks_[std::size_t(stream)];
        return track.first.load() < 0 ? 0 : double(track.last.load() - track.first.load()) / 44100;
    }

private:
    struct Track {
        std::atomic<long> frames{0};
        std::atomic<long> first{-1};
        std::atomic<long> last{-1};
    };
    std::array<Track, sound::StreamCount> tracks_;
};

} // namespace

Q_DECLARE_METATYPE(Server)

class TestSoundServers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char *program : {"pulseaudio", "pipewire", "wireplumber", "pipewire-pulse", "parec", "pactl"})
            QVERIFY2(installed(program), program); // tools/ensure-packages installs them
        qputenv("PULSE_PROP", ownProperties);
        sound::tellPulseAudioTheRole(); // as the program does first
    }

    void musicComesBackAfterTheServerRestarts_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QByteArray>("driver");
        QTest::newRow("PulseAudio") << Server::PulseAudio << QByteArray("pulseaudio");
        QTest::newRow("PipeWire, SDL's PulseAudio driver") << Server::PipeWire << QByteArray("pulseaudio");
        QTest::newRow("PipeWire, SDL's PipeWire driver") << Server::PipeWire << QByteArray("pipewire");
    }

    void musicComesBackAfterTheServerRestarts()
    {
        QFETCH(Server, server);
        QFETCH(QByteArray, driver);
        QTemporaryDir folder;
        SoundServer sounds(server, folder.path());
        QVERIFY(sounds.start());
        const auto reach = reaching(sounds, driver);
        const QString tune = written(folder, "organ.mid", organTune(8));
        QVERIFY(!tune.isEmpty());
        SoundServer::Recorder recorder = sounds.record();
        QVERIFY(recorder);
        sound::SoundPlayer music(tune.toStdString());
        music.play();
        QVERIFY(QTest::qWaitFor([&] { return loudSeconds(recorder->peek(1 << 24)) > 0.3; }, 5000));

        // The mixer names the game and its stream.
        const QString streams = sounds.streams();
        QVERIFY2(streams.contains("application.name = \"Pelmora\""), qPrintable(streams));
        QVERIFY2(streams.contains("media.name = \"Music and clicks\""), qPrintable(streams));
        QVERIFY2(streams.contains("media.role = \"game\""), qPrintable(streams));
        if (driver == "pulseaudio")
            QVERIFY2(streams.contains("pelmora.test = \"kept\""), qPrintable(streams));

        sounds.kill();
        QTest::qWait(300);
        QVERIFY(music.playing());
        QVERIFY(sounds.start());
        recorder = sounds.record();
        QVERIFY(recorder);
        QVERIFY2(QTest::qWaitFor([&] { return loudSeconds(recorder->peek(1 << 24)) > 0.3; }, 5000),
                 "the music did not come back");
        QVERIFY(music.playing());
    }

    // A null sink that no stream plays to sleeps in blocks of up to two
    // seconds; a stream that joins it has its first buffer taken at once and
    // waits for the block's end before it is asked for more.
    void theStreamStaysForAWholeTuneOnAnIdleSink()
    {
        QTemporaryDir folder;
        SoundServer sounds(Server::PulseAudio, folder.path());
        QVERIFY(sounds.start());
        const auto reach = reaching(sounds, "pulseaudio");
        const QString tune = written(folder, "organ.mid", organTune(8));
        QVERIFY(!tune.isEmpty());
        sound::SoundPlayer music(tune.toStdString());
        music.play();
        QVERIFY(QTest::qWaitFor([&] { return music.playing(); }, 5000));
        // A stream replaced is another one, with an index of its own.
        // A stream that waits in vain is replaced, and the tune stretches.
        QSet<QString> seen;
        QDeadlineTimer stretched(20000);
        while (music.playing() && !stretched.hasExpired()) {
            for (const QString &index : sounds.streamIndices())
                seen.insert(index);
            QTest::qWait(200);
        }
        QCOMPARE(seen.size(), 1);
        QVERIFY(!music.playing());
    }

    // The clicks have a stream of their own, named and told to be a game's as
    // the music's is, on the server only while they sound: the music's
    // stream plays on, the same one, while the clicks' comes and goes.
    void theClicksStreamComesAndGoesWhileTheMusicPlaysOn_data() { musicComesBackAfterTheServerRestarts_data(); }

    void theClicksStreamComesAndGoesWhileTheMusicPlaysOn()
    {
        QFETCH(Server, server);
        QFETCH(QByteArray, driver);
        QTemporaryDir folder;
        SoundServer sounds(server, folder.path());
        QVERIFY(sounds.start());
        const auto reach = reaching(sounds, driver);
        const QString tune = written(folder, "organ.mid", organTune(8));
        const QString wave = written(folder, "click.wav", waveFile());
        QVERIFY(!tune.isEmpty() && !wave.isEmpty());
        StreamLoudness loudness;
        sound::SoundPlayer music(tune.toStdString());
        sound::SoundPlayer click(wave.toStdString());
        music.play();
        QVERIFY(QTest::qWaitFor([&] { return loudness.seconds(sound::Stream::Music) > 0.3; }, 5000));
        const QStringList musicStream = sounds.streamIndices();
        QCOMPARE(musicStream.size(), 1);

        for (int i = 0; i < 2; ++i) {
            loudness.restart(sound::Stream::Clicks);
            click.play();
            QVERIFY2(QTest::qWaitFor([&] { return sounds.streamIndices().size() == 2; }, 3000),
                     "no stream for the click");
            const QString streams = sounds.streams();
            QVERIFY2(streams.contains("media.name = \"Clicks\""), qPrintable(streams));
            QVERIFY2(streams.contains("media.name = \"Music and clicks\""), qPrintable(streams));
            QVERIFY2(streams.count("media.role = \"game\"") == 2, qPrintable(streams));
            QVERIFY2(streams.count("application.name = \"Pelmora\"") == 2, qPrintable(streams));
            QVERIFY2(QTest::qWaitFor([&] { return sounds.streamIndices() == musicStream; }, 3000),
                     "the click's stream stays, or the music's was replaced");
            QVERIFY2(clickSeconds.contains(loudness.seconds(sound::Stream::Clicks)),
                     qPrintable(QString("the click sounded for %1 s").arg(loudness.seconds(sound::Stream::Clicks))));
            QVERIFY(music.playing());
        }
        QVERIFY(QTest::qWaitFor([&] { return !music.playing(); }, 10000));
        QVERIFY2(organSeconds(8).contains(loudness.seconds(sound::Stream::Music)),
                 qPrintable(QString("the music sounded for %1 s").arg(loudness.seconds(sound::Stream::Music))));
    }

    void pipeWiresOwnDriverWhereItHasTheDevices_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QByteArray>("chosen"); // SDL_AUDIODRIVER; empty: SDL's own order
        QTest::addColumn<QByteArray>("driver");
        // In this order: the second asks again, PipeWire's socket being another one.
        QTest::newRow("PipeWire") << Server::PipeWire << QByteArray() << QByteArray("pipewire");
        QTest::newRow("PulseAudio beside a PipeWire without devices")
            << Server::PulseAudioBesidePipeWire << QByteArray() << QByteArray("pulseaudio");
        // SDL's PipeWire driver would wait for a device for ever.
        QTest::newRow("the player's choice, a PipeWire without devices")
            << Server::PulseAudioBesidePipeWire << QByteArray("pipewire") << QByteArray("dummy");
    }

    void pipeWiresOwnDriverWhereItHasTheDevices()
    {
        QFETCH(Server, server);
        QFETCH(QByteArray, chosen);
        QFETCH(QByteArray, driver);
        QTemporaryDir folder;
        SoundServer sounds(server, folder.path());
        QVERIFY(sounds.start());
        const auto reach = reaching(sounds, chosen);
        const QString wave = written(folder, "click.wav", waveFile());
        QVERIFY(!wave.isEmpty());
        SoundServer::Recorder recorder = sounds.record();
        QVERIFY(recorder);
        sound::SoundPlayer click(wave.toStdString());
        click.play();
        const auto on = [&] {
            const char *current = SDL_GetCurrentAudioDriver();
            return current != nullptr && driver == current;
        };
        const auto heard = [&] { return loudSeconds(recorder->peek(1 << 24)) > 0.01; };
        QVERIFY2(QTest::qWaitFor([&] { return on() && (driver == "dummy" || heard()); }, 5000),
                 qPrintable("no sound through SDL's " + driver + " driver"));
    }
};

QTEST_GUILESS_MAIN(TestSoundServers)
#include "test_soundservers.moc"
