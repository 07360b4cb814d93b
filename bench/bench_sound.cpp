// What the game's sound costs in time, on the desktop's own sound servers
// (private ones started here, each with a null sink kept awake as a sound
// card's sink is): PulseAudio through SDL's PulseAudio driver, and PipeWire
// through SDL's PulseAudio and PipeWire drivers. For each, against a baseline
// measured in the same run:
// - a click after the device has been let go, from the request to its arrival
//   at the server, against the desktop's own player of the same file
//   (paplay, pw-play) started at the request;
// - a click while the device is open, from the request to the mixer;
// - how long the stream stays on the server after the last audible sample;
// - gaps in the tune while both cores are busy, three runs, against the
//   desktop's player of a tone as long at its default latency;
// - the wake-ups and CPU time of the tune's process against that player's,
//   and which of its threads wake how often;
// - the tune with a click every two seconds, both cores busy: its gaps, and
//   the wake-ups of the clicks' device's thread as its stream comes and goes.
// What reaches the server is recorded from its null sink's monitor.
//
// Usage: bench_sound GAME_FOLDER (the folder that holds soubory/)
#include "Application.h"
#include "ClockRandom.h"
#include "GameSound.h"
#include "MidiSong.h"
#include "Program.h"
#include "SoundFixtures.h"
#include "SoundModule.h"
#include "SoundPlayer.h"
#include "SoundServer.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Rate = 44100;
constexpr int LoudLevel = 500;
constexpr int Clicks = 9; // cold clicks of each kind: the median is taken
constexpr int Runs = 3;    // plays of the tune under load, the game's and the player's
constexpr int BusyLoops = 2; // one for each of the bench's cores
std::string self;          // this program, which plays the game's tune in a process of its own

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool waitFor(auto condition, std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_sound: %s\n", what.c_str());
    std::exit(2);
}

bool loud(const std::int16_t *frame)
{
    return std::abs(int(frame[0])) > LoudLevel || std::abs(int(frame[1])) > LoudLevel;
}

// Runs a program with the environment of the moment; its process id.
pid_t spawn(std::vector<std::string> arguments)
{
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        fail("cannot start " + arguments[0]);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid, int signal = SIGTERM)
{
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
}

// Reads a program's standard output on a thread of its own.
class Reader {
public:
    explicit Reader(std::vector<std::string> arguments)
    {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            fail("cannot start " + arguments[0]);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
    }
    virtual ~Reader() = default;

    void finish()
    {
        stop(pid_);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }

protected:
    template <class Take> void start(Take take)
    {
        thread_ = std::thread([this, take] {
            char buffer[4 * 441];
            ssize_t got;
            while ((got = read(fd_, buffer, sizeof buffer)) > 0)
                take(buffer, std::size_t(got), Clock::now());
        });
    }

private:
    pid_t pid_ = 0;
    int fd_ = -1;
    std::thread thread_;
};

// What reaches the null sink, each frame with the time it reached it: the
// time it was read, less what was read after it in the same piece, less the
// recorder's own latency (the same for every sound measured).
class Recording : public Reader {
public:
    // It runs at a better nice value than the busy loops: it measures, it is not measured.
    Recording()
        : Reader({"nice", "-n", "-10", "parec", "--device=nullsink.monitor", "--format=s16le", "--rate=44100",
                  "--channels=2", "--raw", "--latency-msec=5"})
    {
        start([this](const char *bytes, std::size_t size, Clock::time_point at) {
            const std::lock_guard lock(mutex_);
            pending_.append(bytes, size);
            const std::size_t frames = pending_.size() / 4;
            const auto *samples = reinterpret_cast<const std::int16_t *>(pending_.data());
            samples_.insert(samples_.end(), samples, samples + 2 * frames);
            pieces_.push_back({samples_.size() / 2, at});
            pending_.erase(0, frames * 4);
        });
    }
    ~Recording() override { finish(); }

