#include "AudioOutput.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int OutputChannels = 2;
// About 23 ms: a click follows the mouse at once, and the music's thread runs
// at the highest priority SDL can get, so a busy machine does not starve it.
constexpr int BufferFrames = 1024;
constexpr auto IdleClose = 1500ms;
constexpr auto IdleCheck = 100ms;
constexpr auto RealDeviceRetry = 1s;
// SDL 2 keeps 16 open devices at most; the scan goes well past that.
constexpr SDL_AudioDeviceID LastDeviceIdScanned = 64;

void ignoreAlsaError(const char *, int, const char *, int, const char *, ...)
{
}

// SDL_OpenAudioDevice hands out ids from 2 upward (1 is the legacy
// SDL_OpenAudio device) and SDL_mixer keeps the id of its device to itself:
// the mixer's device is the id that opening it adds to the open ones.
std::vector<SDL_AudioDeviceID> openDeviceIds()
{
    std::vector<SDL_AudioDeviceID> ids;
    for (SDL_AudioDeviceID id = 2; id <= LastDeviceIdScanned; ++id) {
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
            ids.push_back(id);
    }
    return ids;
}

class Engine {
public:
    ~Engine() { stopWorker(); }

    void add(AudioOutput *key, OutputSound &sound, AudioOutput::Kind kind)
    {
        std::lock_guard lock(mutex_);
        places_.push_back({key, &sound});
        if (kind == AudioOutput::Kind::Stream)
            stream_ = &sound;
        if (!worker_.joinable()) {
            quit_ = false;
            worker_ = std::thread([this] { run(); });
        }
    }

    void remove(AudioOutput *key, const std::function<void()> &release)
    {
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return busy_ != key; });
            const auto place = std::ranges::find(places_, key, &Place::key);
            if (place == places_.end())
                return;
            if (stream_ == place->sound)
                stream_ = nullptr;
            places_.erase(place);
            last = places_.empty();
        }
        if (last)
            stopWorker(); // closes the device
        std::lock_guard mixer(mixer_);
        if (open_ && id_ != 0) {
            // A buffer being mixed may still use the sound.
            SDL_LockAudioDevice(id_);
            SDL_UnlockAudioDevice(id_);
        }
        if (release)
            release();
    }

    void play(AudioOutput *key)
    {
        {
            std::lock_guard lock(mutex_);
            const auto place = std::ranges::find(places_, key, &Place::key);
            if (place != places_.end())
                place->wanted = true;
        }
        changed_.notify_all();
    }

    std::int64_t mixedFrames() const { return mixed_.load(); }

    void hold(int change)
    {
        {
            std::lock_guard lock(mutex_);
            holds_ += change;
        }
        changed_.notify_all();
    }

