// The one sound output that all sound players share: a device that is open only
// while something sounds, run by a thread of its own (the output's thread).
#pragma once

#include "SoundModule.h"

#include <cstdint>

namespace sound {

// Something the output plays, on its stream's device. The output's thread
// calls prepare(), release() and start(); the device's thread calls render(),
// which may only copy and mix what is ready; sounding() may be asked from any
// thread, and takes no lock.
class OutputSound {
public:
    virtual ~OutputSound() = default;
    // The same for the sound's whole life.
    virtual Stream stream() const = 0;
    // Before a start, where the sound is not prepared: slow set-up that should
    // not hold up a window.
    virtual void prepare() {}
    // Frees what prepare() made, once its stream's device has been closed.
    virtual void release() {}
    // Asks for the sound from its beginning, unless it still plays: then it goes on.
    virtual void start() = 0;
    // Asked to start, or frames of it still to be heard. While any sound of
    // a stream is, the stream's device stays open.
    virtual bool sounding() const = 0;
    // Adds the sound's next frames to a buffer of 16-bit stereo frames.
    virtual void render(std::int16_t *frames, int count) noexcept = 0;
};

// A sound's place on the output. The first place made starts the output's
// thread; a stream's device opens on the first play request of its sounds and
// closes again 0.8 s after the last of them has been heard, when they also
// free what they prepared. A device that goes away or stops asking for sound
// is replaced at once, by SDL's silent stand-in where no real device opens;
// while sound is due on the stand-in, the real device is tried again every
// half second. Places are made and dropped on one thread.
class AudioOutput {
public:
    // Throws std::length_error where the output already mixes as many sounds as it can.
    explicit AudioOutput(OutputSound &sound);
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Asks for a start; returns at once, and takes no lock.
    void play() noexcept;
    // Takes the sound off the output; once it returns, no thread of the output
    // uses the sound any more. A sound detaches first thing in its destructor.
    void detach();

private:
    static constexpr int Detached = -1;
    int place_; // on the output's list of places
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

} // namespace sound