    // When the first loud frame that reached the sink after `from` did; none in 3 s: 3 s late.
    double msToFirstLoud(Clock::time_point from)
    {
        waitFor([&] { return timeOfLoud(from, true).has_value() || Clock::now() - from > 3s; }, 4000ms);
        const auto at = timeOfLoud(from, true);
        return at ? msBetween(from, *at) : 3000.0;
    }

    // When the last loud frame reached the sink after `from`.
    std::optional<Clock::time_point> lastLoud(Clock::time_point from) { return timeOfLoud(from, false); }

    // The frames that reached the sink between the two times.
    std::vector<std::int16_t> between(Clock::time_point from, Clock::time_point to)
    {
        const std::lock_guard lock(mutex_);
        std::vector<std::int16_t> out;
        for (std::size_t frame = firstFrameNear(from); frame < samples_.size() / 2; ++frame) {
            const Clock::time_point at = timeOf(frame);
            if (at >= from && at <= to)
                out.insert(out.end(), samples_.begin() + std::ptrdiff_t(2 * frame),
                           samples_.begin() + std::ptrdiff_t(2 * frame + 2));
        }
        return out;
    }

private:
    struct Piece {
        std::size_t endFrame;
        Clock::time_point readAt;
    };

    // A frame a little before the first that reached the sink at `at`.
    std::size_t firstFrameNear(Clock::time_point at) const
    {
        const auto piece = std::ranges::lower_bound(pieces_, at - 1s, {}, &Piece::readAt);
        return piece == pieces_.begin() ? 0 : std::prev(piece)->endFrame;
    }

    Clock::time_point timeOf(std::size_t frame) const
    {
        const auto piece = std::ranges::upper_bound(pieces_, frame, {}, &Piece::endFrame);
        const Piece &holding = piece != pieces_.end() ? *piece : pieces_.back();
        return holding.readAt - std::chrono::microseconds((holding.endFrame - frame) * 1'000'000 / Rate);
    }

    std::optional<Clock::time_point> timeOfLoud(Clock::time_point from, bool first)
    {
        const std::lock_guard lock(mutex_);
        std::optional<Clock::time_point> found;
        for (std::size_t frame = firstFrameNear(from); frame < samples_.size() / 2; ++frame) {
            if (!loud(&samples_[2 * frame]))
                continue;
            const Clock::time_point at = timeOf(frame);
            if (at < from)
                continue;
            found = at;
            if (first)
                break;
        }
        return found;
    }

    std::mutex mutex_;
    std::string pending_;
    std::vector<std::int16_t> samples_;
    std::vector<Piece> pieces_;
};

// When the server took streams in and away.
class StreamsGone : public Reader {
public:
    StreamsGone() : Reader({"stdbuf", "-oL", "pactl", "subscribe"})
    {
        start([this](const char *bytes, std::size_t size, Clock::time_point at) {
            const std::lock_guard lock(mutex_);
            lines_.append(bytes, size);
            std::size_t end;
            while ((end = lines_.find('\n')) != std::string::npos) {
                const std::string line = lines_.substr(0, end);
                lines_.erase(0, end + 1);
                const std::size_t number = line.find("on sink-input #");
                if (number == std::string::npos)
                    continue;
                const int stream = std::atoi(line.c_str() + number + 15);
                if (line.starts_with("Event 'new'"))
                    events_.push_back({stream, true, at});
                if (line.starts_with("Event 'remove'"))
                    events_.push_back({stream, false, at});
            }
        });
    }
    ~StreamsGone() override { finish(); }

    // Milliseconds from `from` to the end of the first stream that came after
    // `since` and went after `from`.
    double msToRemoval(Clock::time_point since, Clock::time_point from)
    {
        waitFor([&] { return removal(since, from).has_value() || Clock::now() - from > 8s; }, 9000ms);
        const auto at = removal(since, from);
        return at ? msBetween(from, *at) : 8000.0;
    }

    // Streams the server took in between the two times.
    int added(Clock::time_point from, Clock::time_point to)
    {
        const std::lock_guard lock(mutex_);
        return int(std::ranges::count_if(events_, [&](const Event &event) {
            return event.added && event.at >= from && event.at <= to;
        }));
    }

private:
    struct Event {
        int stream;
        bool added;
        Clock::time_point at;
    };

