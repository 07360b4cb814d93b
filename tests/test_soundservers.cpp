// The game's sound on the desktop's own sound servers, private ones started
// here: PulseAudio, and PipeWire with its session manager and its PulseAudio
// service, reached through each of SDL's drivers for them. What reaches the
// server's null sink is recorded. The server is killed while the music plays
// and started again: the music comes back by itself, without a click.
#include "SoundFixtures.h"
#include "SoundPlayer.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace fixtures;

namespace {

enum class Server { PulseAudio, PipeWire };

// A sound server of our own, with a null sink as its default.
class SoundServer {
public:
    SoundServer(Server kind, const QString &folder) : kind_(kind), folder_(folder)
    {
        QDir(folder_).mkpath("run");
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile script(folder_ + "/server.pa");
        script.open(QIODevice::WriteOnly);
        script.write("load-module module-native-protocol-unix\n"
                     "load-module module-null-sink sink_name=nullsink rate=44100\n"
                     "set-default-sink nullsink\n");
    }
    ~SoundServer() { kill(); }

    QString runtime() const { return folder_ + "/run"; }
    QString pulseAddress() const { return "unix:" + runtime() + "/pulse/native"; }

    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime());
        environment.insert("PIPEWIRE_RUNTIME_DIR", runtime());
        // The session manager keeps its state here, not in the home folder.
        environment.insert("XDG_STATE_HOME", folder_ + "/state");
        environment.insert("XDG_CONFIG_HOME", folder_ + "/config");
        environment.remove("PULSE_SERVER");
        if (kind_ == Server::PulseAudio)
            return run(environment, "pulseaudio",
                       {"-n", "-F", folder_ + "/server.pa", "--exit-idle-time=-1", "--daemonize=no",
                        "--use-pid-file=no"})
                   && waitForPulse();
        // The session manager needs a session bus.
        auto *bus = run(environment, "dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (bus == nullptr || !bus->waitForReadyRead(5000))
            return false;
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus->readLine().trimmed()));
        if (!run(environment, "pipewire", {})
            || !QTest::qWaitFor([this] { return QFile::exists(runtime() + "/pipewire-0"); }, 5000)
            || !run(environment, "wireplumber", {}) || !run(environment, "pipewire-pulse", {}) || !waitForPulse())
            return false;
        return pactl({"load-module", "module-null-sink", "sink_name=nullsink", "rate=44100"})
               && pactl({"set-default-sink", "nullsink"});
    }

    // The way a crashing server goes: no goodbye to its clients.
    void kill()
    {
        for (const auto &process : processes_) {
            process->kill();
            process->waitForFinished();
        }
        processes_.clear();
        for (const char *socket : {"/pulse/native", "/pipewire-0", "/pipewire-0.lock"})
            QFile::remove(runtime() + socket);
    }

    // Records what reaches the null sink until it is dropped.
    struct Stop {
        void operator()(QProcess *recorder) const
        {
            recorder->kill();
            recorder->waitForFinished();
            delete recorder;
        }
    };
    using Recorder = std::unique_ptr<QProcess, Stop>;
    Recorder record() const
    {
        Recorder recorder(new QProcess);
        recorder->start("parec", {"--server=" + pulseAddress(), "--device=nullsink.monitor", "--format=s16le",
                                  "--rate=44100", "--channels=2", "--raw", "--latency-msec=20"});
        return recorder->waitForStarted() ? std::move(recorder) : nullptr;
    }

    // The server's description of the streams playing into it.
    QString streams() const
    {
        QProcess list;
        list.start("pactl", {"--server=" + pulseAddress(), "list", "sink-inputs"});
        list.waitForFinished();
        return QString::fromUtf8(list.readAllStandardOutput());
    }

private:
    QProcess *run(const QProcessEnvironment &environment, const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(program, arguments);
        if (!process->waitForStarted())
            return nullptr;
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }

    bool pactl(const QStringList &arguments) const
    {
        QProcess command;
        command.start("pactl", QStringList{"--server=" + pulseAddress()} + arguments);
        return command.waitForFinished() && command.exitCode() == 0;
    }

    bool waitForPulse() const
    {
        return QTest::qWaitFor([this] { return pactl({"info"}); }, 10000);
    }

    Server kind_;
    QString folder_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// Seconds of loud frames in raw 16-bit stereo.
double loudSeconds(const QByteArray &raw)
{
    long loud = 0;
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    for (qsizetype i = 0; i + 1 < raw.size() / 2; i += 2)
        loud += std::abs(samples[i]) > loudLevel || std::abs(samples[i + 1]) > loudLevel ? 1 : 0;
    return double(loud) / 44100;
}

// Eight seconds of an organ, which sounds as long as its keys are held.
QByteArray organTune()
{
    QByteArray events("\x00\xc0\x13", 3);
    for (const char key : {60, 64, 67, 72, 67, 64, 60, 55})
        events += QByteArray(1, '\0') + '\x90' + key + char(100) + "\x87\x40" + '\x90' + key + '\0';
    return midiHeader(0, 1) + eventTrack(events);
}

bool installed(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

Q_DECLARE_METATYPE(Server)

class TestSoundServers : public QObject {
    Q_OBJECT

private slots:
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
        for (const char *program : {"pulseaudio", "pipewire", "wireplumber", "pipewire-pulse", "parec", "pactl"})
            QVERIFY2(installed(program), program); // tools/ensure-packages installs them
        QTemporaryDir folder;
        SoundServer sounds(server, folder.path());
        QVERIFY(sounds.start());
        const auto driverChoice = withEnvironment("SDL_AUDIODRIVER", driver);
        const auto pulse = withEnvironment("PULSE_SERVER", sounds.pulseAddress().toUtf8());
        const auto pipeWire = withEnvironment("PIPEWIRE_RUNTIME_DIR", sounds.runtime().toUtf8());

        QFile tune(folder.filePath("organ.mid"));
        QVERIFY(tune.open(QIODevice::WriteOnly));
        tune.write(organTune());
        tune.close();
        SoundServer::Recorder recorder = sounds.record();
        QVERIFY(recorder);
        sound::SoundPlayer music(tune.fileName().toStdString());
        music.play();
        QVERIFY(QTest::qWaitFor([&] { return loudSeconds(recorder->peek(1 << 24)) > 0.3; }, 5000));

        // The mixer names the game and its stream.
        const QString streams = sounds.streams();
        QVERIFY2(streams.contains("application.name = \"Pelmora\""), qPrintable(streams));
        QVERIFY2(streams.contains("media.name = \"Music and clicks\""), qPrintable(streams));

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
};

QTEST_GUILESS_MAIN(TestSoundServers)
#include "test_soundservers.moc"
