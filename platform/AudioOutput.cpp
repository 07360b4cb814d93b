#include "AudioOutput.h"

#include "SoundModule.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto IdleClose = 1500ms;
constexpr auto IdleCheck = 100ms;
constexpr auto RealDeviceRetry = 1s;
constexpr std::size_t MaxSounds = 16;

class Engine {
public:
    ~Engine() { stopWorker(); }

    void add(AudioOutput *key, OutputSound &sound)
    {
        std::lock_guard lock(mutex_);
        places_.push_back({key, &sound});
        const auto free = mixedPlace(nullptr);
        if (free == mixed_.end())
            throw std::length_error("more sounds than the output mixes");
        *free = &sound;
        if (!worker_.joinable()) {
            quit_ = false;
            worker_ = std::thread([this] { run(); });
        }
    }

    void remove(AudioOutput *key)
    {
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return busy_ != key; });
            const auto place = std::ranges::find(places_, key, &Place::key);
            if (place == places_.end())
                return;
            *mixedPlace(place->sound) = nullptr;
            places_.erase(place);
            last = places_.empty();
        }
        if (last)
            stopWorker(); // closes the device
        std::lock_guard mixer(mixer_);
        if (device_)
            device_->waitForMixing(); // a buffer being mixed may still use the sound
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

    std::array<std::atomic<OutputSound *>, MaxSounds>::iterator mixedPlace(const OutputSound *sound)
    {
        return std::ranges::find_if(mixed_, [sound](const auto &place) { return place.load() == sound; });
    }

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

    // The output's thread. The device is opened and the sounds are prepared
    // with mutex_ free, so a play request never waits for them.
    void run()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (holds_ == 0)
                serve(lock);
            if (isOpen())
                maintain(lock);
            const auto work = [this] { return quit_ || (holds_ == 0 && hasWork()); };
            if (isOpen())
                changed_.wait_for(lock, IdleCheck, work);
            else
                changed_.wait(lock, work);
        }
        lock.unlock();
        std::lock_guard mixer(mixer_);
        device_.reset();
    }

    bool hasWork() const { return std::ranges::any_of(places_, &Place::wanted); }

    // Runs `call` on the sound of the first place that `take` accepts (and may
    // change), with the place marked busy so that it cannot be taken away meanwhile.
    template <class Take, class Call> bool callFirst(std::unique_lock<std::mutex> &lock, Take take, Call call)
    {
        const auto place = std::ranges::find_if(places_, [&](Place &candidate) { return take(candidate); });
        if (place == places_.end())
            return false;
        busy_ = place->key;
        OutputSound *sound = place->sound;
        lock.unlock();
        call(*sound);
        lock.lock();
        busy_ = nullptr;
        changed_.notify_all();
        return true;
    }

    // The sounds asked for are prepared and started, and the device is opened.
    void serve(std::unique_lock<std::mutex> &lock)
    {
        const auto prepare = [](OutputSound &sound) {
            sound.prepare();
            malloc_trim(0); // what loading used on the way goes back to the system
        };
        while (callFirst(lock, [](Place &place) { return place.wanted && !std::exchange(place.prepared, true); },
                         prepare)) {
        }
        if (std::ranges::none_of(places_, &Place::wanted))
            return;
        // Started before the device opens, a sound is in its very first buffer.
        for (Place &place : places_) {
            if (std::exchange(place.wanted, false))
                place.sound->start();
        }
        lock.unlock();
        {
            std::lock_guard mixer(mixer_);
            reopenIfGone();
            open();
        }
        lock.lock();
    }

    // Keeps the device while something sounds, replaces one that went away,
    // and once all has been quiet for a while closes it and lets the sounds
    // free what they prepared.
    void maintain(std::unique_lock<std::mutex> &lock)
    {
        const bool sounding = std::ranges::any_of(places_, [](const Place &place) {
            return place.wanted || place.sound->sounding();
        });
        lock.unlock();
        bool quiet = false;
        {
            std::lock_guard mixer(mixer_);
            if (device_->lost()) {
                device_->close();
                if (sounding)
                    open(); // the music goes on, heard again once a device is there
            }
            if (sounding)
                quietSince_ = Clock::now();
            else if (Clock::now() - quietSince_ >= IdleClose) {
                device_->close();
                quiet = true;
            }
        }
        lock.lock();
        if (!quiet)
            return;
        while (callFirst(lock, [](Place &place) { return std::exchange(place.prepared, false); },
                         [this](OutputSound &sound) {
                             std::lock_guard mixer(mixer_);
                             sound.release();
                         })) {
        }
        malloc_trim(0);
    }

    bool isOpen() const { return device_ && device_->isOpen(); }

    // Before a play: a device gone away is replaced, and the silent stand-in for
    // a missing device gives way to a real one that may have come back.
    void reopenIfGone()
    {
        if (isOpen() && (device_->lost() || (device_->onStandIn() && Clock::now() - realAttempt_ >= RealDeviceRetry)))
            device_->close();
    }

    void open()
    {
        if (isOpen())
            return;
        if (!device_) {
            SoundModule *module = soundModule();
            if (module == nullptr)
                return; // no sound at all
            device_ = module->makeDevice(OutputRate);
        }
        realAttempt_ = Clock::now();
        quietSince_ = Clock::now();
        device_->open(&Engine::mix, this);
    }

    // SDL's audio thread: every sound adds its frames.
    static void mix(void *self, std::int16_t *frames, int count)
    {
        std::fill_n(frames, 2 * count, std::int16_t{0});
        for (const std::atomic<OutputSound *> &place : static_cast<Engine *>(self)->mixed_) {
            if (OutputSound *sound = place.load())
                sound->render(frames, count);
        }
    }

    std::mutex mutex_; // guards what follows up to the device's state
    std::condition_variable changed_;
    std::vector<Place> places_;
    int holds_ = 0;
    bool quit_ = false;
    AudioOutput *busy_ = nullptr;
    std::thread worker_;
    // What SDL's audio thread mixes: the sounds' places, lock-free.
    std::array<std::atomic<OutputSound *>, MaxSounds> mixed_{};

    std::mutex mixer_; // every call of the device and of a sound that touches it
    std::unique_ptr<SoundDevice> device_;
    Clock::time_point realAttempt_;
    Clock::time_point quietSince_;
};

Engine &engine()
{
    static Engine instance;
    return instance;
}

} // namespace

AudioOutput::AudioOutput(OutputSound &sound)
{
    engine().add(this, sound);
}

AudioOutput::~AudioOutput()
{
    detach();
}

void AudioOutput::play() noexcept
{
    engine().play(this);
}

void AudioOutput::detach()
{
    engine().remove(this);
}

AudioStartHold::AudioStartHold()
{
    engine().hold(+1);
}

AudioStartHold::~AudioStartHold()
{
    engine().hold(-1);
}

} // namespace platform