    std::optional<Clock::time_point> removal(Clock::time_point since, Clock::time_point from)
    {
        const std::lock_guard lock(mutex_);
        for (const Event &gone : events_) {
            if (gone.added || gone.at < from)
                continue;
            const bool cameAfter = std::ranges::any_of(events_, [&](const Event &event) {
                return event.added && event.stream == gone.stream && event.at >= since;
            });
            if (cameAfter)
                return gone.at;
        }
        return std::nullopt;
    }

    std::mutex mutex_;
    std::string lines_;
    std::vector<Event> events_;
};

// When the first loud sample was mixed after the last request.
std::atomic<Clock::rep> firstMixed{0};

struct : sound::StreamWatcher {
    void heard(sound::Stream, const std::int16_t *frames, int count) noexcept override
    {
        for (int i = 0; i < count; ++i) {
            if (loud(frames + 2 * i)) {
                Clock::rep none = 0;
                firstMixed.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
                return;
            }
        }
    }
} mixWatcher;

sound::SoundModule *soundModule()
{
    sound::SoundModule *module = sound::soundModule();
    if (module == nullptr)
        fail("the sound module cannot be loaded");
    return module;
}

bool deviceClosed()
{
    return SDL_WasInit(SDL_INIT_AUDIO) == 0;
}

struct Gaps {
    double seconds = 0;
    int count = 0; // stretches of 5 ms or more of exact silence inside the sound
    double longestMs = 0;
};

Gaps gapsIn(const std::vector<std::int16_t> &samples)
{
    Gaps gaps;
    const std::size_t frames = samples.size() / 2;
    std::size_t first = frames;
    std::size_t last = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (loud(&samples[2 * i])) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= last)
        return gaps;
    gaps.seconds = double(last - first) / Rate;
    std::size_t run = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (samples[2 * i] == 0 && samples[2 * i + 1] == 0) {
            ++run;
            continue;
        }
        if (run >= Rate * 5 / 1000)
            ++gaps.count;
        gaps.longestMs = std::max(gaps.longestMs, run * 1000.0 / Rate);
        run = 0;
    }
    return gaps;
}

// Runs `count` busy loops at normal priority until the returned processes are stopped.
std::vector<pid_t> busyLoops(int count)
{
    std::vector<pid_t> loops;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        loops.push_back(pid);
    }
    return loops;
}

void stopAll(const std::vector<pid_t> &pids)
{
    for (const pid_t pid : pids)
        stop(pid, SIGKILL);
}

// A program run to its end: what it cost while it ran.
struct Cost {
    double seconds = 0;
    double wakeupsPerSecond = 0; // its threads going to sleep and being woken
    double cpuPercent = 0;       // of one core
};

Cost runToEnd(pid_t pid, Clock::time_point began)
{
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    Cost cost;
    cost.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const auto seconds = [](const timeval &time) { return double(time.tv_sec) + time.tv_usec / 1e6; };
    cost.wakeupsPerSecond = double(usage.ru_nvcsw) / cost.seconds;
    cost.cpuPercent = 100 * (seconds(usage.ru_utime) + seconds(usage.ru_stime)) / cost.seconds;
    return cost;
}

// A process's voluntary context switches by thread (id: name, count).
using ThreadSwitches = std::map<int, std::pair<std::string, long>>;

ThreadSwitches threadSwitches(pid_t pid)
{
    ThreadSwitches found;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        std::string name;
        long switches = -1;
        while (std::getline(status, line)) {
            if (line.starts_with("Name:"))
                std::istringstream(line.substr(5)) >> name;
            else if (line.starts_with("voluntary_ctxt_switches:"))
                switches = std::atol(line.c_str() + 24);
        }
        if (switches >= 0)
            found[std::atoi(task.path().filename().c_str())] = {name, switches};
    }
    return found;
}

