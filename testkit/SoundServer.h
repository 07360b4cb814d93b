// A desktop's sound server of our own, for the sound tests and benchmarks:
// PulseAudio, or PipeWire with its session manager and its PulseAudio
// service, each with a null sink as its default, in a private runtime folder.
// PulseAudio may have a PipeWire beside it without a session manager, as for
// sharing the screen: a PipeWire without sound devices.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

enum class Server { PulseAudio, PipeWire, PulseAudioBesidePipeWire };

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

    // A server that does not come up, on a machine busy with other tests, is
    // started once more afresh; what it did not do is said each time.
    bool start()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const char *missed = startOnce();
            if (missed == nullptr)
                return true;
            qWarning("the sound server did not come up: %s", missed);
            kill();
        }
        return false;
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

    // The indices of the streams playing into it now.
    QStringList streamIndices() const
    {
        QProcess list;
        list.start("pactl", {"--server=" + pulseAddress(), "list", "short", "sink-inputs"});
        list.waitForFinished();
        QStringList indices;
        for (const QString &line : QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            indices.append(line.section('\t', 0, 0));
        return indices;
    }

private:
    // Null when the server is up, else the step that failed.
    const char *startOnce()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime());
        environment.insert("PIPEWIRE_RUNTIME_DIR", runtime());
        // The session manager keeps its state here, not in the home folder.
        environment.insert("XDG_STATE_HOME", folder_ + "/state");
        environment.insert("XDG_CONFIG_HOME", folder_ + "/config");
        environment.remove("PULSE_SERVER");
        if (kind_ != Server::PipeWire) {
            if (!run(environment, "pulseaudio",
                     {"-n", "-F", folder_ + "/server.pa", "--exit-idle-time=-1", "--daemonize=no",
                      "--use-pid-file=no"}))
                return "pulseaudio does not start";
            if (!waitForPulse())
                return "pulseaudio does not answer";
            if (kind_ == Server::PulseAudioBesidePipeWire && !startPipeWire(environment))
                return "pipewire does not open its socket";
            return nullptr;
        }
        // The session manager needs a session bus.
        auto *bus = run(environment, "dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (bus == nullptr || !bus->waitForReadyRead(5000))
            return "the session bus does not start";
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus->readLine().trimmed()));
        if (!startPipeWire(environment))
            return "pipewire does not open its socket";
        if (!run(environment, "wireplumber", {}) || !run(environment, "pipewire-pulse", {}))
            return "wireplumber or pipewire-pulse does not start";
        if (!waitForPulse())
            return "pipewire-pulse does not answer";
        if (!pactl({"load-module", "module-null-sink", "sink_name=nullsink", "rate=44100"})
            || !pactl({"set-default-sink", "nullsink"}))
            return "the null sink is refused";
        return nullptr;
    }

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

    bool startPipeWire(const QProcessEnvironment &environment)
    {
        return run(environment, "pipewire", {})
               && QTest::qWaitFor([this] { return QFile::exists(runtime() + "/pipewire-0"); }, 5000);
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

