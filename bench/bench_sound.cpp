// What the game's sound costs in time: how soon a click reaches the mixer's
// output after it is asked for, against a plain SDL player in the same
// run, and whether the music plays through without a gap while both cores are
// busy. Run it with a sound server (bench/run starts one): the recording of
// the music is taken from its null sink.
//
// Usage: bench_sound GAME_FOLDER (the folder that holds soubory/)
#include "Application.h"
#include "ClockRandom.h"
#include "MidiSong.h"
#include "Program.h"
#include "SoundModule.h"
#include "SoundPlayer.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QFile>
#include <QTimer>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Rate = 44100;
constexpr int BufferFrames = 1024;
constexpr int LoudLevel = 500;

// When the first loud sample was mixed after the last request.
std::atomic<Clock::rep> firstLoud{0};

void watchMix(const std::int16_t *samples, int frames)
{
    for (int i = 0; i < 2 * frames; ++i) {
        if (std::abs(int(samples[i])) > LoudLevel) {
            Clock::rep none = 0;
            firstLoud.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
            return;
        }
    }
}

struct : sound::StreamWatcher {
    void heard(const std::int16_t *frames, int count) noexcept override { watchMix(frames, count); }
} mixWatcher;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from `request` to the first loud sample mixed after it; five
// seconds where none comes.
template <class Request> double latencyMs(Request request)
{
    firstLoud = 0;
    const Clock::time_point asked = Clock::now();
    request();
    const Clock::time_point limit = asked + 5s;
    while (firstLoud.load() == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(100us);
    const Clock::rep loud = firstLoud.load();
    return loud == 0 ? 5000.0
                     : std::chrono::duration<double, std::milli>(Clock::duration(loud) - asked.time_since_epoch()).count();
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

sound::SoundModule *soundModule()
{
    sound::SoundModule *module = sound::soundModule();
    if (module == nullptr)
        fail("the sound module cannot be loaded");
    return module;
}

struct Latencies {
    double afterQuiet; // the device had been let go
    double whileOpen;
    double plain; // a plain SDL player with its device kept open
};

// The plainest SDL player of a click: its device stays open, and the buffer
// after a request starts the click.
struct PlainPlayer {
    std::vector<std::int16_t> click; // stereo frames at the device's rate
    std::atomic<bool> requested{false};
    std::size_t position = 0; // the mixing thread's

    static void mix(void *self, Uint8 *stream, int length)
    {
        auto &player = *static_cast<PlainPlayer *>(self);
        auto *samples = reinterpret_cast<std::int16_t *>(stream);
        std::memset(stream, 0, static_cast<std::size_t>(length));
        if (player.requested.exchange(false))
            player.position = 0;
        for (int i = 0; i < length / 2 && player.position < player.click.size(); ++i)
            samples[i] = player.click[player.position++];
        watchMix(samples, length / 4);
    }
};

// A sound server may take a while to start a new stream (PulseAudio's null
// sink takes up to two seconds), so clicks on an open device are timed once
// it has settled.
constexpr auto Settling = 2500ms;
constexpr auto ClickSpacing = 300ms; // a click is 35 ms: the last one has ended

Latencies clickLatencies(const std::string &click)
{
    Latencies result{};
    sound::SoundModule *module = soundModule();
    module->watch(&mixWatcher); // kept through the device's closing and opening
    {
        sound::SoundPlayer player(click);
        std::vector<double> afterQuiet;
        std::vector<double> whileOpen;
        for (int i = 0; i < 5; ++i) {
            if (!waitFor([] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }, 10s))
                fail("the output never let its device go");
            const Clock::time_point opened = Clock::now();
            afterQuiet.push_back(latencyMs([&] { player.play(); }));
            // Clicks every 300 ms keep the device open.
            while (Clock::now() - opened < Settling) {
                std::this_thread::sleep_for(ClickSpacing);
                player.play();
            }
            for (int j = 0; j < 5; ++j) {
                std::this_thread::sleep_for(ClickSpacing + std::chrono::milliseconds(7 * j)); // any phase of the buffer
                whileOpen.push_back(latencyMs([&] { player.play(); }));
            }
        }
        result.afterQuiet = median(afterQuiet);
        result.whileOpen = median(whileOpen);
    }
    if (!waitFor([] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }, 10s))
        fail("the output never let its device go");

    module->watch(nullptr);

    QFile file(QString::fromStdString(click));
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read " + click);
    const QByteArray bytes = file.readAll();
    PlainPlayer plainPlayer;
    plainPlayer.click = module->decodeWave(
        std::span(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size())), Rate);
    plainPlayer.position = plainPlayer.click.size();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_AudioSpec wanted{};
    wanted.freq = Rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = BufferFrames;
    wanted.callback = &PlainPlayer::mix;
    wanted.userdata = &plainPlayer;
    SDL_AudioDeviceID device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || (device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0)) == 0)
        fail(std::string("no sound device: ") + SDL_GetError());
    SDL_PauseAudioDevice(device, 0);
    std::this_thread::sleep_for(Settling);
    std::vector<double> plain;
    for (int j = 0; j < 25; ++j) {
        std::this_thread::sleep_for(ClickSpacing + std::chrono::milliseconds(7 * (j % 5)));
        plain.push_back(latencyMs([&] { plainPlayer.requested = true; }));
    }
    result.plain = median(plain);
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return result;
}

