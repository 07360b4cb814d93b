#include "AudioOutput.h"

#include "OutputPolicy.h"
#include "SoundModule.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <semaphore.h>
#include <stdexcept>
#include <thread>
#include <utility>

namespace sound {

namespace {

constexpr int MaxSounds = 16;

// Wakes the output's thread. Posting takes no lock, so a play request never
// waits; a post at the counter's limit fails, but the thread wakes all the same.
class Wake {
public:
    Wake() { sem_init(&posts_, 0, 0); }
    ~Wake() { sem_destroy(&posts_); }
    Wake(const Wake &) = delete;
    Wake &operator=(const Wake &) = delete;

    void post() noexcept { sem_post(&posts_); }

    // Sleeps until a post, or until `until` where given, and takes every post
    // made meanwhile: what was asked is read from the places, not the posts.
    void wait(std::optional<OutputTime> until) noexcept
    {
        if (until) {
            // The steady clock is the monotonic one.
            const auto since = until->time_since_epoch();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
            const timespec at{seconds.count(), static_cast<long>((since - seconds) / std::chrono::nanoseconds(1))};
            while (sem_clockwait(&posts_, CLOCK_MONOTONIC, &at) != 0 && errno == EINTR) {
            }
        } else {
            while (sem_wait(&posts_) != 0 && errno == EINTR) {
            }
        }
        while (sem_trywait(&posts_) == 0) {
        }
    }

private:
    sem_t posts_;
};

// A sound's place. The callers ask through its atomics; the output's thread
// alone uses the sound.
struct Place {
    enum class Request { None, Attach, Detach };
    OutputSound *sound = nullptr; // set before an Attach is asked
    Stream stream = Stream::Music; // the sound's, set with it
    std::atomic<Request> request{Request::None};
    std::atomic<bool> wanted{false};   // a play request
    std::atomic<bool> detached{false}; // the answer to a Detach
    // The output's thread's own.
    bool attached = false;
    bool prepared = false;
};

// What the devices' threads mix, by stream. The output's thread writes a
// list only while no device's thread can be reading it.
struct MixList {
    std::array<std::array<OutputSound *, MaxSounds>, StreamCount> sounds{};
    std::array<int, StreamCount> count{};
};

std::size_t index(Stream stream)
{
    return std::size_t(stream);
}

// The output: its thread alone owns the sounds' preparing, starting and
// releasing, and the devices. Play requests, holds and a sound's coming and
// going are messages to it.
class Engine {
public:
    Engine()
    {
        for (int stream = 0; stream < StreamCount; ++stream) {
            sides_[std::size_t(stream)].engine = this;
            sides_[std::size_t(stream)].stream = Stream(stream);
        }
    }
    ~Engine() { stop(); }

    int attach(OutputSound &sound)
    {
        std::lock_guard lock(callers_);
        const auto free = std::ranges::find(used_, false);
        if (free == used_.end())
            throw std::length_error("more sounds than the output mixes");
        // Whatever may throw comes before the sound has a place.
        if (!worker_.joinable()) {
            quit_ = false;
            worker_ = std::thread([this] { run(); });
        }
        *free = true;
        const auto index = static_cast<int>(free - used_.begin());
        Place &place = places_[std::size_t(index)];
        place.sound = &sound;
        place.stream = sound.stream();
        place.wanted = false;
        place.request = Place::Request::Attach;
        wake_.post();
        return index;
    }

    void detach(int index)
    {
        Place &place = places_[std::size_t(index)];
        place.detached = false;
        place.request = Place::Request::Detach;
        wake_.post();
        place.detached.wait(false);
        std::lock_guard lock(callers_);
        used_[std::size_t(index)] = false;
        if (std::ranges::none_of(used_, std::identity{}))
            stop(); // closes the device
    }

    void play(int index) noexcept
    {
        places_[std::size_t(index)].wanted = true;
        wake_.post();
    }

    void hold(int change) noexcept
    {
        holds_ += change;
        wake_.post();
    }

private:
    void stop()
    {
        quit_ = true;
        wake_.post();
        if (worker_.joinable())
            worker_.join();
    }

