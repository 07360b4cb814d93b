// The sound module's output on an SDL audio device, SDL's decoding of WAV
// files, and the module's entry point.
#include "MidiSynth.h"
#include "SoundModule.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace sound {

namespace {

constexpr int OutputChannels = 2;

// What each stream's device is: SDL asks the sound server for one buffer's
// latency, and the server holds that much of ours, so the device's thread, at
// a normal user's priority, may be kept from running that long by busy
// programs before the sound drops out.
struct StreamKind {
    int bufferFrames;
    const char *name;   // in the desktop's mixer
    const char *thread; // the device's thread, for the desktop's tools (top -H) and the sound bench
};
constexpr StreamKind streamKinds[StreamCount] = {
    // About 186 ms: the music is rendered ahead and needs no low latency;
    // PulseAudio then asks for it in its largest pieces, 20 ms.
    {8192, "Music and clicks", "pelmora-tune"},
    // About 46 ms: a click while the stream is open is mixed within it.
    {2048, "Clicks", "pelmora-clicks"},
};

void ignoreAlsaError(const char *, int, const char *, int, const char *, ...)
{
}

// The device's thread is given a real-time priority, or failing that a
// better nice value, so that busy programs at normal priority cannot make the
// music drop out. SDL asks RealtimeKit for it, which a desktop may not run;
// where neither is granted, the thread goes on as it is. The output's thread
// asks for it: the device's thread makes no system call of its own.
void raisePriority(pthread_t thread)
{
    const sched_param realTime{sched_get_priority_min(SCHED_RR) + 9};
    if (pthread_setschedparam(thread, SCHED_RR, &realTime) == 0)
        return;
    // The nice value is the kernel's thread's, named by its id, which Linux
    // encodes in the number of the thread's CPU clock (as glibc makes it:
    // the id's complement shifted by three bits).
    clockid_t clock{};
    if (pthread_getcpuclockid(thread, &clock) == 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(~(clock >> 3)), -11);
}

// SDL's audio on the given driver, or on the first of its own that works.
bool startAudio(const char *driver)
{
    if (driver != nullptr)
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (driver != nullptr)
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return started;
}

// Where libpipewire looks for the PipeWire server; empty where it would not look.
std::string pipeWireSocket()
{
    const char *remote = SDL_getenv("PIPEWIRE_REMOTE");
    const std::string name = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
    if (name.front() == '/')
        return name;
    const char *folder = SDL_getenv("PIPEWIRE_RUNTIME_DIR");
    if (folder == nullptr)
        folder = SDL_getenv("XDG_RUNTIME_DIR");
    return folder == nullptr ? std::string() : std::string(folder) + '/' + name;
}

// SDL 2.26 reaches a PipeWire server through its PulseAudio service unless
// told otherwise, and a stream opened that way takes about 40 ms to its first
// buffer, against about 12 ms through PipeWire's own interface: the first
// click after a quiet spell would come later than the desktop's own player's.
// So where PipeWire itself has the sound devices, its own driver is used.
// Asking costs 6-10 ms (SDL loads libpipewire and reads the device list), so
// it is done only where PipeWire's socket is, and again only when the socket
// is another one: a restarted server. A driver the player chose in
// SDL_AUDIODRIVER stands. The output's thread alone asks.
bool pipeWireHasTheDevices()
{
    struct stat socket {};
    const std::string path = pipeWireSocket();
    const char *chosen = SDL_getenv("SDL_AUDIODRIVER");
    if ((chosen != nullptr && *chosen != '\0') || path.empty() || stat(path.c_str(), &socket) != 0
        || !S_ISSOCK(socket.st_mode))
        return false;
    using Identity = std::tuple<dev_t, ino_t, std::int64_t, long>;
    static Identity asked{};
    static bool hasThem = false;
    const Identity current{socket.st_dev, socket.st_ino, socket.st_ctim.tv_sec, socket.st_ctim.tv_nsec};
    if (current != asked) {
        asked = current;
        const bool started = startAudio("pipewire");
        hasThem = started && SDL_GetNumAudioDevices(0) > 0;
        if (started)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return hasThem;
}

// What every device plays is also shown to the watcher, for measuring it.
std::atomic<StreamWatcher *> watcher{nullptr};
// Buffers being filled now that may show themselves to the watcher they saw;
// watch() waits for them rather than for a device, which the output's thread
// may be closing meanwhile.
std::atomic<int> fillsWatched{0};

class SdlDevice;
// Our devices that are open, by stream: the output's thread's own.
SdlDevice *openOnes[StreamCount] = {};

class SdlDevice final : public SoundDevice {
public:
    SdlDevice(Stream stream, int rate) : stream_(stream), kind_(streamKinds[int(stream)]), rate_(rate) {}
    ~SdlDevice() override { close(); }

    Opened open(StreamFill filler, void *context) override
    {
        static std::once_flag firstOpen;
        std::call_once(firstOpen, [] {
            // A machine without a sound card is not worth a line on the terminal.
            snd_lib_error_set_handler(ignoreAlsaError);
        });
        // Otherwise SDL turns SIGINT and SIGTERM into quit events that nobody
        // reads, and the game could no longer be stopped.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // What the desktop's mixer shows; SDL would say "SDL Application" and "Audio Stream".
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Pelmora");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kind_.name);
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "game");
        fill_ = filler;
        context_ = context;
        orphaned_ = false;
        frames_ = 0;
        askedAt_ = 0;
        lastFrames_ = 0;
        threadKnown_ = false;
        raised_ = false;
        if (SdlDevice *other = openOnes[1 - int(stream_)]) {
            // Our other device holds SDL's audio: this one opens on its driver,
            // or, where the driver takes one device at a time (SDL's silent and
            // disk drivers, a sound card that does not mix), is mixed into the
            // other's buffers.
            id_ = openDevice(nullptr);
            if (id_ == 0 && !other->ride(*this))
                return Opened::None;
            opened_ = other->opened_;
        } else {
            opened_ = Opened::Real;
            id_ = pipeWireHasTheDevices() ? openDevice("pipewire") : 0;
            if (id_ == 0)
                id_ = openDevice(nullptr);
            if (id_ == 0) {
                // No usable device: the sounds play on SDL's silent driver.
                id_ = openDevice("dummy");
                if (id_ == 0)
                    return Opened::None;
                opened_ = Opened::StandIn;
            }
        }
        openOnes[int(stream_)] = this;
        if (id_ != 0)
            SDL_PauseAudioDevice(id_, 0);
        return opened_;
    }

    void close() override
    {
        if (openOnes[int(stream_)] == this)
            openOnes[int(stream_)] = nullptr;
        if (host_ != nullptr) {
            host_->carry(nullptr);
            host_ = nullptr;
        }
        if (id_ == 0)
            return;
        if (rider_ != nullptr) {
            // It has no device of its own any more, and is lost.
            rider_->host_ = nullptr;
            rider_->orphaned_ = true;
            carry(nullptr);
        }
        SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_TLSCleanup(); // SDL frees its per-thread data by itself only in threads it made
        id_ = 0;
    }

    bool lost() const override
    {
        if (host_ != nullptr)
            return host_->lost();
        return orphaned_ || (id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED);
    }
    Asks asks() const override
    {
        using Clock = std::chrono::steady_clock;
        // The time and size of the last ask counted are seen with it.
        const std::uint64_t frames = frames_.load(std::memory_order_acquire);
        return {frames, Clock::time_point(Clock::duration(askedAt_.load(std::memory_order_relaxed))),
                std::min<std::uint64_t>(std::uint64_t(lastFrames_.load(std::memory_order_relaxed)), frames)};
    }

    void raiseThread() override
    {
        if (id_ != 0 && !raised_ && threadKnown_.load(std::memory_order_acquire)) {
            raisePriority(thread_);
            pthread_setname_np(thread_, kind_.thread);
            raised_ = true;
        }
    }

private:
    // Mixes the rider's stream into this device's buffers from now on; false
    // where this device has none of its own.
    bool ride(SdlDevice &rider)
    {
        if (id_ == 0)
            return false;
        rider.carried_.assign(std::size_t(OutputChannels * kind_.bufferFrames), 0);
        rider.host_ = this;
        carry(&rider);
        return true;
    }

    // Changed while the device's thread is not filling a buffer.
    void carry(SdlDevice *rider)
    {
        SDL_LockAudioDevice(id_);
        rider_ = rider;
        SDL_UnlockAudioDevice(id_);
    }

    // The device in the game's format, SDL converting where the device's own
    // differs, on the given driver or the first of SDL's that works; 0 where
    // none opens.
    SDL_AudioDeviceID openDevice(const char *driver)
    {
        if (!startAudio(driver))
            return 0;
        // SDL's PipeWire driver waits without end for a device to take the
        // stream, and a PipeWire server may have none.
        if (std::strcmp(SDL_GetCurrentAudioDriver(), "pipewire") == 0 && SDL_GetNumAudioDevices(0) == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return 0;
        }
        SDL_AudioSpec wanted{};
        wanted.freq = rate_;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = OutputChannels;
        wanted.samples = static_cast<Uint16>(kind_.bufferFrames);
        wanted.callback = &SdlDevice::mix;
        wanted.userdata = this;
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        if (id == 0)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return id;
    }

    // The device's thread, in real time: it copies and mixes what is ready and
    // nothing else; no lock, no allocation, no file.
    static void mix(void *self, Uint8 *stream, int length)
    {
        auto &device = *static_cast<SdlDevice *>(self);
        fillsWatched.fetch_add(1);
        StreamWatcher *watching = watcher.load();
        if (watching != nullptr)
            watching->before();
        if (!device.threadKnown_.load(std::memory_order_relaxed)) {
            device.thread_ = pthread_self(); // read from the thread's own memory: no system call
            device.threadKnown_.store(true, std::memory_order_release);
        }
        auto *frames = reinterpret_cast<std::int16_t *>(stream);
        const int count = length / (OutputChannels * 2);
        device.fill(frames, count, watching);
        if (SdlDevice *rider = device.rider_) {
            std::int16_t *carried = rider->carried_.data();
            rider->fill(carried, count, watching);
            mixInto(frames, carried, OutputChannels * count);
        }
        fillsWatched.fetch_sub(1);
    }

    void fill(std::int16_t *frames, int count, StreamWatcher *watching) noexcept
    {
        fill_(context_, frames, count);
        if (watching != nullptr)
            watching->heard(stream_, frames, count);
        askedAt_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        lastFrames_.store(count, std::memory_order_relaxed);
        frames_.fetch_add(std::uint64_t(count), std::memory_order_release);
    }

    const Stream stream_;
    const StreamKind kind_;
    const int rate_;
    SDL_AudioDeviceID id_ = 0; // 0 while it rides on the other
    Opened opened_ = Opened::None;
    StreamFill fill_ = nullptr;
    void *context_ = nullptr;
    // Where one device carries the other's stream: the carrier's rider, and
    // the rider's carrier and its buffer.
    SdlDevice *rider_ = nullptr;
    SdlDevice *host_ = nullptr;
    std::vector<std::int16_t> carried_;
    bool orphaned_ = false; // its carrier closed
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::int64_t> askedAt_{0}; // steady clock
    std::atomic<int> lastFrames_{0};
    // The device's thread, as it showed itself in its first buffer.
    pthread_t thread_{};
    std::atomic<bool> threadKnown_{false};
    bool raised_ = false; // the output's thread's own
};

struct SdlFree {
    void operator()(Uint8 *buffer) const { SDL_free(buffer); }
};
using SdlBuffer = std::unique_ptr<Uint8, SdlFree>;

class SdlModule final : public SoundModule {
public:
    std::unique_ptr<SoundDevice> makeDevice(Stream stream, int rate) override
    {
        return std::make_unique<SdlDevice>(stream, rate);
    }