// Wake-ups a second of a process's threads while the tune plays: the music's
// and the clicks' device threads, the music's render thread, the output's
// thread and all the others.
struct ThreadWakeups {
    double device = 0;
    double clicks = 0;
    double music = 0;
    double output = 0;
    double rest = 0;
};

// Looks at the process's threads from `from` to `to`, every 50 ms: a thread
// that comes and goes meanwhile (the clicks' device's) is counted from its
// start to its last look.
ThreadWakeups threadWakeups(pid_t pid, Clock::time_point from, Clock::time_point to)
{
    std::this_thread::sleep_until(from);
    const ThreadSwitches before = threadSwitches(pid);
    ThreadSwitches last = before;
    while (Clock::now() < to) {
        std::this_thread::sleep_for(50ms);
        for (const auto &[thread, now] : threadSwitches(pid))
            last[thread] = now;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    // The threads that the output's thread starts take its name until they
    // name themselves (PipeWire's loop threads never do): the output's thread
    // is the first of that name.
    int output = 0;
    for (const auto &[thread, now] : last) {
        if (now.first == "pelmora-output" && (output == 0 || thread < output))
            output = thread;
    }
    ThreadWakeups wakeups;
    for (const auto &[thread, now] : last) {
        const auto then = before.find(thread);
        const long switches = now.second - (then != before.end() ? then->second.second : 0);
        const double rate = double(switches) / seconds;
        // The names that the sound gives its threads.
        if (now.first == "pelmora-tune")
            wakeups.device += rate;
        else if (now.first == "pelmora-clicks")
            wakeups.clicks += rate;
        else if (now.first == "pelmora-music")
            wakeups.music += rate;
        else if (thread == output)
            wakeups.output += rate;
        else
            wakeups.rest += rate;
    }
    return wakeups;
}

// One play of the tune, by the game or by the desktop's player.
struct Playthrough {
    Gaps gaps;
    Cost cost;
    ThreadWakeups threads; // from 5 s after its start to 5 s before the tune's end
    int streams = 0;    // streams the server took in for it: one, unless it was replaced
    double leaveMs = 0; // its stream stayed after the last audible sample
    double load = 0;    // the machine's load average as it began
};

double loadAverage()
{
    double load = 0;
    if (FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

// Runs `arguments`, a play of `seconds`, to its end, with `busy` busy loops
// beside it (as many as the bench's cores), and hears what reached the server
// meanwhile.
Playthrough playThrough(std::vector<std::string> arguments, double seconds, int busy, Recording &recording,
                        StreamsGone &streams)
{
    Playthrough result;
    result.load = loadAverage();
    const std::vector<pid_t> loops = busyLoops(busy);
    const Clock::time_point began = Clock::now();
    const pid_t pid = spawn(std::move(arguments));
    const auto end = began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::thread looker([&] { result.threads = threadWakeups(pid, began + 5s, end - 5s); });
    result.cost = runToEnd(pid, began);
    looker.join();
    std::this_thread::sleep_for(300ms);
    stopAll(loops);
    result.gaps = gapsIn(recording.between(began, Clock::now()));
    result.streams = streams.added(began, Clock::now());
    const auto last = recording.lastLoud(began);
    result.leaveMs = last ? streams.msToRemoval(began, *last) : 0;
    return result;
}

bool gameStreamOnServer()
{
    FILE *list = popen("pactl list sink-inputs 2>/dev/null", "r");
    if (list == nullptr)
        return false;
    std::string text;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, list))
        text.append(buffer, got);
    pclose(list);
    return text.find("application.name = \"Pelmora\"") != std::string::npos;
}

// The tune's length.
double tuneSeconds(const std::string &music)
{
    QFile file(QString::fromStdString(music));
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read " + music);
    const QByteArray bytes = file.readAll();
    const sound::MidiSong song = sound::readMidiSong(
        std::span(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size())));
    return double(song.lengthMicroseconds) / 1e6;
}

// A click every this often while the tune plays, from this long after its start.
constexpr auto ClickEvery = 2s;

