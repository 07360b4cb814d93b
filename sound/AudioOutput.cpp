#include "AudioOutput.h"

#include "OutputPolicy.h"
#include "SoundModule.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace sound {

namespace {

constexpr std::size_t MaxSounds = 16;

class Engine {
public:
    ~Engine() { stopWorker(); }

    void add(AudioOutput *key, OutputSound &sound)
    {
        std::lock_guard lock(mutex_);
        const auto free = mixedPlace(nullptr);
        if (free == mixed_.end())
            throw std::length_error("more sounds than the output mixes");
        // Whatever may throw comes before the sound is registered anywhere.
        places_.reserve(places_.size() + 1);
        if (!worker_.joinable()) {
            quit_ = false;
            worker_ = std::thread([this] { run(); });
        }
        places_.push_back({key, &sound});
        *free = &sound;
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
        std::lock_guard device(deviceLock_);
        if (device_)
            device_->waitForMixing(); // a buffer being filled may still use the sound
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

    bool asked() const { return holds_ == 0 && std::ranges::any_of(places_, &Place::wanted); }

    // The output's thread: it looks, asks the policy, does what it says and
    // sleeps until the policy wants to look again or a request comes. Sounds are
    // prepared and the device is opened with mutex_ free, so a play request
    // never waits for them.
    void run()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            Seen seen;
            seen.asked = asked();
            if (seen.asked)
                startWanted(lock);
            seen.sounding = std::ranges::any_of(places_, [](const Place &place) { return place.sound->sounding(); });
            if (device_) {
                seen.lost = device_->lost();
                const SoundDevice::Asks asks = device_->asks();
                seen.handed = std::chrono::duration_cast<OutputClock::duration>(
                    std::chrono::duration<double>(double(asks.frames) / OutputRate));
                seen.askedAt = asks.lastAt;
            }
            const Step step = decide(state_, seen, OutputClock::now());
            state_ = step.state;
            if (step.action != Action::Wait) {
                lock.unlock();
                act(step.action);
                lock.lock();
                if (step.action == Action::Close)
                    releaseAll(lock);
                continue;
            }
            const auto work = [this] { return quit_ || asked(); };
            if (step.wake)
                changed_.wait_until(lock, *step.wake, work);
            else
                changed_.wait(lock, work);
        }
        lock.unlock();
        std::lock_guard device(deviceLock_);
        device_.reset();
        state_ = {};
    }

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

    // The sounds asked for are prepared and started; started before the
    // device opens, a sound is in its very first buffer.
    void startWanted(std::unique_lock<std::mutex> &lock)
    {
        const auto prepare = [](OutputSound &sound) {
            sound.prepare();
            malloc_trim(0); // what loading used on the way goes back to the system
        };
        while (callFirst(lock, [](Place &place) { return place.wanted && !std::exchange(place.prepared, true); },
                         prepare)) {
        }
        for (Place &place : places_) {
            if (std::exchange(place.wanted, false))
                place.sound->start();
        }
    }

    void releaseAll(std::unique_lock<std::mutex> &lock)
    {
        while (callFirst(lock, [](Place &place) { return std::exchange(place.prepared, false); },
                         [](OutputSound &sound) { sound.release(); })) {
        }
        malloc_trim(0);
    }

    void act(Action action)
    {
        std::lock_guard device(deviceLock_);
        if ((action == Action::Reopen || action == Action::Close) && device_)
            device_->close();
        if (action == Action::Close) {
            state_ = opened(state_, Device::Closed, OutputClock::now());
            return;
        }
        if (!device_) {
            SoundModule *module = soundModule();
            if (module == nullptr) {
                state_ = opened(state_, Device::Closed, OutputClock::now());
                return; // no sound at all
            }
            device_ = module->makeDevice(OutputRate);
        }
        const SoundDevice::Opened kind = device_->open(&Engine::mix, this);
        state_ = opened(state_,
                        kind == SoundDevice::Opened::Real      ? Device::Real
                        : kind == SoundDevice::Opened::StandIn ? Device::StandIn
                                                               : Device::Closed,
                        OutputClock::now());
    }

    // The device's thread: every sound adds its frames.
    static void mix(void *self, std::int16_t *frames, int count)
    {
        std::fill_n(frames, 2 * count, std::int16_t{0});
        for (const std::atomic<OutputSound *> &place : static_cast<Engine *>(self)->mixed_) {
            if (OutputSound *sound = place.load(std::memory_order_acquire))
                sound->render(frames, count);
        }
    }

    std::mutex mutex_; // guards what follows up to the mixed places
    std::condition_variable changed_;
    std::vector<Place> places_;
    int holds_ = 0;
    bool quit_ = false;
    AudioOutput *busy_ = nullptr;
    std::thread worker_;
    // What the device's thread mixes: the sounds' places, lock-free.
    std::array<std::atomic<OutputSound *>, MaxSounds> mixed_{};

    // The output's thread's own; deviceLock_ also lets remove() wait for a buffer.
    OutputState state_;
    std::mutex deviceLock_;
    std::unique_ptr<SoundDevice> device_;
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

} // namespace sound
