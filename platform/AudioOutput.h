// The one sound output that all sound players share: a device that is open only
// while something sounds.
#pragma once

#include <cstdint>

namespace platform {

// The output's format: 16-bit stereo at this rate, whatever the device takes.
constexpr int OutputRate = 44100;

// Something the output plays. The output's thread calls prepare(), release()
// and start(); SDL's audio thread calls render(); sounding() may be asked from
// any thread.
class OutputSound {
public:
    virtual ~OutputSound() = default;
    // Before a start, where the sound is not prepared: slow set-up that should
    // not hold up a window.
    virtual void prepare() {}
    // Frees what prepare() made, once the device has been closed for quiet.
    virtual void release() {}
    // Asks for the sound from its beginning at the next buffer, unless it
    // still plays: then it goes on.
    virtual void start() = 0;
    // Playing, or asked to start. While any sound is, the device stays open.
    virtual bool sounding() const = 0;
    // Adds the sound's next frames to a buffer of 16-bit stereo frames.
    virtual void render(std::int16_t *frames, int count) = 0;
};

// A sound's place on the output. The first place made starts the output's
// thread; the device itself opens on the first play request and closes again
// about a second and a half after the last sound has ended, when the sounds
// also free what they prepared. A device that goes away (the sound server
// stopped) is opened anew on the next play request; with no device at all, the
// sounds play silently. Places are made and dropped on one thread.
class AudioOutput {
public:
    explicit AudioOutput(OutputSound &sound);
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Asks for a start; returns at once.
    void play() noexcept;
    // Takes the sound off the output; once it returns, no thread of the output
    // uses the sound any more. A sound detaches first thing in its destructor.
    void detach();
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