int clicksDuring(double seconds)
{
    return int(std::ceil(seconds / std::chrono::duration<double>(ClickEvery).count())) - 1;
}

// The game's music as the game plays it, in a process of its own, with a
// click every two seconds where a click is given: the bench counts its
// wake-ups and its time. Ends once its devices have closed.
int playTune(const char *music, const char *click)
{
    sound::SoundPlayer player(music);
    std::optional<sound::SoundPlayer> clicks;
    if (click != nullptr)
        clicks.emplace(click);
    player.play();
    const Clock::time_point began = Clock::now();
    if (!waitFor([&] { return player.playing(); }, 10s))
        fail("the music never started");
    // Its own wake-ups are counted with the sound's: it sleeps through the
    // tune, as the game's window thread waits in its event loop.
    const double seconds = tuneSeconds(music);
    for (int i = 1; clicks && i <= clicksDuring(seconds); ++i) {
        std::this_thread::sleep_until(began + i * ClickEvery);
        clicks->play();
    }
    std::this_thread::sleep_until(began + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds)));
    while (player.playing())
        std::this_thread::sleep_for(200ms);
    while (!deviceClosed())
        std::this_thread::sleep_for(200ms);
    return 0;
}

struct Column {
    const char *name;
    Server server;
    const char *driver;
    const char *player; // the desktop's own player of a sound file
};

struct Measured {
    double coldClick = 0;
    double coldPlayer = 0;
    double openClick = 0;
    double openClickLongest = 0;
    double clickLeaveMs = 0;
    Playthrough runs[Runs];    // the game's tune, both cores busy
    Playthrough players[Runs]; // the desktop's player of a tone as long, both cores busy
    Playthrough withClicks;    // the game's tune with a click every two seconds, both cores busy
    std::optional<Playthrough> idle; // the game's tune on a sink that nothing else plays to
    // The server killed and started again: from its start to the game's stream
    // on it, and to the tune heard again.
    double streamBackMs = 0;
    double backMs = 0;
};