// When the tune's first note sounds, from its beginning.
double firstNoteMs(const std::string &music)
{
    QFile file(QString::fromStdString(music));
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read " + music);
    const QByteArray bytes = file.readAll();
    const sound::MidiSong song = sound::readMidiSong(
        std::span(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size())));
    for (const sound::MidiEvent &event : song.events) {
        if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
            return event.microseconds / 1000.0;
    }
    fail("the tune has no notes");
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
    firstLoud = 0;
    sound::SoundModule *module = soundModule();
    module->watch(&mixWatcher);
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (firstLoud.load() != 0)
            app.quit();
    });
    done.start(5);
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.run([&] {
        createForms(app, random, platform::qtTicks(), platform::soundPlayers());
        Form1->installEventFilter(&firstPaint);
    });
    if (firstLoud.load() == 0 || painted == Clock::time_point{})
        fail("the game never drew its window or never played its music");
    const double sinceFrame
        = std::chrono::duration<double, std::milli>(Clock::duration(firstLoud.load()) - painted.time_since_epoch())
              .count();
    Form3 = nullptr;
    AboutBox = nullptr;
    Form1 = nullptr;
    return sinceFrame - firstNoteMs("soubory/hudba.mid");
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

struct Playthrough {
    double seconds = 0;
    int gaps = 0; // stretches of 5 ms or more of exact silence inside the tune
    double longestGapMs = 0;
    double longestGapAt = 0; // seconds into the tune
};

// Plays the tune through the sound server while `loops` busy loops run, and
// reads what reached the server's sink.
Playthrough playThrough(const std::string &music, int loops)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        fail("pipe");
    const pid_t recorder = fork();
    if (recorder == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        execlp("parec", "parec", "--device=nullsink.monitor", "--format=s16le", "--rate=44100", "--channels=2",
               "--raw", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::vector<std::int16_t> recorded;
    std::thread reader([&] {
        std::int16_t buffer[4096];
        ssize_t got;
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            recorded.insert(recorded.end(), buffer, buffer + got / 2);
    });
    const std::vector<pid_t> busy = busyLoops(loops);
    {
        sound::SoundPlayer player(music);
        player.play();
        if (!waitFor([&] { return player.playing(); }, 10s))
            fail("the music never started");
        waitFor([&] { return !player.playing(); }, 120s);
        std::this_thread::sleep_for(500ms);
    }
    for (const pid_t pid : busy)
        kill(pid, SIGKILL);
    for (const pid_t pid : busy)
        waitpid(pid, nullptr, 0);
    kill(recorder, SIGTERM);
    waitpid(recorder, nullptr, 0);
    reader.join();
    close(pipeFds[0]);

    Playthrough result;
    const std::size_t frames = recorded.size() / 2;
    std::size_t first = frames;
    std::size_t last = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::abs(int(recorded[2 * i])) > LoudLevel || std::abs(int(recorded[2 * i + 1])) > LoudLevel) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= last)
        fail("nothing of the music reached the sound server");
    result.seconds = double(last - first) / Rate;
    std::size_t run = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (recorded[2 * i] == 0 && recorded[2 * i + 1] == 0) {
            ++run;
            continue;
        }
        if (run >= Rate * 5 / 1000)
            ++result.gaps;
        if (run * 1000.0 / Rate > result.longestGapMs) {
            result.longestGapMs = run * 1000.0 / Rate;
            result.longestGapAt = double(i - run - first) / Rate;
        }
        run = 0;
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || chdir(argv[1]) != 0)
        fail("usage: bench_sound GAME_FOLDER");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const double music = musicAfterFirstFrame(argc, argv);
    const Latencies click = clickLatencies("soubory/klik.wav");
    const double buffer = 1000.0 * BufferFrames / Rate;
    std::printf("%-44s %9s %9s %7s  %-30s %s\n", "measure", "Pelmora", "baseline", "ratio", "baseline is", "goal");
    std::printf("%-44s %6.1f ms %6.1f ms %7.2f  %-30s %s\n", "music to the mixer after the first frame", music,
                click.plain, music / click.plain, "plain SDL click, device open", "about 100 ms");
    std::printf("%-44s %6.1f ms %6.1f ms %7.2f  %-30s %s\n", "click to the mixer, device let go (median)",
                click.afterQuiet, click.plain, click.afterQuiet / click.plain, "plain SDL, device kept open",
                "about 50 ms");
    std::printf("%-44s %6.1f ms %6.1f ms %7.2f  %-30s %s\n", "click to the mixer, device open (median)",
                click.whileOpen, click.plain, click.whileOpen / click.plain, "plain SDL, device kept open",
                ("<= one buffer, " + std::to_string(buffer).substr(0, 4) + " ms").c_str());
    const Playthrough quiet = playThrough("soubory/hudba.mid", 0);
    const Playthrough busy = playThrough("soubory/hudba.mid", 2);
    std::printf("%-44s %6d    %6d    %7s  %-30s %s\n", "gaps of 5 ms or more in the tune", busy.gaps, quiet.gaps,
                "", "the same, machine not busy", "0 with both cores busy");
    std::printf("tune heard for %.1f s (busy) and %.1f s (quiet); longest silence inside it %.1f ms at %.2f s "
                "(busy), %.1f ms at %.2f s (quiet)\n",
                busy.seconds, quiet.seconds, busy.longestGapMs, busy.longestGapAt, quiet.longestGapMs,
                quiet.longestGapAt);
    return 0;
}
