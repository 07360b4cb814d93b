// The sound module: all of the game's sound that needs SDL and FluidSynth. The
// output's thread loads it when the first sound is to be made, so none of
// those libraries is loaded while the main window opens.
#pragma once

#include "MidiSong.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Fills a buffer of 16-bit stereo frames, every one of them, with all that
// sounds; or hears such a buffer.
using StreamFill = void (*)(void *context, std::int16_t *frames, int count);

// Adds 16-bit samples to a buffer, held at full scale where they overflow.
// Inline: the module uses nothing of the program's own code.
inline void mixInto(std::int16_t *frames, const std::int16_t *added, int samples)
{
    for (int i = 0; i < samples; ++i)
        frames[i] = static_cast<std::int16_t>(std::clamp(frames[i] + added[i], -32768, 32767));
}

// An SDL audio device in the game's format; everything it plays comes from
// its StreamFill. Used by one thread at a time.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Opens a device, or SDL's silent stand-in where there is none usable;
    // false if not even that opens.
    virtual bool open(StreamFill fill, void *context) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The device went away, as when the sound server stops.
    virtual bool lost() const = 0;
    // Open on the silent stand-in.
    virtual bool onStandIn() const = 0;
    // Returns once no buffer is being mixed.
    virtual void waitForMixing() = 0;
};

// A MIDI song on a synthesiser of its own.
class MusicSynth {
public:
    virtual ~MusicSynth() = default;
    // Starts the song from its beginning unless it is still playing.
    virtual void start() noexcept = 0;
    // Started and not yet at its end.
    virtual bool playing() const noexcept = 0;
    // Playing, still ringing out, or asked to start.
    virtual bool sounding() const noexcept = 0;
    // Adds the song's next frames to a buffer; called by SDL's audio thread only.
    virtual void render(std::int16_t *frames, int count) noexcept = 0;
};

class SoundModule {
public:
    virtual ~SoundModule() = default;
    virtual std::unique_ptr<SoundDevice> makeDevice(int rate) = 0;
    // Every buffer that a device plays, from now on and through the devices'
    // closing and opening, is also handed to `heard` on the mixing thread;
    // null stops it. The tests and benchmarks hear the game through it.
    virtual void listen(StreamFill heard, void *context) = 0;
    // The file's sound as 16-bit stereo frames at `rate`; empty where SDL
    // cannot decode it after all, and the click is silent.
    virtual std::vector<std::int16_t> decodeWave(std::span<const unsigned char> bytes, int rate) = 0;
    // Builds the synthesiser and loads the samples of the song's presets: slow.
    virtual std::unique_ptr<MusicSynth> makeSynth(const MidiSong &song, const std::string &soundFont, int rate) = 0;
};

// The module, loaded on first use from the game's library folder; null where it
// cannot be loaded, and the game is silent.
SoundModule *soundModule();

} // namespace platform

// The module's entry point.
extern "C" platform::SoundModule *pelmoraSoundModule();