Measured measure(const Column &column, const std::string &folder)
{
    QTemporaryDir serverFolder;
    SoundServer server(column.server, serverFolder.path());
    if (!server.start())
        fail(std::string("the sound server does not start: ") + column.name);
    setenv("SDL_AUDIODRIVER", column.driver, 1);
    setenv("PULSE_SERVER", server.pulseAddress().toUtf8().constData(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", server.runtime().toUtf8().constData(), 1);
    // A null sink with no stream sleeps in blocks of up to 2 s, and a stream
    // that joins it then waits for the block's end; a sound card's sink wakes
    // at once. A silent stream of low latency keeps the null sink waking as
    // often as a card's.
    const pid_t keeper = spawn({"pacat", "--playback", "--latency-msec=20", "--raw", "/dev/zero"});
    std::this_thread::sleep_for(500ms);
    Recording recording;
    StreamsGone streams;
    const std::string click = folder + "/soubory/klik.wav";
    Measured result;

    std::vector<double> cold, player, open, leave;
    {
        sound::SoundPlayer game(click);
        for (int i = 0; i < Clicks; ++i) {
            if (!waitFor(deviceClosed, 10s))
                fail("the output never let its device go");
            std::this_thread::sleep_for(200ms);
            const Clock::time_point asked = Clock::now();
            game.play();
            cold.push_back(recording.msToFirstLoud(asked));
            // Measured on the second: on a freshly started PulseAudio the
            // first stream asks for one buffer and then stalls, and is replaced.
            if (i == 1) {
                std::this_thread::sleep_for(300ms);
                if (const auto last = recording.lastLoud(asked))
                    leave.push_back(streams.msToRemoval(asked, *last));
            }
            std::this_thread::sleep_for(300ms); // the game's click has ended
            const Clock::time_point played = Clock::now();
            const pid_t own = spawn({column.player, click});
            player.push_back(recording.msToFirstLoud(played));
            waitpid(own, nullptr, 0);
        }
        // Clicks every 300 ms keep the device open; each at another phase of the buffer.
        soundModule()->watch(&mixWatcher);
        for (int i = 0; i < 15; ++i) {
            std::this_thread::sleep_for(300ms + std::chrono::milliseconds(7 * (i % 5)));
            firstMixed = 0;
            const Clock::time_point asked = Clock::now();
            game.play();
            waitFor([] { return firstMixed.load() != 0; }, 3000ms);
            if (i > 0)
                open.push_back(msBetween(asked, Clock::time_point(Clock::duration(firstMixed.load()))));
        }
        soundModule()->watch(nullptr);
    }
    result.coldClick = median(cold);
    result.coldPlayer = median(player);
    result.openClick = median(open);
    result.openClickLongest = open.empty() ? 0 : *std::ranges::max_element(open);
    result.clickLeaveMs = leave.empty() ? 0 : leave.front();
    waitFor(deviceClosed, 10s);

    const std::string music = folder + "/soubory/hudba.mid";
    const QString tone = serverFolder.filePath("tone.wav");
    QFile toneFile(tone);
    if (!toneFile.open(QIODevice::WriteOnly) || !toneFile.write(fixtures::waveFile(Rate, tuneSeconds(music))))
        fail("cannot write " + tone.toStdString());
    toneFile.close();
    const double seconds = tuneSeconds(music);
    for (int run = 0; run < Runs; ++run) {
        result.runs[run] = playThrough({self, "--tune", music}, seconds, BusyLoops, recording, streams);
        result.players[run] = playThrough({column.player, tone.toStdString()}, seconds, BusyLoops, recording, streams);
    }
    result.withClicks = playThrough({self, "--tune", music, click}, seconds, BusyLoops, recording, streams);
    result.withClicks.streams -= clicksDuring(seconds); // each click a stream of its own
    stop(keeper);
    if (column.server == Server::PulseAudio)
        result.idle = playThrough({self, "--tune", music}, seconds, 0, recording, streams);

    const pid_t tune = spawn({self, "--tune", music});
    std::this_thread::sleep_for(3s);
    server.kill();
    std::this_thread::sleep_for(300ms);
    if (!server.start())
        fail(std::string("the sound server does not start again: ") + column.name);
    const Clock::time_point restarted = Clock::now();
    const pid_t wakeful = spawn({"pacat", "--playback", "--latency-msec=20", "--raw", "/dev/zero"});
    Recording again;
    waitFor([] { return gameStreamOnServer(); }, 5000ms);
    result.streamBackMs = msBetween(restarted, Clock::now());
    result.backMs = again.msToFirstLoud(restarted);
    stop(tune);
    stop(wakeful);
    return result;
}

// Milliseconds from the main window's first frame to the first note of the
// music at the mixer, as the game starts (headless, with the real windows).
double musicAfterFirstFrame(int argc, char **argv)
{
    platform::Application app(argc, argv);
    game::ClockRandom random;
    Clock::time_point painted{};
    struct FirstPaint : QObject {
        Clock::time_point &at;
        explicit FirstPaint(Clock::time_point &painted) : at(painted) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && at == Clock::time_point{})
                at = Clock::now();
            return false;
        }
    } firstPaint(painted);
    firstMixed = 0;
    soundModule()->watch(&mixWatcher);
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (firstMixed.load() != 0)
            app.quit();
    });
    done.start(5);
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.run([&] {
        createForms(app, random, platform::qtTicks(), platform::soundPlayers());
        Form1->installEventFilter(&firstPaint);
    });
    soundModule()->watch(nullptr);
    if (firstMixed.load() == 0 || painted == Clock::time_point{})
        fail("the game never drew its window or never played its music");
    Form3 = nullptr;
    AboutBox = nullptr;
    Form1 = nullptr;
    return msBetween(painted, Clock::time_point(Clock::duration(firstMixed.load())));
}

