// The sound module: all of the game's sound that needs SDL, SDL_mixer and
// FluidSynth. The output's thread loads it when the first sound is to be made,
// so none of those libraries is loaded while the main window opens.
#pragma once

#include "MidiSong.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

// Fills a buffer of 16-bit stereo frames for the stream (the music) before the
// clips are mixed in.
using StreamFill = void (*)(void *context, std::int16_t *frames, int count);

// The SDL_mixer output in the game's format. Used by one thread at a time.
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

// A click decoded into the output's format. Dropping it stops it where it plays.
class SoundClip {
public:
    virtual ~SoundClip() = default;
    // With the device open: starts the clip, or lets it go on where it still
    // plays (and returns false).
    virtual bool start() = 0;
    virtual std::int64_t frames() const = 0;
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
    // Fills a buffer; called by SDL's audio thread only.
    virtual void render(std::int16_t *frames, int count) noexcept = 0;
    // The soundfont file that the synthesiser took, as FluidSynth names it;
    // empty where it could not be loaded (the song is then silent).
    virtual std::string soundFont() const = 0;
};

class SoundModule {
public:
    virtual ~SoundModule() = default;
    virtual std::unique_ptr<SoundDevice> makeDevice(int rate) = 0;
    // Null where SDL cannot decode the file after all: the click is then silent.
    virtual std::unique_ptr<SoundClip> decodeWave(std::span<const unsigned char> bytes, int rate) = 0;
    // Builds the synthesiser and loads the samples of the song's presets: slow.
    virtual std::unique_ptr<MusicSynth> makeSynth(const MidiSong &song, const std::string &soundFont, int rate) = 0;
};

// The module, loaded on first use from the game's library folder; null where it
// cannot be loaded, and the game is silent.
SoundModule *soundModule();

} // namespace platform

// The module's entry point.
extern "C" platform::SoundModule *pelmoraSoundModule();