private:
    struct Place {
        AudioOutput *key;
        OutputSound *sound;
        bool prepared = false;
        bool wanted = false;
    };

    void stopWorker()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    // The output's thread. SDL and the sounds are called with mutex_ free,
    // so a play request never waits for a device to open.
    void run()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (holds_ == 0)
                serve(lock);
            if (open_)
                maintain(lock);
            const auto work = [this] { return quit_ || (holds_ == 0 && hasWork()); };
            if (open_)
                changed_.wait_for(lock, IdleCheck, work);
            else
                changed_.wait(lock, work);
        }
        lock.unlock();
        std::lock_guard mixer(mixer_);
        close();
        SDL_TLSCleanup(); // SDL frees its per-thread data by itself only in threads it made
    }

    bool hasWork() const
    {
        return std::ranges::any_of(places_, [](const Place &place) { return !place.prepared || place.wanted; });
    }

    // Finds the first place whose `flag` is set to `from`, turns the flag and
    // runs `call` on its sound, with the place marked busy so that it cannot be
    // taken away meanwhile.
    template <class Call> bool callFirst(std::unique_lock<std::mutex> &lock, bool Place::*flag, bool from, Call call)
    {
        const auto place = std::ranges::find(places_, from, flag);
        if (place == places_.end())
            return false;
        (*place).*flag = !from;
        busy_ = place->key;
        OutputSound *sound = place->sound;
        lock.unlock();
        call(*sound);
        lock.lock();
        busy_ = nullptr;
        changed_.notify_all();
        return true;
    }

    void serve(std::unique_lock<std::mutex> &lock)
    {
        while (callFirst(lock, &Place::prepared, false, [](OutputSound &sound) { sound.prepare(); })) {
        }
        if (std::ranges::none_of(places_, &Place::wanted))
            return;
        lock.unlock();
        {
            std::lock_guard mixer(mixer_);
            reopenIfGone();
            if (!open_)
                open();
        }
        lock.lock();
        while (callFirst(lock, &Place::wanted, true, [this](OutputSound &sound) {
            std::lock_guard mixer(mixer_);
            if (open_)
                sound.start();
        })) {
        }
    }

    // Keeps the device while something sounds, replaces one that went away,
    // and closes it once all has been quiet for a while.
    void maintain(std::unique_lock<std::mutex> &lock)
    {
        const bool sounding = std::ranges::any_of(places_, [](const Place &place) {
            return place.wanted || place.sound->sounding();
        });
        lock.unlock();
        {
            std::lock_guard mixer(mixer_);
            if (lost()) {
                close();
                if (sounding)
                    open(); // the music goes on, heard again once a device is there
            }
            if (sounding)
                quietSince_ = Clock::now();
            else if (Clock::now() - quietSince_ >= IdleClose)
                close();
        }
        lock.lock();
    }

    bool lost() const { return open_ && id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED; }

    // Before a play: a device gone away is replaced, and the silent stand-in for
    // a missing device gives way to a real one that may have come back.
    void reopenIfGone()
    {
        if (lost() || (open_ && onStandIn_ && Clock::now() - realAttempt_ >= RealDeviceRetry))
            close();
    }

    static bool openMixer()
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        // No format change allowed: the sounds were made for this one, and SDL converts.
        if (Mix_OpenAudioDevice(OutputRate, AUDIO_S16SYS, OutputChannels, BufferFrames, nullptr, 0) == 0)
            return true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }

    void open()
    {
        static std::once_flag quietAlsa;
        // A machine without a sound card is not worth a line on the terminal.
        std::call_once(quietAlsa, [] { snd_lib_error_set_handler(ignoreAlsaError); });
        // Otherwise SDL turns SIGINT and SIGTERM into quit events that nobody
        // reads, and the game could no longer be stopped.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        const std::vector<SDL_AudioDeviceID> before = openDeviceIds();
        realAttempt_ = Clock::now();
        onStandIn_ = !openMixer();
        if (onStandIn_) {
            // No usable device: the sounds play on SDL's silent driver.
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
            const bool opened = openMixer();
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
            if (!opened)
                return;
        }
        id_ = 0;
        for (const SDL_AudioDeviceID id : openDeviceIds()) {
            if (std::ranges::find(before, id) == before.end())
                id_ = id;
        }
        open_ = true;
        quietSince_ = Clock::now();
        Mix_HookMusic(&Engine::mixStream, this);
    }

    void close()
    {
        if (!open_)
            return;
        Mix_HookMusic(nullptr, nullptr);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        open_ = false;
        id_ = 0;
    }

    static void mixStream(void *self, Uint8 *stream, int length)
    {
        auto &engine = *static_cast<Engine *>(self);
        const int frames = length / (OutputChannels * 2);
        OutputSound *sound = engine.stream_.load();
        if (sound != nullptr)
            sound->render(reinterpret_cast<std::int16_t *>(stream), frames);
        else
            std::memset(stream, 0, static_cast<std::size_t>(length));
        engine.mixed_ += frames;
    }

    std::mutex mutex_; // guards what follows up to the device's state
    std::condition_variable changed_;
    std::vector<Place> places_;
    int holds_ = 0;
    bool quit_ = false;
    AudioOutput *busy_ = nullptr;
    std::thread worker_;
    std::atomic<OutputSound *> stream_{nullptr};
    std::atomic<std::int64_t> mixed_{0};

    std::mutex mixer_; // every SDL_mixer call, and the device's state
    bool open_ = false;
    bool onStandIn_ = false;
    SDL_AudioDeviceID id_ = 0;
    Clock::time_point realAttempt_;
    Clock::time_point quietSince_;
};

Engine &engine()
{
    static Engine instance;
    return instance;
}

} // namespace

AudioOutput::AudioOutput(OutputSound &sound, Kind kind)
{
    engine().add(this, sound, kind);
}

AudioOutput::~AudioOutput()
{
    detach();
}

void AudioOutput::play() noexcept
{
    engine().play(this);
}

void AudioOutput::detach(const std::function<void()> &release)
{
    engine().remove(this, release);
}

std::int64_t AudioOutput::mixedFrames() noexcept
{
    return engine().mixedFrames();
}

AudioStartHold::AudioStartHold()
{
    engine().hold(+1);
}

AudioStartHold::~AudioStartHold()
{
    engine().hold(-1);
}

std::string sdlErrorText()
{
    const char *text = SDL_GetError();
    return text != nullptr && *text != '\0' ? text : "Unknown error code";
}

} // namespace platform
