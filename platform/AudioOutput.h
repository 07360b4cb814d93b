// The one sound output that all sound players share: a device that is open only
// while something sounds.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// The output's format: 16-bit stereo at this rate, whatever the device takes.
constexpr int OutputRate = 44100;

// Something the output plays. The output calls prepare(), start() and render()
// from threads of its own; sounding() may be asked from any thread.
class OutputSound {
public:
    virtual ~OutputSound() = default;
    // Before a start, where the sound is not prepared: slow set-up that should
    // not hold up a window.
    virtual void prepare() {}
    // Frees what prepare() made, once the device has been closed for quiet.
    virtual void release() {}
    // With the device open: starts the sound, or lets it go on where it still plays.
    virtual void start() = 0;
    // While true the output stays open.
    virtual bool sounding() const = 0;
    // For a stream (the music): fills every buffer of the device before the
    // chunks are mixed in; called on SDL's audio thread.
    virtual void render(std::int16_t *, int) {}
};

// A sound's place on the output. The first place made starts the output's
// thread; the device itself opens on the first play request and closes again
// about a second and a half after the last sound has ended, when the sounds
// also free what they prepared. A device that goes
// away (the sound server stopped) is opened anew on the next play request; with
// no device at all, the sounds play silently. Places are made and dropped on
// one thread.
class AudioOutput {
public:
    enum class Kind { Chunk, Stream };

    AudioOutput(OutputSound &sound, Kind kind);
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Asks for a start; returns at once.
    void play() noexcept;
    // Takes the sound off the output, then runs `release` while no other
    // thread touches SDL_mixer (to free what the sound gave it).
    void detach(const std::function<void()> &release = {});

    // The output's clock: frames mixed so far, by every device it has opened.
    static std::int64_t mixedFrames() noexcept;
};

// While one of these lives, the output neither opens a device nor prepares a
// sound: the program holds them back until its main window has been drawn.
// Play requests made meanwhile are served after.
class AudioStartHold {
public:
    AudioStartHold();
    ~AudioStartHold();
    AudioStartHold(const AudioStartHold &) = delete;
    AudioStartHold &operator=(const AudioStartHold &) = delete;
};

} // namespace platform
