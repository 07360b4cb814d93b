// Our synthesiser: a FluidSynth instance that plays one MIDI song into the
// shared output, with the soundfont that we name.
#pragma once

#include "MidiSong.h"

#include <atomic>
#include <cstdint>
#include <string>

#include <fluidsynth/types.h>

namespace platform {

class MidiSynth {
public:
    MidiSynth(MidiSong song, std::string soundFont, int rate);
    ~MidiSynth();
    MidiSynth(const MidiSynth &) = delete;
    MidiSynth &operator=(const MidiSynth &) = delete;

    // Builds the synthesiser and loads the samples of the song's presets; slow,
    // so it runs before the music is wanted and off the window's thread.
    void load();
    // The soundfont that load() took, as FluidSynth names it; empty before.
    std::string loadedSoundFont() const;

    // Starts the song from its beginning unless it is still playing.
    void start() noexcept;
    // Started and not yet at its end.
    bool playing() const noexcept { return playing_.load(); }
    // Playing, or still ringing out, or asked to start.
    bool sounding() const noexcept { return playing_.load() || ringing_.load() || startPending_.load(); }

    // Fills a buffer of 16-bit stereo frames; called by the audio thread only.
    void render(std::int16_t *frames, int count) noexcept;

private:
    void restart() noexcept;
    void dispatchDue(int &budget) noexcept;
    void send(const MidiEvent &event) noexcept;

    const MidiSong song_;
    const std::string soundFont_;
    const int rate_;
    const std::int64_t lengthFrames_;
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr; // stays null where the soundfont cannot be loaded: silence
    std::atomic<bool> loaded_{false};
    std::atomic<bool> startPending_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> ringing_{false};
    // The audio thread's own.
    std::int64_t frame_ = 0; // position in the song
    std::size_t nextEvent_ = 0;
    int quietFrames_ = 0;
};

} // namespace platform