    void watch(StreamWatcher *watching) override
    {
        watcher = watching;
        // A buffer being filled may still show itself to the one before; a
        // buffer takes microseconds to fill.
        while (fillsWatched.load() != 0)
            std::this_thread::yield();
    }

    std::vector<std::int16_t> decodeWave(std::span<const unsigned char> bytes, int rate) override
    {
        // By default SDL plays what is left of a cut-off file.
        SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "strict");
        SDL_AudioSpec spec{};
        Uint8 *decoded = nullptr;
        Uint32 length = 0;
        if (SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, &spec, &decoded,
                           &length)
            == nullptr)
            return {};
        const SdlBuffer source(decoded);
        if (length == 0)
            return {}; // a click of no samples: nothing to convert
        SDL_AudioCVT conversion;
        if (SDL_BuildAudioCVT(&conversion, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, OutputChannels,
                              rate)
            < 0)
            return {};
        SdlBuffer converted(static_cast<Uint8 *>(SDL_malloc(std::size_t(length) * conversion.len_mult)));
        if (!converted)
            return {};
        std::memcpy(converted.get(), source.get(), length);
        conversion.buf = converted.get();
        conversion.len = static_cast<int>(length);
        if (SDL_ConvertAudio(&conversion) < 0)
            return {};
        const auto *samples = reinterpret_cast<const std::int16_t *>(converted.get());
        return {samples, samples + conversion.len_cvt / 2};
    }

    std::unique_ptr<MusicSynth> makeSynth(const MidiSong &song, const std::vector<std::string> &soundFonts,
                                          int rate) override
    {
        return std::make_unique<MidiSynth>(song, soundFonts, rate);
    }
};

} // namespace

} // namespace sound

extern "C" sound::SoundModule *pelmoraSoundModule()
{
    static sound::SdlModule module;
    return &module;
}