// The gap rows load both of the bench's cores, as on a desktop of two: the
// bench, its servers and its players run on two of the machine's cores.
std::string keepToTwoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t two;
    CPU_ZERO(&two);
    std::string named;
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            named += (named.empty() ? "" : ",") + std::to_string(cpu);
        }
    }
    sched_setaffinity(0, sizeof two, &two);
    return named;
}

} // namespace

int main(int argc, char **argv)
{
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--tune") == 0)
        return playTune(argv[2], argc == 4 ? argv[3] : nullptr);
    if (argc != 2 || chdir(argv[1]) != 0)
        fail("usage: bench_sound GAME_FOLDER");
    const std::string folder = argv[1];
    std::error_code error;
    self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const double music = musicAfterFirstFrame(argc, argv);
    std::printf("music to the mixer after the main window's first frame: %.1f ms (SDL's silent driver)\n\n", music);

    rlimit realTime{};
    getrlimit(RLIMIT_RTPRIO, &realTime);
    const std::string cores = keepToTwoCores();
    std::printf("as user %u (real-time priority allowed up to %lu), on cores %s, the servers started by the bench\n",
                unsigned(getuid()), static_cast<unsigned long>(realTime.rlim_cur), cores.c_str());
    const Column columns[] = {{"PulseAudio, SDL pulseaudio", Server::PulseAudio, "pulseaudio", "paplay"},
                              {"PipeWire, SDL pulseaudio", Server::PipeWire, "pulseaudio", "pw-play"},
                              {"PipeWire, SDL pipewire", Server::PipeWire, "pipewire", "pw-play"}};
    std::vector<Measured> measured;
    for (const Column &column : columns)
        measured.push_back(measure(column, folder));

    std::printf("%-50s", "server, SDL driver:");
    for (const Column &column : columns)
        std::printf(" %-27s", column.name);
    std::printf(" goal\n");
    const auto row = [&](const char *what, auto value, const std::string &goal) {
        std::printf("%-50s", what);
        for (const Measured &m : measured)
            std::printf(" %-27s", value(m).c_str());
        std::printf(" %s\n", goal.c_str());
    };
    const auto ms = [](double value) { return std::to_string(int(std::lround(value))) + " ms"; };
    const auto perRun = [](const Playthrough (&runs)[Runs], auto figure) {
        std::string text;
        for (const Playthrough &run : runs)
            text += (text.empty() ? "" : ", ") + figure(run);
        return text;
    };
    const auto gapsPerRun = [&](const Playthrough (&runs)[Runs]) {
        double longest = 0;
        for (const Playthrough &run : runs)
            longest = std::max(longest, run.gaps.longestMs);
        return perRun(runs, [](const Playthrough &run) { return std::to_string(run.gaps.count); }) + " ("
               + ms(longest) + " longest)";
    };
    const auto medianOf = [](const Playthrough (&runs)[Runs], auto part, auto figure) {
        std::vector<double> values;
        for (const Playthrough &run : runs)
            values.push_back(run.*part.*figure);
        return median(values);
    };
    const auto fixed = [](double value, const char *unit) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f%s", value, unit);
        return std::string(text);
    };
    row("click, device let go, to the server (median)", [&](const Measured &m) { return ms(m.coldClick); }, "");
    row("  the same file by the desktop's player", [&](const Measured &m) { return ms(m.coldPlayer); },
        "the game no later");
    row("click, device open, to the mixer (median, longest)",
        [&](const Measured &m) { return ms(m.openClick) + ", " + ms(m.openClickLongest); }, "within 50 ms");
    row("stream gone after the click's last sound", [&](const Measured &m) { return ms(m.clickLeaveMs); },
        "within 2000 ms");
    row("stream gone after the tune's last sound", [&](const Measured &m) {
        return perRun(m.runs, [&](const Playthrough &run) { return std::to_string(std::lround(run.leaveMs)); })
               + " ms";
    }, "within 2000 ms");
    row("gaps >= 5 ms in the tune, both cores busy, per run", [&](const Measured &m) { return gapsPerRun(m.runs); },
        "0 in every run");
    row("  a tone as long by the desktop's player", [&](const Measured &m) { return gapsPerRun(m.players); }, "");
    row("stream replaced during the tune, per run", [&](const Measured &m) {
        return perRun(m.runs, [](const Playthrough &run) { return std::to_string(std::max(0, run.streams - 1)); });
    }, "0");
    row("  on a sink that nothing else plays to", [&](const Measured &m) {
        return m.idle ? std::to_string(std::max(0, m.idle->streams - 1)) + " (" + fixed(m.idle->gaps.seconds, " s")
                            + " heard)"
                      : std::string("-");
    }, "0");
    row("wake-ups a second while the tune plays (median)",
        [&](const Measured &m) { return fixed(medianOf(m.runs, &Playthrough::cost, &Cost::wakeupsPerSecond), ""); }, "");
    row("  the desktop's player", [&](const Measured &m) {
        return fixed(medianOf(m.players, &Playthrough::cost, &Cost::wakeupsPerSecond), "");
    }, "the game within 1.5 times");
    // By thread: the music's device, the clicks' device, the music's render
    // thread, the output's thread, the others.
    const auto byThread = [&](const ThreadWakeups &threads) {
        return fixed(threads.device, "") + " / " + fixed(threads.clicks, "") + " / " + fixed(threads.music, "") + " / "
               + fixed(threads.output, "") + " / " + fixed(threads.rest, "");
    };
    row("  the game's by thread (medians)", [&](const Measured &m) {
        ThreadWakeups median;
        for (double ThreadWakeups::*figure : {&ThreadWakeups::device, &ThreadWakeups::clicks, &ThreadWakeups::music,
                                              &ThreadWakeups::output, &ThreadWakeups::rest})
            median.*figure = medianOf(m.runs, &Playthrough::threads, figure);
        return byThread(median);
    }, "");
    row("CPU while the tune plays (median, of one core)",
        [&](const Measured &m) { return fixed(medianOf(m.runs, &Playthrough::cost, &Cost::cpuPercent), " %"); }, "");
    row("  the desktop's player",
        [&](const Measured &m) { return fixed(medianOf(m.players, &Playthrough::cost, &Cost::cpuPercent), " %"); }, "");
    row("tune heard for, per run", [&](const Measured &m) {
        return perRun(m.runs, [&](const Playthrough &run) { return fixed(run.gaps.seconds, ""); }) + " s";
    }, "");
    row("the tune with a click every 2 s, both cores busy: gaps", [&](const Measured &m) {
        return std::to_string(m.withClicks.gaps.count) + " (" + ms(m.withClicks.gaps.longestMs) + " longest)";
    }, "0");
    row("  streams replaced (beyond one for each click)",
        [&](const Measured &m) { return std::to_string(m.withClicks.streams - 1); }, "0");
    row("  wake-ups a second; CPU", [&](const Measured &m) {
        return fixed(m.withClicks.cost.wakeupsPerSecond, "") + "; " + fixed(m.withClicks.cost.cpuPercent, " %");
    }, "");
    row("  by thread", [&](const Measured &m) { return byThread(m.withClicks.threads); }, "");
    row("the game's stream back after its server restarted", [&](const Measured &m) { return ms(m.streamBackMs); },
        "within 1000 ms");
    row("  the tune heard again", [&](const Measured &m) { return ms(m.backMs); },
        "(a fresh null sink may sleep 2 s first)");
    row("load average as each run began (game, player)", [&](const Measured &m) {
        std::string text;
        for (int run = 0; run < Runs; ++run)
            text += (text.empty() ? "" : " ") + fixed(m.runs[run].load, "") + "/" + fixed(m.players[run].load, "");
        return text;
    }, "");
    std::printf("(to the server: the request to its first loud sample in the null sink's recording; the "
                "desktop's player is started at the request; both cores busy: two busy loops at normal priority "
                "beside the bench's two cores; wake-ups: its threads going to sleep; by thread: the music's "
                "device / the clicks' device / the music's render thread / the output's thread / the others)\n");
    return 0;
}