    // The output's thread: it takes the messages, looks, asks the policy, does
    // what it says and sleeps until the policy's next time or a message. Once
    // something it does fails, the game goes on silent.
    void run() noexcept
    {
        // Named for the desktop's tools (top -H) and for the sound bench.
        pthread_setname_np(pthread_self(), "pelmora-output");
        for (;;) {
            takeRequests();
            if (quit_)
                break;
            std::optional<OutputTime> wake;
            if (!silent_)
                guarded([&] { wake = look(); });
            wake_.wait(silent_ ? std::nullopt : wake);
        }
        guarded([this] { closeAll(); });
        for (auto &device : devices_)
            device.reset();
        state_ = {};
    }

    template <class Action> void guarded(Action action) noexcept
    {
        try {
            action();
        } catch (const std::exception &error) {
            fail(error.what());
        } catch (...) {
            fail("an unknown exception");
        }
    }

    // Said once; the device is closed and the sounds let go of what they
    // prepared, as far as they can.
    void fail(const char *why) noexcept
    {
        if (!silent_)
            std::fprintf(stderr, "Pelmora: the sound fails, the game goes on silent (%s)\n", why);
        silent_ = true;
        state_ = {};
        try {
            closeAll();
            for (int stream = 0; stream < StreamCount; ++stream)
                release(Stream(stream));
        } catch (...) {
        }
    }

    void closeAll()
    {
        for (auto &device : devices_) {
            if (device)
                device->close();
        }
    }

    void takeRequests() noexcept
    {
        std::array<Place *, MaxSounds> answers{};
        std::size_t answered = 0;
        bool changed = false;
        for (Place &place : places_) {
            switch (place.request.exchange(Place::Request::None)) {
            case Place::Request::None:
                break;
            case Place::Request::Attach:
                place.attached = true;
                place.prepared = false;
                changed = true;
                break;
            case Place::Request::Detach:
                changed = changed || place.attached;
                place.attached = false;
                place.prepared = false;
                answers[answered++] = &place;
                break;
            }
        }
        if (changed)
            publish();
        for (std::size_t i = 0; i < answered; ++i) {
            answers[i]->detached = true;
            answers[i]->detached.notify_all();
        }
    }

    // The devices' threads mix the attached sounds from now on; once this
    // returns they have left the list before, which is free for the next change.
    void publish() noexcept
    {
        MixList &next = lists_[mixed_.load() == &lists_[0] ? 1 : 0];
        next.count = {};
        for (const Place &place : places_) {
            if (place.attached) {
                const std::size_t stream = index(place.stream);
                next.sounds[stream][std::size_t(next.count[stream]++)] = place.sound;
            }
        }
        mixed_ = &next;
        // A buffer takes microseconds to mix.
        while (mixing_ != 0)
            std::this_thread::yield();
    }

    // One look; the time of the next, now where something was done.
    std::optional<OutputTime> look()
    {
        Seen seen;
        bool asked = false;
        for (const Place &place : places_) {
            if (holds_ == 0 && place.attached && place.wanted.load()) {
                seen[index(place.stream)].asked = true;
                asked = true;
            }
        }
        if (asked)
            startWanted();
        for (const Place &place : places_) {
            if (place.attached && place.sound->sounding())
                seen[index(place.stream)].sounding = true;
        }
        for (std::size_t stream = 0; stream < devices_.size(); ++stream) {
            SoundDevice *device = devices_[stream].get();
            if (device == nullptr)
                continue;
            device->raiseThread();
            seen[stream].lost = device->lost();
            const SoundDevice::Asks asks = device->asks();
            const auto length = [](std::uint64_t frames) {
                return std::chrono::duration_cast<OutputClock::duration>(
                    std::chrono::duration<double>(double(frames) / OutputRate));
            };
            seen[stream].handed = length(asks.frames);
            seen[stream].askedAt = asks.lastAt;
            seen[stream].lastAsk = length(asks.lastFrames);
        }
        const OutputTime now = OutputClock::now();
        const Step step = decide(state_, seen, now);
        state_ = step.state;
        if (std::ranges::all_of(step.actions, [](Action action) { return action == Action::Wait; }))
            return step.wake;
        act(step.actions);
        return now;
    }

    // The sounds asked for are prepared and started; started before the
    // device opens, a sound is in its very first buffer.
    void startWanted()
    {
        for (Place &place : places_) {
            if (place.attached && place.wanted && !place.prepared) {
                place.sound->prepare();
                place.prepared = true;
                malloc_trim(0); // what loading used on the way goes back to the system
            }
        }
        for (Place &place : places_) {
            if (place.attached && place.wanted.exchange(false))
                place.sound->start();
        }
    }

