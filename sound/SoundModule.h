// Between the program and the sound module (module/): what the module offers,
// and the loading of it. The module holds all of the game's sound that needs
// SDL and FluidSynth; the output's thread loads it when the first sound is to
// be made, so none of those libraries is loaded while the main window opens.
#pragma once

#include "MidiSong.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sound {

// The output's format: 16-bit stereo at this rate, whatever the device takes.
constexpr int OutputRate = 44100;

// The output plays on a device of each stream: the music's, open while the
// music sounds, with a large buffer so that its thread and the server wake
// seldom; and the clicks', open only while clicks sound, with a small one so
// that a click is heard at once.
enum class Stream { Music, Clicks };
constexpr int StreamCount = 2;

// Fills a buffer of 16-bit stereo frames, every one of them, with all that
// sounds. Called on the device's own thread, in real time: it may only copy
// and mix what is ready.
using StreamFill = void (*)(void *context, std::int16_t *frames, int count);

// Adds 16-bit samples to a buffer, held at full scale where they overflow.
// Inline: the module uses nothing of the program's own code.
inline void mixInto(std::int16_t *frames, const std::int16_t *added, int samples)
{
    for (int i = 0; i < samples; ++i)
        frames[i] = static_cast<std::int16_t>(std::clamp(frames[i] + added[i], -32768, 32767));
}

// Sees every buffer that a device plays, on the device's thread: before() as
// the buffer is asked for, heard() once it is filled, with the stream it
// plays. The tests and the benchmarks hear the game through it.
class StreamWatcher {
public:
    virtual ~StreamWatcher() = default;
    virtual void before() noexcept {}
    virtual void heard(Stream stream, const std::int16_t *frames, int count) noexcept = 0;
};

// An SDL audio device in the game's format for one stream; everything it
// plays comes from its StreamFill. The devices of a process share SDL's
// audio and its driver: one that opens while another is open takes the same
// driver. Used by one thread at a time.
class SoundDevice {
public:
    enum class Opened { None, Real, StandIn };
    virtual ~SoundDevice() = default;
    // Opens the real device, or SDL's silent stand-in where none is usable.
    virtual Opened open(StreamFill fill, void *context) = 0;
    virtual void close() = 0;
    // The driver reports the device gone, as when the sound server stops.
    virtual bool lost() const = 0;
    // What the device has asked for since it opened, and when it last asked
    // and how much; may be read from any thread.
    struct Asks {
        std::uint64_t frames = 0;
        std::chrono::steady_clock::time_point lastAt{};
        std::uint64_t lastFrames = 0;
    };
    virtual Asks asks() const = 0;
    // Gives the device's thread, once it has asked for its first buffer, the
    // priority that sound needs, and its stream's name; the output's thread
    // calls it as it looks.
    virtual void raiseThread() = 0;
};

// A MIDI song on a synthesiser of its own, rendered ahead on a thread of its
// own into a ring that the device's thread copies from.
class MusicSynth {
public:
    virtual ~MusicSynth() = default;
    // Starts the song from its beginning unless it is still playing.
    virtual void start() noexcept = 0;
    // Started and not yet at its end.
    virtual bool playing() const noexcept = 0;
    // Asked to start, or frames of it still to be heard.
    virtual bool sounding() const noexcept = 0;
    // Adds the song's next frames to a buffer, as many as are ready of the
    // `count` asked for, and says how many: the device's thread only.
    virtual int render(std::int16_t *frames, int count) noexcept = 0;
};

class SoundModule {
public:
    virtual ~SoundModule() = default;
    virtual std::unique_ptr<SoundDevice> makeDevice(Stream stream, int rate) = 0;
    // From now on, through the devices' closing and opening, every buffer is
    // shown to `watcher`; null stops it.
    virtual void watch(StreamWatcher *watcher) = 0;
    // The file's sound as 16-bit stereo frames at `rate`; empty where SDL
    // cannot decode it after all, and the click is silent.
    virtual std::vector<std::int16_t> decodeWave(std::span<const unsigned char> bytes, int rate) = 0;
    // Builds the synthesiser with the first of the soundfonts that FluidSynth
    // loads, and loads and pins every preset the song can reach: slow. Where
    // none loads, one line on stderr says why, and the music is silent.
    virtual std::unique_ptr<MusicSynth> makeSynth(const MidiSong &song, const std::vector<std::string> &soundFonts,
                                                  int rate) = 0;
};

// The module, loaded on first use from the game's library folder; null where it
// cannot be loaded, and the game is silent.
SoundModule *soundModule();

} // namespace sound

// The module's entry point.
extern "C" sound::SoundModule *pelmoraSoundModule();