    // The stream's sounds free what they prepared.
    void release(Stream stream)
    {
        for (Place &place : places_) {
            if (place.attached && place.stream == stream && std::exchange(place.prepared, false))
                place.sound->release();
        }
        malloc_trim(0);
    }

    // All closings first: the devices share SDL's audio, which starts anew,
    // on the driver of the moment, only once none of them is open.
    void act(const std::array<Action, StreamCount> &actions)
    {
        for (std::size_t stream = 0; stream < actions.size(); ++stream) {
            const Action action = actions[stream];
            if ((action == Action::Reopen || action == Action::Close) && devices_[stream])
                devices_[stream]->close();
            if (action == Action::Close) {
                state_[stream] = opened(state_[stream], Device::Closed, OutputClock::now());
                release(Stream(stream));
            }
        }
        for (std::size_t stream = 0; stream < actions.size(); ++stream) {
            if (actions[stream] == Action::Open || actions[stream] == Action::Reopen)
                open(Stream(stream));
        }
    }

    void open(Stream stream)
    {
        const std::size_t at = index(stream);
        std::unique_ptr<SoundDevice> &device = devices_[at];
        if (!device) {
            SoundModule *module = soundModule();
            if (module == nullptr) {
                state_[at] = opened(state_[at], Device::Closed, OutputClock::now());
                return; // no sound at all
            }
            device = module->makeDevice(stream, OutputRate);
        }
        Side &side = sides_[at];
        side.firstBuffer = true;
        const SoundDevice::Opened kind = device->open(&Engine::mix, &side);
        state_[at] = opened(state_[at],
                            kind == SoundDevice::Opened::Real      ? Device::Real
                            : kind == SoundDevice::Opened::StandIn ? Device::StandIn
                                                                   : Device::Closed,
                            OutputClock::now());
    }

    // A device's thread: every sound of its stream adds its frames. Its first
    // buffer, and a sound that runs out in it, wake the output's thread: the
    // one to raise that thread, the other to notice the quiet.
    static void mix(void *context, std::int16_t *frames, int count)
    {
        auto &side = *static_cast<Side *>(context);
        Engine &engine = *side.engine;
        std::fill_n(frames, 2 * count, std::int16_t{0});
        ++engine.mixing_;
        const MixList &list = *engine.mixed_.load();
        const std::size_t stream = index(side.stream);
        bool wake = side.firstBuffer.exchange(false, std::memory_order_relaxed);
        for (int i = 0; i < list.count[stream]; ++i) {
            OutputSound &sound = *list.sounds[stream][std::size_t(i)];
            const bool sounded = sound.sounding();
            sound.render(frames, count);
            wake = wake || (sounded && !sound.sounding());
        }
        --engine.mixing_;
        if (wake)
            engine.wake_.post();
    }

    // The callers': which places are taken, and the thread.
    std::mutex callers_;
    std::array<bool, MaxSounds> used_{};
    std::thread worker_;

    // Between the callers and the output's thread.
    std::array<Place, MaxSounds> places_;
    std::atomic<int> holds_{0};
    std::atomic<bool> quit_{false};
    Wake wake_;

    // Between the output's thread and the devices'.
    std::array<MixList, 2> lists_;
    std::atomic<const MixList *> mixed_{&lists_[0]};
    std::atomic<int> mixing_{0}; // buffers being mixed from a list now
    // What a device's thread is given to mix its stream.
    struct Side {
        Engine *engine = nullptr;
        Stream stream = Stream::Music;
        std::atomic<bool> firstBuffer{false};
    };
    std::array<Side, StreamCount> sides_;

    // The output's thread's own.
    bool silent_ = false; // kept from one thread to the next
    OutputState state_;
    std::array<std::unique_ptr<SoundDevice>, StreamCount> devices_;
};

Engine &engine()
{
    static Engine instance;
    return instance;
}

} // namespace

AudioOutput::AudioOutput(OutputSound &sound) : place_(engine().attach(sound))
{
}

AudioOutput::~AudioOutput()
{
    detach();
}

void AudioOutput::play() noexcept
{
    if (place_ != Detached)
        engine().play(place_);
}

void AudioOutput::detach()
{
    if (place_ != Detached)
        engine().detach(std::exchange(place_, Detached));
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
